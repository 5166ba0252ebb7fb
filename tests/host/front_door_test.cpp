// The front door, case by case, over real loopback connections, against sharedTarget(): a
// session in this process, or the program that FOLVAN_FRONT_DOOR_CMD starts (the wine suite).
#include <gtest/gtest.h>

#include "front_door.h"
#include "harness.h"

namespace folvan::test {
namespace {

// One row of the table: the request to send and what must come back. Rows are filled by position,
// so a row may stop after contentType and leave expect and sendBody empty. The target, the values
// of headers and the values of expect go through fill() and may hold placeholders; body,
// contentType and sendBody are used as written, so a "{port}" in them would stay literal text.
struct frontCase {
  const char* name;
  std::string method, target;
  // Kept in order and with repeated names, which the rows with two Cookie, Origin or Content-Type
  // headers rely on. A row that expects a refusal of its Host must list Host first, because the
  // Cases test looks at the first name only.
  pairs headers;
  int status;
  std::string body;         // expected body; "*" for any
  std::string contentType;  // expected type; "" for any
  pairs expect = {};        // further headers expected
  std::string sendBody = "";
};

// Puts the values of the running target into a string of the table. It works on its own copy, so
// the constant table can be used again with another port or secret, and a string without
// placeholders comes back unchanged.
std::string fill(std::string s, target& t) {
  auto replace = [&](const std::string& key, const std::string& value) {
    // The search goes on behind the text just put in, so an inserted value is not searched again
    // and the loop ends even if a value held its own key.
    for (auto at = s.find(key); at != std::string::npos; at = s.find(key, at + value.size()))
      s.replace(at, key.size(), value);
  };
  // A token is asked for only when the string names one, since it is good for a single use. All
  // "{token}" in one string get the same token, but two calls of fill() get two different ones.
  if (s.find("{token}") != std::string::npos) replace("{token}", newToken(t));
  std::string wrong = t.secret;
  // The wrong secret has the right length and differs in its last character alone: one ending in 0
  // then ends in 1, and one ending in 7 then ends in 0. The refusal therefore has to come from
  // comparing the whole value. The secret must not be empty here, as back() needs a character.
  wrong.back() = wrong.back() == '0' ? '1' : '0';
  replace("{secret}", t.secret);
  replace("{wrong}", wrong);
  replace("{port}", std::to_string(t.port));
  return s;
}

// Besides being an expected body, this text tells the Cases test which checks apply: it compares
// against it to recognise a plain refusal. The window page refuses with kOpenWithIcon instead, so
// those answers also get the check of the protection headers.
const std::string kForbidden = "forbidden\n";
const std::string kOpenWithIcon = "Ouvrez Folvan avec son icône.\n";
const std::string kText = "text/plain; charset=utf-8";
const std::string kJson = "application/json";
// What the browser adds to the window's own requests: Sec-Fetch-Site on every fetch, Origin on
// POSTs. A page on another port of the loopback is of the same site: the browser sends it the
// cookie too, with its own origin and "same-site".
const std::pair<std::string, std::string> kSame = {"Sec-Fetch-Site", "same-origin"};
// This pair and kCookie hold placeholders, so they are of use only in rows that pass through
// fill(). A test that calls request() itself has to build the value from the target, as
// LaunchTokenIsGoodOnce does for its cookie.
const std::pair<std::string, std::string> kOrigin = {"Origin", "http://127.0.0.1:{port}"};
const std::pair<std::string, std::string> kCookie = {"Cookie", "fv={secret}"};
const std::string kBadType = "{\"error\":\"type de contenu non prévu\"}\n";
// In the rows that post the id "x", this error is the sign of success: the request got past the
// secret, the method and the content type, and failed only because no such file is known.
const std::string kUnknownFile = "{\"error\":\"fichier inconnu\"}\n";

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
    {"query plays no part in routing", "GET", "/api/state?x=/", {kCookie, kSame}, 200, "*", kJson},
    // The envelope's secret check.
    {"state without secret", "GET", "/api/state", {}, 403, kForbidden, kText},
    {"state with cookie", "GET", "/api/state", {kCookie, kSame}, 200, "*", kJson, {{"Cache-Control", "no-store"}}},
    {"state with header", "GET", "/api/state", {{"X-Folvan-Secret", "{secret}"}}, 200, "*", kJson},
    {"wrong cookie, right header", "GET", "/api/state", {{"Cookie", "fv={wrong}"}, {"X-Folvan-Secret", "{secret}"}}, 200, "*", kJson},
    {"one digit wrong", "GET", "/api/state", {{"Cookie", "fv={wrong}"}}, 403, kForbidden, kText},
    // Cookie tossing: a page of the same site plants more cookies "fv" (under a longer path, so
    // that the browser sends them first); the one that carries the secret still counts.
    {"cookie tossing: planted cookie first", "GET", "/api/state", {{"Cookie", "fv={wrong}; fv={secret}"}, kSame}, 200, "*", kJson},
    {"cookie tossing: several planted, in two headers", "GET", "/api/ping", {{"Cookie", "fv=; fv=\"x\""}, {"Cookie", "a=1; fv={wrong}; fv={secret}"}, kSame}, 200, "{\"ok\":true}\n", kJson},
    {"cookie tossing: the window page", "GET", "/", {{"Cookie", "fv=x; fv={secret}"}}, 200, "*", "text/html; charset=utf-8"},
    {"cookie tossing: none carries the secret", "GET", "/api/state", {{"Cookie", "fv={wrong}; fv=; fv={secret}0"}}, 403, kForbidden, kText},
    {"secret too short", "GET", "/api/state", {{"X-Folvan-Secret", "0"}}, 403, kForbidden, kText},
    {"cookie among others", "GET", "/api/ping", {{"Cookie", "a=1; fv={secret}; b=2"}, kSame}, 200, "{\"ok\":true}\n", kJson},
    // The secret check comes before the method check.
    {"POST only, GET with secret", "GET", "/api/remote", {kCookie, kSame}, 400, "{\"error\":\"POST attendu\"}\n", kJson, {{"Cache-Control", "no-store"}}},
    {"POST only, GET without secret", "GET", "/api/remote", {}, 403, kForbidden, kText},
    {"POST only, POST without secret", "POST", "/api/remote", {}, 403, kForbidden, kText, {}, "{\"files\":null}"},
    {"any other method refused", "PUT", "/api/remote", {kCookie, kOrigin, kSame}, 400, "{\"error\":\"POST attendu\"}\n", kJson},
    // The window address: its one-time launch token k becomes the cookie.
    {"k with open list", "GET", "/?k={token}&open=a,b", {}, 302, "*", "",
     {{"Location", "/?open=a%2Cb"}, {"Set-Cookie", "fv={secret}; Path=/; HttpOnly; SameSite=Strict"}}},
    {"k alone", "GET", "/?k={token}", {}, 302, "*", "", {{"Location", "/?"}}},
    {"other parameters sorted", "GET", "/?z=1&k={token}&a=x%20y", {}, 302, "*", "", {{"Location", "/?a=x+y&z=1"}}},
    {"wrong k even with cookie", "GET", "/?k={wrong}", {{"Cookie", "fv={secret}"}}, 403, kOpenWithIcon, kText},
    {"the secret is no launch token", "GET", "/?k={secret}", {}, 403, kOpenWithIcon, kText},
    {"window page with cookie", "GET", "/", {{"Cookie", "fv={secret}"}}, 200, "*", "text/html; charset=utf-8", {{"Cache-Control", "no-store"}}},
    {"window page with header", "GET", "/", {{"X-Folvan-Secret", "{secret}"}}, 200, "*", "text/html; charset=utf-8"},
    {"empty k falls back to the cookie", "GET", "/?k=", {{"Cookie", "fv={secret}"}}, 200, "*", "text/html; charset=utf-8"},
    {"window page without secret", "GET", "/", {}, 403, kOpenWithIcon, kText},
    // Cross-port requests: the cookie counts only on a request from the window's own origin.
    {"cookie alone is not enough", "GET", "/api/state", {kCookie}, 403, kForbidden, kText},
    {"cookie and Origin", "GET", "/api/state", {kCookie, kOrigin}, 200, "*", kJson},
    {"cookie and same-origin", "GET", "/api/state", {kCookie, kSame}, 200, "*", kJson},
    {"cookie, Origin and same-origin (a POST of the window)", "POST", "/api/new-window-file", {kCookie, kOrigin, kSame, {"Content-Type", "application/json"}}, 400, kUnknownFile, kJson, {}, "{\"id\":\"x\"}"},
    {"no-cors POST of a page on another port", "POST", "/api/remote", {kCookie, {"Origin", "http://127.0.0.1:1"}, {"Sec-Fetch-Site", "same-site"}, {"Content-Type", "text/plain;charset=UTF-8"}}, 403, kForbidden, kText, {}, "{\"files\":[\"/etc/passwd\"]}"},
    {"image of a page on another port", "GET", "/api/file?id=x", {kCookie, {"Sec-Fetch-Site", "same-site"}}, 403, kForbidden, kText},
    {"Origin of another port, same-origin claimed", "GET", "/api/state", {kCookie, {"Origin", "http://127.0.0.1:1"}, kSame}, 403, kForbidden, kText},
    {"own Origin, cross-site claimed", "GET", "/api/state", {kCookie, kOrigin, {"Sec-Fetch-Site", "cross-site"}}, 403, kForbidden, kText},
    {"Origin null", "GET", "/api/state", {kCookie, {"Origin", "null"}}, 403, kForbidden, kText},
    {"Origin localhost", "GET", "/api/state", {kCookie, {"Origin", "http://localhost:{port}"}}, 403, kForbidden, kText},
    {"Origin with a path", "GET", "/api/state", {kCookie, {"Origin", "http://127.0.0.1:{port}/"}}, 403, kForbidden, kText},
    {"two Origins", "GET", "/api/state", {kCookie, kOrigin, {"Origin", "http://127.0.0.1:1"}}, 403, kForbidden, kText},
    {"typed address (Sec-Fetch-Site none)", "GET", "/api/state", {kCookie, {"Sec-Fetch-Site", "none"}}, 403, kForbidden, kText},
    {"same-origin in capitals", "GET", "/api/state", {kCookie, {"Sec-Fetch-Site", "Same-Origin"}}, 403, kForbidden, kText},
    {"the header needs no Origin", "GET", "/api/state", {{"X-Folvan-Secret", "{secret}"}, {"Origin", "http://127.0.0.1:1"}, {"Sec-Fetch-Site", "same-site"}}, 200, "*", kJson},
    {"the window page needs no Origin", "GET", "/", {kCookie, {"Sec-Fetch-Site", "none"}}, 200, "*", "text/html; charset=utf-8"},
    // The endpoints that take a JSON object refuse other content types, after the method check.
    {"JSON endpoint, JSON", "POST", "/api/new-window-file", {{"X-Folvan-Secret", "{secret}"}, {"Content-Type", "application/json"}}, 400, kUnknownFile, kJson, {}, "{\"id\":\"x\"}"},
    {"JSON endpoint, JSON with charset", "POST", "/api/new-window-file", {{"X-Folvan-Secret", "{secret}"}, {"Content-Type", "Application/JSON ; charset=utf-8"}}, 400, kUnknownFile, kJson, {}, "{\"id\":\"x\"}"},
    {"JSON endpoint, text", "POST", "/api/new-window-file", {{"X-Folvan-Secret", "{secret}"}, {"Content-Type", "text/plain;charset=UTF-8"}}, 400, kBadType, kJson, {}, "{\"id\":\"x\"}"},
    {"JSON endpoint, form", "POST", "/api/new-window-file", {{"X-Folvan-Secret", "{secret}"}, {"Content-Type", "application/x-www-form-urlencoded"}}, 400, kBadType, kJson, {}, "{\"id\":\"x\"}"},
    {"JSON endpoint, multipart", "POST", "/api/new-window-file", {{"X-Folvan-Secret", "{secret}"}, {"Content-Type", "multipart/form-data; boundary=b"}}, 400, kBadType, kJson, {}, "--b--"},
    {"JSON endpoint, no type", "POST", "/api/new-window-file", {{"X-Folvan-Secret", "{secret}"}}, 400, kBadType, kJson, {}, "{\"id\":\"x\"}"},
    {"JSON endpoint, a type that only begins like JSON", "POST", "/api/new-window-file", {{"X-Folvan-Secret", "{secret}"}, {"Content-Type", "application/json-seq"}}, 400, kBadType, kJson, {}, "{\"id\":\"x\"}"},
    {"JSON endpoint, two types", "POST", "/api/new-window-file", {{"X-Folvan-Secret", "{secret}"}, {"Content-Type", "application/json"}, {"Content-Type", "text/plain"}}, 400, kBadType, kJson, {}, "{\"id\":\"x\"}"},
    {"JSON endpoint, GET", "GET", "/api/new-window-file", {{"X-Folvan-Secret", "{secret}"}, {"Content-Type", "application/json"}}, 400, "{\"error\":\"POST attendu\"}\n", kJson},
};
// clang-format on

TEST(FrontDoor, Cases) {
  target& t = sharedTarget();
  // Stops here when there is no port to connect to; otherwise each row would fail for that one
  // reason and bury it.
  ASSERT_GT(t.port, 0);
  for (const auto& c : kCases) {
    // Adds the row's name to each failure inside this turn of the loop, since the line number is
    // the same for all rows.
    SCOPED_TRACE(c.name);
    pairs headers;
    // Values are filled in but names are sent as the table spells them, and repeated names stay
    // separate headers.
    for (const auto& [k, v] : c.headers) headers.emplace_back(k, fill(v, t));
    auto r = request(t.port, c.method, fill(c.target, t), headers, c.sendBody);
    // The checks of a row do not stop the test, so one run shows all that differs in a row and
    // still goes through the rows after it.
    EXPECT_EQ(r.status, c.status);
    if (c.body != "*") {
      EXPECT_EQ(r.body, c.body);
    }
    if (!c.contentType.empty()) {
      EXPECT_EQ(r.header("Content-Type"), c.contentType);
    }
    // Expected values are filled in as well, so a row can ask for the Set-Cookie that carries the
    // real secret. "{token}" has no use here: it would fetch a new token, not the one that was
    // sent.
    for (const auto& [k, v] : c.expect) EXPECT_EQ(r.header(k), fill(v, t)) << k;
    // Decided by the answer received, not by the row. This also covers the refusals of a wrong
    // Host, which the block of protection headers below leaves out.
    if (r.status == 403 && r.body == kForbidden) {
      EXPECT_EQ(r.header("X-Content-Type-Options"), "nosniff");
    }
    // Every answer that passed the Host check carries the protection headers.
    bool passedHost = !(c.status == 403 && c.body == kForbidden && c.headers.size() &&
                        c.headers[0].first == "Host");
    // False only for a row that expects the plain refusal and begins with a Host header, such as
    // "localhost refused". "state without secret" expects the same refusal but sends no headers of
    // its own, so it counts as past the Host check and must carry the protection headers.
    if (passedHost) {
      EXPECT_EQ(r.header("X-Frame-Options"), "SAMEORIGIN");
      EXPECT_EQ(r.header("Referrer-Policy"), "no-referrer");
      EXPECT_EQ(r.header("X-Content-Type-Options"), "nosniff");
      // Only this part of the policy is looked for, so other directives can change without
      // touching the test.
      EXPECT_NE(r.header("Content-Security-Policy").find("default-src 'self'"), std::string::npos);
    }
  }
}

// A launch token read by someone else before the window uses it is good once: the second use,
// the user's own window among them, is refused like a wrong secret, cookie or not.
TEST(FrontDoor, LaunchTokenIsGoodOnce) {
  target& t = sharedTarget();
  ASSERT_GT(t.port, 0);
  const std::string token = newToken(t);
  ASSERT_EQ(token.size(), 48u);
  // This first use has to succeed and to come before the loop, because it is what spends the token
  // that the loop then tries again.
  EXPECT_EQ(redeem(t.port, token), t.secret);
  // Once without a cookie and once with the right one. A spent token is refused even beside a
  // valid cookie, whereas an empty k, as in the table, falls back to the cookie.
  for (const pairs& headers : {pairs{}, pairs{{"Cookie", "fv=" + t.secret}}}) {
    auto again = request(t.port, "GET", "/?k=" + token + "&open=a", headers);
    EXPECT_EQ(again.status, 403);
    EXPECT_EQ(again.body, kOpenWithIcon);
    // The refusal must not hand out the cookie, or a spent token would still give the secret away.
    EXPECT_EQ(again.header("Set-Cookie"), "");
  }
}

// Compares the whole body as text, not as parsed JSON, so a new key, another order, a space or a
// new version number makes it fail and has to be entered here too. The secret goes in its own
// header, which needs no Origin or Sec-Fetch-Site.
TEST(FrontDoor, StateObject) {
  target& t = sharedTarget();
  auto r = request(t.port, "GET", "/api/state", {{"X-Folvan-Secret", t.secret}});
  // Keys in byte order, one line feed at the end.
  std::string os = t.external ? "windows" : "linux";
  // The external program is expected to report Windows and native dialogs, the session in this
  // process neither: there the body begins with {"dialogs":false,"os":"linux" and ends with
  // "windows":false}.
  std::string windows = t.external ? "true" : "false";
  std::string dialogs = t.external ? "true" : "false";
  EXPECT_EQ(r.body, "{\"dialogs\":" + dialogs + ",\"os\":\"" + os +
                        "\",\"siteUrl\":\"https://www.folvan.fr/\",\"version\":\"1.0.0\","
                        "\"windows\":" +
                        windows + "}\n");
}

// The full answer is fetched first and serves as the measure for the rest: its date for the
// conditional request, its bytes for the range and its size for HEAD. No secret is sent, as static
// files need none.
TEST(FrontDoor, StaticFileConditionalAndRange) {
  target& t = sharedTarget();
  auto full = request(t.port, "GET", "/ui/index.html");
  ASSERT_EQ(full.status, 200);
  std::string modified = full.header("Last-Modified");
  // An HTTP date in its fixed form, from the day name to GMT, is 29 characters long. The test
  // stops if it is not, because the next request sends this value back.
  ASSERT_EQ(modified.size(), 29u) << modified;
  // The server's own date, returned unchanged, means that the copy is still current: the answer is
  // 304 without a body. The older date further down must bring the file again.
  auto again = request(t.port, "GET", "/ui/index.html", {{"If-Modified-Since", modified}});
  EXPECT_EQ(again.status, 304);
  EXPECT_EQ(again.body, "");
  auto older = request(t.port, "GET", "/ui/index.html",
                       {{"If-Modified-Since", "Mon, 01 Jan 2001 00:00:00 GMT"}});
  EXPECT_EQ(older.status, 200);
  // Both ends of a byte range count, so 2-5 is four bytes, from the third to the sixth, which is
  // substr(2, 4) of the full body.
  auto part = request(t.port, "GET", "/ui/index.html", {{"Range", "bytes=2-5"}});
  EXPECT_EQ(part.status, 206);
  EXPECT_EQ(part.body, full.body.substr(2, 4));
  // The number after the slash is the size of the whole file, not of the part: for a file of 100
  // bytes it would read "bytes 2-5/100".
  EXPECT_EQ(part.header("Content-Range"), "bytes 2-5/" + std::to_string(full.body.size()));
  auto head = request(t.port, "HEAD", "/ui/index.html");
  EXPECT_EQ(head.status, 200);
  // HEAD announces the length that GET would send, while the body itself stays empty.
  EXPECT_EQ(head.header("Content-Length"), std::to_string(full.body.size()));
  EXPECT_EQ(head.body, "");
}

}  // namespace
}  // namespace folvan::test
