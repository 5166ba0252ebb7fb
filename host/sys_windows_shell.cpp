// Windows: the browser for the program window (Edge, else Chrome), and the shell actions:
// addresses, program starts and their command lines.
#include "sys_windows.h"  // windows.h first: the other system headers need it
#include <shellapi.h>

#include "sys.h"

namespace folvan::sys {

std::string win::quoteArgument(const std::string& arg) {
  if (arg.empty()) return "\"\"";
  bool space = arg.find_first_of(" \t") != std::string::npos;
  if (!space && arg.find('"') == std::string::npos) return arg;
  std::string out;
  if (space) out += '"';
  std::size_t slashes = 0;
  for (char c : arg) {
    if (c == '\\') {
      slashes++;
    } else if (c == '"') {
      // Backslashes before a quote are doubled, and the quote gets its own.
      out.append(slashes + 1, '\\');
      slashes = 0;
    } else {
      slashes = 0;
    }
    out += c;
  }
  if (space) {
    out.append(slashes, '\\');  // the closing quote must not be escaped
    out += '"';
  }
  return out;
}

std::string win::commandLine(const std::string& program, const std::vector<std::string>& args) {
  std::string line = quoteArgument(program);
  for (const auto& a : args) line += " " + quoteArgument(a);
  return line;
}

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
