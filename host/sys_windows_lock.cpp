// Windows: locks between processes, with LockFileEx on a file of the user's own.
#include "sys_windows.h"  // windows.h first: the other system headers need it

#include <thread>

#include "sys.h"

namespace folvan::sys {

namespace {
class windowsLock : public fileLock {
 public:
  explicit windowsLock(HANDLE h) : h_(h) {}
  ~windowsLock() override { CloseHandle(h_); }  // closing the handle releases the lock

 private:
  HANDLE h_;
};
}  // namespace

result<std::unique_ptr<fileLock>> lockFile(const std::string& path,
                                           std::chrono::milliseconds wait) {
  using out = result<std::unique_ptr<fileLock>>;
  auto w = win::u16(path);
  if (!w) return out::fail("chemin non valable");
  HANDLE h = CreateFileW(w->c_str(), GENERIC_READ | GENERIC_WRITE,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return out::fail(win::errorText(GetLastError()));
  const auto deadline = std::chrono::steady_clock::now() + wait;
  for (;;) {
    OVERLAPPED at{};
    if (LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at))
      return {std::make_unique<windowsLock>(h), {}};
    DWORD err = GetLastError();
    if (err != ERROR_LOCK_VIOLATION && err != ERROR_IO_PENDING) {
      CloseHandle(h);
      return out::fail(win::errorText(err));
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      CloseHandle(h);
      return out::fail("verrou occupé");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

}  // namespace folvan::sys
