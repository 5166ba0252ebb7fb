// Windows: the per-user registration of the installed program. Under HKEY_CURRENT_USER only, so
// that nothing needs administrator rights: the ProgID Folvan.pub and the .pub association, the
// Applications and App Paths entries, the entry in Settings › Applications, and the shortcuts.
#include "sys_windows.h"  // windows.h first: the other system headers need it
#include <objbase.h>
#include <shlobj.h>

#include "settings.h"
#include "sys.h"

namespace folvan::sys {

namespace {

// Builds the registry rows of an installation as plain data, writes them through a replaceable
// writer, then makes the shortcuts and tells the shell. registrationRows fills the list without
// touching the registry, and win::registerApp passes each row to the writer, which is writeRow in
// normal use. unregisterApp undoes this with the same key names, so a key added on one side needs
// its counterpart on the other. The program's own key keeps the earlier .pub association between
// the two.
const char* const progId = "Folvan.pub";
const char* const classes = "Software\\Classes\\";
const char* const pubKey = "Software\\Classes\\.pub";
const char* const ownKey = "Software\\Folvan";
const char* const uninstallKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Folvan";
const char* const appPathsKey =
    "Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\Folvan.exe";
const char* const shortcutDescription = "Ouvrir et convertir les fichiers Publisher (.pub)";

win::regRow text(std::string key, std::string name, std::string value) {
  return {std::move(key), std::move(name), false, std::move(value), 0};
}
win::regRow number(std::string key, std::string name, std::uint32_t value) {
  return {std::move(key), std::move(name), true, "", value};
}

// The number flag alone decides which field counts: a numeric row has an empty text, a text row
// the value 0.
error writeRow(const win::regRow& r) {
  return r.number ? win::regSet(r.key, r.name, r.value) : win::regSet(r.key, r.name, r.text);
}

// Without this notice the shell may go on showing the icons and associations it has cached.
void notifyShell() { SHChangeNotify(SHCNE_ASSOCCHANGED, SHCNF_IDLIST, nullptr, nullptr); }

}  // namespace

std::vector<win::regRow> win::registrationRows(const std::string& exe, std::int64_t size) {
  // The quotes keep a path with spaces in one piece: C:\a b\Folvan.exe gives the command "C:\a
  // b\Folvan.exe" "%1", where the shell puts the opened file in place of %1.
  const std::string quoted = "\"" + exe + "\"";
  const std::string icon = quoted + ",0";
  const std::string command = quoted + " \"%1\"";
  const std::string prog = std::string(classes) + progId;
  const std::string app = std::string(classes) + "Applications\\Folvan.exe";
  const std::string u = uninstallKey;
  std::vector<regRow> rows = {
      text(prog, "", "Fichier Publisher"),
      text(prog, "FriendlyTypeName", "Fichier Publisher (.pub)"),
      text(prog + "\\DefaultIcon", "", icon),
      text(prog + "\\shell", "", "open"),
      text(prog + "\\shell\\open", "", "Ouvrir avec Folvan"),
      text(prog + "\\shell\\open\\command", "", command),
      text(std::string(pubKey) + "\\OpenWithProgids", progId, ""),
      text(app, "FriendlyAppName", "Folvan"),
      text(app + "\\SupportedTypes", ".pub", ""),
      text(app + "\\shell\\open\\command", "", command),
      text(appPathsKey, "", exe),
      text(u, "DisplayName", "Folvan"),
      text(u, "DisplayVersion", settings::version),
      text(u, "Publisher", settings::publisher),
      text(u, "DisplayIcon", icon),
      text(u, "UninstallString", quoted + " --uninstall"),
      text(u, "QuietUninstallString", quoted + " --uninstall --quiet"),
      text(u, "InstallLocation", joinPath({exe, ".."})),
      text(u, "URLInfoAbout", settings::siteUrl),
      text(u, "HelpLink", std::string("mailto:") + settings::supportEmail),
      number(u, "NoModify", 1),
      number(u, "NoRepair", 1),
  };
  // The entry is counted in KiB, rounded down: 5,000,000 bytes give 4882. A negative size means
  // unknown and leaves the row out.
  if (size >= 0)
    rows.push_back(number(u, "EstimatedSize", static_cast<std::uint32_t>(size / 1024)));
  return rows;
}

error win::registerApp(const std::string& exe, rowWriter set) {
  // The shell link objects need COM on this thread; it stays initialised until the process ends.
  (void)CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  auto size = fileSize(exe);
  // A size that cannot be read does not stop the registration.
  auto rows = registrationRows(exe, size ? size.value : -1);
  const std::string previous = regGet(HKEY_CURRENT_USER, pubKey, "");
  if (previous != progId) {
    // Remembered once, at the first installation: an update finds the type already ours.
    if (!previous.empty()) (void)regSet(ownKey, "PreviousPubProgID", previous);
    // Added last, so that .pub points to the ProgID only once the rows describing it have been
    // written.
    rows.push_back(text(pubKey, "", progId));
  }
  for (const auto& r : rows)
    if (auto e = set(r)) return e;
  // A failed row ends the registration at once, but a failed shortcut does not keep the others
  // from being made; their messages are joined and returned at the end.
  std::string failures;
  for (const auto& lnk : shortcutPaths()) {
    if (auto e = makeShortcut(lnk, exe, shortcutDescription))
      failures += (failures.empty() ? "" : " ; ") + *e;
  }
  // Comes before the failures are returned, because the registry rows are in force even if a
  // shortcut is missing.
  notifyShell();
  if (!failures.empty()) return failures;
  return {};
}

error registerApp(const std::string& exe) { return win::registerApp(exe, writeRow); }

// Ignores the result of each step, so one that fails does not hold up the rest.
void unregisterApp() {
  for (const auto& lnk : win::shortcutPaths()) (void)removeFile(lnk);
  // The association is touched only while it is still ours; one that another program has taken
  // since stays as it is.
  if (win::regGet(HKEY_CURRENT_USER, pubKey, "") == progId) {
    // Must be read before the loop below deletes the key that holds it.
    const std::string previous = win::regGet(HKEY_CURRENT_USER, ownKey, "PreviousPubProgID");
    if (!previous.empty())
      (void)win::regSet(pubKey, "", previous);
    else
      win::regDeleteValue(pubKey, "");
  }
  // Other programs list themselves under this key too, so only our value goes. For the same reason
  // the .pub key is absent from the list of deleted trees.
  win::regDeleteValue(std::string(pubKey) + "\\OpenWithProgids", progId);
  for (const std::string& key :
       {std::string(classes) + progId, std::string(classes) + "Applications\\Folvan.exe",
        std::string(appPathsKey), std::string(uninstallKey), std::string(ownKey)})
    win::regDeleteTree(key);
  notifyShell();
}

}  // namespace folvan::sys
