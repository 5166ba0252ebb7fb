// Linux: the UI thread is a plain thread; the dialog programs need nothing set up on it.
#include "sys.h"
#include "ui_thread.h"

namespace folvan::sys {

void onUI(const std::function<void()>& f) { runOnUIThread(f); }

}  // namespace folvan::sys
