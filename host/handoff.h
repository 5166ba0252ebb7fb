// One host per user: the running host announces itself in the instance record, and a later
// start hands its files to it through the host's own API, proving itself with the secret. The
// receiving end, "/api/remote", is in api_session.cpp.
#pragma once
#include <optional>
#include <string>
#include <vector>

#include "json.h"

namespace folvan {

// The record "instance.json" in the data folder.
struct instance {
  int port = 0;
  std::string secret;
};

std::string instanceFile();
// The record when it can be read, decodes into its two fields and names a port; else none.
std::optional<instance> readInstance();
// Writes the record, owner-only; failures are ignored (later starts then start their own).
void writeInstance(const instance& rec);
// Deletes the record only when it still names `port`: a later session's record stays.
void removeInstanceIfOurs(int port);
// POSTs `body` to the running host; true only when it answered 200 within 4 s.
bool callInstance(const instance& rec, const std::string& path, const json& body);
// Asks a running host to quit, then pauses 500 ms; returns at once when there is none.
void stopRunning();

// The paths of a handoff body: the list under the key "files" (any letter case) of the JSON
// object that the body begins with; an empty list for anything else.
std::vector<std::string> handoffFiles(const std::string& body);

}  // namespace folvan
