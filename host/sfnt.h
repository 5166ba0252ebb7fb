// The few facts the host reads from a font file (TrueType, OpenType or a collection of them):
// each face's family names, weight and slant, its embedding permission and its outlines; and a
// face of a collection cut out as a font file of its own.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "error.h"

namespace folvan {

struct sfntFace {
  int index = 0;                      // the face's place in a collection, 0 in a single font
  std::vector<std::string> families;  // family names of the name table (ids 1 and 16), UTF-8
  int weight = 400;                   // OS/2 usWeightClass
  bool italic = false;                // OS/2 fsSelection or head macStyle
  std::uint16_t fsType = 0;           // OS/2 embedding permission bits
  bool cff = false;                   // PostScript outlines ("OTTO") rather than glyf
};

// Reads `n` bytes at `offset` of a font file; fewer (or none) at its end or on a failure.
using byteReader = std::function<std::string(std::uint64_t offset, std::size_t n)>;

// The faces of a font file, read table by table: a single font gives one, a collection ("ttcf")
// each of its fonts. A file that is no font, or whose tables are cut short, is a failure.
result<std::vector<sfntFace>> readFaces(const byteReader& read);

// True when the embedding permission lets a document carry the face. The licence's rule, from
// the OS/2 fsType bits: 0x0002 alone ("restricted licence") forbids it; with 0x0004 (preview and
// print) or 0x0008 (editable) the face may be embedded; 0x0200 ("bitmap embedding only") forbids
// embedding the outlines, which is all we would embed. No bit set means installable: allowed.
bool embeddingAllowed(std::uint16_t fsType);

// Face `index` of a font file held in memory, as a font file of its own: a single font is given
// back as it is, a face of a collection gets its own table directory and copies of its tables.
result<std::string> standaloneFace(const std::string& file, int index);

}  // namespace folvan
