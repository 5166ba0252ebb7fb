// Benchmarks of the file API, on the real program (dist/folvan, $FOLVAN_EXE) with a stand-in
// for zenity that answers the paths the benchmark chooses:
// - the folder scan of a generated tree of 25,000 .pub files (target: under 0.5 s);
// - saving a 1 GB body: throughput against a plain write of the same size on the same disk
//   (target: disk speed), and the program's peak memory (target: under 32 MB).
#include <fcntl.h>

#include <cstdio>

#include "file_api.h"
#include "files_support.h"

using namespace folvan;
using namespace folvan::ftest;
using clk = std::chrono::steady_clock;

static double since(clk::time_point t) {
  return std::chrono::duration<double>(clk::now() - t).count();
}

static long statusKiB(int pid, const char* field) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(field, 0) == 0) return std::atol(line.c_str() + std::strlen(field));
  return -1;
}

int main() {
  std::string exe = std::getenv("FOLVAN_EXE") ? std::getenv("FOLVAN_EXE") : "dist/folvan";
  tempDir home;
  mkdirs(home / "bin");
  put(home / "bin/zenity", "#!/bin/sh\nread -r line < \"$ANSWER\"\nprintf '%s\\n' \"$line\"\n");
  ::chmod((home / "bin/zenity").c_str(), 0755);

  // The tree: 25 folders of 1,000 files.
  const std::string tree = home / "arbre";
  for (int d = 0; d < 25; d++) {
    std::string folder = tree + "/Dossier " + std::to_string(d);
    mkdirs(folder);
    for (int f = 0; f < 1000; f++)
      ::close(::open((folder + "/Bulletin n°" + std::to_string(f) + ".pub").c_str(),
                     O_WRONLY | O_CREAT, 0644));
  }
  auto t = clk::now();
  auto found = scanFolder(tree, tree + " - PDF");
  sortFound(found);
  const double scanOnly = since(t);

  hostProcess host(exe, home.path, home / "bin");
  put(home / "answer", tree);
  t = clk::now();
  auto r = host.post("/api/folder-dialog");
  const double request = since(t);
  auto files = r.js()["files"];
  std::printf("folder scan, 25,000 files (%zu listed): walk and sort %.3f s; whole request "
              "(zenity, scan, 20,000 registrations, %.1f MB of JSON) %.3f s; target < 0.5 s: %s\n",
              files.size(), scanOnly, r.body.size() / 1e6, request,
              request < 0.5 ? "met" : "MISSED");

  // Plain write of 1 GB to the same disk, flushed, as the reference.
  const std::uint64_t size = 1ull << 30;
  {
    std::vector<char> buf(1 << 16, 'x');
    t = clk::now();
    int fd = ::open((home / "plain.bin").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    for (std::uint64_t done = 0; done < size; done += buf.size())
      if (::write(fd, buf.data(), buf.size()) < 0) break;
    ::fsync(fd);
    ::close(fd);
  }
  const double plain = since(t);
  ::unlink((home / "plain.bin").c_str());

  // The peak is measured from here on: the scan's reply above is not the save's doing.
  std::ofstream("/proc/" + std::to_string(host.pid) + "/clear_refs") << "5";
  const long rssBefore = statusKiB(host.pid, "VmRSS:");
  put(home / "answer", home / "big.zip");
  t = clk::now();
  r = host.post("/api/save?name=big.zip", size);
  const double save = since(t);
  const long peak = statusKiB(host.pid, "VmHWM:");
  std::printf("save of 1 GiB: %.2f s, %.0f MB/s; plain write %.0f MB/s; ratio %.2f (target: "
              "disk speed) %s\n",
              save, size / 1e6 / save, size / 1e6 / plain, plain / save,
              r.status == 200 ? "" : r.body.c_str());
  std::printf("host memory: %.1f MB before, peak %.1f MB (target < 32 MB): %s\n",
              rssBefore / 1024.0, peak / 1024.0, peak < 32 * 1024 ? "met" : "MISSED");
  host.post("/api/quit");
  return 0;
}
