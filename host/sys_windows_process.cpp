// Windows: the process, its environment, randomness and standard output.
#include "sys_windows.h"  // windows.h first: the other system headers need it
#include <bcrypt.h>
#include <shellapi.h>

#include "sys.h"

namespace folvan::sys {

using win::u16;
using win::utf8;

// Gives access to the process itself: arguments, executable path, environment, random bytes and
// standard output. Arguments are taken from the UTF-16 command line, not from the parameters, so
// they do not depend on the code page; the program name is left out. Texts pass through u16 and
// utf8 at the border with Windows.
std::vector<std::string> arguments(int, char**) {
  std::vector<std::string> out;
  int n = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &n);
  if (!argv) return out;
  for (int i = 1; i < n; i++) out.push_back(utf8(argv[i]));
  LocalFree(argv);
  return out;
}

result<std::string> executablePath() {
  std::wstring buf(MAX_PATH, L'\0');
  for (;;) {
    DWORD n = GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
    if (n == 0) return result<std::string>::fail(win::errorText(GetLastError()));
    // A count equal to the buffer size means a truncated path, so the buffer doubles from 260
    // units until the path fits or 32768 is reached.
    if (n < buf.size()) {
      buf.resize(n);
      break;
    }
    if (buf.size() >= 32768) return result<std::string>::fail("chemin trop long");
    buf.resize(buf.size() * 2);
  }
  return absolutePath(utf8(buf));
}

std::string getEnv(const std::string& name) {
  auto w = u16(name);
  if (!w) return "";
  // Counts the terminating zero, unlike the second call: "abc" gives 4, then 3. A variable that is
  // unset and one that is empty both end as "".
  DWORD n = GetEnvironmentVariableW(w->c_str(), nullptr, 0);
  if (n == 0) return "";
  std::wstring buf(n, L'\0');
  n = GetEnvironmentVariableW(w->c_str(), buf.data(), n);
  buf.resize(n);
  return utf8(buf);
}

bool runsAsRoot() { return false; }

error randomBytes(std::vector<std::uint8_t>& out, std::size_t n) {
  // Replaces the content of out. The null algorithm handle goes with the flag that selects the
  // system's generator.
  out.assign(n, 0);
  NTSTATUS st = BCryptGenRandom(nullptr, out.data(), static_cast<ULONG>(n),
                                BCRYPT_USE_SYSTEM_PREFERRED_RNG);
  if (st != 0) return std::string("BCryptGenRandom a échoué");
  return {};
}

void printLine(const std::string& line) {
  // A GUI program has standard output only when its starter gave it one.
  HANDLE h = GetStdHandle(STD_OUTPUT_HANDLE);
  if (!h || h == INVALID_HANDLE_VALUE) return;
  std::string s = line + "\n";
  DWORD done = 0;
  WriteFile(h, s.data(), static_cast<DWORD>(s.size()), &done, nullptr);
}

std::string osName() { return "windows"; }

bool nativeDialogs() { return true; }

}  // namespace folvan::sys
