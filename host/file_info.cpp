// File descriptions, names and extensions, and the small JSON bodies of the file API.
#include "file_api.h"
#include "paths.h"
#include "sys.h"

namespace folvan {

json toJson(const fileInfo& f) {
  json o = json::object();
  o["id"] = f.id;
  o["name"] = f.name;
  // Both optional keys are left out when empty, so a file outside a folder job yields just id,
  // name and size.
  if (!f.rel.empty()) o["rel"] = f.rel;
  o["size"] = f.size;
  if (!f.refused.empty()) o["refused"] = f.refused;
  return o;
}

json fileList(const std::vector<fileInfo>& files) {
  std::vector<json> items;
  for (const auto& f : files) items.push_back(toJson(f));
  return table({{"files", list(items)}});
}

std::vector<fileInfo> describe(app& a, const std::vector<std::string>& ids) {
  // Paths are copied out so that the size lookups below, which touch the disk, never hold up other
  // users of the session lock. An id given twice is described twice.
  std::vector<std::pair<std::string, std::string>> known;  // id, path
  {
    std::lock_guard<std::mutex> l(a.mu);
    for (const auto& id : ids) {
      auto it = a.files.find(id);
      if (it != a.files.end()) known.emplace_back(id, it->second);
    }
  }
  std::vector<fileInfo> out;
  for (const auto& [id, path] : known) {
    auto size = sys::fileSize(path);
    if (!size) continue;
    out.push_back({id, baseName(path), "", size.value});
  }
  return out;
}

std::string baseName(const std::string& path) {
  // A path that ends in a separator gives "".
  auto cut = path.find_last_of("\\/");
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

std::string extensionOf(const std::string& path) {
  // Cutting to the last element first keeps a folder's dot out of it: "v1.2/notes" gives "", not
  // "2/notes".
  std::string name = baseName(path);
  auto dot = name.rfind('.');
  if (dot == std::string::npos) return "";
  return foldCase(name.substr(dot + 1));
}

std::string fileTypeLabel(const std::string& ext) {
  static const std::pair<const char*, const char*> fileTypes[] = {
      {"pdf", "Document PDF"}, {"pptx", "Présentation PowerPoint"},
      {"png", "Image PNG"},    {"zip", "Archive ZIP"},
      {"txt", "Texte"},
  };
  // The match is exact, so `ext` must come as extensionOf returns it: lower-case, without the dot.
  for (const auto& [e, label] : fileTypes)
    if (ext == e) return label;
  return "";
}

std::string bodyText(const http::request& req, const std::string& key) {
  std::string body;
  if (req.readBody) req.readBody(65536, body);
  // With exceptions off, malformed or empty text parses to a discarded value, which is not an
  // object and so ends in "".
  json j = json::parse(body, nullptr, false);
  if (!j.is_object()) return "";
  // Keys match without regard to letter case; the first that matches counts.
  for (auto it = j.begin(); it != j.end(); ++it) {
    if (http::equalFold(it.key(), key))
      return it.value().is_string() ? it.value().get<std::string>() : "";
  }
  return "";
}

}  // namespace folvan
