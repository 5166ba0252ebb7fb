// How a new window reaches the session without the secret ever leaving the host: its address
// carries a one-time launch token, and the browser is given that address through a forwarding
// page that only the user can read.
//
// Why a page and not the address itself: on Linux every local user can read every process's
// command line (/proc/PID/cmdline), so whatever the browser (or xdg-open) is started with is
// public. The page is created owner-only in the data folder, and its name alone is worthless:
// the token is read only by the user and the browser the user runs. Windows keeps command lines
// from other standard users, but the rule is the same there: no command line carries a secret.
//
// Why the token is good once and for 60 s: should it be taken by someone else first after all,
// the user's own window is refused ("Ouvrez Folvan avec son icône.") rather than quietly sharing
// the session, so the theft cannot pass unnoticed; and a token that was never used is worthless
// a minute later. The session cookie that the first use sets carries the secret from then on.
#include <chrono>

#include "front_door.h"
#include "session.h"
#include "sys.h"

namespace folvan {

namespace {

const char* const kPagePrefix = "ouvrir-";
const char* const kPageSuffix = ".html";

// The text of an HTML attribute value.
std::string escapeAttribute(const std::string& s) {
  std::string out;
  for (char c : s) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// The forwarding page: an immediate refresh, which replaces the page in the window's history
// (going back never comes to the used token again), and a link for a browser that refuses it.
std::string forwardingPage(const std::string& url) {
  const std::string to = escapeAttribute(url);
  return "<!doctype html>\n<html lang=\"fr\">\n<meta charset=\"utf-8\">\n"
         "<meta http-equiv=\"refresh\" content=\"0;url=" +
         to + "\">\n<title>Folvan</title>\n<p><a href=\"" + to +
         "\">Ouvrir Folvan</a></p>\n</html>\n";
}

bool isPageName(const std::string& name) {
  const std::string prefix = kPagePrefix, suffix = kPageSuffix;
  return name.size() > prefix.size() + suffix.size() && name.rfind(prefix, 0) == 0 &&
         name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0;
}

}  // namespace

result<app::launchAddress> app::newWindowAddress(const std::vector<std::string>& ids,
                                                 const std::string& converter) {
  using out = result<launchAddress>;
  auto token = randomHex(24);
  if (!token) return out::fail(*token.err);
  auto name = randomHex(8);
  if (!name) return out::fail(*name.err);
  launchAddress la;
  la.url = "http://" + host + "/?k=" + token.value;
  if (!converter.empty()) la.url += "&convert=" + converter;
  // A long list would make an address that neither a command line nor a request head takes
  // (9,000 files: over 128 KiB): the window asks the API for it instead.
  std::string list;
  if (ids.size() > kOpenInAddress) {
    auto made = randomHex(8);
    if (!made) return out::fail(*made.err);
    list = made.value;
    la.url += "&openlist=" + list;
  } else if (!ids.empty()) {
    la.url += "&open=";
    for (std::size_t i = 0; i < ids.size(); i++) la.url += (i ? "," : "") + ids[i];
  }
  la.forwarder = sys::joinPath({sys::dataDir(), kPagePrefix + name.value + kPageSuffix});
  if (auto e = sys::writePrivateFile(la.forwarder, forwardingPage(la.url))) return out::fail(*e);
  std::lock_guard<std::mutex> l(mu);
  if (!list.empty()) openLists[list] = ids;
  tokens[token.value] = {monoClock::now() + limits.tokenLimit, la.forwarder, list};
  return {la, {}};
}

std::vector<std::string> app::takeOpenList(const std::string& id) {
  std::lock_guard<std::mutex> l(mu);
  auto it = openLists.find(id);
  if (it == openLists.end()) return {};
  std::vector<std::string> ids = std::move(it->second);
  openLists.erase(it);
  return ids;
}

bool app::redeemToken(const std::string& token) {
  std::string page;
  bool live = false;
  {
    std::lock_guard<std::mutex> l(mu);
    // Every token is compared, in constant time, so that the answer's time tells nothing about
    // how close a guess came.
    auto found = tokens.end();
    for (auto it = tokens.begin(); it != tokens.end(); ++it)
      if (constantTimeEqual(it->first, token)) found = it;
    if (found == tokens.end()) return false;
    // Used or late, the token is spent either way; a late one takes its window's list along.
    live = monoClock::now() <= found->second.deadline;
    page = found->second.forwarder;
    if (!live) openLists.erase(found->second.openList);
    tokens.erase(found);
  }
  (void)sys::removeFile(page);
  return live;
}

void app::dropTokens(bool all) {
  std::vector<std::string> pages;
  {
    std::lock_guard<std::mutex> l(mu);
    const auto now = monoClock::now();
    for (auto it = tokens.begin(); it != tokens.end();) {
      if (all || now > it->second.deadline) {
        pages.push_back(it->second.forwarder);
        openLists.erase(it->second.openList);
        it = tokens.erase(it);
      } else {
        ++it;
      }
    }
  }
  for (const auto& p : pages) (void)sys::removeFile(p);
}

void removeStaleForwarders(std::chrono::milliseconds age) {
  const std::string dir = sys::dataDir();
  auto listed = sys::listFolder(dir);
  if (!listed) return;
  const auto now = std::chrono::duration_cast<std::chrono::seconds>(
                       std::chrono::system_clock::now().time_since_epoch())
                       .count();
  const auto limit = std::chrono::duration_cast<std::chrono::seconds>(age).count();
  for (const auto& e : listed.value) {
    if (e.folder || !isPageName(e.name)) continue;
    const std::string path = sys::joinPath({dir, e.name});
    auto f = sys::openForReading(path);
    if (!f) continue;
    const std::int64_t modified = f.value->modified;
    f.value.reset();
    if (now - modified > limit) (void)sys::removeFile(path);
  }
}

}  // namespace folvan
