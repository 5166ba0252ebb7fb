// Windows: the shell links Folvan.lnk on the Desktop and in the Start menu.
#include "sys_windows.h"  // windows.h first: the other system headers need it
#include <knownfolders.h>
#include <objbase.h>
#include <shlobj.h>
#include <shobjidl.h>

#include "sys.h"

namespace folvan::sys {

// COM must already be initialized on the calling thread, or CoCreateInstance fails and nothing is
// written. An empty error means the link is on disk.
error win::makeShortcut(const std::string& lnk, const std::string& target,
                        const std::string& description) {
  // The working directory is the target's own folder, reached by joining ".." to the program's
  // path.
  auto path = u16(lnk), exe = u16(target), dir = u16(joinPath({target, ".."})),
       desc = u16(description);
  if (!path || !exe || !dir || !desc) return std::string("raccourci : chemin non valable");
  IShellLinkW* link = nullptr;
  HRESULT hr = CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                reinterpret_cast<void**>(&link));
  if (FAILED(hr) || !link) return std::string("raccourci : CoCreateInstance");
  link->SetPath(exe->c_str());
  link->SetWorkingDirectory(dir->c_str());
  link->SetDescription(desc->c_str());
  link->SetIconLocation(exe->c_str(), 0);
  IPersistFile* file = nullptr;
  hr = link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file));
  if (FAILED(hr) || !file) {
    // QueryInterface gave no second reference here, so only the link itself is released.
    link->Release();
    return std::string("raccourci : IPersistFile");
  }
  // Everything set on the link so far lives in memory; this call writes the .lnk file.
  hr = file->Save(path->c_str(), TRUE);
  file->Release();
  link->Release();
  if (hr != S_OK) return std::string("raccourci : enregistrement impossible");
  return {};
}

// Desktop first, then the Start menu. A folder that Windows does not give is skipped, so the list
// may be shorter or empty.
std::vector<std::string> win::shortcutPaths() {
  std::vector<std::string> out;
  for (const GUID* id : {&FOLDERID_Desktop, &FOLDERID_Programs}) {
    std::string dir = knownFolder(*id);
    if (!dir.empty()) out.push_back(joinPath({dir, "Folvan.lnk"}));
  }
  return out;
}

}  // namespace folvan::sys
