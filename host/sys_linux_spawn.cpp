// Linux: finding and starting programs.
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include "sys.h"
#include "sys_linux.h"

// Looks programs up on PATH and runs them as child processes: detached, waited for, or waited for
// with standard output read back through a pipe. The run functions share one path: spawn sets up
// the descriptors and starts the child, then waitFor collects its exit status, on a separate
// thread for a detached child. A status of -1 means that the child could not be started or did not
// exit normally.
extern char** environ;

namespace folvan::sys::linux_ {

std::string findOnPath(const std::string& name) {
  std::string path = getEnv("PATH");
  std::size_t i = 0;
  while (i <= path.size()) {
    auto colon = path.find(':', i);
    if (colon == std::string::npos) colon = path.size();
    std::string dir = path.substr(i, colon - i);
    i = colon + 1;
    // POSIX reads an empty element as the current directory; here it is skipped, so
    // "/usr/bin::/bin" searches two folders.
    if (dir.empty()) continue;
    std::string candidate = dir + "/" + name;
    struct stat st {};
    if (stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
        access(candidate.c_str(), X_OK) == 0)
      return candidate;
  }
  return "";
}

namespace {

// The pointers lead into the strings of argv, which must outlive the result; the final null marks
// the end for exec.
std::vector<char*> argvOf(const std::vector<std::string>& argv) {
  std::vector<char*> out;
  for (const auto& a : argv) out.push_back(const_cast<char*>(a.c_str()));
  out.push_back(nullptr);
  return out;
}

// posix_spawnp with the given descriptors for standard input, output and error (-1: /dev/null,
// -2: inherited).
pid_t spawn(const std::vector<std::string>& argv, int in, int out, int err, bool newSession) {
  if (argv.empty()) return -1;
  posix_spawn_file_actions_t fa;
  posix_spawnattr_t attr;
  posix_spawn_file_actions_init(&fa);
  posix_spawnattr_init(&attr);
  int fds[3] = {in, out, err};
  for (int target = 0; target < 3; target++) {
    // dup2 leaves the copy without close-on-exec, so a pipe made with O_CLOEXEC reaches the child
    // only as the target descriptor.
    if (fds[target] == -1)
      posix_spawn_file_actions_addopen(&fa, target, "/dev/null", target ? O_WRONLY : O_RDONLY, 0);
    else if (fds[target] >= 0)
      posix_spawn_file_actions_adddup2(&fa, fds[target], target);
  }
  if (newSession) posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
  auto args = argvOf(argv);
  pid_t pid = -1;
  int rc = posix_spawnp(&pid, args[0], &fa, &attr, args.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  posix_spawnattr_destroy(&attr);
  return rc == 0 ? pid : -1;
}

int waitFor(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  // An exit code of 3 gives 3; death by a signal gives -1.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

bool spawnDetached(const std::vector<std::string>& argv) {
  pid_t pid = spawn(argv, -1, -1, -1, true);
  if (pid < 0) return false;
  // Reap it whenever it ends, so that it leaves no zombie behind.
  try {
    std::thread([pid] { waitFor(pid); }).detach();
  } catch (...) {
  }
  return true;
}

int runAndWait(const std::vector<std::string>& argv) {
  pid_t pid = spawn(argv, -1, -2, -2, false);
  return pid < 0 ? -1 : waitFor(pid);
}

std::string captureFirstLine(const std::vector<std::string>& argv) {
  int p[2];
  if (pipe2(p, O_CLOEXEC) != 0) return "";
  pid_t pid = spawn(argv, -1, p[1], -1, false);
  // The parent's copy of the write end must go before reading, or read would never report the end
  // of the output.
  close(p[1]);
  std::string out;
  if (pid >= 0) {
    char buf[4096];
    ssize_t n;
    while ((n = read(p[0], buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR)) {
      if (n > 0) out.append(buf, static_cast<std::size_t>(n));
      if (out.size() > 65536) break;
    }
  }
  // Closed before the wait: after the break above, a child still writing meets a broken pipe
  // instead of blocking on a full one while waitFor waits for it.
  close(p[0]);
  if (pid < 0 || waitFor(pid) != 0) return "";
  auto nl = out.find('\n');
  return nl == std::string::npos ? out : out.substr(0, nl);
}

// Unlike captureFirstLine, this reads the whole output without a limit and leaves it in `out` even
// when the status is not 0.
int runAndCapture(const std::vector<std::string>& argv, std::string& out) {
  out.clear();
  int p[2];
  if (pipe2(p, O_CLOEXEC) != 0) return -1;
  pid_t pid = spawn(argv, -1, p[1], -1, false);
  close(p[1]);
  if (pid >= 0) {
    char buf[65536];
    ssize_t n;
    while ((n = read(p[0], buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR))
      if (n > 0) out.append(buf, static_cast<std::size_t>(n));
  }
  close(p[0]);
  return pid < 0 ? -1 : waitFor(pid);
}

}  // namespace folvan::sys::linux_
