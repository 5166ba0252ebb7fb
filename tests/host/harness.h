// Test helpers: raw HTTP over loopback sockets, child processes with their output, temporary
// folders, and an in-process session on the scripted platform.
#pragma once
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "session.h"

namespace folvan::test {

using namespace std::chrono_literals;
using pairs = std::vector<std::pair<std::string, std::string>>;

struct httpReply {
  int status = 0;  // 0: no answer
  pairs headers;
  std::string body;
  std::string header(const std::string& name) const;  // first value, "" when absent
  std::size_t count(const std::string& name) const;
};

// Fills `r` from the bytes of an answer: status line, headers, and the body cut to its
// Content-Length. True when the answer is whole (`complete`: the connection has ended, so an
// answer without Content-Length is whole too); false when the head is incomplete or the body is
// shorter than announced (`r` then holds what came).
bool parseReply(const std::string& raw, httpReply& r, bool complete);
// Sends `bytes` as they are and reads one answer (or until the server closes).
httpReply rawExchange(int port, const std::string& bytes, std::chrono::milliseconds timeout = 5s);
// Builds a request with "Host: 127.0.0.1:port" unless `headers` has a Host (an empty value
// leaves the header out), Content-Length for a body, and Connection: close.
std::string buildRequest(int port, const std::string& method, const std::string& target,
                         const pairs& headers = {}, const std::string& body = "");
httpReply request(int port, const std::string& method, const std::string& target,
                  const pairs& headers = {}, const std::string& body = "");
// A connected socket to 127.0.0.1:port, or -1.
int connectTo(int port);
// A port on which nothing listens (bound once, then closed).
int freePort();

// A fresh folder under /tmp, removed with the object (folders made unreadable by a test too).
struct tempDir {
  std::string path;
  tempDir();
  ~tempDir();
  std::string file(const std::string& name) const { return path + "/" + name; }
  std::string operator/(const std::string& name) const { return file(name); }
};
void writeFile(const std::string& path, const std::string& data, int mode = 0644);
std::string readFile(const std::string& path);
bool exists(const std::string& path);

// A child process with its standard output read line by line.
class child {
 public:
  child(const std::vector<std::string>& argv, const std::vector<std::string>& env,
        const std::string& cwd = "");
  ~child();
  // The next line of standard output, or "" on time-out or end of output.
  std::string nextLine(std::chrono::milliseconds timeout);
  // Waits for the exit; the exit status, or -1 on time-out (the child is then killed).
  int wait(std::chrono::milliseconds timeout);
  bool running();
  void kill();
  int pid() const { return pid_; }

 private:
  int pid_ = -1;
  int out_ = -1;
  std::string buf_;
  int status_ = -2;
};

// The environment of this process with some variables replaced.
std::vector<std::string> environment(const pairs& overrides);

// A user's world for dist/folvan ($FOLVAN_EXE): an own data folder, and stand-ins first on PATH
// for the browsers and xdg-open that write down how they were started ("$0 $*", one line each,
// in browser.log).
struct world {
  tempDir dir;
  std::string exe;
  std::string path;  // PATH: the stand-ins' folder, then /usr/bin and /bin
  world();
  std::vector<std::string> env() const;
  std::unique_ptr<child> start(std::vector<std::string> args) const;
  std::string data() const { return dir.file("data/folvan"); }
  std::string record() const { return dir.file("data/folvan/instance.json"); }
  // Replaces a stand-in (or adds a program) on the world's PATH with a shell script; an empty
  // script takes the stand-in away.
  void program(const std::string& name, const std::string& script) const;
};

#define SKIP_WITHOUT_EXE(w) \
  if ((w).exe.empty()) GTEST_SKIP() << "FOLVAN_EXE is not set (make test sets it)"

// The other local user of a test: a function run in a process of its own under uid and gid
// 54321 with no groups, which only root may start (or, with `asOther` false, as this user).
// What the function writes to its descriptor comes back through nextLine() and output().
class otherUser {
 public:
  // False when this process cannot change user: the test then skips with a message.
  static bool possible();
  explicit otherUser(const std::function<void(int out)>& f, bool asOther = true);
  ~otherUser();
  // The next line written, or "" on time-out or at the end.
  std::string nextLine(std::chrono::milliseconds timeout);
  // Everything written (after the lines already taken) until the process ended, or `timeout`.
  std::string output(std::chrono::milliseconds timeout);
  static constexpr int uid = 54321;

 private:
  int pid_ = -1;
  int out_ = -1;
  std::string buf_;
};
// Writes all of `text` to a descriptor.
void writeAll(int fd, const std::string& text);
// The command lines of every process that this process may read, NULs as spaces.
std::vector<std::string> commandLines();

// A session in this process, on the scripted platform and an own data folder.
class session {
 public:
  explicit session(lifetimes limits = {}, std::vector<std::string> files = {});
  ~session();
  app& a() { return *app_; }
  int port() const { return app_->port; }
  const std::string& secret() const { return app_->secret; }
  std::string cookie() const { return "fv=" + app_->secret; }
  // The headers of a GET of the window's page: the cookie, and the browser's word that the
  // request comes from the page's own origin.
  pairs fromWindow() const { return {{"Cookie", cookie()}, {"Sec-Fetch-Site", "same-origin"}}; }
  // Waits until the session has ended by itself; false on time-out.
  bool waitEnded(std::chrono::milliseconds timeout);
  std::string dataDir() const { return data_.path + "/folvan"; }

 private:
  tempDir data_;
  std::unique_ptr<app> app_;
  std::thread thread_;
  std::atomic<bool> ended_{false};
};

// The host that the front-door and fuzz suites talk to: by default a session in this process;
// with FOLVAN_FRONT_DOOR_CMD set, the program that the command starts (it must print its window
// address: FOLVAN_PRINT_URL is set for it). Made once, on first use.
struct target {
  int port = 0;
  std::string secret;
  bool external = false;
  std::unique_ptr<session> inProcess;
  std::unique_ptr<child> process;
};
target& sharedTarget();

// A fresh launch token of the target's session, for one use of the window address: made in the
// session in this process, or asked for as one more window ("/api/new-window") of the program.
std::string newToken(target& t);

// Splits a window address into its port, launch token and open list; false when it is no
// address.
bool parseAddress(const std::string& url, int& port, std::string& token, std::string& open);
// Uses a launch token as a window does: the session secret that its cookie carries, or "" when
// the host refused the token.
std::string redeem(int port, const std::string& token);
// The window address that a forwarding page leads to: the page named by a browser's "--app="
// argument or by a "file:" address; "" when there is no such page.
std::string forwardedAddress(const std::string& page);

}  // namespace folvan::test
