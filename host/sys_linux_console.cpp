// Linux: the terminal of a command-line run, its interruption, and temporary folders.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "sys.h"

namespace folvan::sys {

// Serves a command-line run: text goes out flushed at once, an interruption reaches a callback,
// and scratch folders are made and deleted. onInterrupt stores the callback that onSignal later
// reads, so SIGINT and SIGTERM end in the same function. A folder from makeTempFolder stays on
// disk until something such as removeTree deletes it.
int cpuCount() {
  unsigned n = std::thread::hardware_concurrency();
  // hardware_concurrency may answer 0 when the count is unknown; callers get at least 1.
  return n ? static_cast<int>(n) : 1;
}

bool outputIsTerminal() { return isatty(STDOUT_FILENO) == 1; }

void printText(const std::string& text) {
  (void)!std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

void printErrorLine(const std::string& line) {
  std::string s = line + "\n";
  (void)!std::fwrite(s.data(), 1, s.size(), stderr);
  std::fflush(stderr);
}

static void (*interruptHandler)() = nullptr;

static void onSignal(int) {
  if (interruptHandler) interruptHandler();
}

void onInterrupt(void (*f)()) {
  // Stored before the handlers are installed, so a signal arriving right after sigaction already
  // finds it.
  interruptHandler = f;
  struct sigaction sa {};
  sa.sa_handler = onSignal;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
  // A closed pipe on standard output (`| head`) must not end the run mid-write.
  signal(SIGPIPE, SIG_IGN);
}

result<std::string> makeTempFolder(const std::string& prefix) {
  std::string base = getEnv("TMPDIR");
  if (base.empty() || base[0] != '/') base = "/tmp";
  std::string templ = joinPath({base, prefix + "-XXXXXX"});
  // mkdtemp replaces the six X in place, so templ then holds the real name.
  if (!mkdtemp(templ.data())) return result<std::string>::fail(std::strerror(errno));
  return {templ, {}};
}

void removeTree(const std::string& path) {
  struct stat st {};
  // lstat, so a symbolic link is unlinked itself and its target is never entered.
  if (lstat(path.c_str(), &st) != 0) return;
  if (S_ISDIR(st.st_mode)) {
    auto listed = listFolder(path);
    if (listed)
      for (const auto& e : listed.value) removeTree(joinPath({path, e.name}));
    rmdir(path.c_str());
    return;
  }
  unlink(path.c_str());
}

std::int64_t modifiedTime(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return -1;
  return static_cast<std::int64_t>(st.st_mtime);
}

}  // namespace folvan::sys
