// Windows: files and paths.
#include "sys_windows.h"
#include "paths.h"
#include "sys.h"

namespace folvan::sys {

using win::u16;
using win::utf8;

static std::string lastError() { return win::errorText(GetLastError()); }

std::string joinPath(const std::vector<std::string>& parts) {
  std::string joined;
  for (const auto& p : parts) {
    if (p.empty()) continue;
    joined += (joined.empty() ? "" : "\\") + p;
  }
  return joined.empty() ? "" : cleanWindowsPath(joined);
}

result<std::string> absolutePath(const std::string& path) {
  auto w = u16(path);
  if (!w || w->empty()) return result<std::string>::fail("chemin non valable");
  DWORD n = GetFullPathNameW(w->c_str(), 0, nullptr, nullptr);
  if (n == 0) return result<std::string>::fail(lastError());
  std::wstring buf(n, L'\0');
  n = GetFullPathNameW(w->c_str(), n, buf.data(), nullptr);
  if (n == 0 || n >= buf.size()) return result<std::string>::fail(lastError());
  buf.resize(n);
  return {utf8(buf), {}};
}

std::string fileURL(const std::string& path) {
  // "C:\a b" -> file:///C:/a%20b; "\\server\share\x" -> file://server/share/x.
  std::string rest = path, url = "file:///";
  if (rest.rfind("\\\\", 0) == 0) {
    rest.erase(0, 2);
    url = "file://";
  }
  std::size_t i = 0;
  while (i < rest.size()) {
    auto sep = rest.find_first_of("\\/", i);
    if (sep == std::string::npos) sep = rest.size();
    url += escapePathSegment(rest.substr(i, sep - i));
    if (sep < rest.size()) url += '/';
    i = sep + 1;
  }
  return url;
}

namespace {
struct handle {
  HANDLE h;
  ~handle() {
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
  }
};
}  // namespace

result<std::string> readFile(const std::string& path, std::size_t limit) {
  auto w = u16(path);
  if (!w) return result<std::string>::fail("chemin non valable");
  handle f{CreateFileW(w->c_str(), GENERIC_READ,
                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                       OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)};
  if (f.h == INVALID_HANDLE_VALUE) return result<std::string>::fail(lastError());
  std::string data;
  char buf[65536];
  for (;;) {
    DWORD n = 0;
    if (!ReadFile(f.h, buf, sizeof buf, &n, nullptr)) return result<std::string>::fail(lastError());
    if (n == 0) break;
    if (data.size() + n > limit) return result<std::string>::fail("fichier trop grand");
    data.append(buf, n);
  }
  return {data, {}};
}

error writePrivateFile(const std::string& path, const std::string& data) {
  auto w = u16(path);
  if (!w) return std::string("chemin non valable");
  handle f{CreateFileW(w->c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                       nullptr)};
  if (f.h == INVALID_HANDLE_VALUE) return lastError();
  std::size_t done = 0;
  while (done < data.size()) {
    DWORD n = 0;
    DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(data.size() - done, 1 << 20));
    if (!WriteFile(f.h, data.data() + done, chunk, &n, nullptr)) return lastError();
    done += n;
  }
  return {};
}

error removeFile(const std::string& path) {
  auto w = u16(path);
  if (!w) return std::string("chemin non valable");
  if (!DeleteFileW(w->c_str())) return lastError();
  return {};
}

error makeDirs(const std::string& path) {
  std::string p = cleanWindowsPath(path);
  for (std::size_t i = 0; i <= p.size(); i++) {
    if (i != p.size() && p[i] != '\\') continue;
    std::string part = p.substr(0, i);
    // Skip the volume ("C:", "\\host\share") and the root.
    if (part.empty() || (part.size() == 2 && part[1] == ':') || part.rfind("\\\\", 0) == 0)
      continue;
    auto w = u16(part);
    if (!w) return std::string("chemin non valable");
    if (CreateDirectoryW(w->c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS) continue;
    // Some existing folders refuse the attempt with another error (access denied).
    DWORD err = GetLastError();
    DWORD attr = GetFileAttributesW(w->c_str());
    if (attr == INVALID_FILE_ATTRIBUTES || !(attr & FILE_ATTRIBUTE_DIRECTORY))
      return win::errorText(err);
  }
  auto w = u16(p);
  DWORD attr = w ? GetFileAttributesW(w->c_str()) : INVALID_FILE_ATTRIBUTES;
  if (attr == INVALID_FILE_ATTRIBUTES || !(attr & FILE_ATTRIBUTE_DIRECTORY))
    return std::string("pas un dossier");
  return {};
}

result<std::int64_t> fileSize(const std::string& path) {
  auto w = u16(path);
  if (!w) return result<std::int64_t>::fail("chemin non valable");
  // Opening follows links; the backup flag lets a folder be opened too.
  handle f{CreateFileW(w->c_str(), FILE_READ_ATTRIBUTES,
                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                       OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr)};
  if (f.h == INVALID_HANDLE_VALUE) return result<std::int64_t>::fail(lastError());
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(f.h, &size)) return result<std::int64_t>::fail(lastError());
  return {static_cast<std::int64_t>(size.QuadPart), {}};
}

bool isRegularFile(const std::string& path) {
  auto w = u16(path);
  if (!w) return false;
  DWORD attr = GetFileAttributesW(w->c_str());
  return attr != INVALID_FILE_ATTRIBUTES && !(attr & FILE_ATTRIBUTE_DIRECTORY);
}

}  // namespace folvan::sys
