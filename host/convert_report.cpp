// The report of a converter run, as CSV (semicolons, as spreadsheets in French read them) or
// JSON, one row per file; written through the safe write.
#include "convert.h"
#include "file_api.h"
#include "paths.h"

namespace folvan {

// Turns the finished plan into a report and writes it to the path asked for. The extension picks
// the format, and both formats take their status words from here, so they agree. The whole text is
// built in memory before the write starts, and a write error goes back to the caller.
const char* statusWord(rowStatus s) {
  switch (s) {
    case rowStatus::converted:
      return "converti";
    case rowStatus::skipped:
      return "gardé";
    case rowStatus::failed:
      return "échec";
    default:
      return "non traité";
  }
}

namespace {

std::string joined(const std::vector<std::string>& items, const std::string& sep) {
  std::string out;
  for (std::size_t i = 0; i < items.size(); i++) out += (i ? sep : "") + items[i];
  return out;
}

// Quotes a field only when it holds a separator, a quote or a line break, and doubles the quotes
// inside: a;"b becomes "a;""b".
std::string csvField(const std::string& s) {
  if (s.find_first_of(";\"\n\r") == std::string::npos) return s;
  std::string out = "\"";
  for (char c : s) out += c == '"' ? std::string("\"\"") : std::string(1, c);
  return out + "\"";
}

std::string seconds(double s) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.2f", s);
  return buf;
}

std::string csv(const convertPlan& plan) {
  // The byte-order mark tells spreadsheets that the text is UTF-8.
  std::string out = "\xEF\xBB\xBFsource;sorties;pages;secondes;statut;message;avertissements\r\n";
  for (const auto& r : plan.rows) {
    out += csvField(r.source) + ";" + csvField(joined(r.outputs, " | ")) + ";" +
           std::to_string(r.pages) + ";" + seconds(r.seconds) + ";" + statusWord(r.status) + ";" +
           csvField(r.message) + ";" + csvField(joined(r.warnings, " | ")) + "\r\n";
  }
  return out;
}

std::string jsonReport(const convertPlan& plan) {
  json rows = json::array();
  for (const auto& r : plan.rows) {
    json row = json::object();
    row["source"] = r.source;
    row["outputs"] = r.outputs;
    row["pages"] = r.pages;
    // Rounds to hundredths, as the CSV does with its two decimals: 1.236 becomes 124 and then
    // 1.24.
    row["seconds"] = static_cast<double>(static_cast<long>(r.seconds * 100 + 0.5)) / 100;
    row["status"] = statusWord(r.status);
    row["message"] = r.message;
    row["warnings"] = r.warnings;
    rows.push_back(row);
  }
  // With the replace handler, a name that is not valid UTF-8 gets replacement characters; the
  // default handler would throw and lose the report.
  return rows.dump(2, ' ', false, json::error_handler_t::replace) + "\n";
}

}  // namespace

error writeReport(const std::string& path, const convertPlan& plan) {
  const std::string f = foldCase(path);
  // Letter case does not matter, and any path without the .json ending gets CSV.
  const std::string text = f.size() > 5 && f.compare(f.size() - 5, 5, ".json") == 0
                               ? jsonReport(plan)
                               : csv(plan);
  // The text goes to the sink in one piece, and the sink's result is passed on so that a failed
  // write is seen.
  return writeFile(path, [&](const std::function<bool(const char*, std::size_t)>& sink) {
    return sink(text.data(), text.size());
  });
}

}  // namespace folvan
