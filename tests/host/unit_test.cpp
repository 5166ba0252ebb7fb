// Pure functions of the core: no sockets, no processes. Built for Linux and for Windows.
#include <gtest/gtest.h>

#include "digest.h"
#include "entry.h"
#include "front_door.h"
#include "handoff.h"
#include "http.h"
#include "json.h"
#include "paths.h"
#include "session.h"
#include "webtree.h"

namespace folvan {
namespace {

// Checks the core's helper functions by comparing fixed inputs with known results, without a
// session or a socket. Path, command line, date, query, JSON and digest tests call one function at
// a time. The front door test goes further: it passes small handlers through jsonEnvelope and
// looks at the response that comes out. Tables print the failing row's input or its length, so a
// new case needs just one more row.
TEST(Paths, SameDir) {
  struct {
    const char *a, *b;
    bool same;
  } cases[] = {
      {"C:\\Users\\Ana\\AppData\\Local\\Programs\\Folvan",
       "c:\\users\\ana\\appdata\\local\\programs\\folvan", true},
      {"C:\\Users\\Ana\\Programs\\Folvan\\", "C:\\Users\\Ana\\Programs\\Folvan", true},
      {"C:/Users//Ana/./Programs/x/../Folvan", "C:\\Users\\Ana\\Programs\\Folvan", true},
      {"C:\\", "c:\\", true},
      {"C:\\..", "C:\\", true},
      {"C:\\Users\\ÉLODIE", "C:\\Users\\élodie", true},
      {"C:\\Ελένη", "c:\\ελένη", true},
      {"C:\\Folvan", "D:\\Folvan", false},
      {"C:\\Folvan", "C:\\Folvan2", false},
      {"\\\\server\\share\\Folvan\\", "\\\\SERVER\\share\\folvan", true},
  };
  for (const auto& c : cases) EXPECT_EQ(sameDir(c.a, c.b), c.same) << c.a << " | " << c.b;
  // The doubled separator collapses, "." drops out, ".." removes b and the final separator goes,
  // which leaves C:\a\c.
  EXPECT_EQ(cleanWindowsPath("C:\\a\\\\b\\.\\..\\c\\"), "C:\\a\\c");
  // In a relative path the first ".." cancels a; the second has nothing left to remove and must
  // stay. At a root, as in the last case below, it is dropped instead.
  EXPECT_EQ(cleanWindowsPath("a\\..\\.."), "..");
  EXPECT_EQ(cleanPosixPath("/a//b/./../c/"), "/a/c");
  EXPECT_EQ(cleanPosixPath("/.."), "/");
}

TEST(Entry, CommandLine) {
  // Option names match in any letter case. "--help" and "--uninstall=yes" are not known options,
  // yet they must not turn up among the files, while "-" and "-x" do, in their original order.
  auto cl = parseCommandLine({"--UNINSTALL", "a.pub", "-", "-x", "--help", "--uninstall=yes",
                              "--Quiet", "b.pub", "--PorTable"});
  EXPECT_TRUE(cl.uninstall);
  EXPECT_TRUE(cl.quiet);
  EXPECT_TRUE(cl.portable);
  EXPECT_EQ(cl.files, (std::vector<std::string>{"a.pub", "-", "-x", "b.pub"}));
  auto plain = parseCommandLine({"--quiet", "x"});
  EXPECT_FALSE(plain.uninstall);
  EXPECT_FALSE(plain.portable);
}

TEST(Session, RandomHex) {
  auto a = randomHex(24), b = randomHex(24);
  // Stops here if either draw failed, since the checks below read the values.
  ASSERT_TRUE(a && b);
  // Each byte becomes two digits, so 24 bytes give 48 characters.
  EXPECT_EQ(a.value.size(), 48u);
  EXPECT_NE(a.value, b.value);
  EXPECT_EQ(a.value.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_EQ(randomHex(8).value.size(), 16u);
}

TEST(WebTree, DatesAndTypes) {
  EXPECT_EQ(httpDate(784111777), "Sun, 06 Nov 1994 08:49:37 GMT");
  EXPECT_EQ(parseHttpDate("Sun, 06 Nov 1994 08:49:37 GMT"), 784111777);
  // The last second of 2026, formatted and read back: a slip in the day or year arithmetic would
  // show at this edge.
  EXPECT_EQ(parseHttpDate(httpDate(1798761599)), 1798761599);
  // The older date form with a full weekday name and a two-digit year is refused, and -1 stands
  // for a date that could not be read.
  EXPECT_EQ(parseHttpDate("Sunday, 06-Nov-94 08:49:37 GMT"), -1);
  EXPECT_EQ(parseHttpDate(""), -1);
  EXPECT_EQ(contentType("app/pub2svg.wasm"), "application/wasm");
  // Modules named .mjs get no charset, unlike .js below, whose extension is also matched without
  // regard to case.
  EXPECT_EQ(contentType("a/b.mjs"), "text/javascript");
  EXPECT_EQ(contentType("x.JS"), "text/javascript; charset=utf-8");
  EXPECT_EQ(contentType("site.css"), "text/css; charset=utf-8");
  EXPECT_EQ(contentType("f/x.ttf"), "font/ttf");
  EXPECT_EQ(contentType("noext"), "application/octet-stream");
  // The dot belongs to the folder name, so it must not be taken for the start of an extension.
  EXPECT_EQ(contentType("dir.d/noext"), "application/octet-stream");
}

TEST(Http, QueryEncoding) {
  EXPECT_EQ(http::encodeQuery({{"open", "a,b"}}), "open=a%2Cb");
  // Keys come out sorted, not in the order given. é is escaped as its two UTF-8 bytes, a space
  // becomes "+", and an empty value keeps its "=".
  EXPECT_EQ(http::encodeQuery({{"z", "1"}, {"a", "é &"}, {"m", ""}}), "a=%C3%A9+%26&m=&z=1");
  EXPECT_EQ(http::encodeQuery({}), "");
}

TEST(Json, TablesAndLists) {
  // Keys sort by byte value, which puts "B" (0x42) before "a" (0x61).
  EXPECT_EQ(table({{"b", 1}, {"a", 2}, {"B", 3}}).dump(), "{\"B\":3,\"a\":2,\"b\":1}");
  // An empty list is written as null, not [], so readers of this JSON must accept null where they
  // expect a list.
  EXPECT_EQ(table({{"files", list(std::vector<std::string>{})}}).dump(), "{\"files\":null}");
  EXPECT_EQ(list(std::vector<std::string>{"x"}).dump(), "[\"x\"]");
}

std::string hex(const std::array<std::uint8_t, 32>& d) {
  std::string out;
  // High four bits first: 0xba gives "b", then "a".
  for (auto b : d) out += "0123456789abcdef"[b >> 4], out += "0123456789abcdef"[b & 15];
  return out;
}

// FIPS 180-4 examples, and the lengths around the end of a block (55, 56, 63, 64 bytes), where
// the padding takes one more block or none.
TEST(Digest, Sha256Vectors) {
  // Padding needs one marker byte and eight length bytes: 55 + 9 fills one 64-byte block exactly,
  // while 56 + 9 = 65 spills into a second. A million bytes is 15,625 whole blocks, so its padding
  // takes a block of its own.
  const std::pair<std::string, const char*> cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(55, 'a'), "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318"},
      {std::string(63, 'a'), "7d3e74a05d7db15bce4ad9ec0658ea98e3f06eeecf16b4c6fff2da457ddc2f34"},
      {std::string(64, 'a'), "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb"},
      {std::string(1000000, 'a'),
       "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  // Prints the length rather than the text, which is a million characters long in the last row.
  for (const auto& [text, digest] : cases) EXPECT_EQ(hex(sha256(text)), digest) << text.size();
}

// RFC 4231 test cases 1, 2 and 6 (a key longer than a block is hashed first).
TEST(Digest, HmacSha256Vectors) {
  EXPECT_EQ(hmacSha256Hex(std::string(20, '\x0b'), "Hi There"),
            "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7");
  EXPECT_EQ(hmacSha256Hex("Jefe", "what do ya want for nothing?"),
            "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
  EXPECT_EQ(hmacSha256Hex(std::string(131, '\xaa'),
                          "Test Using Larger Than Block-Size Key - Hash Key First"),
            "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54");
}

TEST(FrontDoor, ConstantTimeEqual) {
  EXPECT_TRUE(constantTimeEqual("abc", "abc"));
  EXPECT_FALSE(constantTimeEqual("abc", "abd"));
  // Different lengths must compare unequal even when one text begins with the other.
  EXPECT_FALSE(constantTimeEqual("abc", "ab"));
  EXPECT_FALSE(constantTimeEqual("", "a"));
  EXPECT_TRUE(constantTimeEqual("", ""));
}

// Fills the response itself and returns answered(), which tells the envelope to leave it alone.
// The unusual 299 makes it plain whose status came through.
reply answersItself(app&, http::response& res, const http::request&) {
  res.status = 299;
  res.body = "raw";
  return reply::answered();
}
reply fails(app&, http::response&, const http::request&) { return reply::fail("fichier inconnu"); }
// Gives its keys out of order and an empty list, so the body shows both the sorting and the null.
reply lists(app&, http::response&, const http::request&) {
  return reply::ok(table({{"zeta", list(std::vector<int>{})}, {"alpha", "é"}}));
}

TEST(FrontDoor, JsonEnvelope) {
  app a;
  a.secret = std::string(48, 'a');
  http::request req;
  // The header must equal the app's secret for a handler's answer to get through; the last block
  // leaves it out.
  req.headers = {{"X-Folvan-Secret", a.secret}};
  {
    http::response res;
    jsonEnvelope(a, lists, req, res);
    EXPECT_EQ(res.status, 200);
    EXPECT_EQ(res.body, "{\"alpha\":\"é\",\"zeta\":null}\n");
    EXPECT_EQ(res.get("Content-Type"), "application/json");
    EXPECT_EQ(res.get("Cache-Control"), "no-store");
  }
  {
    http::response res;
    jsonEnvelope(a, fails, req, res);
    EXPECT_EQ(res.status, 400);
    EXPECT_EQ(res.body, "{\"error\":\"fichier inconnu\"}\n");
  }
  {
    http::response res;
    jsonEnvelope(a, answersItself, req, res);
    EXPECT_EQ(res.status, 299);
    EXPECT_EQ(res.body, "raw");
    // The envelope adds no JSON type to a response the handler wrote itself.
    EXPECT_EQ(res.get("Content-Type"), "");
  }
  {
    // Without the secret the answer is a plain 403, and neither the handler's 299 nor its "raw"
    // appears.
    http::request none;
    http::response res;
    jsonEnvelope(a, answersItself, none, res);
    EXPECT_EQ(res.status, 403);
    EXPECT_EQ(res.body, "forbidden\n");
  }
}

TEST(Handoff, Bodies) {
  using v = std::vector<std::string>;
  // The key matches in any letter case, and text after the first JSON value is ignored. Null, a
  // bare string, a list holding a number, a top-level array, cut-off JSON and an empty body all
  // give an empty list rather than an error.
  struct {
    std::string body;
    v files;
  } cases[] = {
      {R"({"files":["/a","/b"]})", {"/a", "/b"}},
      {R"({"Files":["/a"]})", {"/a"}},
      {R"({"FILES":["/a"],"extra":{"x":[1,2]}})", {"/a"}},
      {R"({"files":["/a"]} trailing text)", {"/a"}},
      {R"({"files":null})", {}},
      {R"({"files":"/a"})", {}},
      {R"({"files":[1]})", {}},
      {R"(["/a"])", {}},
      {"not json", {}},
      {"", {}},
      {R"({"files":["/a")", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(handoffFiles(c.body), c.files) << c.body;
}

}  // namespace
}  // namespace folvan
