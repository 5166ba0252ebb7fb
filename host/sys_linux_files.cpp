// Linux: files and paths.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "paths.h"
#include "sys.h"

namespace folvan::sys {

// Joins and resolves paths, and wraps the POSIX file calls so that a failure comes back as a value
// holding a message. Most messages come from errno through lastError, which has to be called
// before another system call, such as close, can change errno. The folder makers share
// makeDirsWithMode, except makeOwnFolder, which creates a single level and checks who owns an
// existing one.
static std::string lastError() { return std::strerror(errno); }

std::string joinPath(const std::vector<std::string>& parts) {
  std::string joined;
  for (const auto& p : parts) {
    // Empty parts add no slash: {"", "etc"} gives "etc", not "/etc".
    if (p.empty()) continue;
    joined += (joined.empty() ? "" : "/") + p;
  }
  return joined.empty() ? "" : cleanPosixPath(joined);
}

result<std::string> absolutePath(const std::string& path) {
  if (path.empty()) return result<std::string>::fail("chemin vide");
  if (path[0] == '/') return {cleanPosixPath(path), {}};
  std::string cwd(4096, '\0');
  if (!getcwd(cwd.data(), cwd.size())) return result<std::string>::fail(lastError());
  // Drops the unused zero bytes of the buffer, which would otherwise sit between the folder and
  // the path.
  cwd.resize(std::strlen(cwd.c_str()));
  return {cleanPosixPath(cwd + "/" + path), {}};
}

std::string fileURL(const std::string& path) {
  std::string url = "file://";
  std::size_t i = 0;
  while (i < path.size()) {
    auto slash = path.find('/', i);
    if (slash == std::string::npos) slash = path.size();
    url += escapePathSegment(path.substr(i, slash - i));
    if (slash < path.size()) url += '/';
    i = slash + 1;
  }
  return url;
}

result<std::string> readFile(const std::string& path, std::size_t limit) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return result<std::string>::fail(lastError());
  std::string data;
  char buf[65536];
  for (;;) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      std::string e = lastError();
      close(fd);
      return result<std::string>::fail(e);
    }
    if (n == 0) break;
    // Checked before appending, so data never exceeds the limit; a file of exactly limit bytes is
    // accepted.
    if (data.size() + static_cast<std::size_t>(n) > limit) {
      close(fd);
      return result<std::string>::fail("fichier trop grand");
    }
    data.append(buf, static_cast<std::size_t>(n));
  }
  close(fd);
  return {data, {}};
}

// The file is truncated and rewritten in place, so a failure midway leaves it partial.
error writePrivateFile(const std::string& path, const std::string& data) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return lastError();
  // An older file keeps its mode through O_CREAT: make it owner-only as well.
  (void)fchmod(fd, 0600);
  std::size_t done = 0;
  while (done < data.size()) {
    ssize_t n = write(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      std::string e = lastError();
      close(fd);
      return e;
    }
    // write may take fewer bytes than asked; the next pass goes on from there.
    done += static_cast<std::size_t>(n);
  }
  // Some file systems report a failed write only at close, so its result counts too.
  if (close(fd) != 0) return lastError();
  return {};
}

error removeFile(const std::string& path) {
  if (unlink(path.c_str()) != 0) return lastError();
  return {};
}

static error makeDirsWithMode(const std::string& path, mode_t mode) {
  std::string p = cleanPosixPath(path);
  // Starting at 1 skips the root slash. "/a/b" makes "/a" at i = 2, then "/a/b" at i = 4.
  for (std::size_t i = 1; i <= p.size(); i++) {
    if (i != p.size() && p[i] != '/') continue;
    std::string part = p.substr(0, i);
    if (mkdir(part.c_str(), mode) != 0 && errno != EEXIST) return lastError();
  }
  struct stat st {};
  // EEXIST was accepted above even for a plain file, so the final path is checked here. stat
  // follows links: a link to a folder passes.
  if (stat(p.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::string("pas un dossier");
  return {};
}

error makeDirs(const std::string& path) { return makeDirsWithMode(path, 0700); }

// The umask narrows 0777, giving ordinary folders, while makeDirs keeps its new ones to the owner.
error makeFolders(const std::string& path) { return makeDirsWithMode(path, 0777); }

error makeOwnFolder(const std::string& path) {
  if (mkdir(path.c_str(), 0777) == 0) return {};
  if (errno != EEXIST) return lastError();
  struct stat st {};
  // lstat looks at the entry itself, so a link is refused even when it leads to a folder of this
  // user.
  if (lstat(path.c_str(), &st) != 0) return lastError();
  if (S_ISLNK(st.st_mode)) return std::string("c’est un lien");
  if (!S_ISDIR(st.st_mode)) return std::string("ce n’est pas un dossier");
  if (st.st_uid != geteuid()) return std::string("il appartient à un autre utilisateur");
  return {};
}

result<std::int64_t> fileSize(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return result<std::int64_t>::fail(lastError());
  return {static_cast<std::int64_t>(st.st_size), {}};
}

bool isRegularFile(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

result<std::string> realPath(const std::string& path) {
  char buf[PATH_MAX];
  if (!realpath(path.c_str(), buf)) return result<std::string>::fail(lastError());
  return {buf, {}};
}

bool pathExists(const std::string& path) {
  struct stat st {};
  // A dangling link counts as existing here, while isRegularFile follows links and answers false
  // for it.
  return lstat(path.c_str(), &st) == 0;
}

}  // namespace folvan::sys
