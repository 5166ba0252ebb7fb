// Linux: files read and written as streams, the atomic replacement of a file, folder listings.
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

#include "sys.h"

namespace folvan::sys {

static std::string lastError() { return std::strerror(errno); }

namespace {

class linuxIn : public inFile {
 public:
  explicit linuxIn(int fd) : fd_(fd) {}
  ~linuxIn() override { close(fd_); }
  std::int64_t readAt(std::int64_t offset, char* buf, std::size_t n) override {
    for (;;) {
      ssize_t r = pread(fd_, buf, n, static_cast<off_t>(offset));
      if (r < 0 && errno == EINTR) continue;
      return r;
    }
  }

 private:
  int fd_;
};

class linuxOut : public outFile {
 public:
  explicit linuxOut(int fd) : fd_(fd) {}
  ~linuxOut() override {
    if (fd_ >= 0) close(fd_);
  }
  error write(const char* data, std::size_t n) override {
    while (n > 0) {
      ssize_t w = ::write(fd_, data, n);
      if (w < 0 && errno == EINTR) continue;
      if (w < 0) return lastError();
      data += w;
      n -= static_cast<std::size_t>(w);
    }
    return {};
  }
  error flushAndClose() override {
    error e;
    if (fsync(fd_) != 0) e = lastError();
    if (close(fd_) != 0 && !e) e = lastError();
    fd_ = -1;
    return e;
  }

 private:
  int fd_;
};

}  // namespace

static const char* const kNotRegular = "ce n’est pas un fichier ordinaire";

result<std::shared_ptr<inFile>> openForReading(const std::string& path) {
  using out = result<std::shared_ptr<inFile>>;
  // Only a regular file is opened: opening a pipe waits for a writer that may never come, and
  // a device may act on being opened.
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return out::fail(lastError());
  if (S_ISDIR(st.st_mode)) return out::fail(std::strerror(EISDIR));
  if (!S_ISREG(st.st_mode)) return out::fail(kNotRegular);
  // O_NONBLOCK: should the name have become a pipe since, the open does not wait either.
  int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return out::fail(lastError());
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    std::string e = S_ISDIR(st.st_mode) ? std::strerror(EISDIR) : kNotRegular;
    close(fd);
    return out::fail(e);
  }
  auto f = std::make_shared<linuxIn>(fd);
  f->size = static_cast<std::int64_t>(st.st_size);
  f->modified = static_cast<std::int64_t>(st.st_mtim.tv_sec);
  return {f, {}};
}

result<std::unique_ptr<outFile>> createNew(const std::string& path) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) return result<std::unique_ptr<outFile>>::fail(lastError());
  // The lock says "in use" to removeIfStale, in this host and in any other; it goes with the
  // file's closing.
  (void)flock(fd, LOCK_EX | LOCK_NB);
  return {std::make_unique<linuxOut>(fd), {}};
}

bool removeIfStale(const std::string& path, std::int64_t minAgeSeconds) {
  int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  bool stale = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid() &&
               std::time(nullptr) - st.st_mtime >= minAgeSeconds &&
               flock(fd, LOCK_EX | LOCK_NB) == 0;
  bool removed = stale && unlink(path.c_str()) == 0;
  close(fd);
  return removed;
}

error replaceFile(const std::string& from, const std::string& to) {
  if (rename(from.c_str(), to.c_str()) != 0) return lastError();
  // The new name reaches the disk with the folder's own entry.
  auto slash = to.rfind('/');
  std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : to.substr(0, slash);
  int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    (void)fsync(fd);
    close(fd);
  }
  return {};
}

bool isFolder(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

result<std::vector<folderEntry>> listFolder(const std::string& path) {
  using out = result<std::vector<folderEntry>>;
  DIR* d = opendir(path.c_str());
  if (!d) return out::fail(lastError());
  std::vector<folderEntry> entries;
  while (dirent* e = readdir(d)) {
    if (!std::strcmp(e->d_name, ".") || !std::strcmp(e->d_name, "..")) continue;
    bool folder = e->d_type == DT_DIR, file = e->d_type == DT_REG;
    if (e->d_type == DT_UNKNOWN) {
      struct stat st {};
      bool known = fstatat(dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0;
      folder = known && S_ISDIR(st.st_mode);
      file = known && S_ISREG(st.st_mode);
    }
    entries.push_back({e->d_name, folder, file});
  }
  closedir(d);
  return {std::move(entries), {}};
}

}  // namespace folvan::sys
