/*
 * Puts an executable into the user's install folder, or takes the program away again. Whether a
 * regular file already sits at the destination decides if setup speaks of an installation or an
 * update. install then moves that file aside, writes the new one and registers it, and setup
 * launches the copy with the document paths. A failed copy comes back as a text that setup shows;
 * a failed registration is reported on the spot and does not stop the launch.
 */
#include "install.h"

#include "handoff.h"
#include "settings.h"
#include "sys.h"

namespace folvan {

namespace {

// Large enough for any build of the program; a bigger file is not ours.
constexpr std::size_t maxExecutable = std::size_t(1) << 30;

void tell(const std::string& text, sys::boxKind kind) { sys::msgBox("Folvan", text, kind); }

// Writes the new executable. When that fails after an earlier copy was moved aside, the earlier
// copy goes back into place, so that the shortcuts and the file type keep a working program.
error copyExecutable(const std::string& source, const std::string& dest, bool movedAside) {
  auto bytes = sys::readFile(source, maxExecutable);
  error e = bytes ? sys::placeExecutable(dest, bytes.value) : bytes.err;
  // A failed read counts too: nothing was written then, but install has already vacated dest, so
  // the rename is needed in both cases.
  if (e && movedAside) (void)sys::renamePath(dest + ".old", dest);
  return e;
}

}  // namespace

std::string installQuestion() {
  return std::string("Installer Folvan ") + settings::version + " sur cet ordinateur ?\n\n" +
         "• Une icône Folvan " + sys::shortcutPlaces() + ".\n" +
         "• Les fichiers .pub s’ouvriront avec Folvan d’un double-clic.\n" +
         "• Pas besoin de droits d’administrateur. Folvan ne se connecte jamais à Internet.";
}

std::string updateQuestion() {
  return std::string("Mettre à jour Folvan vers la version ") + settings::version + " ?";
}

void setup(const std::string& exe, const std::vector<std::string>& files) {
  const std::string dest = sys::joinPath({sys::installDir(), sys::executableName()});
  // Must be read before install runs, because after a successful install dest exists in either
  // case.
  const bool fresh = !sys::isRegularFile(dest);
  if (!sys::msgBox("Folvan", fresh ? installQuestion() : updateQuestion(), sys::boxKind::question))
    return;
  if (auto e = install(exe, dest)) {
    tell("L’installation n’a pas pu se terminer :\n" + *e +
             "\n\nÉcrivez-nous : " + settings::supportEmail,
         sys::boxKind::error);
    return;
  }
  if (fresh)
    tell("Folvan est installé.\n\nVous le retrouverez " + sys::shortcutPlaces() + ". " +
             sys::removalHint(),
         sys::boxKind::information);
  sys::launch(dest, files);
}

error install(const std::string& source, const std::string& dest) {
  if (auto e = sys::makeDirs(sys::joinPath({dest, ".."}))) return e;
  (void)sys::removeFile(dest + ".old");
  const bool exists = sys::isRegularFile(dest);
  if (exists) {
    // Renaming keeps the old copy available should the write fail. When the rename itself fails,
    // the work ends here with dest still in place.
    if (auto e = sys::renamePath(dest, dest + ".old"))
      return "fermez Folvan puis recommencez (" + *e + ")";
  }
  // exists tells copyExecutable whether ".old" holds a copy from this run that can go back.
  if (auto e = copyExecutable(source, dest, exists)) return e;
  if (auto e = sys::registerApp(dest))
    tell("Folvan est installé, mais une icône n’a pas pu être créée :\n" + *e,
         sys::boxKind::information);
  return {};
}

void uninstall(bool quiet) {
  if (!quiet && !sys::msgBox("Folvan",
                             "Désinstaller Folvan de cet ordinateur ?\n\n"
                             "Vos fichiers .pub et les PDF créés ne sont pas touchés.",
                             sys::boxKind::question))
    return;
  // The host is stopped before its registration and its folders go.
  stopRunning();
  sys::unregisterApp();
  if (!quiet) tell("Folvan a été désinstallé.", sys::boxKind::information);
  sys::removeLater({sys::installDir(), sys::dataDir()});
}

}  // namespace folvan
