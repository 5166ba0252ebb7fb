#include "handoff.h"

#include <chrono>
#include <sstream>
#include <thread>

#include "digest.h"
#include "front_door.h"
#include "http.h"
#include "session.h"
#include "sys.h"

namespace folvan {

namespace {

bool sameKey(const std::string& a, const char* b) { return http::equalFold(a, b); }

// The first JSON value of a text; what follows it is not read (as a stream decoder does).
std::optional<json> firstValue(const std::string& text) {
  try {
    std::istringstream in(text);
    json v;
    in >> v;
    return v;
  } catch (const json::exception&) {
    return std::nullopt;
  }
}

}  // namespace

std::string instanceFile() { return sys::joinPath({sys::dataDir(), "instance.json"}); }

std::string startLockFile() { return sys::joinPath({sys::dataDir(), "start.lock"}); }

instanceLookup findInstance() {
  const std::string path = instanceFile();
  if (!sys::fileSize(path)) return {};  // no record
  // Anything but a regular file would not be read at all (a FIFO would hang the start).
  if (!sys::isRegularFile(path)) return {std::nullopt, "ce n’est pas un fichier ordinaire"};
  auto text = sys::readFile(path, 1 << 16);
  if (!text) return {std::nullopt, *text.err};
  json v = json::parse(text.value, nullptr, false);
  if (!v.is_object()) return {};
  instance rec;
  for (auto& [k, val] : v.items()) {
    if (sameKey(k, "port")) {
      if (!val.is_number_integer() || val.get<long long>() < 0 || val.get<long long>() > 65535)
        return {};
      rec.port = val.get<int>();
    } else if (sameKey(k, "secret")) {
      if (!val.is_string()) return {};
      rec.secret = val.get<std::string>();
    }
  }
  if (rec.port == 0) return {};
  return {rec, {}};
}

std::optional<instance> readInstance() { return findInstance().rec; }

error writeInstance(const instance& rec) {
  json v = json::object();
  v["port"] = rec.port;
  v["secret"] = rec.secret;
  auto name = randomHex(8);
  if (!name) return name.err;
  const std::string path = instanceFile(), tmp = path + "." + name.value;
  if (auto e = sys::writePrivateFile(tmp, v.dump())) return e;
  error e = sys::replaceFile(tmp, path);
  // A record that cannot be written over (read-only on Windows) may still be taken away.
  if (e && !sys::removeFile(path)) e = sys::replaceFile(tmp, path);
  if (e) (void)sys::removeFile(tmp);
  return e;
}

void removeInstanceIfOurs(int port) {
  auto rec = readInstance();
  if (rec && rec->port == port) (void)sys::removeFile(instanceFile());
}

std::string helloProof(const std::string& secret, const std::string& host,
                       const std::string& challenge) {
  return hmacSha256Hex(secret, "folvan-hello " + host + " " + challenge);
}

bool provesItself(const instance& rec) {
  auto challenge = randomHex(24);
  if (!challenge) return false;
  // Neither the secret nor anything else of ours goes with the challenge.
  auto r = http::post(rec.port, "/api/hello?n=" + challenge.value, "null",
                      {{"Content-Type", "application/json"}}, std::chrono::seconds(4));
  if (!r || r.value.status != 200) return false;
  json v = json::parse(r.value.body, nullptr, false);
  if (!v.is_object() || !v.contains("proof") || !v["proof"].is_string()) return false;
  const std::string expected = helloProof(rec.secret, "127.0.0.1:" + std::to_string(rec.port),
                                          challenge.value);
  return constantTimeEqual(v["proof"].get<std::string>(), expected);
}

bool callInstance(const instance& rec, const std::string& path, const json& body) {
  if (!provesItself(rec)) return false;
  auto r = http::post(rec.port, path, body.dump(-1, ' ', false, json::error_handler_t::replace),
                      {{"X-Folvan-Secret", rec.secret}, {"Content-Type", "application/json"}},
                      std::chrono::seconds(4));
  return r && r.value.status == 200;
}

void stopRunning() {
  auto rec = readInstance();
  if (!rec) return;
  callInstance(*rec, "/api/quit", nullptr);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
}

std::vector<std::string> handoffFiles(const std::string& body) {
  auto v = firstValue(body);
  if (!v || !v->is_object()) return {};
  std::vector<std::string> files;
  for (auto& [k, val] : v->items()) {
    if (!sameKey(k, "files")) continue;
    // A later key of the same name wins, as in a decoder that fills one field.
    files.clear();
    if (val.is_null()) continue;
    if (!val.is_array()) return {};
    for (auto& item : val) {
      if (!item.is_string()) return {};
      files.push_back(item.get<std::string>());
    }
  }
  return files;
}

}  // namespace folvan
