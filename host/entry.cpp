#include "entry.h"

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

void run(const std::vector<std::string>& files) {
  (void)sys::makeDirs(sys::dataDir());
  if (auto exe = sys::executablePath()) (void)sys::removeFile(exe.value + ".old");
  std::vector<std::string> paths;
  for (const auto& f : files) {
    auto abs = sys::absolutePath(f);
    if (abs) paths.push_back(abs.value);
  }
  if (auto rec = readInstance()) {
    if (callInstance(*rec, "/api/remote", table({{"files", list(paths)}}))) return;
  }
  auto a = newApp();
  if (!a) {
    sys::msgBox("Folvan", "Folvan n’a pas pu démarrer :\n" + *a.err, sys::boxKind::error);
    return;
  }
  a.value->serveAndWait(routes(*a.value), paths);
}

int hostMain(const std::vector<std::string>& args) {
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
