/*
 * Drives programs and HTTP servers from the outside for tests, using plain POSIX calls and
 * blocking waits bounded by deadlines. A request is built as text, sent over a loopback socket,
 * and the bytes received are parsed again as they grow until the answer is whole. Child and forked
 * processes write into a pipe, and both kinds share readMore() and readLine(), which keep unread
 * bytes in the owner's buffer between calls. Most failures come back as an empty string, -1 or
 * status 0 rather than an exception, so a test sees them in its own assertions.
 */
#include "harness.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <utility>

#include "http.h"

extern char** environ;

namespace folvan::test {

using clock = std::chrono::steady_clock;

std::string httpReply::header(const std::string& name) const {
  for (const auto& [k, v] : headers)
    if (http::equalFold(k, name)) return v;
  return "";
}

std::size_t httpReply::count(const std::string& name) const {
  std::size_t n = 0;
  // The bool from equalFold adds 0 or 1, so a header sent twice in different letter case counts as
  // 2.
  for (const auto& h : headers) n += http::equalFold(h.first, name);
  return n;
}

int connectTo(int port) {
  int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (s < 0) return -1;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(s);
    return -1;
  }
  return s;
}

int freePort() {
  int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  // sin_port stays 0, which asks the kernel to pick a free port; getsockname() then reads back
  // which one it chose.
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  ::getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(s);
  return ntohs(addr.sin_port);
}

bool parseReply(const std::string& raw, httpReply& r, bool complete) {
  auto end = raw.find("\r\n\r\n");
  if (end == std::string::npos) return false;
  std::istringstream head(raw.substr(0, end));
  std::string line;
  std::getline(head, line);
  // "HTTP/1.1 200" is 12 characters with the status code at offset 9, so this length check keeps
  // the atoi() below inside the line.
  if (line.rfind("HTTP/1.", 0) != 0 || line.size() < 12) return false;
  r.status = std::atoi(line.c_str() + 9);
  r.headers.clear();
  while (std::getline(head, line)) {
    // getline() splits on "\n" only, so the "\r" of each line's end is still there.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    auto colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::string v = line.substr(colon + 1);
    while (!v.empty() && v.front() == ' ') v.erase(0, 1);
    r.headers.emplace_back(line.substr(0, colon), v);
  }
  r.body = raw.substr(end + 4);
  std::string cl = r.header("Content-Length");
  if (!cl.empty()) {
    auto n = std::stoull(cl);
    // With "Content-Length: 10" and 7 bytes of body so far this is false, and the caller reads on.
    // Bytes beyond the announced length are cut off.
    if (r.body.size() < n) return false;
    r.body.resize(n);
    return true;
  }
  return complete;
}

httpReply rawExchange(int port, const std::string& bytes, std::chrono::milliseconds timeout) {
  httpReply r;
  int s = connectTo(port);
  if (s < 0) return r;
  // One deadline covers the whole reading phase: each poll() gets only the time that is left, so a
  // server that trickles bytes can't stretch the exchange.
  auto deadline = clock::now() + timeout;
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    auto n = ::send(s, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) break;  // the server may answer and close before reading everything
    sent += static_cast<std::size_t>(n);
  }
  std::string raw;
  char buf[65536];
  // The answer to a HEAD may announce a Content-Length without sending a body. Waiting for that
  // body would last until the time-out, so such an answer ends at its blank line.
  bool head = bytes.rfind("HEAD ", 0) == 0;
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock::now());
    if (left.count() <= 0) break;
    pollfd p{s, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
    auto n = ::recv(s, buf, sizeof buf, 0);
    if (n <= 0) {
      // The connection has ended, so a body without Content-Length counts as whole, and a
      // truncated answer still leaves what came in r.
      parseReply(raw, r, true);
      break;
    }
    raw.append(buf, static_cast<std::size_t>(n));
    // Trial parses go into a scratch reply. On a time-out r is therefore still untouched, with
    // status 0, instead of half filled.
    httpReply tmp;
    if (head ? raw.find("\r\n\r\n") != std::string::npos : parseReply(raw, tmp, false)) {
      parseReply(raw, r, true);
      if (head) r.body.clear();
      break;
    }
  }
  ::close(s);
  return r;
}

std::string buildRequest(int port, const std::string& method, const std::string& target,
                         const pairs& headers, const std::string& body) {
  std::string req = method + " " + target + " HTTP/1.1\r\n";
  bool host = false;
  for (const auto& [k, v] : headers) {
    if (http::equalFold(k, "Host")) {
      host = true;
      // An empty Host has already set the flag, so neither this header nor the default one is
      // sent.
      if (v.empty()) continue;
    }
    req += k + ": " + v + "\r\n";
  }
  if (!host) req += "Host: 127.0.0.1:" + std::to_string(port) + "\r\n";
  if (!body.empty()) req += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  req += "Connection: close\r\n\r\n" + body;
  return req;
}

httpReply request(int port, const std::string& method, const std::string& target,
                  const pairs& headers, const std::string& body) {
  return rawExchange(port, buildRequest(port, method, target, headers, body));
}

tempDir::tempDir() {
  // mkdtemp() overwrites the X's in place, so the template must be a writable array and not a
  // string literal.
  char tmpl[] = "/tmp/folvan-test-XXXXXX";
  if (!mkdtemp(tmpl)) throw std::runtime_error("mkdtemp");
  path = tmpl;
}

tempDir::~tempDir() {
  // rm can't empty a folder its owner may not read or enter, so the permissions are restored
  // first.
  std::string cmd = "chmod -R u+rwx '" + path + "' 2>/dev/null; rm -rf '" + path + "'";
  (void)!std::system(cmd.c_str());
}

void writeFile(const std::string& path, const std::string& data, int mode) {
  // The temporary stream is closed at the end of this statement, so the data is on file before the
  // mode changes. The explicit chmod also gives the exact mode, whatever the umask.
  std::ofstream(path, std::ios::binary) << data;
  ::chmod(path.c_str(), static_cast<mode_t>(mode));
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  // A missing or empty file puts the streams in a failed state without throwing, and the result is
  // "".
  s << in.rdbuf();
  return s.str();
}

bool exists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

// ---- Child processes ------------------------------------------------------------------------

// Appends what the descriptor has to `buf`, waiting until `deadline`; false at the end of the
// output or on time-out.
static bool readMore(int fd, std::string& buf, clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock::now());
  // poll() ignores a negative descriptor and would sleep for the whole time left, so a pipe that
  // was never opened is turned away here.
  if (left.count() <= 0 || fd < 0) return false;
  pollfd p{fd, POLLIN, 0};
  if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
  char chunk[4096];
  auto n = ::read(fd, chunk, sizeof chunk);
  if (n <= 0) return false;
  buf.append(chunk, static_cast<std::size_t>(n));
  return true;
}

// The next line of the descriptor's output, read through `buf`; "" at the end or on time-out.
static std::string readLine(int fd, std::string& buf, clock::time_point deadline) {
  for (;;) {
    // The buffer is searched before reading, since one chunk may hold several lines. An empty line
    // also returns "", and a last line without "\n" stays in the buffer.
    auto nl = buf.find('\n');
    if (nl != std::string::npos) {
      std::string line = buf.substr(0, nl);
      buf.erase(0, nl + 1);
      return line;
    }
    if (!readMore(fd, buf, deadline)) return "";
  }
}

child::child(const std::vector<std::string>& argv, const std::vector<std::string>& env,
             const std::string& cwd) {
  int p[2];
  // Both ends close on exec, so other children don't inherit them and hold the pipe open. The dup2
  // below gives this child a descriptor 1 without that flag.
  if (::pipe2(p, O_CLOEXEC) != 0) return;
  std::vector<char*> args, envp;
  // The arrays only borrow the strings' characters; argv and env outlive the spawn call, which
  // doesn't modify them.
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, p[1], 1);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&fa, cwd.c_str());
  // With pid_ at -1, running() is false and wait() returns the initial -2.
  if (posix_spawnp(&pid_, args[0], &fa, nullptr, args.data(), envp.data()) != 0) pid_ = -1;
  posix_spawn_file_actions_destroy(&fa);
  ::close(p[1]);
  // The parent's write end had to be closed first: while it is open, reading would never reach the
  // end of the output.
  out_ = p[0];
}

child::~child() {
  kill();
  if (out_ >= 0) ::close(out_);
}

std::string child::nextLine(std::chrono::milliseconds timeout) {
  return readLine(out_, buf_, clock::now() + timeout);
}

bool child::running() {
  // A status other than -2 means the process was already reaped. Its pid may since belong to
  // another process, so it must not be waited for or signalled again.
  if (pid_ < 0 || status_ != -2) return false;
  int st = 0;
  if (::waitpid(pid_, &st, WNOHANG) == pid_) {
    // Shell convention: exit(3) gives 3, death by signal 15 gives 143.
    status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    return false;
  }
  return true;
}

int child::wait(std::chrono::milliseconds timeout) {
  auto deadline = clock::now() + timeout;
  while (running()) {
    if (clock::now() > deadline) {
      // The time-out is reported once as -1; a later wait() returns the status stored by the kill,
      // normally 137.
      kill();
      return -1;
    }
    std::this_thread::sleep_for(10ms);
  }
  return status_;
}

void child::kill() {
  if (running()) {
    ::kill(pid_, SIGKILL);
    int st = 0;
    ::waitpid(pid_, &st, 0);
    // 128 + 9, the value running() would give for SIGKILL.
    status_ = 137;
  }
}

std::vector<std::string> environment(const pairs& overrides) {
  std::vector<std::string> out;
  for (char** e = environ; *e; e++) {
    std::string entry = *e;
    std::string name = entry.substr(0, entry.find('='));
    bool replaced = false;
    // Names are compared whole and with case, so overriding PATH leaves a variable such as PATHEXT
    // alone.
    for (const auto& o : overrides) replaced |= o.first == name;
    if (!replaced) out.push_back(entry);
  }
  // An override with an empty value removes the variable altogether: {"DISPLAY", ""} leaves no
  // DISPLAY entry at all.
  for (const auto& [k, v] : overrides)
    if (!v.empty()) out.push_back(k + "=" + v);
  return out;
}

// ---- Worlds and other users ------------------------------------------------------------------

world::world() {
  const char* e = std::getenv("FOLVAN_EXE");
  exe = e ? e : "";
  path = dir.file("bin") + ":/usr/bin:/bin";
  ::mkdir(dir.file("bin").c_str(), 0755);
  ::mkdir(dir.file("home").c_str(), 0755);
  for (const char* name : {"microsoft-edge", "google-chrome", "chromium", "xdg-open"})
    program(name, std::string("echo \"$0 $*\" >> ") + dir.file("browser.log") + "\n");
}

void world::program(const std::string& name, const std::string& script) const {
  if (script.empty())
    ::unlink(dir.file("bin/" + name).c_str());
  else
    writeFile(dir.file("bin/") + name, "#!/bin/sh\n" + script, 0755);
}

std::vector<std::string> world::env() const {
  return environment({{"PATH", path},
                      {"XDG_DATA_HOME", dir.file("data")},
                      {"HOME", dir.file("home")},
                      {"FOLVAN_PRINT_URL", "1"},
                      {"DISPLAY", ""},
                      {"WAYLAND_DISPLAY", ""}});
}

std::unique_ptr<child> world::start(std::vector<std::string> args) const {
  // The program's path becomes argv[0]. The child starts in the world's folder, so a relative
  // argument such as "a.pub" is resolved there.
  args.insert(args.begin(), exe);
  return std::make_unique<child>(args, env(), dir.path);
}

bool otherUser::possible() { return ::geteuid() == 0; }

otherUser::otherUser(const std::function<void(int out)>& f, bool asOther) {
  int p[2];
  if (::pipe2(p, O_CLOEXEC) != 0) return;
  pid_ = ::fork();
  if (pid_ == 0) {
    ::close(p[0]);
    // The order matters: once setuid() has given up root, the process may no longer change its
    // groups or gid.
    if (asOther && (::setgroups(0, nullptr) != 0 || ::setgid(uid) != 0 || ::setuid(uid) != 0))
      ::_exit(99);
    // f works on a copy of this process's memory, so only what it writes to the pipe gets back.
    // _exit() then skips destructors and exit handlers; otherwise the copy of a tempDir would
    // delete the folder the test still uses.
    f(p[1]);
    ::_exit(0);
  }
  ::close(p[1]);
  out_ = p[0];
}

otherUser::~otherUser() {
  // After a failed fork pid_ is -1, and kill(-1) would signal every process this user may reach.
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  if (out_ >= 0) ::close(out_);
}

std::string otherUser::nextLine(std::chrono::milliseconds timeout) {
  return readLine(out_, buf_, clock::now() + timeout);
}

std::string otherUser::output(std::chrono::milliseconds timeout) {
  auto deadline = clock::now() + timeout;
  // The loop has no body because readMore() itself appends to buf_.
  while (readMore(out_, buf_, deadline)) {
  }
  return std::exchange(buf_, "");
}

void writeAll(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    // A pipe may take only part of the text, hence the loop; on an error the rest is dropped
    // silently.
    auto n = ::write(fd, text.data() + done, text.size() - done);
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

std::vector<std::string> commandLines() {
  std::vector<std::string> out;
  DIR* d = ::opendir("/proc");
  if (!d) return out;
  while (dirent* e = ::readdir(d)) {
    if (e->d_name[0] < '0' || e->d_name[0] > '9') continue;
    std::string line = readFile(std::string("/proc/") + e->d_name + "/cmdline");
    for (auto& c : line)
      if (c == '\0') c = ' ';
    // Kernel threads have an empty command line, and processes that ended or can't be read give ""
    // too. The others end in a space, from their last NUL.
    if (!line.empty()) out.push_back(line);
  }
  ::closedir(d);
  return out;
}

bool parseAddress(const std::string& url, int& port, std::string& token, std::string& open) {
  const std::string prefix = "http://127.0.0.1:";
  if (url.rfind(prefix, 0) != 0) return false;
  auto slash = url.find("/?k=", prefix.size());
  if (slash == std::string::npos) return false;
  port = std::atoi(url.substr(prefix.size(), slash - prefix.size()).c_str());
  std::string rest = url.substr(slash + 4);
  auto amp = rest.find("&open=");
  // "T&open=a,b" gives token "T" and open "a,b". "T&openlist=x" doesn't match "&open=", so the
  // token ends at the first "&" and open is "".
  token = rest.substr(0, std::min(amp, rest.find('&')));
  open = amp == std::string::npos ? "" : rest.substr(amp + 6);
  // The outputs are already filled in when this check fails, so they mean something only after
  // true.
  return port > 0 && token.size() == 48;
}

std::string redeem(int port, const std::string& token) {
  auto r = request(port, "GET", "/?k=" + token);
  const std::string cookie = r.header("Set-Cookie");
  if (r.status != 302 || cookie.rfind("fv=", 0) != 0) return "";
  // "fv=abc; Path=/" has its semicolon at 6, so 3 characters are taken. Without a semicolon the
  // count is huge and the rest of the string is taken.
  return cookie.substr(3, cookie.find(';') - 3);
}

std::string forwardedAddress(const std::string& page) {
  std::string url = page.rfind("--app=", 0) == 0 ? page.substr(6) : page;
  if (url.rfind("file://", 0) != 0) return "";
  std::string path;
  for (std::size_t i = 7; i < url.size(); i++) {
    if (url[i] == '%' && i + 2 < url.size()) {
      path += static_cast<char>(std::stoi(url.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      path += url[i];
    }
  }
  const std::string html = readFile(path);
  const std::string mark = "content=\"0;url=";
  auto at = html.find(mark);
  if (at == std::string::npos) return "";
  std::string to = html.substr(at + mark.size(),
                               html.find('"', at + mark.size()) - at - mark.size());
  // The search resumes after the "&" just written, so "&amp;amp;" is decoded once, to "&amp;".
  for (auto amp = to.find("&amp;"); amp != std::string::npos; amp = to.find("&amp;", amp + 1))
    to.replace(amp, 5, "&");
  return to;
}

}  // namespace folvan::test
