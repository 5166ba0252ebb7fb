// Lexical path work shared by the core and the platform files. Nothing here touches the disk.
#pragma once
#include <string>

namespace folvan {

// True when two paths name the same folder once cleaned lexically, compared without regard to
// letter case.
bool sameDir(const std::string& a, const std::string& b);
// Windows cleaning: separators unified to "\", repeated ones merged, "." removed, ".." removed
// with the element before it, no trailing separator except on a root.
std::string cleanWindowsPath(const std::string& path);
// The same with "/" separators.
std::string cleanPosixPath(const std::string& path);
// Unicode simple case folding of a UTF-8 text (Latin, Greek, Cyrillic, full-width Latin; other
// characters stay as they are).
std::string foldCase(const std::string& s);
// True when `s` is valid UTF-8 without a control character (U+0000 to U+001F, U+007F to
// U+009F): a name that every system can hold and that a reply can carry unchanged.
bool plainText(const std::string& s);
// A path segment percent-encoded as in an address: letters, digits and -_.~$&+:=@ stay, every
// other byte becomes %XX.
std::string escapePathSegment(const std::string& s);

}  // namespace folvan
