#include "ui_thread.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace folvan {

namespace {

struct task {
  const std::function<void()>* fn;
  bool done = false;
};

struct uiQueue {
  std::mutex mu;
  std::condition_variable cv;
  std::deque<task*> waiting;  // first come, first served

  explicit uiQueue(void (*init)()) {
    std::thread([this, init] {
      if (init) init();
      for (;;) {
        task* t;
        {
          std::unique_lock<std::mutex> l(mu);
          cv.wait(l, [&] { return !waiting.empty(); });
          t = waiting.front();
          waiting.pop_front();
        }
        try {
          (*t->fn)();
        } catch (...) {
          // A dialog that failed gives nothing; its requester must not wait forever.
        }
        std::lock_guard<std::mutex> l(mu);
        t->done = true;
        cv.notify_all();
      }
    }).detach();
  }

  void run(const std::function<void()>& f) {
    task t{&f};
    std::unique_lock<std::mutex> l(mu);
    waiting.push_back(&t);
    cv.notify_all();
    cv.wait(l, [&] { return t.done; });
  }
};

}  // namespace

void runOnUIThread(const std::function<void()>& f, void (*init)()) {
  // Made once and never destroyed: the thread ends with the process.
  static uiQueue* queue = new uiQueue(init);
  queue->run(f);
}

}  // namespace folvan
