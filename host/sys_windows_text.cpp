// Windows: text at the boundary (UTF-8 inside the host, UTF-16 for every Windows call).
#include "sys_windows.h"

namespace folvan::sys::win {

std::optional<std::wstring> u16(const std::string& s) {
  // Windows calls stop at the first zero, so a path with one inside would silently name another
  // file.
  if (s.find('\0') != std::string::npos) return std::nullopt;
  // MultiByteToWideChar treats a length of 0 as an error, though an empty string is valid here.
  if (s.empty()) return std::wstring();
  // The first call only measures, and returns 0 on malformed UTF-8. The length is explicit, so no
  // terminator is counted: "é" is 2 bytes in, 1 unit out.
  int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, s.data(), static_cast<int>(s.size()),
                              nullptr, 0);
  if (n <= 0) return std::nullopt;
  std::wstring w(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, s.data(), static_cast<int>(s.size()), w.data(),
                      n);
  return w;
}

std::string utf8(const wchar_t* s, std::size_t maxUnits) {
  if (!s) return "";
  // Stops at a zero or at maxUnits, so a fixed buffer filled to its end is not overrun.
  std::size_t len = 0;
  while (len < maxUnits && s[len]) len++;
  if (len == 0) return "";
  int n = WideCharToMultiByte(CP_UTF8, 0, s, static_cast<int>(len), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(n > 0 ? n : 0), '\0');
  if (n > 0)
    WideCharToMultiByte(CP_UTF8, 0, s, static_cast<int>(len), out.data(), n, nullptr, nullptr);
  return out;
}

std::string utf8(const std::wstring& s) { return utf8(s.c_str(), s.size()); }

std::string errorText(DWORD code) {
  wchar_t* buf = nullptr;
  // The system allocates buf, hence LocalFree below. Inserts are ignored because no arguments are
  // passed for placeholders such as %1.
  DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                               FORMAT_MESSAGE_IGNORE_INSERTS,
                           nullptr, code, 0, reinterpret_cast<wchar_t*>(&buf), 0, nullptr);
  std::string text = n && buf ? utf8(buf, n) : "";
  if (buf) LocalFree(buf);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
    text.pop_back();
  if (text.empty()) text = "erreur Windows " + std::to_string(code);
  return text;
}

}  // namespace folvan::sys::win
