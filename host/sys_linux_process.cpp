// Linux: the process, its environment, randomness and standard output.
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "sys.h"
#include "sys_linux.h"

namespace folvan::sys {

// Gives the program its arguments, executable path, environment, user rights, random bytes and
// line output, and tells whether native dialogs can be shown. The functions keep no state between
// calls.
std::vector<std::string> arguments(int argc, char** argv) {
  std::vector<std::string> out;
  // Starts at 1 to leave out the program name.
  for (int i = 1; i < argc; i++) out.emplace_back(argv[i]);
  return out;
}

result<std::string> executablePath() {
  std::string buf(4096, '\0');
  ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size());
  // readlink cuts a long path silently, so a completely filled buffer is treated as a failure.
  if (n <= 0 || static_cast<std::size_t>(n) >= buf.size())
    return result<std::string>::fail(std::strerror(errno));
  buf.resize(static_cast<std::size_t>(n));
  return {buf, {}};
}

std::string getEnv(const std::string& name) {
  const char* v = std::getenv(name.c_str());
  // An unset variable and an empty one look the same to callers.
  return v ? v : "";
}

bool runsAsRoot() { return geteuid() == 0; }

error randomBytes(std::vector<std::uint8_t>& out, std::size_t n) {
  out.assign(n, 0);
  std::size_t got = 0;
  while (got < n) {
    ssize_t r = getrandom(out.data() + got, n - got, 0);
    if (r < 0) {
      if (errno == EINTR) continue;
      return std::string(std::strerror(errno));
    }
    // getrandom may return fewer bytes than asked, so the loop fills the rest. After an error, out
    // may still end in zeros and must not be used.
    got += static_cast<std::size_t>(r);
  }
  return {};
}

void printLine(const std::string& line) {
  std::string s = line + "\n";
  (void)!std::fwrite(s.data(), 1, s.size(), stdout);
  std::fflush(stdout);
}

std::string osName() { return "linux"; }

// The dialogs are zenity's, which needs a display.
bool nativeDialogs() {
  bool display = !getEnv("DISPLAY").empty() || !getEnv("WAYLAND_DISPLAY").empty();
  return display && !linux_::findOnPath("zenity").empty();
}

}  // namespace folvan::sys
