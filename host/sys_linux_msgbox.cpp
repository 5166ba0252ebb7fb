// Linux: message boxes through zenity when there is a display, else on standard input and
// output.
#include <cstdio>

#include "sys.h"
#include "sys_linux.h"

namespace folvan::sys {

bool msgBox(const std::string& title, const std::string& text, boxKind kind) {
  bool display = !getEnv("DISPLAY").empty() || !getEnv("WAYLAND_DISPLAY").empty();
  if (display && !linux_::findOnPath("zenity").empty()) {
    const char* mode = kind == boxKind::question ? "--question"
                       : kind == boxKind::error  ? "--error"
                                                 : "--info";
    int rc = linux_::runAndWait(
        {"zenity", mode, "--no-markup", "--title=" + title, "--text=" + text});
    if (rc >= 0) return rc == 0;
  }
  return linux_::askOnTerminal(title, text, kind == boxKind::question);
}

}  // namespace folvan::sys
