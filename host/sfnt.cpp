/*
 * Picks a few facts out of a font's big-endian tables, and rebuilds one face of a collection as a
 * single font. Both readFaces and standaloneFace go through directory, which checks the signature
 * and lists the table records; readFace then fetches the tables it needs by tag, so the outlines
 * are not read. Missing or cut data comes back as an empty vector or string, which readFace and
 * standaloneFace turn into a failure. Nothing is kept between calls.
 */
#include "sfnt.h"

#include <algorithm>

namespace folvan {

namespace {

// The bytes 01 F4 give 500. Nothing is checked here: callers must make sure that `at + bytes` lies
// within `s`. The cast keeps bytes from 0x80 up from being sign-extended where char is signed.
std::uint32_t be(const std::string& s, std::size_t at, int bytes) {
  std::uint32_t v = 0;
  for (int i = 0; i < bytes; i++) v = v << 8 | static_cast<unsigned char>(s[at + i]);
  return v;
}

void putBe(std::string& s, std::uint32_t v, int bytes) {
  for (int i = bytes - 1; i >= 0; i--) s.push_back(static_cast<char>(v >> (8 * i) & 0xff));
}

bool isFontTag(std::uint32_t tag) {
  return tag == 0x00010000 || tag == 0x4f54544f /* OTTO */ || tag == 0x74727565 /* true */;
}

struct tableRecord {
  std::uint32_t tag = 0, checksum = 0, offset = 0, length = 0;
};

// The table directory of the font that starts at `at`; empty when it is none.
std::vector<tableRecord> directory(const byteReader& read, std::uint64_t at, std::uint32_t& kind) {
  std::string head = read(at, 12);
  // `kind` is filled inside the test, for the caller: readFace derives `cff` from it and
  // standaloneFace writes it back as the signature.
  if (head.size() < 12 || !isFontTag(kind = be(head, 0, 4))) return {};
  const std::size_t n = be(head, 4, 2);
  std::string recs = read(at + 12, 16 * n);
  if (n == 0 || recs.size() < 16 * n) return {};
  std::vector<tableRecord> out;
  for (std::size_t i = 0; i < n; i++)
    out.push_back({be(recs, 16 * i, 4), be(recs, 16 * i + 4, 4), be(recs, 16 * i + 8, 4),
                   be(recs, 16 * i + 12, 4)});
  return out;
}

std::string table(const byteReader& read, const std::vector<tableRecord>& dir, const char* tag,
                  std::size_t limit) {
  const std::uint32_t t = be(tag, 0, 4);
  for (const auto& r : dir)
    if (r.tag == t) {
      // Offsets count from the start of the file, even in a collection, so the face's own position
      // is not added. A short read gives "", just like a missing table; a table longer than
      // `limit` is cut to it.
      std::string data = read(r.offset, std::min<std::size_t>(r.length, limit));
      return data.size() == std::min<std::size_t>(r.length, limit) ? data : std::string();
    }
  return "";
}

void appendUtf8(std::string& out, std::uint32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xc0 | c >> 6));
    out.push_back(static_cast<char>(0x80 | (c & 0x3f)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xe0 | c >> 12));
    out.push_back(static_cast<char>(0x80 | (c >> 6 & 0x3f)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3f)));
  } else {
    out.push_back(static_cast<char>(0xf0 | c >> 18));
    out.push_back(static_cast<char>(0x80 | (c >> 12 & 0x3f)));
    out.push_back(static_cast<char>(0x80 | (c >> 6 & 0x3f)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3f)));
  }
}

// A name record's text: UTF-16BE for the Unicode and Windows platforms, one byte a character
// (read as Latin-1) for the Macintosh one.
std::string nameText(const std::string& raw, bool wide) {
  std::string out;
  if (!wide) {
    for (unsigned char c : raw) appendUtf8(out, c);
    return out;
  }
  // Two bytes a step; an odd last byte is ignored.
  for (std::size_t i = 0; i + 1 < raw.size(); i += 2) {
    std::uint32_t c = be(raw, i, 2);
    if (c >= 0xd800 && c < 0xdc00 && i + 3 < raw.size()) {
      std::uint32_t lo = be(raw, i + 2, 2);
      if (lo >= 0xdc00 && lo < 0xe000) {
        // A surrogate pair is one character: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = U+1F600.
        // The extra step skips the low half.
        c = 0x10000 + ((c - 0xd800) << 10) + (lo - 0xdc00);
        i += 2;
      }
    }
    appendUtf8(out, c);
  }
  return out;
}

std::vector<std::string> familyNames(const std::string& name) {
  std::vector<std::string> out;
  if (name.size() < 6) return out;
  // The header takes 6 bytes and each record 12. The loop also stops at the end of the data, so a
  // count larger than the table holds does no harm.
  const std::size_t count = be(name, 2, 2), strings = be(name, 4, 2);
  for (std::size_t i = 0; i < count && 6 + 12 * (i + 1) <= name.size(); i++) {
    const std::size_t r = 6 + 12 * i;
    const std::uint32_t platform = be(name, r, 2), id = be(name, r + 6, 2);
    const std::size_t length = be(name, r + 8, 2), offset = be(name, r + 10, 2);
    // `offset` counts from the string storage at `strings`, not from the table's start. A record
    // pointing outside the table is skipped without failing the font.
    if ((id != 1 && id != 16) || strings + offset + length > name.size()) continue;
    if (platform != 0 && platform != 1 && platform != 3) continue;
    std::string text = nameText(name.substr(strings + offset, length), platform != 1);
    // The same family usually recurs for several platforms and languages; each spelling is kept
    // once, in order of first appearance.
    if (!text.empty() && std::find(out.begin(), out.end(), text) == out.end()) out.push_back(text);
  }
  return out;
}

result<sfntFace> readFace(const byteReader& read, std::uint64_t at, int index) {
  std::uint32_t kind = 0;
  auto dir = directory(read, at, kind);
  if (dir.empty()) return result<sfntFace>::fail("ce n’est pas une police");
  sfntFace f;
  f.index = index;
  f.cff = kind == 0x4f54544f;
  f.families = familyNames(table(read, dir, "name", 1 << 20));
  const std::string os2 = table(read, dir, "OS/2", 64);
  const std::string head = table(read, dir, "head", 54);
  // 64 bytes of OS/2 reach just past fsSelection at 62, and 54 of head take in macStyle at 44, so
  // the fixed offsets below stay in range.
  if (f.families.empty() || os2.size() < 64 || head.size() < 54)
    return result<sfntFace>::fail("ce n’est pas une police");
  f.weight = static_cast<int>(be(os2, 4, 2));
  f.fsType = static_cast<std::uint16_t>(be(os2, 8, 2));
  f.italic = (be(os2, 62, 2) & 1) || (be(head, 44, 2) & 2);
  // The bold bit only raises the weight: 400 becomes 700, while 900 stays.
  if (be(os2, 62, 2) & 0x20) f.weight = std::max(f.weight, 700);
  return {f, {}};
}

}  // namespace

result<std::vector<sfntFace>> readFaces(const byteReader& read) {
  std::string head = read(0, 12);
  if (head.size() < 12) return result<std::vector<sfntFace>>::fail("ce n’est pas une police");
  std::vector<sfntFace> out;
  if (be(head, 0, 4) != 0x74746366 /* ttcf */) {
    auto f = readFace(read, 0, 0);
    if (!f) return result<std::vector<sfntFace>>::fail(*f.err);
    out.push_back(f.value);
    return {out, {}};
  }
  const std::size_t n = be(head, 8, 4);
  // The cap bounds the read whatever count the file claims; a collection of more than 4096 fonts
  // then fails the size test below.
  std::string offsets = read(12, 4 * std::min<std::size_t>(n, 4096));
  if (n == 0 || offsets.size() < 4 * n)
    return result<std::vector<sfntFace>>::fail("ce n’est pas une police");
  for (std::size_t i = 0; i < n; i++) {
    auto f = readFace(read, be(offsets, 4 * i, 4), static_cast<int>(i));
    // One unreadable face fails the whole collection.
    if (!f) return result<std::vector<sfntFace>>::fail(*f.err);
    out.push_back(f.value);
  }
  return {out, {}};
}

bool embeddingAllowed(std::uint16_t fsType) {
  // Tested first, so no other bit can lift it: 0x0204 is refused, 0x0006 passes, 0x0002 is not.
  if (fsType & 0x0200) return false;
  if ((fsType & 0x0002) && !(fsType & 0x000c)) return false;
  return true;
}

result<std::string> standaloneFace(const std::string& file, int index) {
  auto read = [&file](std::uint64_t offset, std::size_t n) {
    // substr throws when it starts past the end, whereas a byteReader must return nothing there.
    return offset >= file.size() ? std::string() : file.substr(offset, n);
  };
  if (file.size() < 12) return result<std::string>::fail("ce n’est pas une police");
  if (be(file, 0, 4) != 0x74746366) {
    if (index != 0) return result<std::string>::fail("pas de telle face dans la police");
    return {file, {}};
  }
  const std::size_t n = be(file, 8, 4);
  // The sign is tested before the cast, which would turn -1 into a huge index.
  if (index < 0 || static_cast<std::size_t>(index) >= n || 12 + 4 * n > file.size())
    return result<std::string>::fail("pas de telle face dans la police");
  std::uint32_t kind = 0;
  auto dir = directory(read, be(file, 12 + 4 * static_cast<std::size_t>(index), 4), kind);
  if (dir.empty()) return result<std::string>::fail("ce n’est pas une police");
  std::string out;
  putBe(out, kind, 4);
  const std::size_t count = dir.size();
  // The header's search fields come from the largest power of two within the count: 10 tables give
  // 8, so 128, 3 and 160 - 128 = 32.
  std::size_t power = 1, log = 0;
  while (power * 2 <= count) power *= 2, log++;
  putBe(out, static_cast<std::uint32_t>(count), 2);
  putBe(out, static_cast<std::uint32_t>(power * 16), 2);
  putBe(out, static_cast<std::uint32_t>(log), 2);
  putBe(out, static_cast<std::uint32_t>(count * 16 - power * 16), 2);
  std::string body;
  // Tables start right after the new directory, at a multiple of 4.
  std::size_t at = 12 + 16 * count;
  for (const auto& r : dir) {
    // Added in 64 bits, since two 32-bit values could wrap round and pass.
    if (static_cast<std::uint64_t>(r.offset) + r.length > file.size())
      return result<std::string>::fail("police tronquée");
    putBe(out, r.tag, 4);
    putBe(out, r.checksum, 4);
    // Only the offset changes; tag, checksum and length are copied, as the table's bytes stay the
    // same.
    putBe(out, static_cast<std::uint32_t>(at + body.size()), 4);
    putBe(out, r.length, 4);
    body.append(file, r.offset, r.length);
    // Pads to the next multiple of 4 so that the following table is aligned: 5 bytes get 3 zeros,
    // 8 get none. The recorded length leaves the padding out.
    body.append((4 - body.size() % 4) % 4, '\0');
  }
  return {out + body, {}};
}

}  // namespace folvan
