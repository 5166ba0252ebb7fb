// Linux: children in a process group of their own, ended with the whole group, and ended as
// well when this process dies.
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "sys.h"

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
  const pid_t parent = getpid();
  // A pipe closed on exec tells the parent whether the program could be started.
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) return out::fail(program + " : " + std::strerror(errno));
  pid_t pid = fork();
  if (pid < 0) {
    const int e = errno;
    close(report[0]);
    close(report[1]);
    return out::fail(program + " : " + std::strerror(e));
  }
  if (pid == 0) {
    // A group of its own: Ctrl+C on the terminal reaches only this process, so the files
    // under way can finish; and kill() ends the whole group. Should this process die without
    // ending it (killed), the child is ended too rather than left running.
    setpgid(0, 0);
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) _exit(127);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    signal(SIGPIPE, SIG_DFL);
    signal(SIGINT, SIG_DFL);
    signal(SIGTERM, SIG_DFL);
    int null = open("/dev/null", O_RDWR);
    for (int fd = 0; fd < 3; fd++) dup2(null, fd);
    execv(argv[0], argv.data());
    int e = errno;
    (void)!write(report[1], &e, sizeof e);
    _exit(127);
  }
  close(report[1]);
  int e = 0;
  ssize_t n;
  while ((n = read(report[0], &e, sizeof e)) < 0 && errno == EINTR) {
  }
  close(report[0]);
  auto c = std::make_unique<linuxChild>(pid);
  if (n == sizeof e) return out::fail(program + " : " + std::strerror(e));
  return {std::move(c), {}};
}

}  // namespace folvan::sys
