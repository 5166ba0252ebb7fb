// The session: one per running host. Its secret, its loopback port, the registries of files,
// folder jobs and written paths, and the windows open on it, followed by their heartbeat.
#pragma once
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "error.h"
#include "fonts.h"
#include "http.h"

namespace folvan {

using monoClock = std::chrono::steady_clock;
using timePoint = monoClock::time_point;  // timePoint{}: the zero time, before every reading

// The durations of a session's life. Tests shorten them; the program uses the defaults.
struct lifetimes {
  std::chrono::milliseconds tick{1000};           // watchdog period
  std::chrono::milliseconds pingLimit{180000};    // a window silent for longer is dropped
  std::chrono::milliseconds pendingLimit{90000};  // a new window must ping within this
  std::chrono::milliseconds byeGrace{5000};       // a reload must come back within this
  std::chrono::milliseconds quitDelay{200};       // "/api/quit" ends the session after this
  std::chrono::milliseconds tokenLimit{60000};    // a window's launch token is good this long
  std::chrono::milliseconds readHeaderTimeout{10000};
  std::chrono::milliseconds writeTimeout{30000};  // an answer not taken for longer is given up
};

// A folder conversion job: the chosen folder and its output folder.
struct folderJob {
  std::string src;
  std::string out;
};

// A window's one-time launch token (launch_token.cpp): good until `deadline`, and handed to the
// browser through the forwarding page `forwarder`, which goes with the token.
struct launchToken {
  timePoint deadline;
  std::string forwarder;
  std::string openList;  // the id of the window's open list, "" for none
};

struct app {
  // Fixed before serving starts, read without the lock afterwards.
  std::string secret;  // 48 lower-case hexadecimal digits
  int port = 0;
  std::string host;  // "127.0.0.1:" and the port: the only Host header accepted
  lifetimes limits;

  // The session lock: guards everything below it. Held only for short updates, never across a
  // dialog, a transfer, a file-system call, a process start or a network call.
  std::mutex mu;
  std::map<std::string, std::string> files;  // file id -> absolute path
  std::map<std::string, folderJob> folders;  // folder id -> folder job
  std::set<std::string> written;             // paths written in this session
  std::map<std::string, timePoint> windows;  // window id -> last ping
  bool seen = false;                         // some window has pinged
  timePoint lastBye{};                       // last goodbye, zero: never
  timePoint pending{};                       // a new window must ping by then, zero: none
  // The launch tokens of the windows being opened, with their deadlines and pages.
  std::map<std::string, launchToken> tokens;
  // File lists too long for an address: open-list id -> file ids, taken once by the window.
  std::map<std::string, std::vector<std::string>> openLists;

  // The installed fonts, read on first use under their own lock (fonts.h).
  fontCatalogue fonts;

  // Registers paths under new file ids, in order (the `register` of the session: a C++ keyword).
  std::vector<std::string> registerPaths(const std::vector<std::string>& paths);
  // Opens one browser window on the session, naming the given file ids.
  void openWindow(const std::vector<std::string>& ids);
  // The address of a new window naming the given file ids, with a launch token made for it and
  // handed to the browser through the forwarding page written for it (launch_token.cpp). More
  // than kOpenInAddress ids go to an open list that the address names instead.
  static constexpr std::size_t kOpenInAddress = 100;
  struct launchAddress {
    std::string url;        // "http://HOST/?k=TOKEN&open=ID,ID..." or "...&openlist=ID"
    std::string forwarder;  // the page that forwards to it
  };
  // `converter` names a converter page instead ("&convert=ID", convert.h).
  result<launchAddress> newWindowAddress(const std::vector<std::string>& ids,
                                         const std::string& converter = "");
  // True the first time a token is presented within its life; the token and its page then go.
  bool redeemToken(const std::string& token);
  // Drops the tokens whose time is up (`all`: every token), with their pages, and the open
  // lists of the windows that never came.
  void dropTokens(bool all);
  // The file ids of an open list, once ("/api/open-list"); empty for an unknown or taken list.
  std::vector<std::string> takeOpenList(const std::string& id);
  // The lifetime loop; returns when the session is over.
  void watchdog();
  // Ends the session; any thread, any number of times.
  void stop();
  // Ends the session after `limits.quitDelay`, from a thread of its own.
  void stopLater();
  // Blocks until stop has been called.
  void waitQuit();
  // Runs the whole session, its server answering every request with `front` (the front door,
  // routes(*this) of front_door.h); returns when the session has ended. `started` is called
  // once the instance record is written and the server serves, before the first window opens,
  // or when the session could not start.
  void serveAndWait(const http::handler& front, const std::vector<std::string>& files,
                    const std::function<void()>& started = {});

 private:
  std::once_flag once_;
  std::mutex quitMu_;
  std::condition_variable quitCv_;
  bool quit_ = false;
  std::mutex delayedMu_;
  std::vector<std::thread> delayed_;
};

// A new session with a fresh secret.
result<std::unique_ptr<app>> newApp(lifetimes limits = {});

// Deletes the forwarding pages in the data folder older than `age`: left behind by a host that
// was killed, their tokens are dead in any session (launch_token.cpp).
void removeStaleForwarders(std::chrono::milliseconds age);

// n random bytes as 2n lower-case hexadecimal digits.
result<std::string> randomHex(std::size_t n);

}  // namespace folvan
