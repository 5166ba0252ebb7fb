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

#include "error.h"
#include "json.h"

namespace folvan {

// The record "instance.json" in the data folder.
struct instance {
  int port = 0;
  std::string secret;
};

std::string instanceFile();
// What the data folder says about a running host: the record when it can be read, decodes into
// its two fields and names a port; else none, and `unreadable` says why when a record is there
// but cannot be read at all (a record that reads but does not decode is simply none).
struct instanceLookup {
  std::optional<instance> rec;
  error unreadable;
};
instanceLookup findInstance();
std::optional<instance> readInstance();  // findInstance's record
// Writes the record owner-only under a name of its own, then gives it the record's name in one
// step: a start that reads it meanwhile sees the old record or the new one, and a record that
// could not be read or written over is replaced all the same. Callers may ignore a failure
// (later starts then start their own).
error writeInstance(const instance& rec);
// The file through which starts take turns (start.lock beside the record): a start holds it from
// reading the record until it has handed its files over, or until its own session has written
// its record, so that of starts at the same moment exactly one starts a session.
std::string startLockFile();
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
