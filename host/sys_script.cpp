// The scripted platform's desktop half (see sys_script.h).
#include "sys_script.h"

#include <condition_variable>
#include <mutex>

#include "sys.h"

namespace folvan::script {

namespace {
// Stands in for the message box, browser and shell actions by appending each request to a log
// instead of carrying it out. The log and the scripted answers are shared under one mutex; a test
// sets the answers with reset, lets the host act, then reads the log or waits on it.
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

// Returns a copy, so the caller can go through it while other threads go on recording.
std::vector<event> events() {
  std::lock_guard<std::mutex> l(mu);
  return log;
}

bool waitForEvents(std::size_t count, std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> l(mu);
  // Events logged since the last reset count, even those that came before this call.
  return cv.wait_for(l, timeout, [&] { return log.size() >= count; });
}

}  // namespace folvan::script

namespace folvan::sys {

bool msgBox(const std::string& title, const std::string& text, boxKind kind) {
  script::record("msgBox", {title, text, std::to_string(static_cast<int>(kind))});
  // Locked only after record has returned: record takes the same non-recursive mutex.
  std::lock_guard<std::mutex> l(script::mu);
  return script::boxAnswer;
}

std::string findBrowser() {
  std::lock_guard<std::mutex> l(script::mu);
  return script::browser;
}

void openURL(const std::string& url) { script::record("openURL", {url}); }

void launch(const std::string& program, const std::vector<std::string>& args) {
  std::vector<std::string> all = {program};
  all.insert(all.end(), args.begin(), args.end());
  script::record("launch", all);
}

void revealFile(const std::string& path) { script::record("revealFile", {path}); }

void openFolder(const std::string& path) { script::record("openFolder", {path}); }

}  // namespace folvan::sys
