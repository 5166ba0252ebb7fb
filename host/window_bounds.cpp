// The window's place on the screen: "window.json" in the data folder, written by the window as
// it is resized or moved, read when the host starts the browser on a new window.
#include <string>

#include "json.h"
#include "sys.h"
#include "window_memory.h"

namespace folvan {

namespace {

std::string boundsFile() { return sys::joinPath({sys::dataDir(), "window.json"}); }

}  // namespace

result<windowBounds> boundsFromJson(const std::string& text) {
  json doc = json::parse(text, nullptr, false);
  long long v[4];
  const char* keys[4] = {"x", "y", "width", "height"};
  for (int i = 0; i < 4; i++) {
    if (!doc.is_object() || !doc.contains(keys[i]) || !doc[keys[i]].is_number_integer())
      return result<windowBounds>::fail("place de fenêtre non valable");
    v[i] = doc[keys[i]].get<long long>();
  }
  if (v[2] < 480 || v[3] < 360 || v[2] > 16384 || v[3] > 16384)
    return result<windowBounds>::fail("taille de fenêtre non valable");
  if (v[0] < -32768 || v[0] > 32768 || v[1] < -32768 || v[1] > 32768)
    return result<windowBounds>::fail("position de fenêtre non valable");
  return {{static_cast<int>(v[0]), static_cast<int>(v[1]), static_cast<int>(v[2]),
           static_cast<int>(v[3])},
          {}};
}

error rememberBounds(const windowBounds& b) {
  json doc = {{"x", b.x}, {"y", b.y}, {"width", b.width}, {"height", b.height}};
  return sys::writePrivateFile(boundsFile(), doc.dump());
}

std::vector<std::string> windowArguments() {
  auto text = sys::readFile(boundsFile(), 4096);
  auto b = text ? boundsFromJson(text.value) : result<windowBounds>::fail("");
  if (b) {
    return {"--window-size=" + std::to_string(b.value.width) + "," + std::to_string(b.value.height),
            "--window-position=" + std::to_string(b.value.x) + "," + std::to_string(b.value.y)};
  }
  return {"--window-size=" + std::to_string(kDefaultBounds.width) + "," +
          std::to_string(kDefaultBounds.height)};
}

}  // namespace folvan
