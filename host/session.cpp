/*
 * Runs a session from the first window to the shutdown. serveAndWait starts the server, opens a
 * window and then sleeps until quit_ is set, which the watchdog does when no window is left, or
 * stopLater after a delay. mu guards the files, windows and pending time, while quitMu_ guards
 * quit_ alone, so the two concerns never wait on each other. The threads started here are joined
 * before serveAndWait returns from a normal run.
 */
#include "session.h"

#include "handoff.h"
#include "sys.h"
#include "window_memory.h"

namespace folvan {

// Gives two characters per random byte, so n = 8 makes 16 characters. A failed random source is
// passed on as an error.
result<std::string> randomHex(std::size_t n) {
  std::vector<std::uint8_t> bytes;
  if (auto e = sys::randomBytes(bytes, n)) return result<std::string>::fail(*e);
  static const char* digits = "0123456789abcdef";
  std::string out;
  out.reserve(2 * n);
  for (auto b : bytes) {
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return {out, {}};
}

result<std::unique_ptr<app>> newApp(lifetimes limits) {
  auto secret = randomHex(24);
  if (!secret) return result<std::unique_ptr<app>>::fail(*secret.err);
  auto a = std::make_unique<app>();
  a->secret = secret.value;
  a->limits = limits;
  return {std::move(a), {}};
}

std::vector<std::string> app::registerPaths(const std::vector<std::string>& paths) {
  std::vector<std::string> ids;
  for (std::size_t i = 0; i < paths.size(); i++) {
    // The ids are made before the lock is taken. After a failure ids is shorter than paths, but
    // ids[i] still belongs to paths[i].
    auto id = randomHex(8);
    if (!id) break;  // the system's random source failed: register no more
    ids.push_back(id.value);
  }
  std::lock_guard<std::mutex> l(mu);
  for (std::size_t i = 0; i < ids.size(); i++) files[ids[i]] = paths[i];
  return ids;
}

void app::openWindow(const std::vector<std::string>& ids) {
  {
    // Set before the slow work of starting a browser, so that the watchdog does not end the
    // session while the window is on its way.
    std::lock_guard<std::mutex> l(mu);
    pending = monoClock::now() + limits.pendingLimit;
  }
  // Without its token and page there is no window; the watchdog then ends a session that has
  // none once `pending` has passed.
  auto address = newWindowAddress(ids);
  if (!address) return;
  if (!sys::getEnv("FOLVAN_PRINT_URL").empty()) sys::printLine(address.value.url);
  // The browser is started on the forwarding page, never on the address (launch_token.cpp).
  const std::string page = sys::fileURL(address.value.forwarder);
  const std::string browser = sys::findBrowser();
  if (browser.empty()) {
    sys::openURL(page);
    return;
  }
  std::vector<std::string> args = {
      "--app=" + page,
      "--user-data-dir=" + sys::joinPath({sys::dataDir(), "fenetre"}),
      "--no-first-run",
      "--no-default-browser-check",
      "--disable-sync",
      "--disable-background-timer-throttling",
      "--disable-renderer-backgrounding",
  };
  // The size and place that the last window had, or a size that fits a small screen.
  for (auto& arg : windowArguments()) args.push_back(arg);
  // Chromium refuses to run as root with its sandbox on.
  if (sys::runsAsRoot()) args.push_back("--no-sandbox");
  sys::launch(browser, args);
}

void app::watchdog() {
  auto next = monoClock::now() + limits.tick;
  for (;;) {
    {
      std::unique_lock<std::mutex> l(quitMu_);
      // Waiting for a fixed moment keeps the ticks from drifting with the time the checks take; a
      // quit ends the wait at once.
      if (quitCv_.wait_until(l, next, [&] { return quit_; })) return;
    }
    next += limits.tick;
    bool over;
    {
      std::lock_guard<std::mutex> l(mu);
      const auto now = monoClock::now();
      for (auto it = windows.begin(); it != windows.end();) {
        if (now - it->second > limits.pingLimit)
          it = windows.erase(it);
        else
          ++it;
      }
      // All three must hold: no window left, the time granted to an opening window over, and the
      // grace after lastBye over. Until seen is set, lastBye is not consulted.
      over = windows.empty() && now > pending && (!seen || now - lastBye > limits.byeGrace);
    }
    // Called after mu is released, because dropTokens locks it itself.
    dropTokens(false);
    if (over) {
      stop();
      return;
    }
  }
}

void app::stop() {
  std::call_once(once_, [&] {
    // Changing quit_ under the mutex means that a waiter between its test and its sleep cannot
    // miss the signal. A caller must not hold quitMu_.
    std::lock_guard<std::mutex> l(quitMu_);
    quit_ = true;
    quitCv_.notify_all();
  });
}

void app::stopLater() {
  std::lock_guard<std::mutex> l(delayedMu_);
  // The thread is kept in delayed_ for serveAndWait to join; a quit from elsewhere wakes it early.
  delayed_.emplace_back([this] {
    {
      std::unique_lock<std::mutex> l(quitMu_);
      if (quitCv_.wait_for(l, limits.quitDelay, [&] { return quit_; })) return;
    }
    stop();
  });
}

void app::waitQuit() {
  std::unique_lock<std::mutex> l(quitMu_);
  quitCv_.wait(l, [&] { return quit_; });
}

void app::serveAndWait(const http::handler& front, const std::vector<std::string>& paths,
                       const std::function<void()>& started) {
  http::serverOptions opts;
  opts.readHeaderTimeout = limits.readHeaderTimeout;
  opts.writeTimeout = limits.writeTimeout;
  auto srv = std::make_unique<http::server>(front, opts);
  auto listening = srv->listen();
  if (!listening) {
    if (started) started();
    sys::msgBox("Folvan", "Folvan n’a pas pu démarrer :\n" + *listening.err, sys::boxKind::error);
    return;
  }
  // port and host are set before serve and openWindow, since the window's address is built from
  // host.
  port = listening.value;
  host = "127.0.0.1:" + std::to_string(port);
  (void)writeInstance({port, secret});
  // A page older than the token lifetime can no longer carry a live token.
  removeStaleForwarders(limits.tokenLimit);
  srv->serve();
  if (started) started();
  openWindow(registerPaths(paths));
  std::thread dog([this] { watchdog(); });
  waitQuit();
  if (!srv->close()) (void)srv.release();  // a handler still runs: leave the server to it
  removeInstanceIfOurs(port);
  dog.join();
  // With the watchdog joined, the remaining tokens go whatever their age, along with their
  // forwarding pages.
  dropTokens(true);
  std::lock_guard<std::mutex> l(delayedMu_);
  for (auto& t : delayed_) t.join();
}

}  // namespace folvan
