// The scripted platform's dialogs (see sys_script.h): they run on the real UI thread and answer
// what the test says.
#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>

#include "sys.h"
#include "sys_script.h"

namespace folvan::script {

namespace {
// Plays the file dialogs for a test: each call is logged, then holds the UI thread until an answer
// is queued or 60 seconds pass. The test may queue answers beforehand, or wait for a dialog to
// appear and then answer it. One mutex guards the log, the answer queue and the count of open
// dialogs.
std::mutex mu;
std::condition_variable cv;
std::vector<dialogCall> shown;
std::deque<std::vector<std::string>> answers;
bool native = true;
int openNow = 0, mostOpen = 0;

std::vector<std::string> show(dialogCall call) {
  std::unique_lock<std::mutex> l(mu);
  shown.push_back(std::move(call));
  mostOpen = std::max(mostOpen, ++openNow);
  // Wakes waitForDialogs while this dialog is still open; both kinds of waiter share cv, hence
  // notify_all.
  cv.notify_all();
  std::vector<std::string> answer;
  // The wait releases mu, so answerDialog can get in. Answers are used up in the order they were
  // queued; on time-out the result is empty.
  if (cv.wait_for(l, std::chrono::seconds(60), [] { return !answers.empty(); })) {
    answer = std::move(answers.front());
    answers.pop_front();
  }
  openNow--;
  return answer;
}
}  // namespace

void resetDialogs(bool nativeDialogs) {
  std::lock_guard<std::mutex> l(mu);
  shown.clear();
  answers.clear();
  native = nativeDialogs;
  // Starts from the dialogs still open, not from 0: each of them will still lower openNow when it
  // ends.
  mostOpen = openNow;
}

void answerDialog(std::vector<std::string> answer) {
  std::lock_guard<std::mutex> l(mu);
  answers.push_back(std::move(answer));
  cv.notify_all();
}

std::vector<dialogCall> dialogs() {
  std::lock_guard<std::mutex> l(mu);
  return shown;
}

bool waitForDialogs(std::size_t count, std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> l(mu);
  return cv.wait_for(l, timeout, [&] { return shown.size() >= count; });
}

int mostOpenAtOnce() {
  std::lock_guard<std::mutex> l(mu);
  return mostOpen;
}

}  // namespace folvan::script

namespace folvan::sys {

bool nativeDialogs() {
  std::lock_guard<std::mutex> l(script::mu);
  return script::native;
}

std::vector<std::string> dialogOpenFiles(const std::string& title) {
  std::vector<std::string> paths;
  // `paths` is captured by reference, so onUI must not return before the function has run.
  onUI([&] { paths = script::show({"open", {title}}); });
  return paths;
}

std::string dialogFolder(const std::string& title) {
  std::string path;
  onUI([&] {
    auto a = script::show({"folder", {title}});
    // Only the first element counts; an empty answer gives the empty path.
    if (!a.empty()) path = a[0];
  });
  return path;
}

std::string dialogSaveFile(const std::string& name, const std::string& label,
                           const std::string& ext, const std::string& dir) {
  std::string path;
  onUI([&] {
    auto a = script::show({"save", {name, label, ext, dir}});
    if (!a.empty()) path = a[0];
  });
  return path;
}

}  // namespace folvan::sys
