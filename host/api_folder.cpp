// Folder conversion jobs: "/api/folder-dialog" chooses and scans a tree, "/api/folder-out"
// names the output folder after what it will hold, "/api/write-out" writes each converted file
// at its place in the output folder.
#include <algorithm>

#include "api.h"
#include "file_api.h"
#include "paths.h"
#include "sys.h"

namespace folvan {

static char separator() { return sys::osName() == "windows" ? '\\' : '/'; }

reply apiFolderDialog(app& a, http::response&, const http::request& req) {
  if (auto e = requirePostJson(req)) return reply::fail(*e);
  // The suffix ends up in a path: only the known ends of names, so that no "/.." or other
  // text from the request can move the output folder.
  const std::string suffix = req.param("suffix");
  if (!suffix.empty() && !knownSuffix(suffix)) return reply::fail("type de dossier non prévu");
  const std::string chosen = sys::dialogFolder(
      "Choisissez le dossier qui contient les fichiers .pub.\nLes fichiers convertis seront "
      "rangés dans un nouveau dossier à côté, sans toucher aux originaux.");
  if (chosen.empty()) return reply::ok(table({{"cancel", true}}));

  const std::string out = outputFolder(chosen, suffix);
  auto found = scanFolder(chosen, out);
  sortFound(found);

  auto folderId = randomHex(8);
  if (!folderId) return reply::fail(*folderId.err);
  // The ids and sizes of up to 20,000 files come first, without the session lock, which is
  // then held only to register them.
  std::vector<std::string> ids;
  std::vector<json> infos;
  for (auto& f : found) {
    auto id = randomHex(8);
    if (!id) break;
    auto size = sys::fileSize(f.path);
    ids.push_back(id.value);
    infos.push_back(toJson({id.value, baseName(f.path), f.rel, size ? size.value : 0, f.refused}));
  }
  {
    std::lock_guard<std::mutex> l(a.mu);
    a.folders[folderId.value] = folderJob{chosen, out};
    for (std::size_t i = 0; i < ids.size(); i++) a.files[ids[i]] = found[i].path;
  }
  return reply::ok(table({
      {"folder", folderId.value},
      {"source", chosen},
      {"out", out},
      {"exists", sys::pathExists(out)},
      {"files", list(infos)},
  }));
}

reply apiFolderOut(app& a, http::response&, const http::request& req) {
  if (auto e = requirePost(req)) return reply::fail(*e);
  const std::string suffix = holdsSuffix(req.param("holds"));
  if (suffix.empty()) return reply::fail("type de dossier non prévu");
  std::string src;
  {
    std::lock_guard<std::mutex> l(a.mu);
    auto it = a.folders.find(req.param("folder"));
    if (it == a.folders.end()) return reply::fail("dossier inconnu");
    src = it->second.src;
  }
  const std::string base = outputFolder(src, suffix);
  std::string out = base;
  // A new folder: the first of "… (2)", "(3)", … that nothing has taken yet.
  if (req.param("fresh") == "1") {
    for (int n = 2;; n++) {
      if (n > 9999) return reply::fail("aucun nom de dossier libre à côté de " + base);
      out = base + " (" + std::to_string(n) + ")";
      if (!sys::pathExists(out)) break;
    }
  }
  {
    std::lock_guard<std::mutex> l(a.mu);
    a.folders[req.param("folder")].out = out;
  }
  return reply::ok(table({{"out", out}, {"exists", sys::pathExists(out)}}));
}

reply apiWriteOut(app& a, http::response&, const http::request& req) {
  if (auto e = requirePost(req)) return reply::fail(*e);
  std::string out;
  {
    std::lock_guard<std::mutex> l(a.mu);
    auto it = a.folders.find(req.param("folder"));
    if (it == a.folders.end()) return reply::fail("dossier inconnu");
    out = it->second.out;
  }
  // A zero byte would cut the path short; control characters make no file names.
  if (!plainText(req.param("rel"))) return reply::fail("chemin refusé");
  std::string rel = cleanRelative(req.param("rel"));
  if (rel == "/") return reply::fail("chemin refusé");
  if (fileTypeLabel(extensionOf(rel)).empty()) return reply::fail("type de fichier non prévu");

  rel.erase(0, 1);
  std::replace(rel.begin(), rel.end(), '/', separator());
  const std::string target = sys::joinPath({out, rel});
  if (foldCase(target).rfind(foldCase(sys::joinPath({out})) + separator(), 0) != 0)
    return reply::fail("chemin refusé");

  // The output folder's parent is the user's own place (beside the chosen folder, or
  // Documents). From the output folder down, each folder is made now or must be a real folder
  // of the user: a link or another user's folder planted at one of those names would turn the
  // write into one elsewhere.
  const std::string top = sys::joinPath({out});
  const std::string above = sys::joinPath({top, ".."});
  if (auto e = sys::makeFolders(above))
    return reply::fail("impossible de créer le dossier " + above + " : " + *e);
  std::string dir = top;
  for (std::size_t at = 0;;) {
    if (auto e = sys::makeOwnFolder(dir))
      return reply::fail("impossible de créer le dossier " + dir + " : " + *e);
    auto next = rel.find(separator(), at);
    if (next == std::string::npos) break;
    dir = sys::joinPath({dir, rel.substr(at, next - at)});
    at = next + 1;
  }
  if (auto e = writeFile(target, req.streamBody)) return reply::fail(*e);
  {
    std::lock_guard<std::mutex> l(a.mu);
    a.written.insert(target);
    a.written.insert(out);
  }
  return reply::ok(table({{"path", target}}));
}

}  // namespace folvan
