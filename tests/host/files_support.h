// Helpers of the file API's tests: an in-process session on the scripted platform, raw HTTP
// over loopback (whole or broken-off bodies), files; the rest comes from harness.h.
#pragma once
#include <dirent.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "front_door.h"
#include "harness.h"
#include "http.h"
#include "json.h"
#include "session.h"
#include "sys_script.h"

namespace folvan::ftest {

using namespace std::chrono_literals;
using pairs = std::vector<std::pair<std::string, std::string>>;
// Loopback connections and temporary folders are the host tests' own.
using test::connectTo;
using test::tempDir;

struct reply : test::httpReply {
  json js() const { return json::parse(body, nullptr, false); }
};

inline bool sendAll(int s, const char* p, std::size_t n) {
  while (n > 0) {
    auto w = ::send(s, p, n, MSG_NOSIGNAL);
    if (w <= 0) return false;
    p += w;
    n -= static_cast<std::size_t>(w);
  }
  return true;
}

// Reads one answer until the server closes the connection (requests say Connection: close).
inline reply readReply(int s, std::chrono::milliseconds timeout, bool head = false) {
  reply r;
  std::string raw;
  char buf[65536];
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    pollfd p{s, POLLIN, 0};
    if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
    auto n = ::recv(s, buf, sizeof buf, 0);
    if (n <= 0) break;
    raw.append(buf, static_cast<std::size_t>(n));
    if (head && raw.find("\r\n\r\n") != std::string::npos) break;
  }
  test::parseReply(raw, r, true);
  return r;
}

inline void put(const std::string& path, const std::string& data) {
  std::ofstream(path, std::ios::binary) << data;
}
inline std::string get(const std::string& path) { return test::readFile(path); }
inline bool exists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}
inline void mkdirs(const std::string& path) {
  std::string cmd = "mkdir -p '" + path + "'";
  if (std::system(cmd.c_str()) != 0) throw std::runtime_error(cmd);
}

// The names in a folder that end in ".folvan-tmp": the temporary files of writes.
inline std::vector<std::string> temporaryFiles(const std::string& dir) {
  std::vector<std::string> out;
  if (DIR* d = ::opendir(dir.c_str())) {
    while (dirent* e = ::readdir(d)) {
      std::string n = e->d_name;
      if (n.size() > 11 && n.compare(n.size() - 11, 11, ".folvan-tmp") == 0) out.push_back(n);
    }
    ::closedir(d);
  }
  return out;
}

// A second local user, for the tests in which another user attacks. Running as root, the system
// account "folvan-autre" is made when it is missing (and kept for later runs); run as anyone
// else, there is none and the test skips.
struct localUser {
  uid_t uid;
  gid_t gid;
};
inline std::optional<localUser> secondUser() {
  if (::geteuid() != 0) return std::nullopt;
  if (!::getpwnam("folvan-autre"))
    (void)!std::system(
        "useradd --system --no-create-home --shell /usr/sbin/nologin folvan-autre >/dev/null "
        "2>&1");
  const passwd* pw = ::getpwnam("folvan-autre");
  if (!pw) return std::nullopt;
  return localUser{pw->pw_uid, pw->pw_gid};
}
#define FOLVAN_NEED_SECOND_USER(u) \
  const auto u = secondUser();     \
  if (!u) GTEST_SKIP() << "needs a second local user: run as root, which makes one"

// Runs `act` in a process of its own as that user: the attacker. True when `act` returned true.
inline bool asUser(const localUser& u, const std::function<bool()>& act) {
  pid_t pid = ::fork();
  if (pid < 0) return false;
  if (pid == 0) {
    bool ok = ::setgroups(0, nullptr) == 0 && ::setresgid(u.gid, u.gid, u.gid) == 0 &&
              ::setresuid(u.uid, u.uid, u.uid) == 0 && act();
    ::_exit(ok ? 0 : 1);
  }
  int st = 0;
  ::waitpid(pid, &st, 0);
  return WIFEXITED(st) && WEXITSTATUS(st) == 0;
}

// A session in this process on the scripted platform, with its own data and Documents folders.
class session {
 public:
  explicit session(std::vector<std::string> files = {}) {
    script::reset();
    script::resetDialogs();
    ::setenv("XDG_DATA_HOME", (data_ / "data").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (data_ / "config").c_str(), 1);  // no user-dirs.dirs
    ::setenv("HOME", data_.path.c_str(), 1);
    ::unsetenv("FOLVAN_PRINT_URL");
    mkdirs(data_ / "data/folvan");
    mkdirs(documents());
    auto made = newApp();
    if (!made) throw std::runtime_error(*made.err);
    app_ = std::move(made.value);
    thread_ = std::thread([this, files] { app_->serveAndWait(routes(*app_), files); });
    if (!script::waitForEvents(1, 10s)) throw std::runtime_error("no window opened");
  }
  ~session() {
    app_->stop();
    thread_.join();
  }
  app& a() { return *app_; }
  int port() const { return app_->port; }
  std::string documents() const { return data_ / "Documents"; }
  // Registers paths as the command line would; their ids.
  std::vector<std::string> add(const std::vector<std::string>& paths) {
    return app_->registerPaths(paths);
  }

  // A POST is declared as JSON unless `headers` names a type, as the window's JSON requests are
  // (the endpoints that take other bytes do not look at the type).
  std::string head(const std::string& method, const std::string& target, const pairs& headers,
                   std::uint64_t bodySize, bool withSecret = true) const {
    std::string req = method + " " + target + " HTTP/1.1\r\nHost: " + app_->host + "\r\n";
    if (withSecret) req += "X-Folvan-Secret: " + app_->secret + "\r\n";
    bool typed = false;
    for (const auto& [k, v] : headers) {
      req += k + ": " + v + "\r\n";
      typed = typed || http::equalFold(k, "Content-Type");
    }
    if (method == "POST" && !typed) req += "Content-Type: application/json\r\n";
    if (bodySize || method == "POST") req += "Content-Length: " + std::to_string(bodySize) + "\r\n";
    return req + "Connection: close\r\n\r\n";
  }
  reply call(const std::string& method, const std::string& target, const std::string& body = "",
             const pairs& headers = {}, bool withSecret = true) const {
    int s = connectTo(port());
    if (s < 0) return {};
    std::string req = head(method, target, headers, body.size(), withSecret) + body;
    sendAll(s, req.data(), req.size());
    reply r = readReply(s, 30s, method == "HEAD");
    ::close(s);
    return r;
  }
  // Sends a request whose body announces `announced` bytes and generates `sent` of them with
  // `fill` (offset, buffer, size), then either waits for the answer or closes the connection.
  reply stream(const std::string& target, std::uint64_t announced, std::uint64_t sent,
               const std::function<void(std::uint64_t, char*, std::size_t)>& fill,
               bool closeAfter) const {
    int s = connectTo(port());
    if (s < 0) return {};
    std::string h = head("POST", target, {}, announced);
    sendAll(s, h.data(), h.size());
    std::vector<char> buf(1 << 16);
    for (std::uint64_t off = 0; off < sent;) {
      std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(buf.size(), sent - off));
      fill(off, buf.data(), n);
      if (!sendAll(s, buf.data(), n)) break;
      off += n;
    }
    reply r;
    if (!closeAfter) r = readReply(s, 120s);
    ::close(s);
    return r;
  }

 private:
  tempDir data_;
  std::unique_ptr<app> app_;
  std::thread thread_;
};

// Waits until `done` holds, for at most `timeout`.
inline bool eventually(const std::function<bool()>& done, std::chrono::milliseconds timeout = 10s) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

// The real program (dist/folvan) started with its own HOME and data folder and only `bin` on
// its PATH (so no browser is found), with `extraEnv` added; its address read from its output.
struct hostProcess {
  int pid = -1, out = -1, port = 0;
  std::string secret;

  hostProcess(const std::string& exe, const std::string& home, const std::string& bin,
              std::vector<std::string> extraEnv = {"DISPLAY=:99"}) {
    int p[2];
    if (::pipe(p) != 0) throw std::runtime_error("pipe");
    std::vector<std::string> env = {"PATH=" + bin,
                                    "HOME=" + home,
                                    "XDG_DATA_HOME=" + home + "/data",
                                    "FOLVAN_PRINT_URL=1",
                                    "ANSWER=" + home + "/answer",
                                    "LOG=" + home + "/log"};
    env.insert(env.end(), extraEnv.begin(), extraEnv.end());
    std::vector<char*> envp,
        argv = {const_cast<char*>(exe.c_str()), const_cast<char*>("--portable"), nullptr};
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, p[1], 1);
    if (posix_spawn(&pid, exe.c_str(), &fa, nullptr, argv.data(), envp.data()) != 0)
      throw std::runtime_error("cannot start " + exe);
    ::close(p[1]);
    out = p[0];
    std::string line;
    char c;
    while (::read(out, &c, 1) == 1 && c != '\n') line += c;
    auto colon = line.find(':', 7), k = line.find("/?k=");
    if (colon == std::string::npos || k == std::string::npos)
      throw std::runtime_error("no address");
    port = std::atoi(line.c_str() + colon + 1);
    secret = test::redeem(port, line.substr(k + 4, 48));
  }
  ~hostProcess() {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    ::close(out);
  }
  std::string head(const std::string& target, std::uint64_t size) const {
    return "POST " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
           "\r\nX-Folvan-Secret: " + secret + "\r\nContent-Type: application/json" +
           "\r\nContent-Length: " + std::to_string(size) + "\r\nConnection: close\r\n\r\n";
  }
  reply call(const std::string& method, const std::string& target) const {
    int s = connectTo(port);
    std::string h = head(target, 0);
    h.replace(0, 4, method);
    sendAll(s, h.data(), h.size());
    reply r = readReply(s, std::chrono::seconds(30));
    ::close(s);
    return r;
  }
  // POSTs a body of `size` bytes "x".
  reply post(const std::string& target, std::uint64_t size = 0) const {
    int s = connectTo(port);
    std::string h = head(target, size);
    sendAll(s, h.data(), h.size());
    std::vector<char> buf(1 << 16, 'x');
    for (std::uint64_t sent = 0; sent < size;) {
      auto n = static_cast<std::size_t>(std::min<std::uint64_t>(buf.size(), size - sent));
      if (!sendAll(s, buf.data(), n)) break;
      sent += n;
    }
    reply r = readReply(s, std::chrono::seconds(600));
    ::close(s);
    return r;
  }
};

// The percent-encoding of a query value.
inline std::string q(const std::string& v) { return http::queryEscape(v); }

}  // namespace folvan::ftest
