// Installing, updating and removing the program for the current user: the executable copies
// itself into the install folder, registers itself, and starts the installed copy; with
// "--uninstall" it takes all of that away again.
#pragma once
#include <string>
#include <vector>

#include "error.h"

namespace folvan {

// The texts of the install and update prompts.
std::string installQuestion();
std::string updateQuestion();

// Asks, installs or updates, then starts the installed copy with the document paths.
void setup(const std::string& exe, const std::vector<std::string>& files);
// Copies `source` to `dest` (moving an earlier copy aside to ".old") and registers it.
error install(const std::string& source, const std::string& dest);
// Asks (unless quiet), stops a running host, unregisters, and deletes the program's folders.
void uninstall(bool quiet);

}  // namespace folvan
