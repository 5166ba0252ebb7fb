// The scripted platform's desktop half (see sys_script.h).
#include "sys_script.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>

#include "sys.h"

namespace folvan::script {

namespace {
// Replaces the platform's desktop calls with a recorder whose answers the test sets. Shell,
// message box and file manager calls append to log under mu, and browser and boxAnswer hold the
// replies. Dialogs have their own lock and queue: show blocks until answerDialog supplies an
// answer. A test resets the state, drives the host, waits for a count, then reads a copy of the
// record.
std::mutex mu;
std::condition_variable cv;
std::vector<event> log;
std::string browser = "/scripted/browser";
bool boxAnswer = true;

void record(std::string kind, std::vector<std::string> args) {
  std::lock_guard<std::mutex> l(mu);
  log.push_back({std::move(kind), std::move(args)});
  cv.notify_all();
}
}  // namespace

void reset(const std::string& b, bool answer) {
  std::lock_guard<std::mutex> l(mu);
  log.clear();
  browser = b;
  boxAnswer = answer;
}

std::vector<event> events() {
  std::lock_guard<std::mutex> l(mu);
  return log;
}

// The count runs from the last reset. The condition is tested before sleeping, so events already
// recorded are not missed.
bool waitForEvents(std::size_t count, std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> l(mu);
  return cv.wait_for(l, timeout, [&] { return log.size() >= count; });
}

}  // namespace folvan::script

namespace folvan::sys {

bool msgBox(const std::string& title, const std::string& text, boxKind kind) {
  // record takes and releases mu itself, so it must run before the lock below: std::mutex is not
  // recursive.
  script::record("msgBox", {title, text, std::to_string(static_cast<int>(kind))});
  std::lock_guard<std::mutex> l(script::mu);
  return script::boxAnswer;
}

std::string findBrowser() {
  std::lock_guard<std::mutex> l(script::mu);
  return script::browser;
}

void openURL(const std::string& url) { script::record("openURL", {url}); }

void launch(const std::string& program, const std::vector<std::string>& args) {
  // The program comes first: args[0] of the event is the program and its arguments start at
  // args[1].
  std::vector<std::string> all = {program};
  all.insert(all.end(), args.begin(), args.end());
  script::record("launch", all);
}

void revealFile(const std::string& path) { script::record("revealFile", {path}); }

void openFolder(const std::string& path) { script::record("openFolder", {path}); }

}  // namespace folvan::sys

// ---- Dialogs: they run on the real UI thread and answer what the test says. -----------------

namespace folvan::script {

namespace {
std::mutex dialogMu;
std::condition_variable dialogCv;
std::vector<dialogCall> shown;
std::deque<std::vector<std::string>> answers;
int openNow = 0, mostOpen = 0;

std::vector<std::string> show(dialogCall call) {
  std::unique_lock<std::mutex> l(dialogMu);
  shown.push_back(std::move(call));
  // Counts this dialog before comparing: a second one shown while the first still waits makes
  // mostOpen 2.
  mostOpen = std::max(mostOpen, ++openNow);
  dialogCv.notify_all();
  std::vector<std::string> answer;
  // The wait releases dialogMu, which lets answerDialog in. On time-out answer stays empty, which
  // callers treat as a cancel.
  if (dialogCv.wait_for(l, std::chrono::seconds(60), [] { return !answers.empty(); })) {
    answer = std::move(answers.front());
    answers.pop_front();
  }
  openNow--;
  return answer;
}
}  // namespace

void resetDialogs() {
  std::lock_guard<std::mutex> l(dialogMu);
  shown.clear();
  answers.clear();
  // Starts from openNow, not 0, because a dialog still waiting for its answer remains open across
  // the reset.
  mostOpen = openNow;
}

void answerDialog(std::vector<std::string> answer) {
  std::lock_guard<std::mutex> l(dialogMu);
  answers.push_back(std::move(answer));
  // Dialogs and waitForDialogs sleep on the same condition variable; waking just one could pick a
  // thread that has no use for the answer.
  dialogCv.notify_all();
}

std::vector<dialogCall> dialogs() {
  std::lock_guard<std::mutex> l(dialogMu);
  return shown;
}

bool waitForDialogs(std::size_t count, std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> l(dialogMu);
  return dialogCv.wait_for(l, timeout, [&] { return shown.size() >= count; });
}

int mostOpenAtOnce() {
  std::lock_guard<std::mutex> l(dialogMu);
  return mostOpen;
}

}  // namespace folvan::script

namespace folvan::sys {

std::vector<std::string> dialogOpenFiles(const std::string& title) {
  std::vector<std::string> paths;
  // The lambda fills a local by reference, so this relies on onUI returning only once the lambda
  // has run.
  onUI([&] { paths = script::show({"open", {title}}); });
  return paths;
}

std::string dialogFolder(const std::string& title) {
  std::string path;
  onUI([&] {
    auto a = script::show({"folder", {title}});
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
