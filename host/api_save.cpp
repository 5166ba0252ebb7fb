// Saving documents and acting on what was saved: "/api/save", "/api/reveal", "/api/external".
#include <string_view>

#include "api.h"
#include "file_api.h"
#include "paths.h"
#include "settings.h"
#include "sys.h"

namespace folvan {

// Reads the rest of the body and drops it.
static void drainBody(const http::request& req) {
  if (req.streamBody) req.streamBody([](const char*, std::size_t) { return true; });
}

reply apiSave(app& a, http::response&, const http::request& req) {
  if (auto e = requirePost(req)) return reply::fail(*e);
  // A zero byte would end the name early ("evil.sh%00.pdf" saved as evil.sh), and a control
  // character has no place in a file name.
  if (!plainText(req.param("name"))) return reply::fail("nom de fichier refusé");
  std::string name = baseName(req.param("name"));
  if (name.empty()) name = ".";
  const std::string ext = extensionOf(name);
  const std::string label = fileTypeLabel(ext);
  if (label.empty()) return reply::fail("type de fichier non prévu");

  std::string dir;
  {
    std::lock_guard<std::mutex> l(a.mu);
    auto it = a.files.find(req.param("src"));
    if (it != a.files.end()) dir = sys::joinPath({it->second, ".."});
  }
  if (dir.empty()) dir = sys::documentsDir();

  const std::string path = sys::dialogSaveFile(name, label, ext, dir);
  if (path.empty()) {
    drainBody(req);
    return reply::ok(table({{"cancel", true}}));
  }
  if (auto e = writeFile(path, req.streamBody)) return reply::fail(*e);
  {
    std::lock_guard<std::mutex> l(a.mu);
    a.written.insert(path);
  }
  return reply::ok(table({{"path", path}}));
}

reply apiReveal(app& a, http::response&, const http::request& req) {
  if (auto e = requirePostJson(req)) return reply::fail(*e);
  const std::string path = bodyText(req, "path");
  {
    std::lock_guard<std::mutex> l(a.mu);
    if (!a.written.count(path)) return reply::fail("chemin inconnu");
  }
  if (sys::isFolder(path))
    sys::openFolder(path);
  else
    sys::revealFile(path);
  return reply::ok(okTrue());
}

// True for the site's addresses and for a message to the contact address, plain or with the
// fixed subject. Nothing else may follow the contact address: a further recipient, a body or
// a file to attach ("attach=", which some mail programs honour) would come from the caller.
static bool acceptedAddress(const std::string& url) {
  const std::string_view site = settings::siteUrl;
  if (url.compare(0, site.size(), site) == 0) return true;
  const std::string mail = settings::contactAddress;
  return url == mail || url == mail + settings::contactSubject;
}

reply apiExternal(app&, http::response&, const http::request& req) {
  if (auto e = requirePostJson(req)) return reply::fail(*e);
  const std::string url = bodyText(req, "url");
  if (!acceptedAddress(url)) return reply::fail("adresse refusée");
  sys::openURL(url);
  return reply::ok(okTrue());
}

}  // namespace folvan
