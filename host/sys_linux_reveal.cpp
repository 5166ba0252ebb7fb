// Linux: showing a file or a folder in the file manager, through the freedesktop FileManager1
// interface on the session bus (which selects the file), else by opening the folder with
// xdg-open. Runs on a thread of its own: the caller never waits for the file manager.
#include <thread>

#include "sys.h"
#include "sys_linux.h"

namespace folvan::sys {

namespace {

std::string fileURI(const std::string& path) {
  static const char* hex = "0123456789ABCDEF";
  std::string out = "file://";
  for (unsigned char c : path) {
    bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                c == '-' || c == '_' || c == '.' || c == '~' || c == '/';
    if (keep) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

// FileManager1.ShowItems or ShowFolders; true when a file manager took the call.
bool fileManager1(const std::string& method, const std::string& path) {
  const std::string uri = fileURI(path);  // holds no quote, comma or space
  std::string ignored;
  if (!linux_::findOnPath("gdbus").empty())
    return linux_::runAndCapture({"gdbus", "call", "--session", "--timeout=10", "--dest",
                                  "org.freedesktop.FileManager1", "--object-path",
                                  "/org/freedesktop/FileManager1", "--method",
                                  "org.freedesktop.FileManager1." + method, "['" + uri + "']", ""},
                                 ignored) == 0;
  if (!linux_::findOnPath("dbus-send").empty())
    return linux_::runAndCapture({"dbus-send", "--session", "--print-reply", "--reply-timeout=10000",
                                  "--dest=org.freedesktop.FileManager1",
                                  "/org/freedesktop/FileManager1",
                                  "org.freedesktop.FileManager1." + method, "array:string:" + uri,
                                  "string:"},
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
