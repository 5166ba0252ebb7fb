// Windows: files read and written as streams, the atomic replacement of a file, folder listings.
#include "sys_windows.h"

#include "sys.h"

namespace folvan::sys {

using win::u16;

static std::string lastError() { return win::errorText(GetLastError()); }

namespace {

class winIn : public inFile {
 public:
  explicit winIn(HANDLE h) : h_(h) {}
  ~winIn() override { CloseHandle(h_); }
  std::int64_t readAt(std::int64_t offset, char* buf, std::size_t n) override {
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset & 0xFFFFFFFF);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD got = 0;
    DWORD want = static_cast<DWORD>(std::min<std::size_t>(n, 1 << 20));
    if (!ReadFile(h_, buf, want, &got, &at)) return GetLastError() == ERROR_HANDLE_EOF ? 0 : -1;
    return got;
  }

 private:
  HANDLE h_;
};

class winOut : public outFile {
 public:
  explicit winOut(HANDLE h) : h_(h) {}
  ~winOut() override {
    if (h_ != INVALID_HANDLE_VALUE) CloseHandle(h_);
  }
  error write(const char* data, std::size_t n) override {
    while (n > 0) {
      DWORD done = 0;
      DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(n, 1 << 20));
      if (!WriteFile(h_, data, chunk, &done, nullptr)) return lastError();
      data += done;
      n -= done;
    }
    return {};
  }
  error flushAndClose() override {
    error e;
    if (!FlushFileBuffers(h_)) e = lastError();
    if (!CloseHandle(h_) && !e) e = lastError();
    h_ = INVALID_HANDLE_VALUE;
    return e;
  }

 private:
  HANDLE h_;
};

// FILETIME (100 ns since 1601) to seconds since 1970.
std::int64_t unixSeconds(const FILETIME& t) {
  ULARGE_INTEGER v;
  v.LowPart = t.dwLowDateTime;
  v.HighPart = t.dwHighDateTime;
  return static_cast<std::int64_t>(v.QuadPart / 10000000ULL) - 11644473600LL;
}

}  // namespace

result<std::shared_ptr<inFile>> openForReading(const std::string& path) {
  using out = result<std::shared_ptr<inFile>>;
  auto w = u16(path);
  if (!w) return out::fail("chemin non valable");
  HANDLE h = CreateFileW(w->c_str(), GENERIC_READ,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return out::fail(lastError());
  auto f = std::make_shared<winIn>(h);
  // A pipe, a console or another device ("NUL", "COM1", "\\.\pipe\...") is not read.
  if (GetFileType(h) != FILE_TYPE_DISK) return out::fail("ce n’est pas un fichier ordinaire");
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(h, &info)) return out::fail(lastError());
  f->size = (static_cast<std::int64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  f->modified = unixSeconds(info.ftLastWriteTime);
  return {f, {}};
}

result<std::unique_ptr<outFile>> createNew(const std::string& path) {
  using out = result<std::unique_ptr<outFile>>;
  auto w = u16(path);
  if (!w) return out::fail("chemin non valable");
  // CREATE_NEW fails on any name that exists, a link or junction included.
  HANDLE h = CreateFileW(w->c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                         nullptr);
  if (h == INVALID_HANDLE_VALUE) return out::fail(lastError());
  return {std::make_unique<winOut>(h), {}};
}

bool removeIfStale(const std::string& path, std::int64_t minAgeSeconds) {
  auto w = u16(path);
  if (!w) return false;
  // A file being written is open without sharing, so this open fails on it. A link is opened
  // itself, not followed, and then left.
  HANDLE h = CreateFileW(w->c_str(), DELETE | READ_CONTROL | FILE_READ_ATTRIBUTES,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  FILE_ATTRIBUTE_TAG_INFO tag{};
  FILE_BASIC_INFO basic{};
  FILETIME now{};
  GetSystemTimeAsFileTime(&now);
  ULARGE_INTEGER n{};
  n.LowPart = now.dwLowDateTime;
  n.HighPart = now.dwHighDateTime;
  bool stale = GetFileInformationByHandleEx(h, FileAttributeTagInfo, &tag, sizeof tag) &&
               GetFileInformationByHandleEx(h, FileBasicInfo, &basic, sizeof basic) &&
               !(tag.FileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) &&
               static_cast<std::int64_t>(n.QuadPart) - basic.LastWriteTime.QuadPart >=
                   minAgeSeconds * 10000000LL &&
               win::ownedByUser(h);
  // Deleted through the handle: exactly the file that was checked.
  FILE_DISPOSITION_INFO gone{TRUE};
  bool removed = stale && SetFileInformationByHandle(h, FileDispositionInfo, &gone, sizeof gone);
  CloseHandle(h);
  return removed;
}

error replaceFile(const std::string& from, const std::string& to) {
  auto a = u16(from), b = u16(to);
  if (!a || !b) return std::string("chemin non valable");
  // Another rename onto the same name holds the target for a moment and makes this one fail
  // with "access denied" or a sharing violation: tried again for about a second, so that of two
  // writes to one path the later wins instead of failing. A target that another program keeps
  // open stays refused.
  for (int attempt = 0;; attempt++) {
    if (MoveFileExW(a->c_str(), b->c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
      return {};
    DWORD err = GetLastError();
    if (attempt == 20 || (err != ERROR_ACCESS_DENIED && err != ERROR_SHARING_VIOLATION))
      return win::errorText(err);
    Sleep(50);
  }
}

bool isFolder(const std::string& path) {
  auto w = u16(path);
  if (!w) return false;
  DWORD attr = GetFileAttributesW(w->c_str());
  return attr != INVALID_FILE_ATTRIBUTES && (attr & FILE_ATTRIBUTE_DIRECTORY);
}

result<std::vector<folderEntry>> listFolder(const std::string& path) {
  using out = result<std::vector<folderEntry>>;
  auto w = u16(joinPath({path, "*"}));
  if (!w) return out::fail("chemin non valable");
  WIN32_FIND_DATAW fd{};
  HANDLE h = FindFirstFileExW(w->c_str(), FindExInfoBasic, &fd, FindExSearchNameMatch, nullptr,
                              FIND_FIRST_EX_LARGE_FETCH);
  if (h == INVALID_HANDLE_VALUE) return out::fail(lastError());
  std::vector<folderEntry> entries;
  do {
    std::string name = win::utf8(fd.cFileName, MAX_PATH);
    if (name == "." || name == ".." || name.empty()) continue;
    // A junction or a link is neither a folder nor a file here: not entered, not taken. The
    // reparse tag of an entry is in dwReserved0.
    const DWORD attr = fd.dwFileAttributes;
    const bool link = win::isLink(attr, fd.dwReserved0);
    const bool folder = (attr & FILE_ATTRIBUTE_DIRECTORY) && !link;
    const bool file = !(attr & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) && !link;
    entries.push_back({name, folder, file});
  } while (FindNextFileW(h, &fd));
  FindClose(h);
  return {std::move(entries), {}};
}

}  // namespace folvan::sys
