// The plan of a converter run: the files of the PATH items, where each output goes, the shard's
// share, what is kept or refused before anything is converted, and the order of the work.
#include <algorithm>
#include <map>

#include "convert.h"
#include "file_api.h"
#include "paths.h"
#include "sys.h"

namespace folvan {

std::string outputSuffix(const std::vector<std::string>& kinds) {
  if (kinds == std::vector<std::string>{"pdf"}) return holdsSuffix("pdf");
  if (kinds == std::vector<std::string>{"pptx"}) return holdsSuffix("pptx");
  if (kinds == std::vector<std::string>{"pdf", "pptx"}) return holdsSuffix("both");
  return "convertis";
}

int shardOf(const std::string& rel, int n) {
  // FNV-1a over the relative path without regard to letter case: the same on every machine and
  // in every run, whatever the order of the scan.
  std::uint64_t h = 1469598103934665603ull;
  for (unsigned char c : foldCase(rel)) {
    h ^= c;
    h *= 1099511628211ull;
  }
  return static_cast<int>(h % static_cast<std::uint64_t>(n)) + 1;
}

namespace {

std::string stemOf(const std::string& rel) {
  const std::string f = foldCase(rel);
  if (f.size() > 4 && f.compare(f.size() - 4, 4, ".pub") == 0) return rel.substr(0, rel.size() - 4);
  return rel;
}

std::string nativeRel(std::string rel) {
  const char sep = sys::osName() == "windows" ? '\\' : '/';
  std::replace(rel.begin(), rel.end(), '/', sep);
  return rel;
}

// The files that an output name stands for: itself, or for PNG its first page's image.
std::vector<std::string> outputFiles(const std::string& root, const std::string& rel,
                                     const std::string& kind) {
  const std::string base = sys::joinPath({root, nativeRel(rel)});
  if (kind != "png") return {base};
  return {base, base.substr(0, base.size() - 4) + "-01.png"};
}

struct item {
  std::string root;     // the folder its relative path starts from
  std::string outRoot;  // its output folder
  std::vector<foundFile> files;
};

}  // namespace

result<convertPlan> makePlan(const convertOptions& o) {
  using out = result<convertPlan>;
  const std::string suffix = outputSuffix(o.kinds);
  std::string outDir;
  if (!o.out.empty()) {
    auto abs = sys::absolutePath(o.out);
    if (!abs) return out::fail(*abs.err);
    outDir = abs.value;
  }
  std::vector<item> items;
  std::map<std::string, std::size_t> byParent;  // single files, grouped by folder
  for (const auto& p : o.paths) {
    auto abs = sys::absolutePath(p);
    if (!abs) return out::fail(p + " : " + *abs.err);
    const std::string path = abs.value;
    if (sys::isFolder(path)) {
      item it;
      it.root = path;
      if (outDir.empty())
        it.outRoot = outputFolder(path, suffix);
      else
        it.outRoot = o.paths.size() == 1 ? outDir : sys::joinPath({outDir, baseName(path)});
      it.files = scanFolder(path, it.outRoot, kScanLimit);
      sortFound(it.files);
      items.push_back(std::move(it));
      continue;
    }
    if (!sys::isRegularFile(path)) return out::fail("introuvable : " + p);
    const std::string parent = sys::joinPath({path, ".."});
    auto at = byParent.find(parent);
    if (at == byParent.end()) {
      item it;
      it.root = parent;
      it.outRoot = outDir.empty() ? outputFolder(parent, suffix) : outDir;
      at = byParent.emplace(parent, items.size()).first;
      items.push_back(std::move(it));
    }
    items[at->second].files.push_back({path, baseName(path), ""});
  }

  convertPlan plan;
  std::map<std::string, std::string> folderOf;         // output root, case folded -> folder id
  std::map<std::string, std::set<std::string>> taken;  // folder id -> output names, folded
  std::set<std::string> seen;                          // sources, to take each once
  for (const auto& it : items) {
    const std::string key = foldCase(sys::joinPath({it.outRoot}));
    if (!folderOf.count(key)) {
      auto id = randomHex(8);
      if (!id) return out::fail(*id.err);
      folderOf[key] = id.value;
      plan.roots.push_back({id.value, folderJob{it.root, it.outRoot}});
    }
    const std::string folder = folderOf[key];
    for (const auto& f : it.files) {
      if (!seen.insert(f.path).second) continue;
      convertRow row;
      row.source = f.path;
      row.rel = f.rel;
      row.folder = folder;
      row.refused = f.refused;
      auto size = sys::fileSize(f.path);
      row.size = size ? size.value : 0;
      // Two outputs whose names differ only in letter case would be one file on Windows: the
      // later one gets " (2)", " (3)"… before its extension.
      for (const auto& kind : o.kinds) {
        std::string rel = stemOf(f.rel) + "." + kind;
        for (int n = 2; taken[folder].count(foldCase(rel)); n++)
          rel = stemOf(f.rel) + " (" + std::to_string(n) + ")." + kind;
        taken[folder].insert(foldCase(rel));
        if (rel != stemOf(f.rel) + "." + kind)
          row.warnings.push_back("nom déjà pris : enregistré sous « " + baseName(rel) + " »");
        row.outRel.push_back(rel);
      }
      plan.rows.push_back(std::move(row));
    }
  }

  // The shard's share, then what exists already.
  if (o.shards > 1) {
    std::vector<convertRow> mine;
    for (auto& r : plan.rows)
      if (shardOf(r.rel, o.shards) == o.shard) mine.push_back(std::move(r));
    plan.rows = std::move(mine);
  }
  std::map<std::string, std::string> rootOf;
  for (const auto& [id, job] : plan.roots) rootOf[id] = job.out;
  for (auto& r : plan.rows) {
    if (!r.refused.empty()) {
      r.status = rowStatus::failed;
      r.message = r.refused;
      continue;
    }
    const std::int64_t sourceTime = sys::modifiedTime(r.source);
    std::vector<std::string> existing;
    bool allFresh = true;
    for (std::size_t k = 0; k < o.kinds.size(); k++) {
      bool found = false;
      for (const auto& p : outputFiles(rootOf[r.folder], r.outRel[k], o.kinds[k])) {
        if (!sys::pathExists(p)) continue;
        found = true;
        existing.push_back(p);
        if (sys::modifiedTime(p) < sourceTime) allFresh = false;
        break;
      }
      if (!found) allFresh = false;
    }
    if (o.skipExisting && allFresh) {
      r.status = rowStatus::skipped;
      r.outputs = existing;
      r.message = "déjà converti";
    } else if (!o.skipExisting && !o.overwrite && !existing.empty()) {
      r.status = rowStatus::failed;
      r.message = "existe déjà : " + existing.front() +
                  " (--overwrite pour le remplacer, --skip-existing pour le garder)";
    }
  }
  for (std::size_t i = 0; i < plan.rows.size(); i++)
    if (plan.rows[i].status == rowStatus::waiting) plan.queue.push_back(i);
  std::stable_sort(plan.queue.begin(), plan.queue.end(), [&](std::size_t x, std::size_t y) {
    return plan.rows[x].size > plan.rows[y].size;
  });
  return {std::move(plan), {}};
}

}  // namespace folvan
