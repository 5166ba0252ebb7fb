// Linux: placing the installed executable, and deleting the program's folders once the
// uninstalling process has ended (a window's browser may still be writing its profile).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "sys.h"
#include "sys_linux.h"

namespace folvan::sys {

static std::string lastError() { return std::strerror(errno); }

std::string executableName() { return "folvan"; }

std::string shortcutPlaces() { return "dans le menu des applications"; }

std::string removalHint() { return "Pour l’enlever : folvan --uninstall."; }

error renamePath(const std::string& from, const std::string& to) {
  if (std::rename(from.c_str(), to.c_str()) != 0) return lastError();
  return {};
}

error placeExecutable(const std::string& path, const std::string& data) {
  const std::string temp = path + ".tmp";
  int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0755);
  if (fd < 0) return lastError();
  std::string failure;
  for (std::size_t done = 0; done < data.size() && failure.empty();) {
    ssize_t n = write(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0)
      failure = lastError();
    else
      done += static_cast<std::size_t>(n);
  }
  if (failure.empty() && fchmod(fd, 0755) != 0) failure = lastError();
  if (failure.empty() && fsync(fd) != 0) failure = lastError();
  if (close(fd) != 0 && failure.empty()) failure = lastError();
  if (failure.empty() && std::rename(temp.c_str(), path.c_str()) != 0) failure = lastError();
  if (!failure.empty()) {
    unlink(temp.c_str());
    return failure;
  }
  return {};
}

void removeLater(const std::vector<std::string>& folders) {
  // The folders are arguments of the shell, never part of its script.
  std::vector<std::string> argv = {"sh", "-c", "sleep 3; rm -rf -- \"$@\"", "sh"};
  argv.insert(argv.end(), folders.begin(), folders.end());
  linux_::spawnDetached(argv);
}

}  // namespace folvan::sys
