// The endpoints of the session's life and state: "/api/ping", "/api/bye", "/api/state",
// "/api/quit", and "/api/hello" and "/api/remote", through which a later start checks that it
// speaks to this host and hands its files over, and "/api/open-list", through which a window
// gets a file list too long for its address.
#include "api.h"
#include "handoff.h"
#include "settings.h"
#include "sys.h"

namespace folvan {

reply apiPing(app& a, http::response&, const http::request& req) {
  const std::string w = req.param("w");
  if (!w.empty()) {
    std::lock_guard<std::mutex> l(a.mu);
    // The window that was being waited for has arrived.
    if (!a.windows.count(w)) a.pending = timePoint{};
    a.windows[w] = monoClock::now();
    a.seen = true;
  }
  return reply::ok(okTrue());
}

reply apiBye(app& a, http::response&, const http::request& req) {
  // The window says goodbye with navigator.sendBeacon: a POST without a body.
  if (auto e = requirePost(req)) return reply::fail(*e);
  std::lock_guard<std::mutex> l(a.mu);
  a.windows.erase(req.param("w"));
  a.lastBye = monoClock::now();
  return reply::ok(okTrue());
}

reply apiState(app&, http::response&, const http::request&) {
  const bool windows = sys::osName() == "windows";
  return reply::ok(table({
      {"version", settings::version},
      {"siteUrl", settings::siteUrl},
      {"windows", windows},
      {"os", sys::osName()},
      {"dialogs", sys::nativeDialogs()},
  }));
}

reply apiRemote(app& a, http::response&, const http::request& req) {
  if (auto e = requirePostJson(req)) return reply::fail(*e);
  std::string body;
  req.readBody(1 << 20, body);
  a.openWindow(a.registerPaths(handoffFiles(body)));
  return reply::ok(okTrue());
}

reply apiOpenList(app& a, http::response&, const http::request& req) {
  return reply::ok(table({{"files", list(a.takeOpenList(req.param("id")))}}));
}

reply apiHello(app& a, http::response&, const http::request& req) {
  const std::string challenge = req.param("n");
  bool hex = challenge.size() >= 32 && challenge.size() <= 128;
  for (char c : challenge) hex = hex && ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'));
  if (!hex) return reply::fail("défi non valable");
  return reply::ok(table({{"proof", helloProof(a.secret, a.host, challenge)}}));
}

reply apiQuit(app& a, http::response&, const http::request& req) {
  if (auto e = requirePost(req)) return reply::fail(*e);
  a.stopLater();
  return reply::ok(okTrue());
}

}  // namespace folvan
