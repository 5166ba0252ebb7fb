// "/api/font": an installed font that a document names, by family and face
// ("?family=Bauhaus%2093&face=bold-italic"; faces "regular", "bold", "italic", "bold-italic").
// The answer is the face as a font file of its own (a collection's face cut out of it), typed
// "font/ttf" for glyf outlines and "font/otf" for PostScript ones; refusals are JSON errors.
#include "api.h"
#include "fonts.h"

namespace folvan {

reply apiFont(app& a, http::response& res, const http::request& req) {
  const std::string face = req.param("face");
  if (face != "regular" && face != "bold" && face != "italic" && face != "bold-italic")
    return reply::fail("face de police inconnue");
  auto font = a.fonts.serve(req.param("family"), face == "bold" || face == "bold-italic",
                            face == "italic" || face == "bold-italic");
  if (!font) return reply::fail(*font.err);
  res.status = 200;
  res.set("Content-Type", font.value.cff ? "font/otf" : "font/ttf");
  res.set("Cache-Control", "no-store");
  res.body = std::move(font.value.data);
  return reply::answered();
}

}  // namespace folvan
