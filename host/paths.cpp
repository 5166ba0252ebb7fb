/*
 * Brings paths and names into comparable forms by text work alone, keeping no state between calls.
 * On the UTF-8 side decodeRune reads one character at a time; plainText judges it, while foldCase
 * folds it and encodes it again. On the path side the Windows volume is split off first, so that
 * no ".." can remove it, and cleanElements then resolves the remaining elements for either
 * separator. sameDir joins the two sides: it cleans both paths, folds them and compares the
 * results.
 */
#include "paths.h"

#include <string_view>
#include <vector>

namespace folvan {

// ---- Case folding ---------------------------------------------------------------------------

static char32_t foldRune(char32_t c) {
  if (c < 0x80) return (c >= 'A' && c <= 'Z') ? c + 32 : c;
  if (c == 0xB5) return 0x3BC;
  // U+00D7, the multiplication sign, sits among the capitals but has no lower case.
  if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return c + 32;
  if (c >= 0x100 && c <= 0x17F) {
    // These four have no single-character partner here, and they interrupt the alternation of
    // capitals and small letters that the parity test below relies on.
    if (c == 0x130 || c == 0x131 || c == 0x138 || c == 0x149) return c;
    if (c == 0x178) return 0xFF;
    if (c == 0x17F) return 's';
    // In these two stretches the capitals have odd code points, elsewhere in the block even ones:
    // U+0139 becomes U+013A, but U+0100 becomes U+0101.
    bool oddUpper = (c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E);
    if (oddUpper) return (c & 1) ? c + 1 : c;
    return (c & 1) ? c : c + 1;
  }
  if (c >= 0x391 && c <= 0x3A9 && c != 0x3A2) return c + 32;
  if (c == 0x386) return 0x3AC;
  if (c >= 0x388 && c <= 0x38A) return c + 37;
  if (c == 0x38C) return 0x3CC;
  if (c == 0x38E || c == 0x38F) return c + 63;
  // Final sigma folds to the ordinary small sigma, so both forms compare equal.
  if (c == 0x3C2) return 0x3C3;
  if (c >= 0x410 && c <= 0x42F) return c + 32;
  if (c >= 0x400 && c <= 0x40F) return c + 80;
  if (c >= 0xFF21 && c <= 0xFF3A) return c + 32;
  return c;
}

// The character that begins at s[i] and the number of its bytes; 0 bytes when s[i] does not
// begin a UTF-8 sequence.
static std::size_t decodeRune(const std::string& s, std::size_t i, char32_t& c) {
  // Unsigned, because a negative char would spoil the shifts that read the length from the lead
  // byte.
  unsigned char b = s[i];
  std::size_t len = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
  if (!len || i + len > s.size()) return 0;
  c = len == 1 ? b : len == 2 ? (b & 0x1F) : len == 3 ? (b & 0x0F) : (b & 0x07);
  for (std::size_t k = 1; k < len; k++) {
    unsigned char n = s[i + k];
    if ((n & 0xC0) != 0x80) return 0;
    // Each continuation byte adds six bits: C3 89 starts as 3 and becomes (3 << 6) | 9 = 0xC9.
    c = (c << 6) | (n & 0x3F);
  }
  return len;
}

// An empty text passes, as there is no character to refuse.
bool plainText(const std::string& s) {
  for (std::size_t i = 0; i < s.size();) {
    char32_t c = 0;
    std::size_t len = decodeRune(s, i, c);
    // Overlong forms and surrogates are not UTF-8 either.
    static const char32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
    // least is indexed by the sequence length: C0 80 decodes to 0 in two bytes, below 0x80, and is
    // refused.
    if (!len || c < least[len] || (c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) return false;
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) return false;
    i += len;
  }
  return true;
}

std::string foldCase(const std::string& s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    char32_t c = 0;
    std::size_t len = decodeRune(s, i, c);
    if (!len) {  // not UTF-8: the byte stays as it is
      out += s[i];
      i++;
      continue;
    }
    // The result is encoded by its own size, which can differ from the source's: the two-byte
    // U+017F becomes the single byte "s". An É (C3 89) folds to 0xE9 and leaves as C3 A9.
    c = foldRune(c);
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
    i += len;
  }
  return out;
}

// ---- Paths ----------------------------------------------------------------------------------

// The elements of `rest` after lexical cleaning, joined by `sep` after `volume` (and a root
// separator when rooted); "." when nothing is left.
static std::string cleanElements(const std::string& volume, const std::string& rest, char sep,
                                 bool rooted) {
  std::vector<std::string> parts;
  std::size_t i = 0;
  // The bound includes rest.size() so that the last element, which no separator follows, is
  // handled too; i then moves past the end and the loop stops.
  while (i <= rest.size()) {
    auto next = rest.find(sep, i);
    if (next == std::string::npos) next = rest.size();
    std::string part = rest.substr(i, next - i);
    i = next + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      // A ".." that was kept cannot be cancelled by the next one: the relative "a/../../../b"
      // becomes "../../b", whereas the rooted "/../b" becomes "/b".
      if (!parts.empty() && parts.back() != "..") {
        parts.pop_back();
        continue;
      }
      if (rooted) continue;  // nothing above the root
    }
    parts.push_back(part);
  }
  std::string out = volume + (rooted ? std::string(1, sep) : "");
  for (std::size_t k = 0; k < parts.size(); k++) out += (k ? std::string(1, sep) : "") + parts[k];
  // A bare volume such as "C:" is not empty and stays as it is.
  if (out.empty()) out = ".";
  return out;
}

std::string cleanWindowsPath(const std::string& path) {
  std::string p = path;
  for (auto& c : p)
    if (c == '/') c = '\\';
  // The volume: "C:" or a UNC share "\\host\share".
  std::string volume;
  std::size_t at = 0;
  if (p.size() >= 2 && p[1] == ':') {
    volume = p.substr(0, 2);
    at = 2;
  } else if (p.size() > 2 && p[0] == '\\' && p[1] == '\\' && p[2] != '\\') {
    auto host = p.find('\\', 2);
    auto share = host == std::string::npos ? std::string::npos : p.find('\\', host + 1);
    // The share needs a name of its own. Without one, as in "\\srv", no volume is taken and the
    // text is cleaned as an ordinary rooted path.
    if (host != std::string::npos && host + 1 < p.size() && p[host + 1] != '\\') {
      at = share == std::string::npos ? p.size() : share;
      volume = p.substr(0, at);
    }
  }
  // "C:docs" has a volume but no root, so it stays distinct from "C:\docs".
  bool rooted = at < p.size() && p[at] == '\\';
  return cleanElements(volume, p.substr(at), '\\', rooted);
}

// "C:\Docs\" and "c:/docs" both become "c:\docs" and match.
bool sameDir(const std::string& a, const std::string& b) {
  return foldCase(cleanWindowsPath(a)) == foldCase(cleanWindowsPath(b));
}

// A backslash is an ordinary character here, and an empty path becomes ".".
std::string cleanPosixPath(const std::string& p) {
  return cleanElements("", p, '/', !p.empty() && p[0] == '/');
}

std::string escapePathSegment(const std::string& s) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  // Works on bytes, so a two-byte é becomes %C3%A9, and a "/" becomes %2F and cannot split the
  // segment. The unsigned type keeps both hex indexes within 0 to 15.
  for (unsigned char c : s) {
    bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                std::string_view("-_.~$&+:=@").find(static_cast<char>(c)) != std::string_view::npos;
    if (keep) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

}  // namespace folvan
