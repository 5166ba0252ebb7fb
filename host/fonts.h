// The fonts installed on the machine, as the window may use them for a document that names them:
// found through the platform's font lists (sys::listFonts), read once per session, and served by
// family and face ("/api/font", api_fonts.cpp) only from inside the platform's font folders and
// only when the font's licence allows embedding it.
#pragma once
#include <mutex>
#include <string>
#include <vector>

#include "error.h"
#include "sfnt.h"

namespace folvan {

struct installedFace {
  std::string path;  // the file as the platform lists it
  sfntFace face;
};

// A face served: a font file of its own (a collection's face already cut out of it).
struct servedFont {
  std::string data;
  bool cff = false;
};

class fontCatalogue {
 public:
  // The face of `family` (compared without regard to ASCII letter case, with any of the names
  // the font gives its family) with the slant asked for and the weight nearest to 400 or, for
  // bold, to 700 on the same side of 600: a face the family lacks is not stood in for. Fails
  // with a message: a name that could be a path, no such face, a file whose real place is
  // outside the font folders, a licence that forbids embedding.
  result<servedFont> serve(const std::string& family, bool bold, bool italic);
  // The faces found, for the tests. Reads the platform's lists on first use.
  std::vector<installedFace> faces();

 private:
  void build();  // under mu_
  std::mutex mu_;
  bool built_ = false;
  std::vector<installedFace> faces_;
  std::vector<std::string> folders_;  // real paths
};

}  // namespace folvan
