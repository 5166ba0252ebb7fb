// Linux: message boxes on the terminal, for a start without a display or without zenity.
#include <cstdio>

#include "paths.h"
#include "sys_linux.h"

namespace folvan::sys::linux_ {

bool askOnTerminal(const std::string& title, const std::string& text, bool question) {
  std::printf("%s\n\n%s\n", title.c_str(), text.c_str());
  if (!question) {
    std::fflush(stdout);
    return true;
  }
  std::printf("[oui/non] ");
  std::fflush(stdout);
  std::string line;
  for (int c; (c = std::getchar()) != EOF && c != '\n';) line += static_cast<char>(c);
  while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
  while (!line.empty() && line.front() == ' ') line.erase(0, 1);
  line = foldCase(line);
  return line == "o" || line == "oui";
}

}  // namespace folvan::sys::linux_
