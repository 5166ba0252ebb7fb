// Windows: the installed fonts, as the registry's font lists name them: the machine's and the
// user's own (fonts installed for one user live in local application data).
#include "sys_windows.h"  // windows.h first: the other system headers need it
#include <shlobj.h>

#include <set>

#include "sys.h"

namespace folvan::sys {

namespace {

const char* const kFontsKey = "Software\\Microsoft\\Windows NT\\CurrentVersion\\Fonts";

bool isAbsolute(const std::string& p) {
  return (p.size() > 2 && p[1] == ':' && (p[2] == '\\' || p[2] == '/')) || p.rfind("\\\\", 0) == 0;
}

}  // namespace

result<fontList> listFonts() {
  const std::string system = win::knownFolder(FOLDERID_Fonts);
  const std::string local = win::localAppData();
  fontList fonts;
  if (!system.empty()) fonts.folders.push_back(system);
  if (!local.empty()) fonts.folders.push_back(joinPath({local, "Microsoft", "Windows", "Fonts"}));
  std::set<std::string> seen;
  for (HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER}) {
    for (const auto& entry : win::regValues(root, kFontsKey)) {
      // The value names ("Arial Bold (TrueType)") are not read: the files say what they hold.
      const std::string& value = entry.second;
      if (value.empty() || (system.empty() && !isAbsolute(value))) continue;
      std::string path = isAbsolute(value) ? joinPath({value}) : joinPath({system, value});
      if (seen.insert(path).second) fonts.files.push_back(path);
    }
  }
  return {fonts, {}};
}

}  // namespace folvan::sys
