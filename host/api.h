// The API endpoints. Each is one handler: it gets the session, the response (for the few that
// answer by themselves) and the request, and returns a reply. The table that maps paths to
// handlers is in front_door.cpp; the handlers are in the api_*.cpp files named below.
#pragma once
#include <optional>
#include <string>

#include "error.h"
#include "http.h"
#include "json.h"
#include "session.h"

namespace folvan {

// What a handler returns: a result written as JSON, or an error message (status 400). Neither:
// the handler has written its answer itself.
struct reply {
  std::optional<json> result;
  error err;
  static reply ok(json value) { return {std::move(value), {}}; }
  static reply fail(std::string message) { return {{}, std::move(message)}; }
  static reply answered() { return {}; }
};

using endpoint = reply (*)(app&, http::response&, const http::request&);

// The reply `ok` true.
inline json okTrue() { return table({{"ok", true}}); }

// "POST attendu" unless the method is exactly POST. Every endpoint that acts calls it first.
inline error requirePost(const http::request& req) {
  if (req.method != "POST") return "POST attendu";
  return {};
}

// requirePost, then "type de contenu non prévu" unless the body is declared as JSON, for the
// endpoints that take a JSON object. A page of another origin may send a POST without asking
// the host first only as text, as form data or without a type.
inline error requirePostJson(const http::request& req) {
  if (auto e = requirePost(req)) return e;
  if (req.headerCount("Content-Type") != 1 || !http::isJsonType(req.header("Content-Type")))
    return "type de contenu non prévu";
  return {};
}

// api_session.cpp: the session's life and state, and the files of a later start, which first
// asks the host to prove itself ("/api/hello": the one endpoint without the secret check).
reply apiState(app&, http::response&, const http::request&);
reply apiPing(app&, http::response&, const http::request&);
reply apiBye(app&, http::response&, const http::request&);
reply apiRemote(app&, http::response&, const http::request&);
reply apiHello(app&, http::response&, const http::request&);
reply apiOpenList(app&, http::response&, const http::request&);
reply apiQuit(app&, http::response&, const http::request&);

// api_files.cpp: opening, describing and reading files, more windows.
reply apiOpenDialog(app&, http::response&, const http::request&);
reply apiDescribe(app&, http::response&, const http::request&);
reply apiFile(app&, http::response&, const http::request&);
reply apiNewWindow(app&, http::response&, const http::request&);
reply apiNewWindowFile(app&, http::response&, const http::request&);

// api_save.cpp: saving, and acting on what was saved.
reply apiSave(app&, http::response&, const http::request&);
reply apiReveal(app&, http::response&, const http::request&);
reply apiExternal(app&, http::response&, const http::request&);

// api_folder.cpp: folder jobs.
reply apiFolderDialog(app&, http::response&, const http::request&);
reply apiFolderOut(app&, http::response&, const http::request&);
reply apiWriteOut(app&, http::response&, const http::request&);

// api_fonts.cpp: the installed fonts that documents name.
reply apiFont(app&, http::response&, const http::request&);
reply apiFonts(app&, http::response&, const http::request&);
// api_window.cpp: what the windows remember, the recent documents and the window's place.
reply apiRecent(app&, http::response&, const http::request&);
reply apiRecentAdd(app&, http::response&, const http::request&);
reply apiRecentClear(app&, http::response&, const http::request&);
reply apiWindowBounds(app&, http::response&, const http::request&);

}  // namespace folvan
