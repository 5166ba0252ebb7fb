// Bad input gets a clear answer and changes nothing: a few thousand malformed requests thrown at
// a running session, headers that never end, and headers that come too slowly.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <random>

#include "harness.h"

namespace folvan::test {
namespace {

lifetimes fuzzLimits() {
  lifetimes l;
  l.readHeaderTimeout = 300ms;
  return l;
}

// One malformed request, made from a seed.
std::string malformed(std::mt19937& rng, int port, const std::string& secret) {
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  auto junk = [&](int max) {
    std::string s(static_cast<std::size_t>(pick(max) + 1), '\0');
    for (auto& c : s) c = static_cast<char>(rng());
    return s;
  };
  const std::string host = "Host: 127.0.0.1:" + std::to_string(port) + "\r\n";
  const char* methods[] = {"GET", "POST", "PUT", "DELETE", "HEAD", "OPTIONS", "BREW", "get", ""};
  const char* targets[] = {"/",        "/api/remote",    "/api/state", "/%zz%",
                           "/?k=%",    "/api/quit/",     "*",          "/ui/index.html",
                           "//..//..", "/api/ping?w=%00"};
  std::string method = methods[pick(9)], target = targets[pick(10)];
  switch (pick(10)) {
    case 0:
      return junk(2000);
    case 1:
      return method + " " + target + " HTTP/1.1\r\n" + host + junk(200) + "\r\n\r\n";
    case 2:
      return method + " " + target + " HTTP/9.9\r\n" + host + "\r\n";
    case 3:
      return "GET /" + std::string(20000, 'a') + " HTTP/1.1\r\n" + host + "\r\n";
    case 4:
      return "GET / HTTP/1.1\r\n" + host + "X: " + std::string(40000, 'b') + "\r\n\r\n";
    case 5: {
      std::string r = "GET /api/state HTTP/1.1\r\n" + host;
      for (int i = 0; i < 500; i++) r += "H" + std::to_string(i) + ": v\r\n";
      return r + "\r\n";
    }
    case 6:  // a body shorter than announced, with and without the secret
      return "POST /api/remote HTTP/1.1\r\n" + host +
             (pick(2) ? "X-Folvan-Secret: " + secret + "\r\n" : "") +
             "Content-Length: 100000\r\n\r\n{\"files\":[";
    case 7:
      return "POST /api/remote HTTP/1.1\r\n" + host + "Transfer-Encoding: chunked\r\n\r\nzz\r\n" +
             junk(50);
    case 8:
      return method + " " + target + " HTTP/1.1\r\nHost: " + junk(30) + "\r\n\r\n";
    default:
      return "GET " + target + " HTTP/1.1\r\n" + host + "Range: bytes=" + junk(10) +
             "\r\nIf-Modified-Since: " + junk(29) + "\r\nCookie: fv=" + junk(48) + "\r\n\r\n";
  }
}

// Sends the bytes, closes the sending side, and reads until the server closes (bounded).
void throwAt(int port, const std::string& bytes) {
  int fd = connectTo(port);
  if (fd < 0) return;
  ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
  ::shutdown(fd, SHUT_WR);
  char buf[4096];
  for (int i = 0; i < 64; i++) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 1000) <= 0 || ::recv(fd, buf, sizeof buf, 0) <= 0) break;
  }
  ::close(fd);
}

// Against sharedTarget(), so that the wine suite throws the same at Folvan.exe.
TEST(Fuzz, MalformedRequestsLeaveTheSessionServing) {
  target& t = sharedTarget();
  ASSERT_GT(t.port, 0);
  const int total = t.external ? 1500 : 3000;
  std::atomic<int> next{0};
  std::vector<std::thread> workers;
  for (int w = 0; w < 8; w++) {
    workers.emplace_back([&, w] {
      std::mt19937 rng(1234u + static_cast<unsigned>(w));
      for (int i; (i = next++) < total;) throwAt(t.port, malformed(rng, t.port, t.secret));
    });
  }
  for (auto& w : workers) w.join();
  auto r = request(t.port, "GET", "/api/state", {{"X-Folvan-Secret", t.secret}});
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body.rfind("{\"dialogs\"", 0), 0u);
  if (t.inProcess) {
    std::lock_guard<std::mutex> g(t.inProcess->a().mu);
    // Garbage registered nothing and recorded no window.
    EXPECT_TRUE(t.inProcess->a().files.empty());
    EXPECT_TRUE(t.inProcess->a().windows.empty());
  }
}

TEST(Fuzz, OneAnswerForARefusedRequest) {
  session s;
  // A header line over the library's limit: one 400, then the connection closes.
  std::string req = "GET /x HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(s.port()) +
                    "\r\nX: " + std::string(9000, 'a') + "\r\n\r\nGET /x HTTP/1.1\r\n\r\n";
  int fd = connectTo(s.port());
  ASSERT_GE(fd, 0);
  ::send(fd, req.data(), req.size(), MSG_NOSIGNAL);
  std::string got;
  char buf[4096];
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 3000) <= 0) break;
    auto n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) break;
    got.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  EXPECT_EQ(got.rfind("HTTP/1.1 400 Bad Request", 0), 0u) << got;
  EXPECT_EQ(got.find("HTTP/1.1", 1), std::string::npos) << got;
}

// 400 connections with 1 MiB of headers each once took 451 MB: a request's line and headers are
// at most 64 KiB.
TEST(Fuzz, HeadersAreAtMost64KiB) {
  session s;
  for (std::size_t kib : {60, 70}) {
    std::string req = "GET /api/state HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(s.port()) +
                      "\r\nX-Folvan-Secret: " + s.secret() + "\r\n";
    for (std::size_t i = 0; i < kib; i++)
      req += "X-Filler-" + std::to_string(1000 + i) + ": " + std::string(1024 - 18, 'f') + "\r\n";
    auto r = rawExchange(s.port(), req + "Connection: close\r\n\r\n");
    if (kib < 64) {
      EXPECT_EQ(r.status, 200) << kib << " KiB";
    } else {
      EXPECT_NE(r.status, 200) << kib << " KiB";
    }
  }
}

TEST(Fuzz, SlowAndEndlessHeadersAreCut) {
  session s(fuzzLimits());
  // A header that trickles in: cut once the read-header limit has passed.
  int fd = connectTo(s.port());
  ASSERT_GE(fd, 0);
  std::string start = "GET /api/state HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(s.port()) +
                      "\r\nX: ";
  ::send(fd, start.data(), start.size(), MSG_NOSIGNAL);
  auto t0 = std::chrono::steady_clock::now();
  bool closed = false;
  std::string answer;
  for (int i = 0; i < 50 && !closed; i++) {
    ::send(fd, "a", 1, MSG_NOSIGNAL);
    pollfd p{fd, POLLIN, 0};
    char buf[4096];
    while (::poll(&p, 1, answer.empty() ? 100 : 1000) > 0) {
      auto n = ::recv(fd, buf, sizeof buf, 0);
      if (n <= 0) {
        closed = true;
        break;
      }
      answer.append(buf, static_cast<std::size_t>(n));
    }
  }
  ::close(fd);
  EXPECT_TRUE(closed);
  EXPECT_EQ(answer.rfind("HTTP/1.1 400", 0), 0u) << answer;
  EXPECT_NE(answer.find("\r\n\r\n400 Bad Request\n"), std::string::npos) << answer;
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 4s);

  // Headers without end: cut after the header budget, with an answer or a closed connection.
  fd = connectTo(s.port());
  ASSERT_GE(fd, 0);
  std::string line = "X-Filler: " + std::string(1000, 'f') + "\r\n";
  std::string head = "GET /api/state HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(s.port()) +
                     "\r\n";
  ::send(fd, head.data(), head.size(), MSG_NOSIGNAL);
  std::size_t sent = 0;
  while (sent < (8u << 20)) {
    auto n = ::send(fd, line.data(), line.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0) {
      if (errno != EAGAIN && errno != EWOULDBLOCK) break;  // the server closed the connection
      pollfd p{fd, POLLOUT, 0};
      if (::poll(&p, 1, 2000) <= 0) break;
      continue;
    }
    sent += static_cast<std::size_t>(n);
  }
  ::close(fd);
  EXPECT_LT(sent, 8u << 20);  // the server stopped reading long before
  EXPECT_EQ(request(s.port(), "GET", "/api/state", s.fromWindow()).status, 200);
}

}  // namespace
}  // namespace folvan::test
