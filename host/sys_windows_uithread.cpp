// Windows: the UI thread, with COM apartment-threaded, and each dialog call attached to the
// input of the foreground window so that the dialog comes up in front of the program window.
#include "sys_windows.h"  // windows.h first: the other system headers need it
#include <objbase.h>

#include "sys.h"
#include "ui_thread.h"

namespace folvan::sys {

namespace {

HWND dialogOwner = nullptr;  // read and written on the UI thread only

void initUI() { (void)CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED); }

// Detaches on every way out of a dialog call, before its requester is released.
struct attachment {
  DWORD self = 0, other = 0;
  bool attached = false;
  ~attachment() {
    if (attached) AttachThreadInput(self, other, FALSE);
  }
};

}  // namespace

HWND win::owner() { return dialogOwner; }

void onUI(const std::function<void()>& f) {
  runOnUIThread(
      [&f] {
        HWND h = GetForegroundWindow();
        dialogOwner = h;
        attachment a;
        if (h) {
          a.other = GetWindowThreadProcessId(h, nullptr);
          a.self = GetCurrentThreadId();
          if (a.other != 0 && a.other != a.self)
            a.attached = AttachThreadInput(a.self, a.other, TRUE) != 0;
        }
        f();
      },
      initUI);
}

}  // namespace folvan::sys
