// Host benchmarks: figures printed, never asserted.
//   start-up to listening of dist/folvan ($FOLVAN_EXE)     target < 30 ms
//   resident memory of an idle dist/folvan                 target < 8 MB
//   static serving of a 5 MiB file over loopback           target >= 1 GB/s
//   heartbeat throughput, 50 concurrent connections
//   installed fonts: the first "/api/font" (fc-list and every font file's tables read), then
//   one served face and one unknown name with the list made; the window waits on these before
//   its first page when a document names fonts      target first < 300 ms, later < 5 ms
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "harness.h"

using namespace folvan;
using namespace folvan::test;
using clock_ = std::chrono::steady_clock;

namespace {

// A floating-point count keeps the fraction, so times under a millisecond do not become zero.
double ms(clock_::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// The ratio is turned round for figures that should be low, so 1 or more means met in both
// directions: 15 ms against a target of 30 gives 2.00x, and 0.8 GB/s against 1 gives 0.80x,
// missed.
void report(const char* what, double value, const char* unit, double target, bool lowerIsBetter) {
  double ratio = lowerIsBetter ? target / value : value / target;
  std::printf("%-44s %10.2f %-6s target %s %.0f %s  (%.2fx of target%s)\n", what, value, unit,
              lowerIsBetter ? "<" : ">=", target, unit, ratio, ratio >= 1 ? ", met" : ", missed");
}

// Reads one answer with Content-Length from a kept-alive connection; its body length.
std::size_t readAnswer(int fd, std::string& buf) {
  char tmp[1 << 16];
  for (;;) {
    auto end = buf.find("\r\n\r\n");
    if (end != std::string::npos) {
      // The 16 skips the header's name, colon and space; strtoull then stops at the end of the
      // line. The answer must carry this header in exactly this spelling.
      auto at = buf.find("Content-Length: ");
      std::size_t len = std::strtoull(buf.c_str() + at + 16, nullptr, 10);
      // Header bytes, the four bytes of the blank line, then the body. Some of the body has often
      // arrived with the headers, so the loop reads only what is still lacking.
      std::size_t total = end + 4 + len;
      while (buf.size() < total) {
        auto n = ::recv(fd, tmp, sizeof tmp, 0);
        // Zero stands for a connection that closed or failed before the answer was complete.
        if (n <= 0) return 0;
        buf.append(tmp, static_cast<std::size_t>(n));
      }
      // Only this answer is removed; bytes of a following one stay in the caller's buffer, which
      // must therefore be passed again for the same connection.
      buf.erase(0, total);
      return len;
    }
    auto n = ::recv(fd, tmp, sizeof tmp, 0);
    if (n <= 0) return 0;
    buf.append(tmp, static_cast<std::size_t>(n));
  }
}

void startupAndMemory(const std::string& exe) {
  tempDir dir;
  ::mkdir(dir.file("bin").c_str(), 0755);
  // A program that exits at once, in the folder that comes first in PATH, so it is found before an
  // installed one of the same name.
  writeFile(dir.file("bin/microsoft-edge"), "#!/bin/sh\nexit 0\n", 0755);
  auto env = environment({{"PATH", dir.file("bin") + ":/usr/bin:/bin"},
                          {"XDG_DATA_HOME", dir.file("data")},
                          {"HOME", dir.path},
                          {"FOLVAN_PRINT_URL", "1"},
                          {"DISPLAY", ""}});
  std::vector<double> times;
  double rssKb = 0;
  for (int i = 0; i < 15; i++) {
    // Taken before the child is created, so the cost of starting the process is part of the
    // figure.
    auto t0 = clock_::now();
    child c({exe, "--portable"}, env, dir.path);
    int port;
    std::string token, open;
    if (!parseAddress(c.nextLine(5s), port, token, open)) {
      std::printf("start-up: no address\n");
      return;
    }
    times.push_back(ms(clock_::now() - t0));
    // Memory is read in the first run only, after its start-up time has been stored, so the
    // one-second wait neither counts as start-up nor repeats 14 times.
    if (i == 0) {
      std::this_thread::sleep_for(1s);  // idle: only the watchdog ticks
      // The kernel gives this value in kB after the label: 6144 is reported below as 6.00 MB.
      std::ifstream status("/proc/" + std::to_string(c.pid()) + "/status");
      for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0) rssKb = std::atof(line.c_str() + 6);
    }
    // Quitting needs the secret that the start token is exchanged for. Waiting for the exit keeps
    // one run's process from overlapping the next.
    request(port, "POST", "/api/quit", {{"X-Folvan-Secret", redeem(port, token)}}, "null");
    c.wait(5s);
  }
  std::sort(times.begin(), times.end());
  // With 15 sorted times the index is 7, the eighth value, so a few slow starts do not move the
  // figure.
  report("start-up to listening (median of 15)", times[times.size() / 2], "ms", 30, true);
  report("resident memory while idle", rssKb / 1024, "MB", 8, true);
}

// One connection serves all rounds, and each request goes out only after the previous answer is
// read in full, so the figure is that of a single stream without repeated connecting.
void staticServing() {
  lifetimes l;
  session s(l);
  int fd = connectTo(s.port());
  std::string req = "GET /bench/five.bin HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(s.port()) +
                    "\r\n\r\n";
  std::string buf;
  std::size_t bytes = 0;
  auto t0 = clock_::now();
  // 200 rounds of 5 MiB are 1,048,576,000 bytes, so meeting the target takes about 1.05 seconds or
  // less.
  const int rounds = 200;
  for (int i = 0; i < rounds; i++) {
    ::send(fd, req.data(), req.size(), MSG_NOSIGNAL);
    bytes += readAnswer(fd, buf);
  }
  double secs = ms(clock_::now() - t0) / 1000;
  ::close(fd);
  // A lost answer adds 0 bytes, which shows up in the sum; the figure is still printed after this
  // note.
  if (bytes != static_cast<std::size_t>(rounds) * (5u << 20))
    std::printf("static: short answers\n");
  report("static serving, 5 MiB file, one connection", bytes / secs / 1e9, "GB/s", 1, false);
}

// Each client waits for its answer before it sends the next ping, so at most 50 requests are under
// way at a time.
void heartbeats() {
  lifetimes l;
  session s(l);
  std::atomic<long> count{0};
  std::atomic<bool> stop{false};
  std::vector<std::thread> clients;
  for (int c = 0; c < 50; c++) {
    // The number is captured by value because the loop changes it while threads start. The rest is
    // shared by reference, which holds because all threads are joined before these variables go.
    clients.emplace_back([&, c] {
      int fd = connectTo(s.port());
      std::string req = "GET /api/ping?w=w" + std::to_string(c) +
                        " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(s.port()) +
                        "\r\nCookie: " + s.cookie() + "\r\nSec-Fetch-Site: same-origin\r\n\r\n";
      std::string buf;
      while (!stop) {
        ::send(fd, req.data(), req.size(), MSG_NOSIGNAL);
        // A closed connection ends this client alone; the others go on counting.
        if (!readAnswer(fd, buf)) break;
        count++;
      }
      ::close(fd);
    });
  }
  auto t0 = clock_::now();
  std::this_thread::sleep_for(2s);
  stop = true;
  for (auto& t : clients) t.join();
  // Measured after the joins, so the last pings, answered after the stop, are counted together
  // with the time they took.
  double secs = ms(clock_::now() - t0) / 1000;
  std::printf("%-44s %10.0f req/s (50 connections, %ld pings)\n", "heartbeat throughput",
              count / secs, count.load());
}

// One GET over a fresh connection, with the secret; the length of the answer's body.
std::size_t getBody(int port, const std::string& secret, const std::string& target) {
  // Connecting anew each time means that the font timings include the cost of a connection.
  int fd = connectTo(port);
  std::string req = "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                    "\r\nX-Folvan-Secret: " + secret + "\r\n\r\n";
  ::send(fd, req.data(), req.size(), MSG_NOSIGNAL);
  std::string buf;
  std::size_t n = readAnswer(fd, buf);
  ::close(fd);
  return n;
}

void fontLookup() {
  lifetimes l;
  session s(l);
  // The first lookup must come before any other on this session, or the list would already be made
  // and the figure would not include making it.
  auto t0 = clock_::now();
  getBody(s.port(), s.secret(), "/api/font?family=DejaVu%20Sans&face=regular");
  report("installed fonts: first lookup (list made)", ms(clock_::now() - t0), "ms", 300, true);
  std::printf("%-44s %10zu faces\n", "installed fonts: faces listed", s.a().fonts.faces().size());
  t0 = clock_::now();
  const int rounds = 50;
  for (int i = 0; i < rounds; i++)
    getBody(s.port(), s.secret(), "/api/font?family=DejaVu%20Sans&face=bold");
  // The mean over 50 rounds, not a median, so a single slow answer does raise it.
  report("installed fonts: one face served", ms(clock_::now() - t0) / rounds, "ms", 5, true);
  t0 = clock_::now();
  for (int i = 0; i < rounds; i++)
    getBody(s.port(), s.secret(), "/api/font?family=Bauhaus%2093&face=regular");
  report("installed fonts: an unknown family", ms(clock_::now() - t0) / rounds, "ms", 5, true);
}

}  // namespace

int main() {
  const char* exe = std::getenv("FOLVAN_EXE");
  std::printf("Host benchmarks (%u cores)\n", std::thread::hardware_concurrency());
  // An unset and an empty variable are treated alike. Only this benchmark needs the built program;
  // the three below run on a session of their own.
  if (exe && *exe)
    startupAndMemory(exe);
  else
    std::printf("FOLVAN_EXE not set: start-up and memory skipped\n");
  staticServing();
  heartbeats();
  fontLookup();
  return 0;
}
