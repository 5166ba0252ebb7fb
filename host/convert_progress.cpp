// What a converter run prints: the progress line redrawn on a terminal, one plain line per file
// otherwise, and the summary.
#include <cstdio>

#include "convert.h"

namespace folvan {

namespace {

// Builds the texts that a run shows, without printing anything or keeping any state between calls.
// The progress line joins the count, the speed, the time left and the end of the current name, cut
// to the columns available. Finished rows and the final summary are worded from the status of each
// row. Lengths are counted in characters rather than bytes, since names and separators are UTF-8.
std::string duration(double s) {
  // Rounded before the unit is chosen, so 59.6 gives "1 min 00 s" and not "60 s". From one hour
  // on, seconds are dropped: 3725 gives "1 h 02 min".
  const long t = static_cast<long>(s + 0.5);
  char buf[32];
  if (t >= 3600)
    std::snprintf(buf, sizeof buf, "%ld h %02ld min", t / 3600, (t / 60) % 60);
  else if (t >= 60)
    std::snprintf(buf, sizeof buf, "%ld min %02ld s", t / 60, t % 60);
  else
    std::snprintf(buf, sizeof buf, "%ld s", t);
  return buf;
}

// French decimal comma.
std::string decimal(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.1f", v);
  std::string s = buf;
  for (auto& c : s)
    if (c == '.') c = ',';
  return s;
}

// The number of characters of a UTF-8 text.
std::size_t width(const std::string& s) {
  std::size_t n = 0;
  // Bytes of the form 10xxxxxx continue a character and are not counted, so "é", two bytes long,
  // counts as one.
  for (unsigned char c : s) n += (c & 0xc0) != 0x80;
  return n;
}

// The end of a UTF-8 text, `keep` characters at most, "…" in front when cut.
std::string tail(const std::string& s, std::size_t keep) {
  if (width(s) <= keep) return s;
  if (keep == 0) return "";
  // One place is kept for the "…". With "abcdef" and keep 4, drop is 3 and the result is "…def".
  // The loop stops only on the first byte of a character, so none is cut in half.
  std::size_t drop = width(s) - (keep - 1), at = 0;
  for (std::size_t n = 0; at < s.size(); at++) {
    if ((static_cast<unsigned char>(s[at]) & 0xc0) != 0x80 && n++ == drop) break;
  }
  return "…" + s.substr(at);
}

}  // namespace

std::string progressLine(std::size_t done, std::size_t total, const std::string& current,
                         double elapsed, std::size_t cols) {
  std::string line = std::to_string(done) + "/" + std::to_string(total);
  // Nothing to divide by until a file is done. With 30 of 120 done in 60 s, the speed is "30,0"
  // and the rest 60 / 30 * 90 = 180 s, "3 min 00 s". done must not exceed total, as the
  // subtraction is unsigned.
  if (done > 0 && elapsed > 0) {
    const double perMinute = static_cast<double>(done) * 60.0 / elapsed;
    line += " · " + decimal(perMinute) + " fichiers/min";
    line += " · reste " +
            duration(elapsed / static_cast<double>(done) * static_cast<double>(total - done));
  }
  if (!current.empty()) {
    line += " · ";
    const std::size_t used = width(line);
    // Leaves the last column free: 80 columns with 50 used give the name 29. It gets at least 8
    // characters, even if the line then passes cols.
    line += tail(current, cols > used + 8 ? cols - used - 1 : 8);
  }
  return line;
}

std::string rowLine(const convertRow& row) {
  switch (row.status) {
    case rowStatus::converted: {
      std::string s = "converti : " + row.rel + " (" + std::to_string(row.pages) +
                      (row.pages > 1 ? " pages" : " page") + ", " + decimal(row.seconds) + " s)";
      for (const auto& w : row.warnings) s += " · " + w;
      return s;
    }
    case rowStatus::skipped:
      return "gardé : " + row.rel + " (" + row.message + ")";
    case rowStatus::failed:
      return "échec : " + row.rel + " : " + row.message;
    default:
      return "non converti : " + row.rel;
  }
}

std::string summaryText(const convertPlan& plan, double seconds, bool stopped) {
  std::size_t ok = 0, kept = 0, failed = 0, left = 0;
  for (const auto& r : plan.rows) {
    if (r.status == rowStatus::converted) ok++;
    if (r.status == rowStatus::skipped) kept++;
    if (r.status == rowStatus::failed) failed++;
    // A stopped run can leave rows in either state, and both count as not handled.
    if (r.status == rowStatus::waiting || r.status == rowStatus::working) left++;
  }
  // French plurals agree with their number: 0 and 1 take the singular.
  const auto n = [](std::size_t count, const char* one, const char* many) {
    return std::to_string(count) + (count > 1 ? many : one);
  };
  std::string s = stopped ? "Conversion arrêtée : " : "Terminé : ";
  // The converted count is shown even at zero, while the others appear only when they are not:
  // "Terminé : 1 fichier converti sur 3, 2 en échec, en 12 s."
  s += n(ok, " fichier converti", " fichiers convertis") + " sur " + std::to_string(plan.rows.size());
  if (kept) s += ", " + n(kept, " déjà converti", " déjà convertis");
  if (failed) s += ", " + std::to_string(failed) + " en échec";
  if (left) s += ", " + n(left, " non traité", " non traités");
  s += ", en " + duration(seconds) + ".";
  return s;
}

}  // namespace folvan
