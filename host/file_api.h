// What the endpoints of the file API share: file descriptions, the type table of the files the
// host writes, the safe write of a file, and the folder scan of a conversion job. Each section
// names the file that implements it.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "error.h"
#include "http.h"
#include "json.h"
#include "session.h"

namespace folvan {

// ---- File descriptions, names, request bodies: file_info.cpp --------------------------------
// The window's handle on a file on disk.
struct fileInfo {
  std::string id;
  std::string name;
  std::string rel;  // only for the files of a folder job
  std::int64_t size = 0;
  std::string refused;  // a folder job's file whose name cannot be represented: why
};
json toJson(const fileInfo& f);
// The reply {"files": [...]}, null for an empty list.
json fileList(const std::vector<fileInfo>& files);

// The registered files among `ids`, in order; unknown ids and unreadable files are left out.
// The ids are looked up under the session lock, the files are read without it.
std::vector<fileInfo> describe(app& a, const std::vector<std::string>& ids);

// The last element of a path, "\" and "/" both separating elements.
std::string baseName(const std::string& path);
// The text after the last "." of the last element, lower-cased; "" without a ".".
std::string extensionOf(const std::string& path);
// The description of a type the host writes ("pdf" -> "Document PDF"), "" for any other.
std::string fileTypeLabel(const std::string& ext);

// The text under `key` (letter case ignored) of a JSON object in the first 65,536 bytes of the
// body; "" when it cannot be decoded.
std::string bodyText(const http::request& req, const std::string& key);

// ---- The safe write: write_file.cpp ---------------------------------------------------------
// Writes a file through a temporary file beside it, which replaces the old file in one step
// once every byte is on the disk. `source` hands the bytes to its sink; false: broken off.
// On any failure the old file is untouched and no temporary file remains.
using byteSource = std::function<bool(const std::function<bool(const char*, std::size_t)>&)>;
error writeFile(const std::string& path, const byteSource& source);

// ---- Folder jobs: folder_scan.cpp -----------------------------------------------------------
struct foundFile {
  std::string path;     // absolute
  std::string rel;      // relative to the chosen folder, "/" between elements
  std::string refused;  // why the name cannot be represented, "" when it can
};
inline constexpr std::size_t kScanLimit = 20000;
// The .pub files of a tree, depth first in byte order of the names, at most `limit` of them,
// leaving out hidden folders, "~" files and the folder `skip`.
std::vector<foundFile> scanFolder(const std::string& root, const std::string& skip,
                                  std::size_t limit = kScanLimit);
// Sorts by the relative paths, lower-cased, byte for byte, with "\" between elements (and
// compared as a byte).
void sortFound(std::vector<foundFile>& files);
// The output folder of a job: beside the chosen folder, or in Documents for a volume root.
// `suffix` ends its name ("PDF": "Bulletins - PDF").
std::string outputFolder(const std::string& chosen, const std::string& suffix);
// The end of the output folder's name for what it holds ("pdf", "pptx", "both"); "" for any
// other value.
std::string holdsSuffix(const std::string& holds);
// True for the ends that holdsSuffix gives, and nothing else: no other text reaches the path.
bool knownSuffix(const std::string& suffix);
// `rel` of "/api/write-out" cleaned to a path below the root ("/a/b.pdf"); "/" when nothing
// is left.
std::string cleanRelative(const std::string& rel);

}  // namespace folvan
