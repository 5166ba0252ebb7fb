// "/api/font": an installed font that a document names, by family and face
// ("?family=Bauhaus%2093&face=bold-italic"; faces "regular", "bold", "italic", "bold-italic").
// The answer is the face as a font file of its own (a collection's face cut out of it), typed
// "font/ttf" for glyf outlines and "font/otf" for PostScript ones; refusals are JSON errors.
//
// "/api/fonts": the four faces of every family named ("?family=Arial&family=Bauhaus%2093", at
// most kMostFamilies), in one answer, so that a window that opens a document asks once for all
// its fonts. The answer is binary: a 4-byte big-endian length, that many bytes of a JSON list
// with one record per family and face, in the order asked and regular, bold, italic,
// bold-italic, each { family, face, type, length } for a face found or { family, face, error }
// (the refusal /api/font gives), then the faces' bytes one after the other in the list's order.
#include <algorithm>
#include <cstdint>
#include <iterator>
#include <string>
#include <vector>

#include "api.h"
#include "fonts.h"

namespace folvan {

namespace {

const char* const kFaces[] = {"regular", "bold", "italic", "bold-italic"};
constexpr std::size_t kMostFamilies = 64;

// Face `face` (one of kFaces) of the installed family `family`.
result<servedFont> serveFace(app& a, const std::string& family, const std::string& face) {
  return a.fonts.serve(family, face == "bold" || face == "bold-italic",
                       face == "italic" || face == "bold-italic");
}

}  // namespace

reply apiFont(app& a, http::response& res, const http::request& req) {
  const std::string face = req.param("face");
  if (std::find(std::begin(kFaces), std::end(kFaces), face) == std::end(kFaces))
    return reply::fail("face de police inconnue");
  auto font = serveFace(a, req.param("family"), face);
  if (!font) return reply::fail(*font.err);
  res.status = 200;
  res.set("Content-Type", font.value.cff ? "font/otf" : "font/ttf");
  res.set("Cache-Control", "no-store");
  res.body = std::move(font.value.data);
  return reply::answered();
}

reply apiFonts(app& a, http::response& res, const http::request& req) {
  std::vector<std::string> families;
  for (const auto& [name, value] : req.query)
    if (name == "family") families.push_back(value);
  if (families.empty()) return reply::fail("aucune police demandée");
  if (families.size() > kMostFamilies) return reply::fail("trop de polices demandées");
  json index = json::array();
  std::string faces;
  for (const auto& family : families)
    for (const char* face : kFaces) {
      auto font = serveFace(a, family, face);
      json rec = json::object();
      rec["family"] = family;
      rec["face"] = face;
      if (!font) {
        rec["error"] = *font.err;
      } else {
        rec["type"] = font.value.cff ? "font/otf" : "font/ttf";
        rec["length"] = font.value.data.size();
        faces += font.value.data;
      }
      index.push_back(std::move(rec));
    }
  const std::string head = index.dump(-1, ' ', false, json::error_handler_t::replace);
  const auto n = static_cast<std::uint32_t>(head.size());
  std::string body;
  body.reserve(4 + head.size() + faces.size());
  for (int shift = 24; shift >= 0; shift -= 8) body += static_cast<char>((n >> shift) & 0xff);
  body += head;
  body += faces;
  res.status = 200;
  res.set("Content-Type", "application/octet-stream");
  res.set("Cache-Control", "no-store");
  res.body = std::move(body);
  return reply::answered();
}

}  // namespace folvan
