// What the program remembers between sessions for its windows, in the data folder: the recent
// documents of the home screen (recent.cpp) and the window's place on the screen
// (window_bounds.cpp). Only paths and names are kept, never a document's contents.
#pragma once
#include <string>
#include <vector>

#include "error.h"

namespace folvan {

// ---- Recent documents: recent.cpp -----------------------------------------------------------
inline constexpr std::size_t kRecentLimit = 10;

struct recentEntry {
  std::string path;  // absolute
  std::string name;  // the file's name as the window shows it
};

// The list as kept, newest first, without the entries whose files are gone (the list is written
// again without them). A missing or unreadable record is an empty list.
std::vector<recentEntry> recentDocuments();
// Puts `path` first, once, and keeps the newest kRecentLimit entries.
error rememberDocument(const std::string& path, const std::string& name);
error forgetDocuments();

// ---- Window place: window_bounds.cpp --------------------------------------------------------
struct windowBounds {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

// A window that fits a 1366 × 768 screen with its task bar.
inline constexpr windowBounds kDefaultBounds{0, 0, 1280, 720};

// The bounds of a JSON object { "x", "y", "width", "height" } of whole numbers, checked: a size
// of at least 480 × 360 and at most 16384 a side, a place within ±32768. Anything else, a
// missing or mistyped field among it: an error.
result<windowBounds> boundsFromJson(const std::string& text);
error rememberBounds(const windowBounds& b);
// The browser's arguments for a new window: the last bounds kept, or the default size.
std::vector<std::string> windowArguments();

}  // namespace folvan
