// The scripted platform for tests: in place of a browser, a shell and message boxes, it records
// what the host asked for and answers as the test says. The folders, files and randomness stay
// those of the real platform.
#pragma once
#include <chrono>
#include <string>
#include <vector>

namespace folvan::script {

struct event {
  std::string kind;  // "launch", "openURL", "msgBox", "revealFile", "openFolder"
  std::vector<std::string> args;
};

// Forgets every event; findBrowser answers `browser` from now on ("" makes openWindow fall back
// to openURL), message boxes answer `boxAnswer`.
void reset(const std::string& browser = "/scripted/browser", bool boxAnswer = true);
std::vector<event> events();
// Waits until at least `count` events have been recorded; false on time-out.
bool waitForEvents(std::size_t count, std::chrono::milliseconds timeout);

}  // namespace folvan::script
