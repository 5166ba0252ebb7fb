// The thread on which every native dialog runs: one dedicated thread that takes functions one
// at a time, in the order they were handed over, and runs each to its end before the next.
#pragma once
#include <functional>

namespace folvan {

// The UI thread, started on first use with `init` run on it first (set once, by the first
// call). Never ends: it lives as long as the process. Returns when f has returned there.
void runOnUIThread(const std::function<void()>& f, void (*init)() = nullptr);

}  // namespace folvan
