// Stands in for msedge.exe in the end-to-end installation tests: appends its command line, as
// one UTF-8 line, to the file named by FOLVAN_TEST_BROWSER_LOG, and ends. Started on a
// forwarding page (--app=file:///...), it first writes down the window address that the page
// leads to, on a line of its own starting with "-> ".
#include <windows.h>
#include <shellapi.h>

#include <string>

namespace {

std::string utf8(const wchar_t* s) {
  int n = WideCharToMultiByte(CP_UTF8, 0, s, -1, nullptr, 0, nullptr, nullptr);
  std::string text(n > 0 ? n - 1 : 0, '\0');
  if (n > 1) WideCharToMultiByte(CP_UTF8, 0, s, -1, text.data(), n, nullptr, nullptr);
  return text;
}

// The address in the page's refresh, "" when the file cannot be read or has none.
std::string forwardedAddress(const std::string& url) {
  std::string path;
  for (std::size_t i = 0; i < url.size(); i++) {
    if (url[i] == '%' && i + 2 < url.size()) {
      path += static_cast<char>(std::stoi(url.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      path += url[i] == '/' ? '\\' : url[i];
    }
  }
  HANDLE f = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (f == INVALID_HANDLE_VALUE) return "";
  char buf[4096];
  DWORD n = 0;
  ReadFile(f, buf, sizeof buf, &n, nullptr);
  CloseHandle(f);
  std::string html(buf, n);
  const std::string mark = "content=\"0;url=";
  auto at = html.find(mark);
  if (at == std::string::npos) return "";
  at += mark.size();
  std::string to = html.substr(at, html.find('"', at) - at);
  for (auto amp = to.find("&amp;"); amp != std::string::npos; amp = to.find("&amp;", amp + 1))
    to.replace(amp, 5, "&");
  return to;
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  wchar_t log[MAX_PATH];
  if (!GetEnvironmentVariableW(L"FOLVAN_TEST_BROWSER_LOG", log, MAX_PATH)) return 0;
  std::string text;
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  for (int i = 1; argv && i < argc; i++) {
    const std::string arg = utf8(argv[i]);
    const std::string app = "--app=file:///";
    if (arg.rfind(app, 0) == 0) text += "-> " + forwardedAddress(arg.substr(app.size())) + "\n";
  }
  if (argv) LocalFree(argv);
  text += utf8(GetCommandLineW()) + "\n";
  HANDLE f = CreateFileW(log, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (f == INVALID_HANDLE_VALUE) return 0;
  DWORD done = 0;
  WriteFile(f, text.data(), static_cast<DWORD>(text.size()), &done, nullptr);
  CloseHandle(f);
  return 0;
}
