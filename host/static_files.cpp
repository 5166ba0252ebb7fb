// The web tree's files, served from memory as a static-file server does: type by extension,
// Last-Modified with If-Modified-Since, one byte range, HEAD.
#include "static_files.h"

#include <string>

#include "paths.h"
#include "ranges.h"
#include "webtree.h"

namespace folvan {

void serveStatic(const http::request& req, http::response& res) {
  // A path ending in "/" names a folder; the tree serves files only.
  const asset* file = req.path.empty() || req.path.back() == '/'
                          ? nullptr
                          : findAsset(cleanPosixPath("/" + req.path).substr(1));
  if (!file) {
    res.error(404, "404 page not found");
    return;
  }
  // Set before the conditional test so that a 304 carries the date too.
  res.set("Last-Modified", httpDate(file->modified));
  std::int64_t since = parseHttpDate(req.header("If-Modified-Since"));
  // A negative `since` counts as no condition. This comes before the range, so an unchanged file
  // gives 304 even when a Range header was sent.
  if ((req.method == "GET" || req.method == "HEAD") && since >= 0 && file->modified <= since) {
    res.status = 304;
    return;
  }
  res.set("Content-Type", contentType(std::string_view(file->name, file->nameLength)));
  res.set("Accept-Ranges", "bytes");
  // `last` is inclusive. An empty file is set apart because 0 - 1 would wrap to a huge unsigned
  // number.
  std::uint64_t first = 0, last = file->size ? file->size - 1 : 0;
  switch (parseRange(req.header("Range"), file->size, first, last)) {
    case rangeKind::unsatisfiable:
      res.error(416, "invalid range: failed to overlap");
      res.set("Content-Range", "bytes */" + std::to_string(file->size));
      return;
    case rangeKind::partial:
      res.status = 206;
      res.set("Content-Range", "bytes " + std::to_string(first) + "-" + std::to_string(last) + "/" +
                                   std::to_string(file->size));
      break;
    default:
      res.status = 200;
  }
  const char* data = file->data + first;
  // Both ends count: bytes 100 to 199 make 100.
  res.size = file->size ? last - first + 1 : 0;
  // The provider can run after this function has returned, so it holds the pointer by value, and
  // the asset's data must outlive the answer. `data` already starts at `first`, so `offset` counts
  // within the range, not the file.
  res.provider = [data](std::uint64_t offset, std::uint64_t length,
                        const std::function<bool(const char*, std::size_t)>& write) {
    return write(data + offset, static_cast<std::size_t>(length));
  };
}

void servePage(http::response& res, const char* name) {
  const asset* page = findAsset(name);
  if (!page) {
    res.error(404, "404 page not found");
    return;
  }
  res.status = 200;
  res.set("Content-Type", "text/html; charset=utf-8");
  res.set("Cache-Control", "no-store");
  // The page is copied whole into the body, without ranges or a Last-Modified date.
  res.body.assign(page->data, page->size);
}

}  // namespace folvan
