// The front door, case by case, over real loopback connections, against sharedTarget(): a
// session in this process, or the program that FOLVAN_FRONT_DOOR_CMD starts (the wine suite).
#include <gtest/gtest.h>

#include "front_door.h"
#include "harness.h"

namespace folvan::test {
namespace {

struct frontCase {
  const char* name;
  std::string method, target;
  pairs headers;
  int status;
  std::string body;         // expected body; "*" for any
  std::string contentType;  // expected type; "" for any
  pairs expect = {};        // further headers expected
  std::string sendBody = "";
};

std::string fill(std::string s, const target& t) {
  auto replace = [&](const std::string& key, const std::string& value) {
    for (auto at = s.find(key); at != std::string::npos; at = s.find(key, at + value.size()))
      s.replace(at, key.size(), value);
  };
  std::string wrong = t.secret;
  wrong.back() = wrong.back() == '0' ? '1' : '0';
  replace("{secret}", t.secret);
  replace("{wrong}", wrong);
  replace("{port}", std::to_string(t.port));
  return s;
}

const std::string kForbidden = "forbidden\n";
const std::string kOpenWithIcon = "Ouvrez Folvan avec son icône.\n";
const std::string kText = "text/plain; charset=utf-8";
const std::string kJson = "application/json";

// clang-format off
const std::vector<frontCase> kCases = {
    // The Host header, byte for byte.
    {"localhost refused", "GET", "/ui/index.html", {{"Host", "localhost:{port}"}}, 403, kForbidden, kText},
    {"localhost refused for the API", "GET", "/api/state", {{"Host", "localhost:{port}"}, {"Cookie", "fv={secret}"}}, 403, kForbidden, kText},
    {"missing port refused", "GET", "/ui/index.html", {{"Host", "127.0.0.1"}}, 403, kForbidden, kText},
    {"other port refused", "GET", "/ui/index.html", {{"Host", "127.0.0.1:1"}}, 403, kForbidden, kText},
    {"trailing dot refused", "GET", "/ui/index.html", {{"Host", "127.0.0.1:{port}."}}, 403, kForbidden, kText},
    {"no Host refused", "GET", "/ui/index.html", {{"Host", ""}}, 403, kForbidden, kText},
    // Static files need no secret; everything else does.
    {"static file without secret", "GET", "/ui/index.html", {}, 200, "*", "text/html; charset=utf-8"},
    {"unknown path", "GET", "/nowhere.js", {}, 404, "404 page not found\n", kText},
    {"trailing slash is a static lookup", "GET", "/api/state/", {{"Cookie", "fv={secret}"}}, 404, "404 page not found\n", kText},
    {"unknown endpoint", "POST", "/api/unknown", {{"Cookie", "fv={secret}"}}, 404, "404 page not found\n", kText},
    {"query plays no part in routing", "GET", "/api/state?x=/", {{"Cookie", "fv={secret}"}}, 200, "*", kJson},
    // The envelope's secret check.
    {"state without secret", "GET", "/api/state", {}, 403, kForbidden, kText},
    {"state with cookie", "GET", "/api/state", {{"Cookie", "fv={secret}"}}, 200, "*", kJson, {{"Cache-Control", "no-store"}}},
    {"state with header", "GET", "/api/state", {{"X-Folvan-Secret", "{secret}"}}, 200, "*", kJson},
    {"wrong cookie, right header", "GET", "/api/state", {{"Cookie", "fv={wrong}"}, {"X-Folvan-Secret", "{secret}"}}, 200, "*", kJson},
    {"one digit wrong", "GET", "/api/state", {{"Cookie", "fv={wrong}"}}, 403, kForbidden, kText},
    // Cookie tossing: a page of the same site plants more cookies "fv" (under a longer path, so
    // that the browser sends them first); the one that carries the secret still counts.
    {"cookie tossing: planted cookie first", "GET", "/api/state", {{"Cookie", "fv={wrong}; fv={secret}"}}, 200, "*", kJson},
    {"cookie tossing: several planted, in two headers", "GET", "/api/ping", {{"Cookie", "fv=; fv=\"x\""}, {"Cookie", "a=1; fv={wrong}; fv={secret}"}}, 200, "{\"ok\":true}\n", kJson},
    {"cookie tossing: the window page", "GET", "/", {{"Cookie", "fv=x; fv={secret}"}}, 200, "*", "text/html; charset=utf-8"},
    {"cookie tossing: none carries the secret", "GET", "/api/state", {{"Cookie", "fv={wrong}; fv=; fv={secret}0"}}, 403, kForbidden, kText},
    {"secret too short", "GET", "/api/state", {{"X-Folvan-Secret", "0"}}, 403, kForbidden, kText},
    {"cookie among others", "GET", "/api/ping", {{"Cookie", "a=1; fv={secret}; b=2"}}, 200, "{\"ok\":true}\n", kJson},
    // The secret check comes before the method check.
    {"POST only, GET with secret", "GET", "/api/remote", {{"Cookie", "fv={secret}"}}, 400, "{\"error\":\"POST attendu\"}\n", kJson, {{"Cache-Control", "no-store"}}},
    {"POST only, GET without secret", "GET", "/api/remote", {}, 403, kForbidden, kText},
    {"POST only, POST without secret", "POST", "/api/remote", {}, 403, kForbidden, kText, {}, "{\"files\":null}"},
    {"any other method refused", "PUT", "/api/remote", {{"Cookie", "fv={secret}"}}, 400, "{\"error\":\"POST attendu\"}\n", kJson},
    // The window address: the one-time k becomes the cookie.
    {"k with open list", "GET", "/?k={secret}&open=a,b", {}, 302, "*", "",
     {{"Location", "/?open=a%2Cb"}, {"Set-Cookie", "fv={secret}; Path=/; HttpOnly; SameSite=Strict"}}},
    {"k alone", "GET", "/?k={secret}", {}, 302, "*", "", {{"Location", "/?"}}},
    {"other parameters sorted", "GET", "/?z=1&k={secret}&a=x%20y", {}, 302, "*", "", {{"Location", "/?a=x+y&z=1"}}},
    {"wrong k even with cookie", "GET", "/?k={wrong}", {{"Cookie", "fv={secret}"}}, 403, kOpenWithIcon, kText},
    {"window page with cookie", "GET", "/", {{"Cookie", "fv={secret}"}}, 200, "*", "text/html; charset=utf-8", {{"Cache-Control", "no-store"}}},
    {"window page with header", "GET", "/", {{"X-Folvan-Secret", "{secret}"}}, 200, "*", "text/html; charset=utf-8"},
    {"empty k falls back to the cookie", "GET", "/?k=", {{"Cookie", "fv={secret}"}}, 200, "*", "text/html; charset=utf-8"},
    {"window page without secret", "GET", "/", {}, 403, kOpenWithIcon, kText},
};
// clang-format on

TEST(FrontDoor, Cases) {
  target& t = sharedTarget();
  ASSERT_GT(t.port, 0);
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    pairs headers;
    for (const auto& [k, v] : c.headers) headers.emplace_back(k, fill(v, t));
    auto r = request(t.port, c.method, fill(c.target, t), headers, c.sendBody);
    EXPECT_EQ(r.status, c.status);
    if (c.body != "*") {
      EXPECT_EQ(r.body, c.body);
    }
    if (!c.contentType.empty()) {
      EXPECT_EQ(r.header("Content-Type"), c.contentType);
    }
    for (const auto& [k, v] : c.expect) EXPECT_EQ(r.header(k), fill(v, t)) << k;
    if (r.status == 403 && r.body == kForbidden) {
      EXPECT_EQ(r.header("X-Content-Type-Options"), "nosniff");
    }
    // Every answer that passed the Host check carries the protection headers.
    bool passedHost = !(c.status == 403 && c.body == kForbidden && c.headers.size() &&
                        c.headers[0].first == "Host");
    if (passedHost) {
      EXPECT_EQ(r.header("X-Frame-Options"), "SAMEORIGIN");
      EXPECT_EQ(r.header("Referrer-Policy"), "no-referrer");
      EXPECT_EQ(r.header("X-Content-Type-Options"), "nosniff");
      EXPECT_NE(r.header("Content-Security-Policy").find("default-src 'self'"), std::string::npos);
    }
  }
}

TEST(FrontDoor, StateObject) {
  target& t = sharedTarget();
  auto r = request(t.port, "GET", "/api/state", {{"Cookie", "fv=" + t.secret}});
  // Keys in byte order, one line feed at the end.
  std::string os = t.external ? "windows" : "linux";
  std::string windows = t.external ? "true" : "false";
  std::string dialogs = t.external ? "true" : "false";
  EXPECT_EQ(r.body, "{\"dialogs\":" + dialogs + ",\"os\":\"" + os +
                        "\",\"siteUrl\":\"https://www.folvan.fr/\",\"version\":\"1.0.0\","
                        "\"windows\":" +
                        windows + "}\n");
}

TEST(FrontDoor, StaticFileConditionalAndRange) {
  target& t = sharedTarget();
  auto full = request(t.port, "GET", "/ui/index.html");
  ASSERT_EQ(full.status, 200);
  std::string modified = full.header("Last-Modified");
  ASSERT_EQ(modified.size(), 29u) << modified;
  auto again = request(t.port, "GET", "/ui/index.html", {{"If-Modified-Since", modified}});
  EXPECT_EQ(again.status, 304);
  EXPECT_EQ(again.body, "");
  auto older = request(t.port, "GET", "/ui/index.html",
                       {{"If-Modified-Since", "Mon, 01 Jan 2001 00:00:00 GMT"}});
  EXPECT_EQ(older.status, 200);
  auto part = request(t.port, "GET", "/ui/index.html", {{"Range", "bytes=2-5"}});
  EXPECT_EQ(part.status, 206);
  EXPECT_EQ(part.body, full.body.substr(2, 4));
  EXPECT_EQ(part.header("Content-Range"), "bytes 2-5/" + std::to_string(full.body.size()));
  auto head = request(t.port, "HEAD", "/ui/index.html");
  EXPECT_EQ(head.status, 200);
  EXPECT_EQ(head.header("Content-Length"), std::to_string(full.body.size()));
  EXPECT_EQ(head.body, "");
}

}  // namespace
}  // namespace folvan::test
