// Linux: the per-user registration of the installed program, after the freedesktop.org
// conventions: a launcher in ~/.local/bin, a desktop entry for application/x-mspublisher, the
// icon in the hicolor theme, the MIME type for *.pub, and Folvan as the default for it.
//
// The shared MIME database names *.pub application/vnd.ms-publisher, while desktop entries have
// long used application/x-mspublisher: Folvan's MIME package makes the second an alias of the
// first, and the entry and the defaults name both.
//
// What it writes is listed in the installation record beside the executable, with the default
// that the user had before, so that the removal takes away exactly that and gives the file
// type back.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>

#include "json.h"
#include "sys.h"
#include "sys_linux.h"
#include "webtree.h"

namespace folvan::sys {

namespace {

const char* const mimeTypes[] = {"application/x-mspublisher", "application/vnd.ms-publisher"};
const char* const desktopId = "folvan.desktop";
const char* const defaultsGroup = "[Default Applications]";

struct places {
  std::string launcher, desktopEntry, iconSvg, iconPng, mimeDir, mimePackage, mimeapps, record;
};

places where() {
  const std::string data = joinPath({dataDir(), ".."});  // the XDG data folder
  std::string config = getEnv("XDG_CONFIG_HOME");
  if (config.empty() || config[0] != '/') config = joinPath({getEnv("HOME"), ".config"});
  const std::string icons = joinPath({data, "icons", "hicolor"});
  return {joinPath({getEnv("HOME"), ".local", "bin", "folvan"}),
          joinPath({data, "applications", desktopId}),
          joinPath({icons, "scalable", "apps", "folvan.svg"}),
          joinPath({icons, "256x256", "apps", "folvan.png"}),
          joinPath({data, "mime"}),
          joinPath({data, "mime", "packages", "folvan.xml"}),
          joinPath({config, "mimeapps.list"}),
          joinPath({installDir(), "installation.json"})};
}

bool present(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0;
}

// What an installation wrote: the files and folders that were not there before, in the order
// they were made, and the user's own defaults for .pub files before Folvan took them.
struct record {
  std::vector<std::string> created;
  std::map<std::string, std::string> previousDefaults;  // MIME type -> desktop entry

  void note(const std::string& path) {
    if (std::find(created.begin(), created.end(), path) == created.end()) created.push_back(path);
  }
};

record readRecord(const std::string& path) {
  record r;
  auto text = readFile(path, 1 << 20);
  if (!text) return r;
  json v = json::parse(text.value, nullptr, false);
  if (!v.is_object()) return r;
  if (v.contains("created") && v["created"].is_array())
    for (auto& p : v["created"])
      if (p.is_string()) r.created.push_back(p.get<std::string>());
  if (v.contains("previousDefaults") && v["previousDefaults"].is_object())
    for (auto& [type, id] : v["previousDefaults"].items())
      if (id.is_string()) r.previousDefaults[type] = id.get<std::string>();
  return r;
}

error writeRecord(const std::string& path, const record& r) {
  json v = {{"created", r.created}, {"previousDefaults", r.previousDefaults}};
  return writePrivateFile(path, v.dump(1));
}

// Creates the folder and its missing parents, noting those it made.
error makeFolder(const std::string& dir, record& r) {
  std::vector<std::string> missing;
  for (std::string d = dir; d != "/" && !present(d); d = joinPath({d, ".."})) missing.push_back(d);
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    if (mkdir(it->c_str(), 0755) != 0 && errno != EEXIST) return std::string(std::strerror(errno));
    r.note(*it);
  }
  return {};
}

error writeInstalled(const std::string& path, const std::string& data, mode_t mode, record& r) {
  if (auto e = makeFolder(joinPath({path, ".."}), r)) return e;
  const bool fresh = !present(path);
  if (auto e = writePrivateFile(path, data)) return e;
  if (chmod(path.c_str(), mode) != 0) return std::string(std::strerror(errno));
  if (fresh) r.note(path);
  return {};
}

// A text in single quotes for sh.
std::string shellQuoted(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// A path as one argument of a desktop entry's Exec key. A path with one of the characters that
// the key reserves is quoted, those characters escaped, then written with the escapes of a
// desktop entry string; any other stands bare (some tools read the program from Exec as is).
std::string execArgument(const std::string& path) {
  if (path.find_first_of(" \t\n\"'\\><~|&;$*?#()`") == std::string::npos) {
    std::string bare;
    for (char c : path) bare += c == '%' ? std::string("%%") : std::string(1, c);
    return bare;
  }
  std::string quoted = "\"";
  for (char c : path) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    quoted += c == '%' ? std::string("%%") : std::string(1, c);
  }
  quoted += '"';
  std::string out;
  for (char c : quoted) out += c == '\\' ? std::string("\\\\") : std::string(1, c);
  return out;
}

std::string desktopEntry(const std::string& exe) {
  // clang-format off
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Version=1.0\n"
         "Name=Folvan\n"
         "GenericName=Lecteur de fichiers Publisher\n"
         "Comment=Ouvrir et convertir les fichiers Publisher (.pub)\n"
         "Exec=" + execArgument(exe) + " %F\n"
         "Icon=folvan\n"
         "Terminal=false\n"
         "MimeType=" + std::string(mimeTypes[0]) + ";" + mimeTypes[1] + ";\n"
         "Categories=Office;Viewer;\n";
  // clang-format on
}

const char* const mimePackage =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n"
    "  <mime-type type=\"application/vnd.ms-publisher\">\n"
    "    <comment>Fichier Publisher</comment>\n"
    "    <sub-class-of type=\"application/x-ole-storage\"/>\n"
    "    <glob pattern=\"*.pub\"/>\n"
    "    <alias type=\"application/x-mspublisher\"/>\n"
    "  </mime-type>\n"
    "</mime-info>\n";

void updateMimeDatabase(const std::string& mimeDir) {
  if (!linux_::findOnPath("update-mime-database").empty())
    (void)linux_::runAndWait({"update-mime-database", mimeDir});
}

// Walks the lines of mimeapps.list: `visit` gets each line and whether it is the type's entry
// in the [Default Applications] group. False when the file cannot be read.
template <class F>
bool walkDefaults(const std::string& mimeapps, const std::string& type, F visit) {
  auto text = readFile(mimeapps, 1 << 20);
  if (!text) return false;
  const std::string key = type + "=";
  bool inGroup = false;
  for (std::size_t i = 0; i < text.value.size();) {
    auto nl = text.value.find('\n', i);
    if (nl == std::string::npos) nl = text.value.size();
    const std::string line = text.value.substr(i, nl - i);
    i = nl + 1;
    if (!line.empty() && line[0] == '[') inGroup = line == defaultsGroup;
    visit(line, inGroup && line.rfind(key, 0) == 0);
  }
  return true;
}

// The user's own default for the type ("" when there is none): the first desktop entry named by
// its line in the [Default Applications] group.
std::string userDefault(const std::string& mimeapps, const std::string& type) {
  std::string found;
  bool seen = false;
  walkDefaults(mimeapps, type, [&](const std::string& line, bool entry) {
    if (!entry || seen) return;
    seen = true;
    const std::string v = line.substr(type.size() + 1);
    found = v.substr(0, v.find(';'));
  });
  return found;
}

// Takes the type's entry out of the [Default Applications] group, keeping the file's mode. A
// file that Folvan made and that holds nothing else any more goes as a whole.
void dropUserDefault(const std::string& mimeapps, const std::string& type, bool ours) {
  std::string out;
  bool other = false;
  bool read = walkDefaults(mimeapps, type, [&](const std::string& line, bool entry) {
    if (entry) return;
    if (!line.empty() && line != defaultsGroup) other = true;
    out += line + "\n";
  });
  if (!read) return;
  if (ours && !other) {
    (void)removeFile(mimeapps);
    return;
  }
  struct stat st {};
  const bool known = stat(mimeapps.c_str(), &st) == 0;
  if (!writePrivateFile(mimeapps, out) && known) chmod(mimeapps.c_str(), st.st_mode & 07777);
}

bool setDefault(const std::string& desktop, const std::string& type) {
  return !linux_::findOnPath("xdg-mime").empty() &&
         linux_::runAndWait({"xdg-mime", "default", desktop, type}) == 0;
}

}  // namespace

error registerApp(const std::string& exe) {
  if (exe.find('\n') != std::string::npos) return std::string("chemin non valable");
  const places p = where();
  // An update keeps what the first installation noted, the earlier default above all.
  record r = readRecord(p.record);
  for (const char* type : mimeTypes) {
    const std::string before = userDefault(p.mimeapps, type);
    if (before != desktopId) r.previousDefaults[type] = before;
  }
  const bool mimeappsExisted = present(p.mimeapps);
  const bool mimeDirExisted = present(p.mimeDir);
  const std::string configDir = joinPath({p.mimeapps, ".."});
  const bool configExisted = present(configDir);

  std::vector<std::string> failures;
  auto step = [&](const char* what, error e) {
    if (e) failures.push_back(std::string(what) + " : " + *e);
  };
  const std::string launcher = "#!/bin/sh\nexec " + shellQuoted(exe) + " \"$@\"\n";
  step("lanceur", writeInstalled(p.launcher, launcher, 0755, r));
  step("entrée du menu", writeInstalled(p.desktopEntry, desktopEntry(exe), 0644, r));
  for (const auto& [asset, path] :
       {std::pair{"ui/icon.svg", p.iconSvg}, std::pair{"ui/icon-256.png", p.iconPng}}) {
    if (const auto* a = findAsset(asset))
      step("icône", writeInstalled(path, std::string(a->data, a->size), 0644, r));
  }
  error mime = writeInstalled(p.mimePackage, mimePackage, 0644, r);
  if (!mimeDirExisted) r.note(p.mimeDir);
  step("type de fichier", mime);
  if (!mime) updateMimeDatabase(p.mimeDir);
  // The record first, so that a removal finds the earlier default even if what follows fails.
  if (auto e = makeDirs(installDir()); !e) step("installation", writeRecord(p.record, r));
  for (const char* type : mimeTypes) {
    if (!setDefault(desktopId, type))
      failures.push_back(std::string("type de fichier : xdg-mime n’a pas pu associer ") + type);
  }
  if (!configExisted && present(configDir)) r.note(configDir);
  if (!mimeappsExisted && present(p.mimeapps)) r.note(p.mimeapps);
  (void)writeRecord(p.record, r);
  if (failures.empty()) return {};
  std::string joined;
  for (const auto& f : failures) joined += (joined.empty() ? "" : " ; ") + f;
  return joined;
}

void unregisterApp() {
  const places p = where();
  record r = readRecord(p.record);
  auto made = [&](const std::string& path) {
    return std::find(r.created.begin(), r.created.end(), path) != r.created.end();
  };
  // A default goes back only while it is still Folvan's; another program's stays.
  for (const char* type : mimeTypes) {
    if (userDefault(p.mimeapps, type) != desktopId) continue;
    const std::string previous = r.previousDefaults[type];
    if (!previous.empty())
      setDefault(previous, type);
    else
      dropUserDefault(p.mimeapps, type, made(p.mimeapps));
  }
  // Files first, then the folders that the installation made, deepest first, when empty.
  for (auto it = r.created.rbegin(); it != r.created.rend(); ++it) {
    if (*it == p.mimeapps || *it == p.mimeDir) continue;
    struct stat st {};
    if (lstat(it->c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      // The MIME folder of a user who had none holds only the database built from our package.
      if (*it == joinPath({p.mimeDir, "packages"}) && made(p.mimeDir)) continue;
      rmdir(it->c_str());
    } else {
      unlink(it->c_str());
    }
  }
  if (made(p.mimeDir)) {
    std::string packages = joinPath({p.mimeDir, "packages"});
    rmdir(packages.c_str());
    if (!present(packages)) (void)linux_::runAndWait({"rm", "-rf", "--", p.mimeDir});
  } else if (made(p.mimePackage) && present(p.mimeDir)) {
    updateMimeDatabase(p.mimeDir);
  }
  (void)removeFile(p.record);
}

}  // namespace folvan::sys
