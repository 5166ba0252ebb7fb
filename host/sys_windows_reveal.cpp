// Windows: showing a file selected in its folder, or a folder itself, in Explorer.
#include "sys_windows.h"
#include "sys.h"

namespace folvan::sys {

static std::string explorer() {
  wchar_t buf[MAX_PATH];
  DWORD n = SearchPathW(nullptr, L"explorer.exe", nullptr, MAX_PATH, buf, nullptr);
  return n > 0 && n < MAX_PATH ? win::utf8(buf, n) : "";
}

void revealFile(const std::string& path) {
  std::string exe = explorer();
  if (!exe.empty()) win::startProcess(exe, "explorer.exe /select,\"" + path + "\"");
}

void openFolder(const std::string& path) {
  std::string exe = explorer();
  if (!exe.empty()) win::startProcess(exe, "explorer.exe \"" + path + "\"");
}

}  // namespace folvan::sys
