// The entry point's logic: reading the command line, choosing the course, and running.
#pragma once
#include <string>
#include <vector>

#include "paths.h"

namespace folvan {

struct commandLine {
  bool uninstall = false;
  bool quiet = false;
  bool portable = false;
  std::vector<std::string> files;  // every argument that does not begin with "--", in order
};

commandLine parseCommandLine(const std::vector<std::string>& args);

// Runs the program: hands the files to a running host, or starts a session.
void run(const std::vector<std::string>& files);

// The whole entry point after the arguments have been read: the exit status, 0 but for
// `convert` (convert.h).
int hostMain(const std::vector<std::string>& args);

}  // namespace folvan
