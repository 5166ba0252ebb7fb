// The endpoints that open, describe and read registered files, and open further windows:
// "/api/open-dialog", "/api/describe", "/api/file", "/api/new-window", "/api/new-window-file".
#include "api.h"
#include "file_api.h"
#include "paths.h"
#include "ranges.h"
#include "sys.h"
#include "webtree.h"

namespace folvan {

reply apiOpenDialog(app& a, http::response&, const http::request& req) {
  if (auto e = requirePostJson(req)) return reply::fail(*e);
  // The chosen paths are registered first, because describe works on ids, not on paths.
  auto paths = sys::dialogOpenFiles("Ouvrir des fichiers Publisher");
  return reply::ok(fileList(describe(a, a.registerPaths(paths))));
}

reply apiDescribe(app& a, http::response&, const http::request& req) {
  const std::string text = req.param("ids");
  std::vector<std::string> ids;
  std::size_t i = 0;
  // With <= the loop also takes an empty piece at the very end: "a,b" gives a and b, "a," gives a
  // and an empty id, and an empty parameter gives one empty id.
  while (i <= text.size()) {
    auto comma = text.find(',', i);
    // The last id has no comma after it; taking the end of the text instead sets i to size + 1,
    // which ends the loop.
    if (comma == std::string::npos) comma = text.size();
    ids.push_back(text.substr(i, comma - i));
    i = comma + 1;
  }
  return reply::ok(fileList(describe(a, ids)));
}

reply apiFile(app& a, http::response& res, const http::request& req) {
  std::string path;
  {
    // The lock covers only the lookup. The path is copied out, so the slower opening of the file
    // does not hold up other users of the table.
    std::lock_guard<std::mutex> l(a.mu);
    auto it = a.files.find(req.param("id"));
    if (it == a.files.end()) return reply::fail("fichier inconnu");
    path = it->second;
  }
  auto opened = sys::openForReading(path);
  if (!opened) return reply::fail("le fichier ne peut pas être lu : " + *opened.err);
  std::shared_ptr<sys::inFile> f = opened.value;

  res.set("Content-Type", "application/octet-stream");
  res.set("Cache-Control", "no-store");
  // Escaped because a file name may hold characters that a header value cannot carry as they are.
  res.set("X-Name", escapePathSegment(baseName(path)));
  res.set("Last-Modified", httpDate(f->modified));
  std::int64_t since = parseHttpDate(req.header("If-Modified-Since"));
  // A negative date counts as none. The 304 leaves before any size or provider is set, so it has
  // no body.
  if ((req.method == "GET" || req.method == "HEAD") && since >= 0 && f->modified <= since) {
    res.status = 304;
    return reply::answered();
  }
  res.set("Accept-Ranges", "bytes");
  const auto size = static_cast<std::uint64_t>(f->size);
  // Both bounds are inclusive. For an empty file size - 1 would wrap around, so last stays 0 and
  // the length below is forced to 0.
  std::uint64_t first = 0, last = size ? size - 1 : 0;
  switch (parseRange(req.header("Range"), size, first, last)) {
    case rangeKind::unsatisfiable:
      res.error(416, "invalid range: failed to overlap");
      res.set("Content-Range", "bytes */" + std::to_string(size));
      return reply::answered();
    case rangeKind::partial:
      res.status = 206;
      res.set("Content-Range", "bytes " + std::to_string(first) + "-" + std::to_string(last) + "/" +
                                   std::to_string(size));
      break;
    default:
      res.status = 200;
  }
  // Bytes 200 to 299 of a 1000-byte file give a length of 100 and the header "bytes 200-299/1000".
  res.size = size ? last - first + 1 : 0;
  // The file stays open, and is read piece by piece, while the answer is sent.
  res.provider = [f, first](std::uint64_t offset, std::uint64_t length,
                            const std::function<bool(const char*, std::size_t)>& write) {
    char buf[65536];
    while (length > 0) {
      auto want = static_cast<std::size_t>(std::min<std::uint64_t>(length, sizeof buf));
      // The offset counts from the start of the answer, not of the file, hence the addition of
      // first.
      auto n = f->readAt(static_cast<std::int64_t>(first + offset), buf, want);
      // A short read just goes round again. Reading nothing before length is used up, as when the
      // file has shrunk, ends the answer as failed.
      if (n <= 0 || !write(buf, static_cast<std::size_t>(n))) return false;
      offset += static_cast<std::uint64_t>(n);
      length -= static_cast<std::uint64_t>(n);
    }
    return true;
  };
  return reply::answered();
}

reply apiNewWindow(app& a, http::response&, const http::request& req) {
  if (auto e = requirePostJson(req)) return reply::fail(*e);
  a.openWindow({});
  return reply::ok(okTrue());
}

reply apiNewWindowFile(app& a, http::response&, const http::request& req) {
  if (auto e = requirePostJson(req)) return reply::fail(*e);
  const std::string id = bodyText(req, "id");
  {
    // The id is checked here so that an unknown one is answered with an error instead of a window;
    // the lock is released before openWindow runs.
    std::lock_guard<std::mutex> l(a.mu);
    if (!a.files.count(id)) return reply::fail("fichier inconnu");
  }
  a.openWindow({id});
  return reply::ok(okTrue());
}

}  // namespace folvan
