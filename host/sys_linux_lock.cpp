// Linux: locks between processes, with flock.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include "sys.h"

namespace folvan::sys {

namespace {
// Holds an exclusive flock for as long as the returned object lives. lockFile opens or creates the
// file, retries until the deadline, then hands the descriptor to a linuxLock, which closes it when
// destroyed. The file itself stays on disk.
class linuxLock : public fileLock {
 public:
  explicit linuxLock(int fd) : fd_(fd) {}
  ~linuxLock() override { close(fd_); }  // closing the last descriptor releases the lock

 private:
  int fd_;
};
}  // namespace

result<std::unique_ptr<fileLock>> lockFile(const std::string& path,
                                           std::chrono::milliseconds wait) {
  using out = result<std::unique_ptr<fileLock>>;
  // O_CLOEXEC keeps an executed program from inheriting the descriptor and so prolonging the lock.
  int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return out::fail(std::strerror(errno));
  const auto deadline = std::chrono::steady_clock::now() + wait;
  for (;;) {
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) return {std::make_unique<linuxLock>(fd), {}};
    if (errno != EWOULDBLOCK && errno != EINTR) {
      std::string e = std::strerror(errno);
      close(fd);
      return out::fail(e);
    }
    // Tested after an attempt, so a wait of 0 still tries once.
    if (std::chrono::steady_clock::now() >= deadline) {
      close(fd);
      return out::fail("verrou occupé");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

}  // namespace folvan::sys
