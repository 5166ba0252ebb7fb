// Windows: the program's folders.
#include "sys_windows.h"  // windows.h first: the other system headers need it
#include <knownfolders.h>
#include <shlobj.h>

#include "sys.h"

namespace folvan::sys {

// Works out where the program's folders lie, without creating them. installDir and dataDir build
// on localAppData, which prefers its own environment variable to a path derived from the user
// profile. documentsDir asks the shell through knownFolder and falls back to the profile.
std::string win::knownFolder(const GUID& id) {
  PWSTR path = nullptr;
  HRESULT hr = SHGetKnownFolderPath(id, 0, nullptr, &path);
  std::string out;
  if (hr == S_OK && path) out = utf8(path, 32768);
  if (path) CoTaskMemFree(path);
  return out;
}

std::string win::localAppData() {
  std::string v = getEnv("LOCALAPPDATA");
  if (!v.empty()) return v;
  return joinPath({getEnv("USERPROFILE"), "AppData", "Local"});
}

std::string installDir() { return joinPath({win::localAppData(), "Programs", "Folvan"}); }

std::string dataDir() { return joinPath({win::localAppData(), "Folvan"}); }

std::string documentsDir() {
  std::string d = win::knownFolder(FOLDERID_Documents);
  return d.empty() ? getEnv("USERPROFILE") : d;
}

}  // namespace folvan::sys
