// The endpoints of what the windows remember: "/api/recent" (the recent documents, registered
// as files of the session), "/api/recent-add" (a document of the session opened in a window),
// "/api/recent-clear", and "/api/window-bounds" (the window's place on the screen).
#include "api.h"
#include "file_api.h"
#include "window_memory.h"

namespace folvan {

reply apiRecent(app& a, http::response&, const http::request&) {
  const auto entries = recentDocuments();
  std::vector<std::string> paths;
  for (const auto& e : entries) paths.push_back(e.path);
  const auto ids = a.registerPaths(paths);
  json files = json::array();
  for (std::size_t i = 0; i < ids.size(); i++)
    files.push_back({{"id", ids[i]}, {"name", entries[i].name}});
  return reply::ok(table({{"files", files}}));
}

// The window names a file of the session by its id: the path comes from the session's own
// registry, never from the request.
reply apiRecentAdd(app& a, http::response&, const http::request& req) {
  if (auto e = requirePostJson(req)) return reply::fail(*e);
  const std::string id = bodyText(req, "id");
  std::string path;
  {
    std::lock_guard<std::mutex> l(a.mu);
    auto it = a.files.find(id);
    if (it == a.files.end()) return reply::fail("fichier inconnu");
    path = it->second;
  }
  if (auto e = rememberDocument(path, baseName(path))) return reply::fail(*e);
  return reply::ok(okTrue());
}

reply apiRecentClear(app&, http::response&, const http::request& req) {
  if (auto e = requirePostJson(req)) return reply::fail(*e);
  if (auto e = forgetDocuments()) return reply::fail(*e);
  return reply::ok(okTrue());
}

reply apiWindowBounds(app&, http::response&, const http::request& req) {
  if (auto e = requirePostJson(req)) return reply::fail(*e);
  std::string body;
  req.readBody(4096, body);
  auto b = boundsFromJson(body);
  if (!b) return reply::fail(*b.err);
  if (auto e = rememberBounds(b.value)) return reply::fail(*e);
  return reply::ok(okTrue());
}

}  // namespace folvan
