#include "front_door.h"

#include <algorithm>

#include "static_files.h"
#include "webtree.h"

namespace folvan {

namespace {

struct route {
  const char* path;
  endpoint fn;
};

// Every API endpoint, matched exactly. An endpoint that is not listed yet is looked up in the
// web tree like any other path, and answers 404.
const route kRoutes[] = {
    {"/api/state", apiState},
    {"/api/ping", apiPing},
    {"/api/bye", apiBye},
    {"/api/remote", apiRemote},
    {"/api/quit", apiQuit},
    {"/api/open-dialog", apiOpenDialog},
    {"/api/folder-dialog", apiFolderDialog},
    {"/api/folder-out", apiFolderOut},
    {"/api/file", apiFile},
    {"/api/save", apiSave},
    {"/api/write-out", apiWriteOut},
    {"/api/reveal", apiReveal},
    {"/api/external", apiExternal},
    {"/api/new-window", apiNewWindow},
    {"/api/new-window-file", apiNewWindowFile},
    {"/api/describe", apiDescribe},
    {"/api/open-list", apiOpenList},
    {"/api/font", apiFont},
    {"/api/fonts", apiFonts},
    {"/api/recent", apiRecent},
    {"/api/recent-add", apiRecentAdd},
    {"/api/recent-clear", apiRecentClear},
    {"/api/window-bounds", apiWindowBounds},
};

const char* const kCsp =
    "default-src 'self'; script-src 'self' 'wasm-unsafe-eval'; style-src 'self' "
    "'unsafe-inline'; img-src 'self' data: blob:; font-src 'self' data:; connect-src 'self' "
    "data: blob:; worker-src 'self' blob:; frame-src 'self' blob:; object-src 'none'; "
    "base-uri 'none'; form-action 'none'";

}  // namespace

bool constantTimeEqual(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  for (std::size_t i = 0; i < a.size(); i++)
    diff |= static_cast<unsigned char>(a[i]) ^ static_cast<unsigned char>(b[i]);
  return diff == 0;
}

bool sameOrigin(const app& a, const http::request& req) {
  const std::size_t origins = req.headerCount("Origin"), sites = req.headerCount("Sec-Fetch-Site");
  if (origins > 1 || sites > 1) return false;
  const bool origin = origins && req.header("Origin") == "http://" + a.host;
  const bool site = sites && req.header("Sec-Fetch-Site") == "same-origin";
  // Neither may say otherwise; one of them must say so.
  if ((origins && !origin) || (sites && !site)) return false;
  return origin || site;
}

bool apiAuthed(const app& a, const http::request& req) {
  if (constantTimeEqual(req.header("X-Folvan-Secret"), a.secret)) return true;
  for (const auto& value : req.cookies("fv"))
    if (constantTimeEqual(value, a.secret)) return sameOrigin(a, req);
  return false;
}

bool authed(const app& a, const http::request& req) {
  // Any cookie of the name counts: a cookie planted beside ours must not lock the window out.
  for (const auto& value : req.cookies("fv"))
    if (constantTimeEqual(value, a.secret)) return true;
  return constantTimeEqual(req.header("X-Folvan-Secret"), a.secret);
}

void guard(const app& a, const http::request& req, http::response& res, const http::handler& next) {
  // Byte for byte: another name for the loopback, another address or a missing port is refused.
  if (req.headerCount("Host") != 1 || req.header("Host") != a.host) {
    res.error(403, "forbidden");
    return;
  }
  // A connection that has carried the secret is kept longest when connections run short.
  res.trusted = authed(a, req);
  res.set("X-Content-Type-Options", "nosniff");
  res.set("X-Frame-Options", "SAMEORIGIN");
  res.set("Referrer-Policy", "no-referrer");
  res.set("Content-Security-Policy", kCsp);
  next(req, res);
}

void jsonEnvelope(app& a, endpoint fn, const http::request& req, http::response& res) {
  if (!apiAuthed(a, req)) {
    res.error(403, "forbidden");
    return;
  }
  answerJson(fn(a, res, req), res);
}

void answerJson(reply r, http::response& res) {
  if (!r.result && !r.err) return;
  res.set("Content-Type", "application/json");
  res.set("Cache-Control", "no-store");
  json body;
  if (r.err) {
    res.status = 400;
    body = table({{"error", *r.err}});
  } else {
    res.status = 200;
    body = std::move(*r.result);
  }
  // Texts that are not valid UTF-8 (a Linux file name can be anything) are repaired, not refused.
  res.body = body.dump(-1, ' ', false, json::error_handler_t::replace) + "\n";
}

void serveRoot(app& a, const http::request& req, http::response& res) {
  if (req.path != "/") {
    serveStatic(req, res);
    return;
  }
  const std::string k = req.param("k");
  if (!k.empty()) {
    // k is a window's one-time launch token, never the secret (launch_token.cpp): a used, late
    // or unknown one is refused like a wrong secret.
    if (!a.redeemToken(k)) {
      res.error(403, "Ouvrez Folvan avec son icône.");
      return;
    }
    // The token becomes the session cookie, and leaves the address that the window keeps.
    http::pairs rest;
    for (const auto& p : req.query)
      if (p.first != "k") rest.push_back(p);
    res.status = 302;
    res.set("Location", "/?" + http::encodeQuery(rest));
    res.add("Set-Cookie", "fv=" + a.secret + "; Path=/; HttpOnly; SameSite=Strict");
    return;
  }
  if (!authed(a, req)) {
    res.error(403, "Ouvrez Folvan avec son icône.");
    return;
  }
  servePage(res, "ui/index.html");
}

http::handler routes(app& a) {
  return [&a](const http::request& req, http::response& res) {
    guard(a, req, res, [&a](const http::request& r, http::response& s) {
      // The one endpoint without the secret check: a later start must see this host prove that
      // it holds the secret before it sends it (handoff.h).
      if (r.path == "/api/hello") {
        answerJson(apiHello(a, s, r), s);
        return;
      }
      for (const auto& rt : kRoutes) {
        if (r.path == rt.path) {
          jsonEnvelope(a, rt.fn, r, s);
          return;
        }
      }
      serveRoot(a, r, s);
    });
  };
}

}  // namespace folvan
