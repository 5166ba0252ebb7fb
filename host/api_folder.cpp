// Folder conversion jobs: "/api/folder-dialog" chooses and scans a tree, "/api/write-out"
// writes each converted file at its place in the output folder.
#include <algorithm>

#include "api.h"
#include "file_api.h"
#include "paths.h"
#include "sys.h"

namespace folvan {

static char separator() { return sys::osName() == "windows" ? '\\' : '/'; }

reply apiFolderDialog(app& a, http::response&, const http::request& req) {
  if (auto e = requirePostJson(req)) return reply::fail(*e);
  const std::string chosen = sys::dialogFolder(
      "Choisissez le dossier qui contient les fichiers .pub.\nLes fichiers convertis seront "
      "rangés dans un nouveau dossier à côté, sans toucher aux originaux.");
  if (chosen.empty()) return reply::ok(table({{"cancel", true}}));

  const std::string out = outputFolder(chosen, req.param("suffix"));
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
    std::string rel = f.rel;
    std::replace(rel.begin(), rel.end(), '\\', '/');
    ids.push_back(id.value);
    infos.push_back(toJson({id.value, baseName(f.path), rel, size ? size.value : 0}));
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
      {"files", list(infos)},
  }));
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
  std::string rel = cleanRelative(req.param("rel"));
  if (rel == "/") return reply::fail("chemin refusé");
  if (fileTypeLabel(extensionOf(rel)).empty()) return reply::fail("type de fichier non prévu");

  rel.erase(0, 1);
  std::replace(rel.begin(), rel.end(), '/', separator());
  const std::string target = sys::joinPath({out, rel});
  if (foldCase(target).rfind(foldCase(sys::joinPath({out})) + separator(), 0) != 0)
    return reply::fail("chemin refusé");

  const std::string dir = sys::joinPath({target, ".."});
  if (auto e = sys::makeDirs(dir))
    return reply::fail("impossible de créer le dossier " + dir + " : " + *e);
  if (auto e = writeFile(target, req.streamBody)) return reply::fail(*e);
  {
    std::lock_guard<std::mutex> l(a.mu);
    a.written.insert(target);
    a.written.insert(out);
  }
  return reply::ok(table({{"path", target}}));
}

}  // namespace folvan
