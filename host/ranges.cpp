/*
 * Turns a Range header into inclusive byte positions; first and last are set only when the answer
 * is partial.
 */
#include "ranges.h"

#include <algorithm>

namespace folvan {

namespace {

bool parseNumber(const std::string& s, std::uint64_t& out) {
  // Eighteen digits always fit in 64 bits, so the sum below cannot overflow.
  if (s.empty() || s.size() > 18) return false;
  out = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    out = out * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return true;
}

}  // namespace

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
    // A suffix range counts from the end: "-500" of 2000 bytes gives 1500 to 1999, and a longer
    // suffix than the file gives all of it.
    first = y >= size ? 0 : size - y;
    last = size - 1;
    return rangeKind::partial;
  }
  // Also refuses every start in an empty file, so size - 1 below cannot wrap.
  if (!parseNumber(a, x) || x >= size) return rangeKind::unsatisfiable;
  if (b.empty()) {
    y = size - 1;
  } else if (!parseNumber(b, y) || y < x) {
    return rangeKind::unsatisfiable;
  }
  first = x;
  // An end past the file is cut: "0-999" of 500 bytes gives 0 to 499.
  last = std::min(y, size - 1);
  return rangeKind::partial;
}

}  // namespace folvan
