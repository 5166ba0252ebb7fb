// The folder scan of a conversion job: the .pub files of a tree, their order, and where the
// converted files go.
#include <algorithm>

#include "file_api.h"
#include "paths.h"
#include "sys.h"

namespace folvan {

namespace {

// Why a name cannot stand as it is in the output tree, or "". A "\" in a Linux name would be
// a separator on Windows and in the relative paths of a job ("Sous\x.pub" and "Sous/x.pub"
// would both become Sous/x.pdf); control characters and bytes that are not UTF-8 make no name
// that the window can send back.
std::string refusal(const std::string& name) {
  if (name.find('\\') != std::string::npos) return "nom non représentable : il contient « \\ »";
  if (!plainText(name))
    return "nom non représentable : il contient un caractère de contrôle ou n’est pas du texte "
           "UTF-8";
  return "";
}

struct walker {
  std::string skip;
  std::size_t limit;
  std::vector<foundFile> found;

  void walk(const std::string& dir, const std::string& rel, const std::string& refused) {
    auto listed = sys::listFolder(dir);
    if (!listed) return;  // unreadable: left out, the walk goes on elsewhere
    auto& entries = listed.value;
    std::sort(entries.begin(), entries.end(),
              [](const sys::folderEntry& x, const sys::folderEntry& y) { return x.name < y.name; });
    for (const auto& e : entries) {
      const std::string path = sys::joinPath({dir, e.name});
      const std::string relPath = rel.empty() ? e.name : rel + "/" + e.name;
      const std::string why = refused.empty() ? refusal(e.name) : refused;
      if (e.folder) {
        if (e.name[0] == '.' || sameDir(path, skip)) continue;
        walk(path, relPath, why);
        continue;
      }
      // Only regular files: a link (planted, maybe, by someone who wants a private document
      // converted into a folder they can read), a pipe or a device is passed over.
      if (!e.file || found.size() >= limit || e.name[0] == '~') continue;
      auto dot = e.name.rfind('.');
      if (dot == std::string::npos || foldCase(e.name.substr(dot)) != ".pub") continue;
      found.push_back({path, relPath, why});
    }
  }
};

}  // namespace

std::vector<foundFile> scanFolder(const std::string& root, const std::string& skip,
                                  std::size_t limit) {
  walker w{skip, limit, {}};
  w.walk(root, "", "");
  return std::move(w.found);
}

void sortFound(std::vector<foundFile>& files) {
  std::vector<std::pair<std::string, foundFile>> keyed;
  keyed.reserve(files.size());
  for (auto& f : files) {
    std::string key = foldCase(f.rel);
    std::replace(key.begin(), key.end(), '/', '\\');
    keyed.emplace_back(std::move(key), std::move(f));
  }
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

// What an output folder holds, and the end of its name.
static const std::pair<const char*, const char*> kHolds[] = {
    {"pdf", "PDF"},
    {"pptx", "PowerPoint"},
    {"both", "PDF et PowerPoint"},
};

std::string holdsSuffix(const std::string& holds) {
  for (const auto& [h, suffix] : kHolds)
    if (holds == h) return suffix;
  return "";
}

bool knownSuffix(const std::string& suffix) {
  for (const auto& [h, known] : kHolds)
    if (suffix == known) return true;
  return false;
}

std::string cleanRelative(const std::string& rel) {
  std::string p = "/" + rel;
  std::replace(p.begin(), p.end(), '\\', '/');
  return cleanPosixPath(p);
}

}  // namespace folvan
