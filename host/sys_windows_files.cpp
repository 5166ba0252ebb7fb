// Windows: files and paths.
#include "sys_windows.h"  // windows.h first: the other system headers need it
#include <aclapi.h>

#include "paths.h"
#include "sys.h"

namespace folvan::sys {

using win::u16;
using win::utf8;

// Carries out file and path operations by turning UTF-8 paths into UTF-16 for Windows and
// returning failures as values. A path that cannot be converted is refused before the disk is
// touched. Opened files sit in the handle struct, which closes them on every way out.
// makeOwnFolder relies on isLink and ownedByUser to judge an entry that already exists. lastError
// must be called straight after the failing call, since another Windows call may overwrite the
// code.
static std::string lastError() { return win::errorText(GetLastError()); }

// Empty parts are skipped, so {"", "AppData", "Local"} gives the relative path "AppData\Local".
// When nothing is left the result is "", and cleanWindowsPath is not called.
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
  // Without a buffer the call returns the size with the terminating zero, and with one the length
  // without it: for "C:\a", 5 and then 4.
  DWORD n = GetFullPathNameW(w->c_str(), 0, nullptr, nullptr);
  if (n == 0) return result<std::string>::fail(lastError());
  std::wstring buf(n, L'\0');
  n = GetFullPathNameW(w->c_str(), n, buf.data(), nullptr);
  // A count that does not fit means the full path grew between the two calls, as it can when the
  // current directory changes.
  if (n == 0 || n >= buf.size()) return result<std::string>::fail(lastError());
  buf.resize(n);
  return {utf8(buf), {}};
}

std::string fileURL(const std::string& path) {
  // "C:\a b" -> file:///C:/a%20b; "\\server\share\x" -> file://server/share/x.
  std::string rest = path, url = "file:///";
  // The server name becomes the host part of the URL, so a share takes two slashes where a drive
  // takes three.
  if (rest.rfind("\\\\", 0) == 0) {
    rest.erase(0, 2);
    url = "file://";
  }
  std::size_t i = 0;
  while (i < rest.size()) {
    // Each segment is escaped separately, which keeps the separators out of the escaping. "C:\a b"
    // is handled as "C:" and then "a b".
    auto sep = rest.find_first_of("\\/", i);
    if (sep == std::string::npos) sep = rest.size();
    url += escapePathSegment(rest.substr(i, sep - i));
    if (sep < rest.size()) url += '/';
    i = sep + 1;
  }
  return url;
}

namespace {
// Owns one open handle. A copy would close the same handle a second time, so it is built in place
// and not passed around.
struct handle {
  HANDLE h;
  ~handle() {
    // CreateFileW signals failure with this value, not with null.
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
  }
};
}  // namespace

// Gives the whole content or a failure, never a part. The limit is inclusive: a file of exactly
// that many bytes is accepted.
result<std::string> readFile(const std::string& path, std::size_t limit) {
  auto w = u16(path);
  if (!w) return result<std::string>::fail("chemin non valable");
  // Full sharing lets the file be read while another program has it open for writing, or renames
  // or deletes it.
  handle f{CreateFileW(w->c_str(), GENERIC_READ,
                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                       OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)};
  if (f.h == INVALID_HANDLE_VALUE) return result<std::string>::fail(lastError());
  std::string data;
  char buf[65536];
  for (;;) {
    DWORD n = 0;
    if (!ReadFile(f.h, buf, sizeof buf, &n, nullptr)) return result<std::string>::fail(lastError());
    // A successful read of zero bytes marks the end of the file.
    if (n == 0) break;
    // Tested on the bytes really read and before they are appended, so a file that grows meanwhile
    // cannot push the text past the limit.
    if (data.size() + n > limit) return result<std::string>::fail("fichier trop grand");
    data.append(buf, n);
  }
  return {data, {}};
}

error writePrivateFile(const std::string& path, const std::string& data) {
  auto w = u16(path);
  if (!w) return std::string("chemin non valable");
  // Share mode 0 keeps others from opening the file while it is written. CREATE_ALWAYS empties an
  // existing one.
  handle f{CreateFileW(w->c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                       nullptr)};
  if (f.h == INVALID_HANDLE_VALUE) return lastError();
  std::size_t done = 0;
  while (done < data.size()) {
    DWORD n = 0;
    // WriteFile takes a 32-bit count, so large data goes in pieces of at most 1 MiB: 2.5 MiB takes
    // pieces of 1, 1 and 0.5. Advancing by n also copes with a short write.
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

// Creates each missing level from the top down: for "C:\a\b" it skips "C:", then tries "C:\a" and
// "C:\a\b". Folders that exist already are not errors.
error makeDirs(const std::string& path) {
  std::string p = cleanWindowsPath(path);
  // The index runs up to the size itself, so that the last component, which has no separator after
  // it, is handled too.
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
    // The first error was saved above because this call may replace it, and it is the one worth
    // reporting.
    DWORD attr = GetFileAttributesW(w->c_str());
    if (attr == INVALID_FILE_ATTRIBUTES || !(attr & FILE_ATTRIBUTE_DIRECTORY))
      return win::errorText(err);
  }
  // ERROR_ALREADY_EXISTS is also what a plain file of that name gives, so the loop alone does not
  // prove that the result is a folder.
  auto w = u16(p);
  DWORD attr = w ? GetFileAttributesW(w->c_str()) : INVALID_FILE_ATTRIBUTES;
  if (attr == INVALID_FILE_ATTRIBUTES || !(attr & FILE_ATTRIBUTE_DIRECTORY))
    return std::string("pas un dossier");
  return {};
}

// A new folder takes its rights from its parent: the user's own folders are private already.
error makeFolders(const std::string& path) { return makeDirs(path); }

// Creates one level only; the parent must exist. An entry already there is accepted only if it is
// a real folder, not a link, and belongs to the user.
error makeOwnFolder(const std::string& path) {
  auto w = u16(path);
  if (!w) return std::string("chemin non valable");
  if (CreateDirectoryW(w->c_str(), nullptr)) return {};
  DWORD err = GetLastError();
  if (err != ERROR_ALREADY_EXISTS) return win::errorText(err);
  // The entry itself, not what a link or junction points to.
  handle f{CreateFileW(w->c_str(), READ_CONTROL | FILE_READ_ATTRIBUTES,
                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                       OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT,
                       nullptr)};
  if (f.h == INVALID_HANDLE_VALUE) return lastError();
  FILE_ATTRIBUTE_TAG_INFO tag{};
  // Attributes and owner are both read through this one handle, so they describe the same entry
  // even if the name is given to another one meanwhile.
  if (!GetFileInformationByHandleEx(f.h, FileAttributeTagInfo, &tag, sizeof tag))
    return lastError();
  if (win::isLink(tag.FileAttributes, tag.ReparseTag)) return std::string("c’est un lien");
  if (!(tag.FileAttributes & FILE_ATTRIBUTE_DIRECTORY))
    return std::string("ce n’est pas un dossier");
  if (!win::ownedByUser(f.h)) return std::string("il appartient à un autre utilisateur");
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

// Anything that has attributes and is not a directory counts.
bool isRegularFile(const std::string& path) {
  auto w = u16(path);
  if (!w) return false;
  DWORD attr = GetFileAttributesW(w->c_str());
  return attr != INVALID_FILE_ATTRIBUTES && !(attr & FILE_ATTRIBUTE_DIRECTORY);
}

// Opens the path, following links, and asks Windows for the final name of what was opened. The
// path must therefore exist.
result<std::string> realPath(const std::string& path) {
  auto w = u16(path);
  if (!w) return result<std::string>::fail("chemin non valable");
  handle f{CreateFileW(w->c_str(), FILE_READ_ATTRIBUTES,
                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                       OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr)};
  if (f.h == INVALID_HANDLE_VALUE) return result<std::string>::fail(lastError());
  std::wstring buf(32768, L'\0');
  DWORD n = GetFinalPathNameByHandleW(f.h, buf.data(), static_cast<DWORD>(buf.size()),
                                      FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
  // A count as large as the buffer or larger means that the name did not fit.
  if (n == 0 || n >= buf.size()) return result<std::string>::fail(lastError());
  std::string out = utf8(buf.c_str(), n);
  // "\\?\C:\x" is "C:\x"; "\\?\UNC\server\share" is "\\server\share".
  if (out.rfind("\\\\?\\UNC\\", 0) == 0) return {"\\\\" + out.substr(8), {}};
  // Tested after the UNC form, which begins with the same four characters. In the other order
  // "\\?\UNC\server\share" would come out as "UNC\server\share".
  if (out.rfind("\\\\?\\", 0) == 0) return {out.substr(4), {}};
  return {out, {}};
}

bool pathExists(const std::string& path) {
  auto w = u16(path);
  // The attributes of a link itself: it is not followed.
  return w && GetFileAttributesW(w->c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Not every reparse point is a link. Name surrogate tags, such as those of symbolic links and
// junctions, stand for another path; other tags mark ordinary entries that are stored in a special
// way.
bool win::isLink(DWORD attributes, DWORD reparseTag) {
  return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) && IsReparseTagNameSurrogate(reparseTag);
}

// Needs a handle opened with READ_CONTROL, as makeOwnFolder does. When the owner or the process
// token cannot be read the answer is false.
bool win::ownedByUser(HANDLE h) {
  // A volume without owners (FAT, exFAT): everything on it is everyone's, this user's too.
  DWORD flags = 0;
  if (GetVolumeInformationByHandleW(h, nullptr, 0, nullptr, nullptr, &flags, nullptr, 0) &&
      !(flags & FILE_PERSISTENT_ACLS))
    return true;
  PSID owner = nullptr;
  // The owner SID points into this descriptor, which is therefore freed only after the last
  // comparison.
  PSECURITY_DESCRIPTOR sd = nullptr;
  if (GetSecurityInfo(h, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr,
                      nullptr, &sd) != ERROR_SUCCESS)
    return false;
  bool mine = false;
  HANDLE token = nullptr;
  if (OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
    // The two can differ: what an elevated administrator creates may belong to the Administrators
    // group, which TokenOwner names, while TokenUser names the account. Either match is enough.
    for (TOKEN_INFORMATION_CLASS kind : {TokenUser, TokenOwner}) {
      DWORD n = 0;
      // This call is meant to fail; it only fetches the size needed. The SID read below points
      // into the buffer, so it is compared within the same pass.
      GetTokenInformation(token, kind, nullptr, 0, &n);
      std::vector<BYTE> buf(n);
      if (!n || !GetTokenInformation(token, kind, buf.data(), n, &n)) continue;
      PSID sid = kind == TokenUser ? reinterpret_cast<TOKEN_USER*>(buf.data())->User.Sid
                                   : reinterpret_cast<TOKEN_OWNER*>(buf.data())->Owner;
      if (EqualSid(sid, owner)) mine = true;
    }
    CloseHandle(token);
  }
  LocalFree(sd);
  return mine;
}

}  // namespace folvan::sys
