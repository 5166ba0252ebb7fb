// Helpers shared by the Linux platform files.
#pragma once
#include <string>
#include <vector>

namespace folvan::sys::linux_ {

// ---- Programs: sys_linux_spawn.cpp ----------------------------------------------------------
// The first file named `name` that is executable in a folder of PATH, or "".
std::string findOnPath(const std::string& name);
// Starts argv[0] (looked up on PATH when it has no "/") with standard input and output on
// /dev/null, detached from this process: it is not waited for and leaves no zombie.
bool spawnDetached(const std::vector<std::string>& argv);
// Runs a program and waits for it; its exit status, or -1 when it could not run.
int runAndWait(const std::vector<std::string>& argv);
// Runs a program and returns the first line it prints, "" on any failure.
std::string captureFirstLine(const std::vector<std::string>& argv);
// Runs a program with standard error on /dev/null and waits for it; its whole standard output
// in `out`, and its exit status, or -1 when it could not run or did not exit normally.
int runAndCapture(const std::vector<std::string>& argv, std::string& out);

// ---- The terminal: sys_linux_terminal.cpp ---------------------------------------------------
// A message box on standard output; a question reads its answer from standard input ("o" or
// "oui" is Yes; anything else, or the end of the input, is No).
bool askOnTerminal(const std::string& title, const std::string& text, bool question);

}  // namespace folvan::sys::linux_
