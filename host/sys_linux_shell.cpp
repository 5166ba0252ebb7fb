// Linux: the browser for the program window, and the shell actions.
#include "sys.h"
#include "sys_linux.h"

namespace folvan::sys {

std::string findBrowser() {
  for (const char* name : {"microsoft-edge", "google-chrome", "chromium"}) {
    std::string p = linux_::findOnPath(name);
    if (!p.empty()) return p;
  }
  return "";
}

void openURL(const std::string& url) { linux_::spawnDetached({"xdg-open", url}); }

void launch(const std::string& program, const std::vector<std::string>& args) {
  std::vector<std::string> argv = {program};
  argv.insert(argv.end(), args.begin(), args.end());
  linux_::spawnDetached(argv);
}

}  // namespace folvan::sys
