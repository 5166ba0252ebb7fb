// Linux: children in a process group of their own, ended with the whole group.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "sys.h"

extern char** environ;

namespace folvan::sys {

namespace {

class linuxChild : public child {
 public:
  explicit linuxChild(pid_t pid) : pid_(pid) {}
  ~linuxChild() override { kill(); }
  bool running() override {
    if (done_) return false;
    int status = 0;
    pid_t r = waitpid(pid_, &status, WNOHANG);
    if (r == pid_ || (r < 0 && errno == ECHILD)) done_ = true;
    return !done_;
  }
  void kill() override {
    // The whole group: a browser leaves its renderers and helpers behind otherwise.
    ::kill(-pid_, SIGKILL);
    if (done_) return;
    int status = 0;
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    done_ = true;
  }

 private:
  pid_t pid_;
  bool done_ = false;
};

}  // namespace

result<std::unique_ptr<child>> startChild(const std::string& program,
                                          const std::vector<std::string>& args) {
  using out = result<std::unique_ptr<child>>;
  std::vector<std::string> all = {program};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawnattr_t attr;
  posix_spawn_file_actions_init(&fa);
  posix_spawnattr_init(&attr);
  for (int fd = 0; fd < 3; fd++)
    posix_spawn_file_actions_addopen(&fa, fd, "/dev/null", fd ? O_WRONLY : O_RDONLY, 0);
  posix_spawnattr_setpgroup(&attr, 0);
  // Ctrl+C goes to the terminal's foreground group: the child's own group does not get it, so
  // the files under way can finish.
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK);
  pid_t pid = -1;
  int rc = posix_spawn(&pid, argv[0], &fa, &attr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) return out::fail(program + " : " + std::strerror(rc));
  return {std::make_unique<linuxChild>(pid), {}};
}

}  // namespace folvan::sys
