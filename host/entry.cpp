#include "entry.h"

#include <chrono>
#include <thread>

#include "convert.h"
#include "front_door.h"
#include "handoff.h"
#include "install.h"
#include "json.h"
#include "paths.h"
#include "session.h"
#include "sys.h"

namespace folvan {

commandLine parseCommandLine(const std::vector<std::string>& args) {
  commandLine cl;
  for (const auto& a : args) {
    if (a.rfind("--", 0) != 0) {
      cl.files.push_back(a);
      continue;
    }
    const std::string f = foldCase(a);
    if (f == "--uninstall") cl.uninstall = true;
    if (f == "--quiet") cl.quiet = true;
    if (f == "--portable") cl.portable = true;
    // Any other "--" argument is neither a switch nor a file.
  }
  return cl;
}

// ---- Running --------------------------------------------------------------------------------

namespace {

// How long a start waits for the one before it. That one holds the lock for a handoff (at most
// twice the 4 s of a call) or until its session serves; past this something is wrong with it,
// and the start goes on without the lock rather than hang.
constexpr std::chrono::seconds kStartLockWait{30};

// Tells the user that the record could not be read: whether the new session could replace it,
// with the system's reason. Shown beside the session, which it does not hold up.
std::string unreadableRecordText(const std::string& reason, bool replaced) {
  return (replaced ? "Folvan a remplacé son fichier d’instance, qui ne pouvait pas être lu :\n"
                   : "Folvan ne peut ni lire ni remplacer son fichier d’instance ; chaque "
                     "démarrage ouvrira une session à part :\n") +
         instanceFile() + "\n" + reason;
}

}  // namespace

void run(const std::vector<std::string>& files) {
  (void)sys::makeDirs(sys::dataDir());
  if (auto exe = sys::executablePath()) (void)sys::removeFile(exe.value + ".old");
  std::vector<std::string> paths;
  for (const auto& f : files) {
    auto abs = sys::absolutePath(f);
    if (abs) paths.push_back(abs.value);
  }
  // One start at a time for this user: of starts at the same moment, the first to get the lock
  // starts the session and lets go once its record is written; each other one then finds that
  // record and hands its files over. A lock that cannot be had leaves the start unserialised.
  auto lock = sys::lockFile(startLockFile(), kStartLockWait);
  const instanceLookup found = findInstance();
  if (found.rec && callInstance(*found.rec, "/api/remote", table({{"files", list(paths)}}))) return;
  auto a = newApp();
  if (!a) {
    lock.value.reset();
    sys::msgBox("Folvan", "Folvan n’a pas pu démarrer :\n" + *a.err, sys::boxKind::error);
    return;
  }
  app& session = *a.value;
  std::thread notice;
  session.serveAndWait(routes(session), paths, [&] {
    lock.value.reset();
    if (!found.unreadable || !session.port) return;
    auto now = readInstance();
    const bool replaced = now && now->port == session.port;
    const std::string text = unreadableRecordText(*found.unreadable, replaced);
    const auto kind = replaced ? sys::boxKind::information : sys::boxKind::error;
    notice = std::thread([text, kind] { sys::msgBox("Folvan", text, kind); });
  });
  if (notice.joinable()) notice.join();
}

int hostMain(const std::vector<std::string>& args) {
  if (!args.empty() && args[0] == "convert")
    return convertMain(std::vector<std::string>(args.begin() + 1, args.end()));
  const commandLine cl = parseCommandLine(args);
  if (cl.uninstall) {
    uninstall(cl.quiet);
    return 0;
  }
  // A failure leaves whatever path could be obtained; the installation then reports it.
  auto exe = sys::executablePath();
  const std::string exePath = exe ? exe.value : "";
  if (!cl.portable && !sameDir(sys::joinPath({exePath, ".."}), sys::installDir())) {
    setup(exePath, cl.files);
    return 0;
  }
  run(cl.files);
  return 0;
}

}  // namespace folvan
