// A local user who knows no secret tries to wear the host out: connections held open with
// headers that never end, pipelined requests whose answers are never read, and each connection
// that the host closes opened again at once. The cap on connections, the header and write limits
// and the backlog keep the host's threads and memory bounded, and the window's heartbeat and
// requests keep being served. The host is the real program (dist/folvan, $FOLVAN_EXE); the
// attacker is this process.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <sstream>

#include "harness.h"

namespace folvan::test {
namespace {

using clock = std::chrono::steady_clock;

// A field of /proc/PID/status ("Threads", "VmRSS" in kB); -1 when unreadable.
long procStatus(int pid, const std::string& field) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(field + ":", 0) == 0) return std::atol(line.c_str() + field.size() + 1);
  return -1;
}

bool sendAll(int fd, const std::string& bytes) {
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    auto n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return false;
    sent += static_cast<std::size_t>(n);
  }
  return true;
}

// Reads one answer from a kept-alive connection; status 0 when none came within `timeout`.
httpReply readOne(int fd, std::chrono::milliseconds timeout) {
  httpReply r;
  std::string raw;
  char buf[16384];
  const auto deadline = clock::now() + timeout;
  while (!parseReply(raw, r, false)) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock::now());
    pollfd p{fd, POLLIN, 0};
    if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) return {};
    auto n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) return {};
    raw.append(buf, static_cast<std::size_t>(n));
  }
  return r;
}

// A connection that takes almost nothing from its socket: its answers pile up at the host.
int narrowConnection(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int small = 4096;
  ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);  // before connecting
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// The real program, started with a data folder of its own and no browser to be found; the
// window's cookie is taken as the window takes it, from the answer to its address.
struct realHost {
  tempDir dir;
  std::unique_ptr<child> proc;
  int port = 0;
  std::string cookie;

  explicit realHost(const std::string& exe) {
    ::mkdir(dir.file("bin").c_str(), 0755);
    writeFile(dir.file("bin/xdg-open"), "#!/bin/sh\n", 0755);
    proc = std::make_unique<child>(std::vector<std::string>{exe, "--portable"},
                                   environment({{"PATH", dir.file("bin")},
                                                {"HOME", dir.path},
                                                {"XDG_DATA_HOME", dir.file("data")},
                                                {"FOLVAN_PRINT_URL", "1"},
                                                {"DISPLAY", ""},
                                                {"WAYLAND_DISPLAY", ""}}),
                                   dir.path);
    const std::string url = proc->nextLine(20s);
    const std::string prefix = "http://127.0.0.1:";
    if (url.rfind(prefix, 0) != 0) return;
    port = std::atoi(url.c_str() + prefix.size());
    auto r = request(port, "GET", url.substr(url.find('/', prefix.size())));
    std::string set = r.header("Set-Cookie");
    cookie = set.substr(0, set.find(';'));
  }
  ~realHost() {
    if (proc) proc->kill();
  }
  int pid() const { return proc->pid(); }
  std::string windowRequest(const std::string& target, bool keepAlive) const {
    return "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
           "\r\nCookie: " + cookie + "\r\nSec-Fetch-Site: same-origin\r\n" +
           (keepAlive ? "" : "Connection: close\r\n") + "\r\n";
  }
  // The window's ping on its kept-alive connection `fd`; status 0 when it got no answer.
  httpReply heartbeat(int fd) const {
    if (!sendAll(fd, windowRequest("/api/ping?w=w1", true))) return {};
    return readOne(fd, 2s);
  }
  // A request of the window on a new connection.
  httpReply fresh(const std::string& target) const {
    return rawExchange(port, windowRequest(target, false), 3s);
  }
};

// The attacker's own connections, and a thread that opens again at once each one that the host
// closes, until the attack is over.
struct attack {
  std::vector<int> held;
  std::atomic<bool> stop{false}, pause{false};
  std::atomic<long> reopened{0};
  std::thread reopener;
  ~attack() {
    stop = true;
    if (reopener.joinable()) reopener.join();
    for (int fd : held) ::close(fd);
  }
};

TEST(Exhaustion, AttackerHoldingTheCapLeavesTheWindowServed) {
  const char* exe = std::getenv("FOLVAN_EXE");
  if (!exe) GTEST_SKIP() << "FOLVAN_EXE is not set (make test sets it)";
  realHost host(exe);
  ASSERT_GT(host.port, 0);
  ASSERT_EQ(host.cookie.rfind("fv=", 0), 0u) << host.cookie;
  const int port = host.port;

  // The window's heartbeat connection, kept alive as the browser keeps it.
  int window = connectTo(port);
  ASSERT_GE(window, 0);
  ASSERT_EQ(host.heartbeat(window).status, 200);
  const long threadsBefore = procStatus(host.pid(), "Threads");
  const long memoryBefore = procStatus(host.pid(), "VmRSS");
  ASSERT_GT(threadsBefore, 0);

  const std::string hostLine = "Host: 127.0.0.1:" + std::to_string(port) + "\r\n";
  // Headers that never end: 60 KiB of one header line, under the header limit, never finished.
  const std::string unfinished = "GET /ui/index.html HTTP/1.1\r\n" + hostLine +
                                 "X-Pad: " + std::string(60 << 10, 'a');
  // 1 MiB of headers: cut at the header limit.
  const std::string oversized = "GET /ui/index.html HTTP/1.1\r\n" + hostLine +
                                "X-Pad: " + std::string(1 << 20, 'a');
  // Pipelined requests for the largest file of the tree, whose answers are never read.
  std::string pipelined;
  for (int i = 0; i < 40; i++)
    pipelined += "GET /app/pub2svg.wasm HTTP/1.1\r\n" + hostLine + "\r\n";

  attack at;
  for (int i = 0; i < 100; i++) {
    int fd = narrowConnection(port);
    ASSERT_GE(fd, 0);
    at.held.push_back(fd);
    ::send(fd, pipelined.data(), pipelined.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
  }
  // And 100 connections with unfinished or oversized headers, each opened again as soon as the
  // host closes it (to make room, or for too long a header): the cap stays full.
  at.reopener = std::thread([&] {
    std::vector<pollfd> fds;
    for (int i = 0; i < 100; i++) fds.push_back({-1, POLLIN, POLLHUP});
    while (!at.stop) {
      if (at.pause) {
        std::this_thread::sleep_for(10ms);
        continue;
      }
      for (std::size_t i = 0; i < fds.size(); i++) {
        if (fds[i].fd >= 0 && !fds[i].revents) continue;
        if (fds[i].fd >= 0) {
          ::close(fds[i].fd);
          at.reopened++;
        }
        fds[i].fd = connectTo(port);
        const std::string& what = i % 10 ? unfinished : oversized;
        if (fds[i].fd >= 0)
          ::send(fds[i].fd, what.data(), what.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
      }
      for (auto& p : fds) p.revents = 0;
      ::poll(fds.data(), fds.size(), 20);
    }
    for (auto& p : fds) ::close(p.fd);
  });
  std::this_thread::sleep_for(500ms);

  // While the attack goes on: the heartbeat on its kept-alive connection, the window's
  // requests on new connections, and a second start's handoff header.
  long threadsMost = 0, memoryMost = 0;
  for (int i = 0; i < 20; i++) {
    auto t0 = clock::now();
    auto ping = host.heartbeat(window);
    EXPECT_EQ(ping.status, 200) << "heartbeat " << i;
    EXPECT_EQ(ping.body, "{\"ok\":true}\n") << "heartbeat " << i;
    EXPECT_LT(clock::now() - t0, 1s) << "heartbeat " << i;
    EXPECT_EQ(host.fresh("/api/state").status, 200) << "request " << i;
    threadsMost = std::max(threadsMost, procStatus(host.pid(), "Threads"));
    memoryMost = std::max(memoryMost, procStatus(host.pid(), "VmRSS"));
    if (HasFailure()) break;
    std::this_thread::sleep_for(100ms);
  }
  auto second = rawExchange(
      port, buildRequest(port, "GET", "/api/ping", {{"X-Folvan-Secret", host.cookie.substr(3)}}),
      3s);
  EXPECT_EQ(second.status, 200);
  // The attacker held the cap while the host closed one of its connections after another to
  // make room. The threads of the connections, those on their way out included, are at most
  // twice the cap; memory grows by a few MiB.
  EXPECT_GT(at.reopened.load(), 100);
  EXPECT_LT(threadsMost, threadsBefore + 2 * 64 + 2);
  EXPECT_LT(memoryMost, memoryBefore + 64 * 1024) << "kB";
  // Once the attacker holds its connections without opening more, the host has a thread for
  // each of at most 64 connections (the window's among them; one or two more on their way
  // out), and the window is served.
  at.pause = true;
  std::this_thread::sleep_for(500ms);
  const long threadsHeld = procStatus(host.pid(), "Threads");
  EXPECT_GE(threadsHeld, threadsBefore + 32);
  EXPECT_LE(threadsHeld, threadsBefore + 63 + 2);
  EXPECT_EQ(host.heartbeat(window).status, 200);
  EXPECT_EQ(host.fresh("/api/state").status, 200);
  at.stop = true;
  at.reopener.join();
  for (int fd : at.held) ::close(fd);
  at.held.clear();
  // The session lives on, and its threads are back once the attacker has gone.
  std::this_thread::sleep_for(500ms);
  EXPECT_EQ(host.heartbeat(window).status, 200);
  EXPECT_LT(procStatus(host.pid(), "Threads"), threadsBefore + 4);
  ::close(window);
}

lifetimes shortWrites() {
  lifetimes l;
  l.writeTimeout = 300ms;
  return l;
}

TEST(Exhaustion, AnAnswerThatIsNotTakenIsGivenUp) {
  session s(shortWrites());
  int fd = narrowConnection(s.port());
  ASSERT_GE(fd, 0);
  // 20 MiB asked for, and not read: the host gives up once its writes have made no progress
  // for the write limit, and closes the connection.
  const std::string one = "GET /bench/five.bin HTTP/1.1\r\nHost: " + s.a().host + "\r\n\r\n";
  ASSERT_TRUE(sendAll(fd, one + one + one + one));
  std::this_thread::sleep_for(1500ms);
  std::size_t got = 0;
  bool ended = false;
  char buf[65536];
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 2000) <= 0) break;
    auto n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) {
      ended = true;
      break;
    }
    got += static_cast<std::size_t>(n);
  }
  ::close(fd);
  EXPECT_TRUE(ended);
  EXPECT_LT(got, 20u << 20);
  // A reader that takes its answer gets all of it.
  EXPECT_EQ(request(s.port(), "GET", "/bench/five.bin").body.size(), 5u << 20);
}

TEST(Exhaustion, ListenBacklogHoldsAtLeast64) {
  session s;
  // For a listening socket, ss shows the backlog as Send-Q.
  const std::string cmd = "ss -ltnH 'sport = :" + std::to_string(s.port()) + "' 2>/dev/null";
  FILE* p = ::popen(cmd.c_str(), "r");
  ASSERT_NE(p, nullptr);
  char line[512] = {0};
  const bool read = std::fgets(line, sizeof line, p) != nullptr;
  ::pclose(p);
  if (!read) GTEST_SKIP() << "ss (iproute2) is not installed";
  std::istringstream in(line);
  std::string state;
  long recvQ = 0, sendQ = 0;
  in >> state >> recvQ >> sendQ;
  EXPECT_EQ(state, "LISTEN") << line;
  EXPECT_GE(sendQ, 64) << line;
}

}  // namespace
}  // namespace folvan::test
