// One host per user: the running host announces itself in the instance record, and a later
// start hands its files to it through the host's own API, proving itself with the secret. The
// receiving ends, "/api/hello" and "/api/remote", are in api_session.cpp.
//
// Before the secret or a single path leaves, the later start makes the host on the recorded port
// prove that it holds the recorded secret: it sends a random challenge, and the host answers the
// HMAC-SHA256 of the challenge (and of its own address) under the secret. Whatever else listens
// on that port now (a record left by a host that died, its port taken by another program, even
// by another user) cannot answer, learns nothing, and the later start starts its own session.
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
// The answer to a challenge that only the host holding `secret` at `host` ("127.0.0.1:PORT")
// can give: the HMAC-SHA256 of "folvan-hello", the address and the challenge under the secret.
std::string helloProof(const std::string& secret, const std::string& host,
                       const std::string& challenge);
// True when the host on the recorded port proves, within 4 s, that it holds the recorded secret.
bool provesItself(const instance& rec);
// POSTs `body` to the running host once it has proved itself; true only when it then answered
// 200 within 4 s.
bool callInstance(const instance& rec, const std::string& path, const json& body);
// Asks a running host to quit, then pauses 500 ms; returns at once when there is none.
void stopRunning();

// The paths of a handoff body: the list under the key "files" (any letter case) of the JSON
// object that the body begins with; an empty list for anything else.
std::vector<std::string> handoffFiles(const std::string& body);

}  // namespace folvan
