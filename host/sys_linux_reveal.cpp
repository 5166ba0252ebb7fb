// Linux: showing a file or a folder in the file manager, through the freedesktop FileManager1
// interface on the session bus (which selects the file), else by opening the folder with
// xdg-open. Runs on a thread of its own: the caller never waits for the file manager.
#include <thread>

#include "paths.h"
#include "sys.h"
#include "sys_linux.h"

namespace folvan::sys {

namespace {

// A file address of an absolute path: each element percent-encoded, so that it holds no
// quote, comma or space.
std::string fileURI(const std::string& path) {
  std::string out = "file://";
  std::size_t i = 1;
  while (i <= path.size()) {
    auto slash = path.find('/', i);
    if (slash == std::string::npos) slash = path.size();
    out += "/" + escapePathSegment(path.substr(i, slash - i));
    i = slash + 1;
  }
  return out;
}

// FileManager1.ShowItems or ShowFolders; true when a file manager took the call.
bool fileManager1(const std::string& method, const std::string& path) {
  const std::string uri = fileURI(path);
  std::string ignored;
  if (!linux_::findOnPath("gdbus").empty())
    return linux_::runAndCapture({"gdbus", "call", "--session", "--timeout=10", "--dest",
                                  "org.freedesktop.FileManager1", "--object-path",
                                  "/org/freedesktop/FileManager1", "--method",
                                  "org.freedesktop.FileManager1." + method, "['" + uri + "']", ""},
                                 ignored) == 0;
  if (!linux_::findOnPath("dbus-send").empty())
    return linux_::runAndCapture(
               {"dbus-send", "--session", "--print-reply", "--reply-timeout=10000",
                "--dest=org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                "org.freedesktop.FileManager1." + method, "array:string:" + uri, "string:"},
               ignored) == 0;
  return false;
}

void inBackground(std::function<void()> f) {
  try {
    std::thread(std::move(f)).detach();
  } catch (...) {
  }
}

}  // namespace

void revealFile(const std::string& path) {
  inBackground([path] {
    if (fileManager1("ShowItems", path)) return;
    auto slash = path.rfind('/');
    linux_::spawnDetached(
        {"xdg-open", slash == std::string::npos || slash == 0 ? "/" : path.substr(0, slash)});
  });
}

void openFolder(const std::string& path) {
  inBackground([path] {
    if (!fileManager1("ShowFolders", path)) linux_::spawnDetached({"xdg-open", path});
  });
}

}  // namespace folvan::sys
