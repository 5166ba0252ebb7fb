// The scripted platform for tests: in place of a browser, a shell, message boxes, the file
// manager and the dialogs (the sections dialogs, msgbox, shell and reveal of host/sys.h), it
// records what the host asked for and answers as the test says. The folders, files and
// randomness stay those of the real platform.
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

namespace folvan::script {

// Scripted dialogs. Each dialog, run on the real UI thread, records itself as shown and waits
// for its answer: the next one given to answerDialog, in order (one given beforehand answers
// at once). Open: the paths; save and folder: one path; an empty answer is a cancel. A dialog
// left without an answer for 60 s is cancelled.
struct dialogCall {
  std::string kind;               // "open", "save", "folder"
  std::vector<std::string> args;  // open, folder: title; save: name, label, ext, dir
};
void resetDialogs();
void answerDialog(std::vector<std::string> answer);
std::vector<dialogCall> dialogs();
bool waitForDialogs(std::size_t count, std::chrono::milliseconds timeout);
// The most dialogs that were ever open at the same time.
int mostOpenAtOnce();

}  // namespace folvan::script
