// Windows: the browser for the program window (Edge, else Chrome), and the shell actions:
// addresses and program starts (their command lines: sys_windows_child.cpp).
#include "sys_windows.h"  // windows.h first: the other system headers need it
#include <shellapi.h>

#include "sys.h"

namespace folvan::sys {

bool win::startProcess(const std::string& program, const std::string& line) {
  auto cmd = u16(line);
  std::optional<std::wstring> app;
  if (!program.empty()) app = u16(program);
  if (!cmd || (!program.empty() && !app)) return false;
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  std::wstring mutableCmd = *cmd;  // CreateProcessW may write into it
  if (!CreateProcessW(app ? app->c_str() : nullptr, mutableCmd.data(), nullptr, nullptr, FALSE, 0,
                      nullptr, nullptr, &si, &pi))
    return false;
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  return true;
}

std::vector<std::string> win::browserCandidates() {
  const std::string appPaths = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\";
  std::vector<std::string> list;
  auto fromEnv = [&](std::initializer_list<const char*> vars, const char* tail) {
    for (const char* v : vars) {
      std::string base = getEnv(v);
      if (!base.empty()) list.push_back(joinPath({base, tail}));
    }
  };
  auto fromAppPaths = [&](const char* exe) {
    for (HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER}) {
      std::string v = regGet(root, appPaths + exe, "");
      while (!v.empty() && v.front() == '"') v.erase(0, 1);
      while (!v.empty() && v.back() == '"') v.pop_back();
      if (!v.empty()) list.push_back(v);
    }
  };
  fromEnv({"ProgramFiles(x86)", "ProgramFiles", "LOCALAPPDATA"},
          "Microsoft\\Edge\\Application\\msedge.exe");
  fromAppPaths("msedge.exe");
  // Program Files before Program Files (x86) for Chrome, the reverse of Edge.
  fromEnv({"ProgramFiles", "ProgramFiles(x86)", "LOCALAPPDATA"},
          "Google\\Chrome\\Application\\chrome.exe");
  fromAppPaths("chrome.exe");
  return list;
}

std::string findBrowser() {
  for (const auto& p : win::browserCandidates())
    if (isRegularFile(p)) return p;
  return "";
}

void openURL(const std::string& url) {
  auto u = win::u16(url);
  if (u) ShellExecuteW(nullptr, L"open", u->c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

void launch(const std::string& program, const std::vector<std::string>& args) {
  win::startProcess(program, win::commandLine(program, args));
}

}  // namespace folvan::sys
