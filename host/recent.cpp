// The recent documents of the home screen: "recent.json" in the data folder, a list of
// { "path", "name" }, newest first.
#include <mutex>

#include "json.h"
#include "sys.h"
#include "window_memory.h"

namespace folvan {

namespace {

// Every window of the user is served by this one process, on several threads: the list is read,
// changed and written again under this lock, so that two windows adding at once both stay.
std::mutex listMutex;

std::string recentFile() { return sys::joinPath({sys::dataDir(), "recent.json"}); }

std::vector<recentEntry> readList() {
  std::vector<recentEntry> out;
  auto text = sys::readFile(recentFile(), 1 << 20);
  if (!text) return out;
  json doc = json::parse(text.value, nullptr, false);
  if (!doc.is_array()) return out;
  for (const auto& item : doc) {
    if (!item.is_object() || !item.contains("path") || !item.contains("name")) continue;
    if (!item["path"].is_string() || !item["name"].is_string()) continue;
    out.push_back({item["path"].get<std::string>(), item["name"].get<std::string>()});
    if (out.size() == kRecentLimit) break;
  }
  return out;
}

error writeList(const std::vector<recentEntry>& entries) {
  json doc = json::array();
  for (const auto& e : entries) doc.push_back({{"path", e.path}, {"name", e.name}});
  return sys::writePrivateFile(recentFile(), doc.dump());
}

}  // namespace

std::vector<recentEntry> recentDocuments() {
  std::lock_guard<std::mutex> l(listMutex);
  auto kept = readList();
  std::vector<recentEntry> out;
  for (const auto& e : kept)
    if (sys::isRegularFile(e.path)) out.push_back(e);
  if (out.size() != kept.size()) (void)writeList(out);
  return out;
}

error rememberDocument(const std::string& path, const std::string& name) {
  std::lock_guard<std::mutex> l(listMutex);
  std::vector<recentEntry> out = {{path, name}};
  for (const auto& e : readList())
    if (e.path != path && out.size() < kRecentLimit) out.push_back(e);
  return writeList(out);
}

error forgetDocuments() {
  std::lock_guard<std::mutex> l(listMutex);
  return writeList({});
}

}  // namespace folvan
