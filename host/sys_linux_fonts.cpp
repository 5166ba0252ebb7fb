// Linux: the installed fonts, as fontconfig lists them. fc-list runs once, with fixed arguments
// and no shell; nothing a document says reaches its command line.
#include <set>

#include "sys.h"
#include "sys_linux.h"

namespace folvan::sys {

result<fontList> listFonts() {
  std::string out;
  if (linux_::runAndCapture({"fc-list", "--format=%{file}\\n"}, out) != 0)
    return result<fontList>::fail("fc-list n’a pas répondu");
  fontList fonts;
  std::set<std::string> files, folders;
  std::size_t i = 0;
  while (i < out.size()) {
    auto nl = out.find('\n', i);
    if (nl == std::string::npos) nl = out.size();
    std::string path = out.substr(i, nl - i);
    i = nl + 1;
    auto slash = path.rfind('/');
    if (path.empty() || path[0] != '/' || slash == std::string::npos) continue;
    // A collection or a variable font is listed once per face or instance: each file once.
    if (files.insert(path).second) fonts.files.push_back(path);
    std::string folder = path.substr(0, slash ? slash : 1);
    if (folders.insert(folder).second) fonts.folders.push_back(folder);
  }
  return {fonts, {}};
}

}  // namespace folvan::sys
