// Windows: message boxes.
#include "sys_windows.h"
#include "sys.h"

namespace folvan::sys {

// Shows a box without an owner window, above the others, and returns true for Yes or OK; No, a
// failed call or text that cannot be converted gives false.
bool msgBox(const std::string& title, const std::string& text, boxKind kind) {
  UINT style = kind == boxKind::question ? MB_YESNO | MB_ICONQUESTION
               : kind == boxKind::error  ? MB_OK | MB_ICONERROR
                                         : MB_OK | MB_ICONINFORMATION;
  style |= MB_SETFOREGROUND | MB_TOPMOST;
  auto t = win::u16(title), m = win::u16(text);
  if (!t || !m) return false;
  int r = MessageBoxW(nullptr, m->c_str(), t->c_str(), style);
  return r == IDYES || r == IDOK;
}

}  // namespace folvan::sys
