// The one HTTP handler through which every request passes: the Host check and protection
// headers, the exact-path router of the API, the window page with its one-time token, the
// static files of the web tree, and the JSON envelope with its secret check.
#pragma once
#include <string>
#include <string_view>

#include "api.h"
#include "http.h"
#include "session.h"

namespace folvan {

// The session's handler: guard around the router.
http::handler routes(app& a);

// Refuses any Host but the session's own; otherwise sets the protection headers and calls next.
void guard(const app& a, const http::request& req, http::response& res, const http::handler& next);
// Everything that is not an API endpoint: "/" (the window page, reached with a launch token)
// and the web tree.
void serveRoot(app& a, const http::request& req, http::response& res);
// True when the request carries the secret, in a cookie "fv" (any of them) or the header
// "X-Folvan-Secret".
bool authed(const app& a, const http::request& req);
// True when the browser says that the request comes from a page of the session's own origin:
// "Origin" names it, or "Sec-Fetch-Site" is "same-origin", and neither says otherwise. The
// browser sends the cookie with the requests of pages on other ports of the loopback too (the
// same site), and it sets both headers itself: no page can choose them.
bool sameOrigin(const app& a, const http::request& req);
// The secret check of the API: the header "X-Folvan-Secret" (the second start's handoff: a page
// cannot send it to another origin without asking the host first, which the host never grants),
// or a cookie "fv" on a request from the session's own origin.
bool apiAuthed(const app& a, const http::request& req);
// The secret check, the call and the JSON answer around one endpoint.
void jsonEnvelope(app& a, endpoint fn, const http::request& req, http::response& res);
// An endpoint's reply as the JSON answer (nothing when the handler has answered by itself).
void answerJson(reply r, http::response& res);
// Comparison whose time does not depend on where the texts differ.
bool constantTimeEqual(std::string_view a, std::string_view b);

}  // namespace folvan
