// The web tree carried inside the executable: its files, looked up by their path in the tree.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace folvan {

struct asset {
  const char* name;  // path inside the tree, "/"-separated, no leading "/"
  std::uint64_t nameLength;
  const char* data;
  std::uint64_t size;
  std::int64_t modified;  // seconds since 1970, UTC
};

// The file at `path` ("ui/index.html"), or null.
const asset* findAsset(std::string_view path);

// The content type for a file name, by its extension.
std::string contentType(std::string_view name);

// HTTP dates ("Sun, 06 Nov 1994 08:49:37 GMT"); parseHttpDate gives -1 for anything else.
std::string httpDate(std::int64_t seconds);
std::int64_t parseHttpDate(std::string_view text);

}  // namespace folvan
