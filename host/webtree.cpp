/*
 * Finds files in a table linked into the executable, names their content type, and converts times
 * to and from HTTP date text. The lookup is a binary search that hands out pointers into the table
 * itself, so nothing is copied or freed. Both date directions go through a count of days since
 * 1970: httpDate splits seconds into days and a time of day, and parseHttpDate puts them together
 * again. The functions change no shared state and can be called in any order.
 */
#include "webtree.h"

#include <algorithm>
#include <cstdio>

extern "C" const folvan::asset folvan_web_assets[];
extern "C" const std::uint64_t folvan_web_count;

namespace folvan {

// The table must be sorted by name in ascending byte order, or the search misses entries that
// exist.
const asset* findAsset(std::string_view path) {
  const asset* begin = folvan_web_assets;
  const asset* end = begin + folvan_web_count;
  auto name = [](const asset& a) { return std::string_view(a.name, a.nameLength); };
  auto it = std::lower_bound(begin, end, path,
                             [&](const asset& a, std::string_view p) { return name(a) < p; });
  // lower_bound gives the first name not below the path, which may be a different one, hence the
  // equality test.
  return it != end && name(*it) == path ? it : nullptr;
}

std::string contentType(std::string_view name) {
  static const struct {
    const char* ext;
    const char* type;
  } types[] = {
      // These two take precedence over whatever a system table says.
      {".wasm", "application/wasm"},
      {".mjs", "text/javascript"},
      {".html", "text/html; charset=utf-8"},
      {".htm", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".json", "application/json"},
      {".map", "application/json"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},
      {".gif", "image/gif"},
      {".webp", "image/webp"},
      {".ico", "image/x-icon"},
      {".ttf", "font/ttf"},
      {".otf", "font/otf"},
      {".woff", "font/woff"},
      {".woff2", "font/woff2"},
      {".txt", "text/plain; charset=utf-8"},
      {".pdf", "application/pdf"},
  };
  auto dot = name.rfind('.');
  auto slash = name.rfind('/');
  // A dot counts only after the last slash: "v1.2/readme" has no extension and gets the default
  // type.
  if (dot != std::string_view::npos && (slash == std::string_view::npos || dot > slash)) {
    std::string ext(name.substr(dot));
    for (auto& c : ext)
      if (c >= 'A' && c <= 'Z') c += 32;
    for (const auto& t : types)
      if (ext == t.ext) return t.type;
  }
  return "application/octet-stream";
}

// Starts at Thursday because day 0, 1970-01-01, was one.
static const char* const kDays[] = {"Thu", "Fri", "Sat", "Sun", "Mon", "Tue", "Wed"};
static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                      "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Days since 1970-01-01 of a civil date, and back (proleptic Gregorian calendar).
static std::int64_t daysFromCivil(std::int64_t y, unsigned m, unsigned d) {
  // Years run from March, so January and February belong to the year before and a leap day comes
  // last.
  y -= m <= 2;
  // Rounds down for negative years too, which keeps yoe within 0 to 399.
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  // The 153 formula gives the days before each month counted from March: 0 for March, 31 for
  // April, 61 for May.
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

// The inverse of daysFromCivil. Day 0 gives era 4, yoe 369, doy 306 and mp 10, hence 1 January
// 1970.
static void civilFromDays(std::int64_t z, std::int64_t& y, unsigned& m, unsigned& d) {
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  // Takes the leap days out before dividing by 365; the last day of an era, 146096, gives 399 and
  // not 400.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  y = static_cast<std::int64_t>(yoe) + era * 400 + (m <= 2);
}

std::string httpDate(std::int64_t t) {
  // Rounds down, so that secs stays within 0 to 86399: -1 is day -1 at 23:59:59, a Wednesday.
  std::int64_t days = t >= 0 ? t / 86400 : (t - 86399) / 86400;
  std::int64_t secs = t - days * 86400;
  std::int64_t y;
  unsigned m, d;
  civilFromDays(days, y, m, d);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%s, %02u %s %04lld %02d:%02d:%02d GMT",
                kDays[((days % 7) + 7) % 7], d, kMonths[m - 1], static_cast<long long>(y),
                static_cast<int>(secs / 3600), static_cast<int>(secs / 60 % 60),
                static_cast<int>(secs % 60));
  return buf;
}

std::int64_t parseHttpDate(std::string_view s) {
  // Only the fixed form that servers and browsers send: "Sun, 06 Nov 1994 08:49:37 GMT".
  if (s.size() != 29 || s[3] != ',' || s.substr(25) != " GMT") return -1;
  auto num = [&](std::size_t at, std::size_t len, int& out) {
    out = 0;
    for (std::size_t i = at; i < at + len; i++) {
      if (s[i] < '0' || s[i] > '9') return false;
      out = out * 10 + (s[i] - '0');
    }
    return true;
  };
  int d, y, hh, mm, ss;
  if (!num(5, 2, d) || !num(12, 4, y) || !num(17, 2, hh) || !num(20, 2, mm) || !num(23, 2, ss))
    return -1;
  unsigned m = 0;
  for (unsigned i = 0; i < 12; i++)
    if (s.substr(8, 3) == kMonths[i]) m = i + 1;
  // A month name that matched nothing leaves m at 0. Second 60 is let through for leap seconds.
  if (!m || d < 1 || d > 31 || hh > 23 || mm > 59 || ss > 60) return -1;
  // For the example above: 9075 days and 31777 seconds, so 784111777.
  return daysFromCivil(y, m, static_cast<unsigned>(d)) * 86400 + hh * 3600 + mm * 60 + ss;
}

}  // namespace folvan
