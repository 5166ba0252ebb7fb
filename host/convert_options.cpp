// The options of `folvan convert`, and its help in French.
#include "convert.h"
#include "paths.h"

namespace folvan {

namespace {

// Turns the arguments of a run into one set of options, in a single pass from left to right. An
// argument is a path or an option, and an option's value comes from after its "=" or from the next
// argument. The helpers return an error that is empty on success, and the first one found ends the
// parse. Checks that involve several options wait until the pass is over. The order of this table
// is also the order in which the chosen formats are stored.
const char* const kKinds[] = {"pdf", "pptx", "png", "txt"};

// A whole number from min to max, or nothing.
bool readNumber(const std::string& text, int min, int max, int& out) {
  // At most six digits, so v stays under 1000000 and cannot overflow. Leading zeros count:
  // "0000150" is refused.
  if (text.empty() || text.size() > 6) return false;
  long v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  // out is written only on success, so a refused text leaves the caller's value as it was.
  if (v < min || v > max) return false;
  out = static_cast<int>(v);
  return true;
}

// Splits the list first, then checks every item, then rebuilds it from kKinds: "png,PDF,png" gives
// pdf, png.
error readKinds(const std::string& text, std::vector<std::string>& out) {
  std::vector<std::string> asked;
  std::size_t at = 0;
  // "<=" lets an empty text or a trailing comma yield an empty item, which is then refused as
  // unknown: "pdf," fails. After the last item, at is size + 1 and the loop ends.
  while (at <= text.size()) {
    auto comma = text.find(',', at);
    if (comma == std::string::npos) comma = text.size();
    asked.push_back(foldCase(text.substr(at, comma - at)));
    at = comma + 1;
  }
  out.clear();
  for (const auto& a : asked) {
    bool known = false;
    for (const char* k : kKinds) known = known || a == k;
    // The list in this message is written by hand and has to follow kKinds.
    if (!known) return "format inconnu « " + a + " » (formats : pdf, pptx, png, txt)";
  }
  // The table drives the outer loop, which fixes the order, and the break keeps a format asked
  // twice from being added twice.
  for (const char* k : kKinds)
    for (const auto& a : asked)
      if (a == k) {
        out.push_back(k);
        break;
      }
  return {};
}

}  // namespace

result<convertOptions> parseConvertOptions(const std::vector<std::string>& args) {
  using out = result<convertOptions>;
  convertOptions o;
  bool onlyPaths = false;
  for (std::size_t i = 0; i < args.size(); i++) {
    std::string a = args[i];
    // A lone "-" and an empty argument count as paths, and so does everything after "--", even
    // when it starts with a dash.
    if (onlyPaths || a.empty() || a[0] != '-' || a == "-") {
      o.paths.push_back(a);
      continue;
    }
    if (a == "--") {
      onlyPaths = true;
      continue;
    }
    // "--name=value" or "--name value".
    std::string value;
    bool inline_ = false;
    // Only the first "=" splits, so "--out=a=b" gives the value "a=b". Short options go through
    // here too: "-j=4" works, while "-j4" is an unknown option.
    if (auto eq = a.find('='); eq != std::string::npos) {
      value = a.substr(eq + 1);
      a = a.substr(0, eq);
      inline_ = true;
    }
    // Moves i past the value it takes, so the loop does not read it again as a path or an option.
    // The next argument is taken whatever it looks like, even with a leading dash.
    auto take = [&](std::string& v) -> error {
      if (inline_) {
        v = value;
        return {};
      }
      if (i + 1 >= args.size()) return "l’option " + a + " attend une valeur";
      v = args[++i];
      return {};
    };
    // Refuses "--quiet=1". The caller sets its field anyway, which has no effect because the error
    // discards the options.
    auto flag = [&]() -> error {
      if (inline_) return "l’option " + a + " ne prend pas de valeur";
      return {};
    };
    std::string v;
    error e;
    if (a == "--help" || a == "-h") {
      e = flag();
      o.help = true;
    } else if (a == "--quiet" || a == "-q") {
      e = flag();
      o.quiet = true;
    } else if (a == "--skip-existing") {
      e = flag();
      o.skipExisting = true;
    } else if (a == "--overwrite") {
      e = flag();
      o.overwrite = true;
    } else if (a == "--to") {
      // The value is read only when take gave no error, so the message about a missing value is
      // not overwritten.
      if (!(e = take(v))) e = readKinds(v, o.kinds);
    } else if (a == "--out") {
      if (!(e = take(v)) && v.empty()) e = "--out attend un dossier";
      o.out = v;
    } else if (a == "--jobs" || a == "-j") {
      if (!(e = take(v)) && !readNumber(v, 1, kMaxJobs, o.jobs))
        e = "--jobs attend un nombre de 1 à " + std::to_string(kMaxJobs);
    } else if (a == "--dpi") {
      if (!(e = take(v)) && !readNumber(v, 30, 1200, o.dpi))
        e = "--dpi attend un nombre de 30 à 1200";
    } else if (a == "--timeout") {
      if (!(e = take(v)) && !readNumber(v, 1, 86400, o.timeout))
        e = "--timeout attend un nombre de secondes de 1 à 86400";
    } else if (a == "--report") {
      if (!(e = take(v))) {
        const std::string f = foldCase(v);
        // The size test keeps the subtraction from going below zero, and asks for at least one
        // character before the extension: ".csv" alone is refused.
        const bool csv = f.size() > 4 && f.compare(f.size() - 4, 4, ".csv") == 0;
        const bool js = f.size() > 5 && f.compare(f.size() - 5, 5, ".json") == 0;
        if (!csv && !js) e = "--report attend un fichier .csv ou .json";
        o.report = v;
      }
    } else if (a == "--shard") {
      if (!(e = take(v))) {
        auto slash = v.find('/');
        int k = 0, n = 0;
        // N is read first because it is the upper limit for K: "4/4" passes, "5/4" and "0/4" do
        // not. The test for a missing slash must come before both substr calls.
        if (slash == std::string::npos || !readNumber(v.substr(slash + 1), 1, 10000, n) ||
            !readNumber(v.substr(0, slash), 1, n, k))
          e = "--shard attend K/N, avec 1 ≤ K ≤ N (par exemple 1/4)";
        o.shard = k;
        o.shards = n;
      }
    } else {
      e = "option inconnue : " + a;
    }
    if (e) return out::fail(*e);
  }
  // Tested before the checks below, so "--help" works without any path. A bad option anywhere in
  // the arguments still fails, since the loop has already returned.
  if (o.help) return {o, {}};
  if (o.skipExisting && o.overwrite)
    return out::fail("--skip-existing et --overwrite ne vont pas ensemble");
  if (o.paths.empty()) return out::fail("aucun fichier ni dossier à convertir");
  return {o, {}};
}

// The formats and default values in this text are written by hand, so a change to them elsewhere
// must be repeated here.
std::string convertHelp() {
  return "Utilisation : folvan convert [options] CHEMIN…\n"
         "\n"
         "Convertit des fichiers Publisher (.pub) sans ouvrir de fenêtre. Chaque CHEMIN est un\n"
         "fichier .pub ou un dossier, parcouru avec ses sous-dossiers. Les originaux ne sont\n"
         "jamais modifiés.\n"
         "\n"
         "Options :\n"
         "  --to pdf,pptx,png,txt  formats à produire (par défaut : pdf)\n"
         "  --out DOSSIER          range les fichiers convertis dans DOSSIER, en reprenant\n"
         "                         l’arborescence des sources (par défaut : un dossier à côté\n"
         "                         de chaque dossier source, « … - PDF »)\n"
         "  --jobs N               conversions en parallèle (par défaut : le nombre de cœurs,\n"
         "                         au plus 8)\n"
         "  --dpi N                résolution des images PNG (par défaut : 150)\n"
         "  --skip-existing        reprend une conversion interrompue : un fichier converti plus\n"
         "                         récent que sa source est gardé\n"
         "  --overwrite            remplace les fichiers convertis qui existent déjà\n"
         "  --report FICHIER       écrit un rapport .csv ou .json, une ligne par fichier\n"
         "  --timeout S            abandonne un fichier après S secondes (par défaut : 120)\n"
         "  --shard K/N            ne convertit que la part K sur N des fichiers, pour partager\n"
         "                         une archive entre N machines\n"
         "  --quiet                n’affiche que les erreurs et le bilan\n"
         "  --help                 affiche cette aide\n"
         "\n"
         "Sans --skip-existing ni --overwrite, un fichier converti qui existe déjà n’est pas\n"
         "remplacé : la ligne de sa source est en échec.\n"
         "\n"
         "Code de sortie : 0 si tout a été converti, 1 si des fichiers ont échoué, 2 pour une\n"
         "erreur d’utilisation.\n";
}

}  // namespace folvan
