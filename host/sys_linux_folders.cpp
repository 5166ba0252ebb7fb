// Linux: the program's folders, after the XDG conventions.
#include <cstdio>

#include "sys.h"
#include "sys_linux.h"

namespace folvan::sys {

static std::string home() {
  std::string h = getEnv("HOME");
  return h.empty() ? "/" : h;
}

static std::string dataHome() {
  std::string x = getEnv("XDG_DATA_HOME");
  // The XDG rules ignore a relative value.
  if (!x.empty() && x[0] == '/') return x;
  return joinPath({home(), ".local", "share"});
}

// The executable lives with the data, under the XDG data folder.
std::string installDir() { return joinPath({dataHome(), "folvan"}); }

std::string dataDir() { return joinPath({dataHome(), "folvan"}); }

std::string documentsDir() {
  // xdg-user-dir answers the home folder itself when no Documents folder is configured.
  std::string d = linux_::captureFirstLine({"xdg-user-dir", "DOCUMENTS"});
  if (!d.empty() && d[0] == '/' && joinPath({d}) != joinPath({home()})) return joinPath({d});
  return joinPath({home(), "Documents"});
}

}  // namespace folvan::sys
