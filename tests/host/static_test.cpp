// The web tree over loopback, on the test tree (tests/host/web and a 5 MiB file).
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>

#include "harness.h"

namespace folvan::test {
namespace {

// Sends real GET requests over loopback and checks what the host answers for the web tree: media
// types, path cleaning, missing files, byte ranges and several requests on one connection. The
// first test runs its table against a single session through the request helper. The second writes
// to the socket itself, because its three requests must share one connection.
TEST(StaticFiles, TypesPathsAndRanges) {
  session s;
  // clang-format off
  struct {
    std::string target;
    pairs headers;
    int status;
    std::string body;  // "*": any
    std::string type;  // "": any
    // An empty range skips the Content-Range check. Positions are inclusive and count from 0: in
    // the 36-byte file bytes=-3 gives 33-35, and bytes=30-99 is cut to 30-35.
    std::string range = "";
  } cases[] = {
      {"/app/module.wasm", {}, 200, std::string("\0asm\1\0\0\0", 8), "application/wasm"},
      {"/app/lib.mjs", {}, 200, "*", "text/javascript"},
      {"/app/script.js", {}, 200, "*", "text/javascript; charset=utf-8"},
      {"/assets/site.css", {}, 200, "*", "text/css; charset=utf-8"},
      {"/app/../assets/./alphabet.txt", {}, 200, "0123456789abcdefghijklmnopqrstuvwxyz", ""},
      {"/assets/alph%61bet.txt", {}, 200, "*", ""},
      {"/../../etc/passwd", {}, 404, "404 page not found\n", ""},
      {"/assets/", {}, 404, "404 page not found\n", ""},
      {"/ui", {}, 404, "404 page not found\n", ""},
      {"/assets/alphabet.txt", {{"Range", "bytes=0-0"}}, 206, "0", "", "bytes 0-0/36"},
      {"/assets/alphabet.txt", {{"Range", "bytes=-3"}}, 206, "xyz", "", "bytes 33-35/36"},
      {"/assets/alphabet.txt", {{"Range", "bytes=30-"}}, 206, "uvwxyz", "", "bytes 30-35/36"},
      {"/assets/alphabet.txt", {{"Range", "bytes=30-99"}}, 206, "uvwxyz", "", "bytes 30-35/36"},
      {"/assets/alphabet.txt", {{"Range", "bytes=36-40"}}, 416, "*", "", "bytes */36"},
      {"/assets/alphabet.txt", {{"Range", "bytes=5-2"}}, 416, "*", ""},
      {"/assets/alphabet.txt", {{"Range", "bytes=0-1,4-5"}}, 200, "0123456789abcdefghijklmnopqrstuvwxyz", ""},
  };
  // clang-format on
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target + " " + (c.headers.empty() ? "" : c.headers[0].second));
    auto r = request(s.port(), "GET", c.target, c.headers);
    EXPECT_EQ(r.status, c.status);
    if (c.body != "*") {
      EXPECT_EQ(r.body, c.body);
    }
    if (!c.type.empty()) {
      EXPECT_EQ(r.header("Content-Type"), c.type);
    }
    if (!c.range.empty()) {
      EXPECT_EQ(r.header("Content-Range"), c.range);
    }
  }
  auto big = request(s.port(), "GET", "/bench/five.bin");
  EXPECT_EQ(big.status, 200);
  EXPECT_EQ(big.body.size(), 5u << 20);
}

TEST(StaticFiles, KeepAliveServesSeveralRequests) {
  session s;
  std::string one = "GET /assets/alphabet.txt HTTP/1.1\r\nHost: 127.0.0.1:" +
                    std::to_string(s.port()) + "\r\n\r\n";
  int fd = connectTo(s.port());
  ASSERT_GE(fd, 0);
  // The three requests go out together, before an answer is read, so the host must keep the bytes
  // that follow the first request.
  std::string all = one + one + one;
  ASSERT_EQ(::send(fd, all.data(), all.size(), 0), static_cast<ssize_t>(all.size()));
  std::string got;
  char buf[4096];
  // Reads until "xyz" follows the last status line and three z have come, one per body. Before a
  // status line arrives rfind gives npos, the search from there finds nothing, and the loop goes
  // on.
  while (got.find("xyz", got.rfind("HTTP/1.1 200")) == std::string::npos ||
         std::count(got.begin(), got.end(), 'z') < 3) {
    auto n = ::recv(fd, buf, sizeof buf, 0);
    // A closed connection or an error ends the reading; the count below then shows how many
    // answers came.
    if (n <= 0) break;
    got.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  std::size_t answers = 0;
  for (auto at = got.find("HTTP/1.1 200"); at != std::string::npos;
       at = got.find("HTTP/1.1 200", at + 1))
    answers++;
  EXPECT_EQ(answers, 3u);
}

}  // namespace
}  // namespace folvan::test
