// The session's life with shortened durations: pending window, ping expiry, the grace after a
// goodbye, reload, quit, and the instance record.
#include <gtest/gtest.h>

#include "handoff.h"
#include "harness.h"
#include "sys_script.h"

namespace folvan::test {
namespace {

// Runs real sessions with limits in milliseconds, drives them through HTTP requests and direct
// calls, then checks when each one ends and what it leaves behind. Tests lengthen a single limit
// when it could end the session for a reason other than the one under test. Waits that expect the
// session to go on stay below the limit in force, and waits that expect an end allow 5 s, so a
// slow machine delays a pass without failing it. State read from the host is read under its mutex.
lifetimes quick() {
  lifetimes l;
  l.tick = 20ms;
  l.pingLimit = 600ms;
  l.pendingLimit = 400ms;
  l.byeGrace = 400ms;
  l.quitDelay = 300ms;
  return l;
}

httpReply api(session& s, const std::string& target, const std::string& method = "GET",
              const std::string& body = "") {
  return request(s.port(), method, target, s.fromWindow(), body);
}

TEST(Lifetime, EndsWhenTheFirstWindowNeverComes) {
  session s(quick());
  EXPECT_FALSE(s.waitEnded(200ms));
  EXPECT_TRUE(exists(s.dataDir() + "/instance.json"));
  EXPECT_TRUE(s.waitEnded(5s));
  EXPECT_FALSE(exists(s.dataDir() + "/instance.json"));
}

TEST(Lifetime, PingsKeepAWindowAndSilenceDropsIt) {
  // Eight rounds of 100 ms last at least 800 ms, past both the 400 ms pending limit and the 600 ms
  // ping limit, so the first ping alone could not have kept the window.
  session s(quick());
  // Well past the pending limit, as long as the window pings.
  for (int i = 0; i < 8; i++) {
    EXPECT_EQ(api(s, "/api/ping?w=w1").body, "{\"ok\":true}\n");
    std::this_thread::sleep_for(100ms);
  }
  EXPECT_FALSE(s.waitEnded(0ms));
  {
    // The braces release the mutex before the wait below; holding it there could block a host
    // thread that needs it.
    std::lock_guard<std::mutex> l(s.a().mu);
    EXPECT_EQ(s.a().windows.count("w1"), 1u);
  }
  EXPECT_TRUE(s.waitEnded(5s));  // silent: dropped after the ping limit, and the session ends
}

// A missing id and an empty one are treated alike: no window is recorded and the pending wait
// keeps running, so the session still ends.
TEST(Lifetime, PingWithoutWindowIdChangesNothing) {
  session s(quick());
  api(s, "/api/ping");
  api(s, "/api/ping?w=");
  {
    std::lock_guard<std::mutex> l(s.a().mu);
    EXPECT_TRUE(s.a().windows.empty());
    EXPECT_FALSE(s.a().seen);
    // A default timePoint means "not set", so this says the wait for a first window is still on.
    EXPECT_NE(s.a().pending, timePoint{});
  }
  EXPECT_TRUE(s.waitEnded(5s));
}

TEST(Lifetime, FirstPingOfANewWindowClearsPending) {
  lifetimes l = quick();
  // Long enough that the wait cannot run out between the steps; only a ping can clear it.
  l.pendingLimit = 60s;
  session s(l);
  api(s, "/api/ping?w=w1");
  {
    std::lock_guard<std::mutex> g(s.a().mu);
    EXPECT_EQ(s.a().pending, timePoint{});
  }
  s.a().openWindow({});
  api(s, "/api/ping?w=w1");  // a known window leaves the new window's wait alone
  {
    std::lock_guard<std::mutex> g(s.a().mu);
    EXPECT_NE(s.a().pending, timePoint{});
  }
  api(s, "/api/ping?w=w2");
  // Declared after the session, the guard is destroyed first, so the mutex is free when the
  // session is torn down.
  std::lock_guard<std::mutex> g(s.a().mu);
  EXPECT_EQ(s.a().pending, timePoint{});
}

TEST(Lifetime, GoodbyeEndsAfterTheGraceAndAReloadStays) {
  {
    session s(quick());
    api(s, "/api/ping?w=w1");
    // Taken before the request, so the measured time covers the whole grace wherever the host
    // starts counting.
    auto bye = monoClock::now();
    api(s, "/api/bye?w=w1", "POST");
    EXPECT_TRUE(s.waitEnded(5s));
    EXPECT_GE(monoClock::now() - bye, quick().byeGrace);
  }
  {
    lifetimes l = quick();
    // The new page pings only once, and with the usual 600 ms it would be dropped as silent during
    // the 800 ms wait below.
    l.pingLimit = 5s;
    session s(l);
    api(s, "/api/ping?w=w1");
    api(s, "/api/bye?w=w1", "POST");
    std::this_thread::sleep_for(100ms);
    api(s, "/api/ping?w=w2");  // the reloaded page, with a new id
    EXPECT_FALSE(s.waitEnded(800ms));
    std::lock_guard<std::mutex> g(s.a().mu);
    EXPECT_EQ(s.a().windows.count("w2"), 1u);
  }
}

TEST(Lifetime, GoodbyeOfAnUnknownWindowStillCounts) {
  session s(quick());
  api(s, "/api/bye?w=never-seen", "POST");
  std::lock_guard<std::mutex> g(s.a().mu);
  EXPECT_NE(s.a().lastBye, timePoint{});
}

TEST(Lifetime, NewWindowKeepsTheSessionWhileTheLastOneCloses) {
  session s(quick());
  api(s, "/api/ping?w=w1");
  // Opened before the goodbye, so a wait is already pending when the last known window leaves.
  s.a().openWindow({});
  api(s, "/api/bye?w=w1", "POST");
  EXPECT_FALSE(s.waitEnded(250ms));  // waiting for the new window's first ping
  EXPECT_TRUE(s.waitEnded(5s));
}

TEST(Lifetime, QuitEndsAfterTheDelay) {
  lifetimes l = quick();
  // Rules out the pending limit as the cause: an end within 5 s comes from the quit.
  l.pendingLimit = 60s;
  session s(l);
  EXPECT_EQ(api(s, "/api/quit", "POST", "null").body, "{\"ok\":true}\n");
  EXPECT_EQ(api(s, "/api/ping?w=x").status, 200);  // the answer left before the server closed
  EXPECT_TRUE(s.waitEnded(5s));
  EXPECT_EQ(request(s.port(), "GET", "/api/ping").status, 0);
  EXPECT_FALSE(exists(s.dataDir() + "/instance.json"));
}

TEST(Lifetime, RecordOfALaterSessionStays) {
  lifetimes l = quick();
  l.pendingLimit = 60s;
  session s(l);
  auto rec = readInstance();
  ASSERT_TRUE(rec);
  EXPECT_EQ(rec->port, s.port());
  EXPECT_EQ(rec->secret, s.secret());
  // Plays a later session that has replaced the record. The secret is the same, so only the port
  // tells the two apart.
  writeInstance({s.port() + 1, s.secret()});
  s.a().stop();
  EXPECT_TRUE(s.waitEnded(5s));
  auto left = readInstance();
  ASSERT_TRUE(left);
  EXPECT_EQ(left->port, s.port() + 1);
}

TEST(Lifetime, WindowAddressAndBrowserSwitches) {
  session s(quick(), {"/docs/a.pub", "/docs/a.pub"});
  auto ev = script::events();
  ASSERT_EQ(ev.size(), 1u);
  ASSERT_EQ(ev[0].kind, "launch");
  // Guards the range below, which reads arguments 2 to 8, the seven switches; further arguments
  // are not checked.
  ASSERT_GE(ev[0].args.size(), 9u);
  int port;
  std::string token, open;
  ASSERT_TRUE(parseAddress(forwardedAddress(ev[0].args[1]), port, token, open));
  EXPECT_EQ(port, s.port());
  EXPECT_EQ(open.size(), 33u);  // two ids of 16 digits and a comma
  std::vector<std::string> ids = {open.substr(0, 16), open.substr(17)};
  EXPECT_NE(ids[0], ids[1]);  // the same path twice: two ids
  {
    std::lock_guard<std::mutex> g(s.a().mu);
    EXPECT_EQ(s.a().files.at(ids[0]), "/docs/a.pub");
    EXPECT_EQ(s.a().files.at(ids[1]), "/docs/a.pub");
  }
  std::vector<std::string> rest(ev[0].args.begin() + 2, ev[0].args.begin() + 9);
  EXPECT_EQ(rest, (std::vector<std::string>{
                      "--user-data-dir=" + s.dataDir() + "/fenetre", "--no-first-run",
                      "--no-default-browser-check", "--disable-sync",
                      "--disable-background-timer-throttling", "--disable-renderer-backgrounding",
                      "--window-size=1280,720"}));
  // With no browser, the address goes to the default handler.
  script::reset("");
  s.a().openWindow({});
  ev = script::events();
  // One event, not two: the reset also dropped the launch recorded earlier.
  ASSERT_EQ(ev.size(), 1u);
  EXPECT_EQ(ev[0].kind, "openURL");
  ASSERT_TRUE(parseAddress(forwardedAddress(ev[0].args[0]), port, token, open));
  // The token comes from this same address, so what is checked is its shape: no list of files
  // follows when none is given.
  EXPECT_EQ(forwardedAddress(ev[0].args[0]), "http://" + s.a().host + "/?k=" + token);
}

}  // namespace
}  // namespace folvan::test

namespace folvan::test {
namespace {

TEST(Lifetime, StopRunningAsksTheHostToQuit) {
  lifetimes l = quick();
  l.pendingLimit = 60s;
  session s(l);
  auto t0 = monoClock::now();
  stopRunning();
  // With a host running, the call outlasts the 300 ms quit delay.
  EXPECT_GE(monoClock::now() - t0, 500ms);
  EXPECT_TRUE(s.waitEnded(5s));
  // With no record left, it returns at once.
  t0 = monoClock::now();
  stopRunning();
  // Below the 500 ms minimum of the first call, which shows that the wait was skipped. The session
  // must have ended first, since its record goes with it.
  EXPECT_LT(monoClock::now() - t0, 400ms);
}

}  // namespace
}  // namespace folvan::test
