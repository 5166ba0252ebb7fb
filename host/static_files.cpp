// The web tree's files, served from memory as a static-file server does: type by extension,
// Last-Modified with If-Modified-Since, one byte range, HEAD.
#include <string>
#include <vector>

#include "front_door.h"
#include "paths.h"
#include "webtree.h"

namespace folvan {

namespace {

bool parseNumber(const std::string& s, std::uint64_t& out) {
  if (s.empty() || s.size() > 18) return false;
  out = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    out = out * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return true;
}

}  // namespace

// One range of a "bytes=" Range header. Several ranges are answered with the whole file.
rangeKind parseRange(const std::string& header, std::uint64_t size, std::uint64_t& first,
                     std::uint64_t& last) {
  if (header.empty()) return rangeKind::none;
  if (header.rfind("bytes=", 0) != 0) return rangeKind::none;
  std::string range = header.substr(6);
  if (range.find(',') != std::string::npos) return rangeKind::whole;
  while (!range.empty() && range.front() == ' ') range.erase(0, 1);
  while (!range.empty() && range.back() == ' ') range.pop_back();
  auto dash = range.find('-');
  if (dash == std::string::npos) return rangeKind::unsatisfiable;
  std::string a = range.substr(0, dash), b = range.substr(dash + 1);
  std::uint64_t x = 0, y = 0;
  if (a.empty()) {
    if (!parseNumber(b, y) || y == 0 || size == 0) return rangeKind::unsatisfiable;
    first = y >= size ? 0 : size - y;
    last = size - 1;
    return rangeKind::partial;
  }
  if (!parseNumber(a, x) || x >= size) return rangeKind::unsatisfiable;
  if (b.empty()) {
    y = size - 1;
  } else if (!parseNumber(b, y) || y < x) {
    return rangeKind::unsatisfiable;
  }
  first = x;
  last = std::min(y, size - 1);
  return rangeKind::partial;
}

void serveStatic(const http::request& req, http::response& res) {
  // A path ending in "/" names a folder; the tree serves files only.
  const asset* file = req.path.empty() || req.path.back() == '/' ? nullptr
                                                                 : findAsset(cleanPosixPath("/" + req.path).substr(1));
  if (!file) {
    res.error(404, "404 page not found");
    return;
  }
  res.set("Last-Modified", httpDate(file->modified));
  std::int64_t since = parseHttpDate(req.header("If-Modified-Since"));
  if ((req.method == "GET" || req.method == "HEAD") && since >= 0 && file->modified <= since) {
    res.status = 304;
    return;
  }
  res.set("Content-Type", contentType(std::string_view(file->name, file->nameLength)));
  res.set("Accept-Ranges", "bytes");
  std::uint64_t first = 0, last = file->size ? file->size - 1 : 0;
  switch (parseRange(req.header("Range"), file->size, first, last)) {
    case rangeKind::unsatisfiable:
      res.error(416, "invalid range: failed to overlap");
      res.set("Content-Range", "bytes */" + std::to_string(file->size));
      return;
    case rangeKind::partial:
      res.status = 206;
      res.set("Content-Range", "bytes " + std::to_string(first) + "-" + std::to_string(last) +
                                   "/" + std::to_string(file->size));
      break;
    default:
      res.status = 200;
  }
  const char* data = file->data + first;
  res.size = file->size ? last - first + 1 : 0;
  res.provider = [data](std::uint64_t offset, std::uint64_t length,
                        const std::function<bool(const char*, std::size_t)>& write) {
    return write(data + offset, static_cast<std::size_t>(length));
  };
}

}  // namespace folvan
