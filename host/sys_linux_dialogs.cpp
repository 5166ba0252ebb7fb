// Linux: the Open, Save As and folder dialogs through zenity, run on the UI thread. Without
// zenity or a display there are no native dialogs and the window uses the browser's pickers.
#include <unistd.h>

#include "sys.h"
#include "sys_linux.h"

namespace folvan::sys {

namespace {

// Runs zenity with the arguments; its answer without the final line feed, "" on cancel or
// failure.
std::string zenity(std::vector<std::string> args) {
  args.insert(args.begin(), "zenity");
  std::string out;
  if (linux_::runAndCapture(args, out) != 0) return "";
  if (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

// zenity's window title is one line.
std::string oneLine(std::string s) {
  for (auto& c : s)
    if (c == '\n') c = ' ';
  return s;
}

}  // namespace

std::vector<std::string> dialogOpenFiles(const std::string& title) {
  std::vector<std::string> paths;
  onUI([&] {
    // A line feed cannot end a path that zenity gives back.
    std::string out = zenity({"--file-selection", "--multiple", "--separator=\n",
                              "--title=" + oneLine(title),
                              "--file-filter=Fichiers Publisher (*.pub) | *.pub *.PUB *.Pub",
                              "--file-filter=Tous les fichiers | *"});
    std::size_t i = 0;
    while (!out.empty() && i <= out.size()) {
      auto nl = out.find('\n', i);
      if (nl == std::string::npos) nl = out.size();
      if (nl > i) paths.push_back(out.substr(i, nl - i));
      i = nl + 1;
    }
  });
  return paths;
}

std::string dialogFolder(const std::string& title) {
  std::string path;
  onUI([&] { path = zenity({"--file-selection", "--directory", "--title=" + oneLine(title)}); });
  return path;
}

std::string dialogSaveFile(const std::string& name, const std::string& label,
                           const std::string& ext, const std::string& dir) {
  std::string path;
  onUI([&] {
    std::string start = dir.empty() ? name : joinPath({dir, name});
    path = zenity({"--file-selection", "--save", "--confirm-overwrite", "--title=Enregistrer sous",
                   "--filename=" + start,
                   "--file-filter=" + label + " (*." + ext + ") | *." + ext});
    if (path.empty()) return;
    // A name typed without an extension gets the type's; zenity asked about the name as typed,
    // so an existing file of the completed name is asked about here.
    auto slash = path.rfind('/');
    if (path.find('.', slash == std::string::npos ? 0 : slash + 1) != std::string::npos) return;
    path += "." + ext;
    if (access(path.c_str(), F_OK) != 0) return;
    std::string shown = path.substr(path.rfind('/') + 1);
    std::string ignored;
    if (linux_::runAndCapture({"zenity", "--question", "--no-markup", "--title=Enregistrer sous",
                               "--text=« " + shown + " » existe déjà.\nVoulez-vous le remplacer ?"},
                              ignored) != 0)
      path.clear();
  });
  return path;
}

}  // namespace folvan::sys
