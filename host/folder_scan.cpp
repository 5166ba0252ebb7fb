// The folder scan of a conversion job: the .pub files of a tree, their order, and where the
// converted files go.
#include <algorithm>

#include "file_api.h"
#include "paths.h"
#include "sys.h"

namespace folvan {

namespace {

struct walker {
  std::string skip;
  std::size_t limit;
  std::vector<foundFile> found;

  void walk(const std::string& dir, const std::string& rel) {
    auto listed = sys::listFolder(dir);
    if (!listed) return;  // unreadable: left out, the walk goes on elsewhere
    auto& entries = listed.value;
    std::sort(entries.begin(), entries.end(),
              [](const sys::folderEntry& x, const sys::folderEntry& y) { return x.name < y.name; });
    for (const auto& e : entries) {
      const std::string path = sys::joinPath({dir, e.name});
      const std::string relPath = rel.empty() ? e.name : rel + "\\" + e.name;
      if (e.folder) {
        if (e.name[0] == '.' || sameDir(path, skip)) continue;
        walk(path, relPath);
        continue;
      }
      // Only regular files: a link (planted, maybe, by someone who wants a private document
      // converted into a folder they can read), a pipe or a device is passed over.
      if (!e.file || found.size() >= limit || e.name[0] == '~') continue;
      auto dot = e.name.rfind('.');
      if (dot == std::string::npos || foldCase(e.name.substr(dot)) != ".pub") continue;
      found.push_back({path, relPath});
    }
  }
};

}  // namespace

std::vector<foundFile> scanFolder(const std::string& root, const std::string& skip,
                                  std::size_t limit) {
  walker w{skip, limit, {}};
  w.walk(root, "");
  return std::move(w.found);
}

void sortFound(std::vector<foundFile>& files) {
  std::vector<std::pair<std::string, foundFile>> keyed;
  keyed.reserve(files.size());
  for (auto& f : files) keyed.emplace_back(foldCase(f.rel), std::move(f));
  std::stable_sort(keyed.begin(), keyed.end(),
                   [](const auto& x, const auto& y) { return x.first < y.first; });
  for (std::size_t i = 0; i < files.size(); i++) files[i] = std::move(keyed[i].second);
}

static std::string withoutTrailingSeparators(std::string p) {
  while (p.size() > 1 && (p.back() == '/' || p.back() == '\\')) p.pop_back();
  return p;
}

std::string outputFolder(const std::string& chosen, const std::string& suffix) {
  const std::string s = suffix.empty() ? "PDF" : suffix;
  const std::string cleaned = sys::joinPath({chosen});
  const std::string parent = sys::joinPath({cleaned, ".."});
  if (withoutTrailingSeparators(parent) == withoutTrailingSeparators(cleaned))
    return sys::joinPath({sys::documentsDir(), "Folvan - " + s});
  return cleaned + " - " + s;
}

std::string cleanRelative(const std::string& rel) {
  std::string p = "/" + rel;
  std::replace(p.begin(), p.end(), '\\', '/');
  return cleanPosixPath(p);
}

}  // namespace folvan
