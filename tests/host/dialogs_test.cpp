// The UI thread: dialogs one after another, first come first served, while other requests are
// served; and whether the Linux program offers native dialogs at all.
#include <gtest/gtest.h>

#include <future>

#include "files_support.h"
#include "sys.h"
#include "ui_thread.h"

namespace folvan::ftest {
namespace {

TEST(Dialogs, TwoRequestsAreShownOneAfterTheOtherEachWithItsAnswer) {
  tempDir dir;
  put(dir / "one.pub", "1");
  put(dir / "two.pub", "22");
  session s;
  auto first = std::async(std::launch::async, [&] { return s.call("POST", "/api/open-dialog"); });
  ASSERT_TRUE(script::waitForDialogs(1, 10s));
  auto second = std::async(std::launch::async,
                           [&] { return s.call("POST", "/api/save?name=x.pdf", "saved"); });
  // While the first dialog is open: the second waits, pings are answered.
  for (int i = 0; i < 20; i++) {
    EXPECT_EQ(s.call("GET", "/api/ping?w=win").body, "{\"ok\":true}\n");
    std::this_thread::sleep_for(5ms);
  }
  EXPECT_EQ(script::dialogs().size(), 1u);
  EXPECT_EQ(second.wait_for(0s), std::future_status::timeout);

  script::answerDialog({dir / "one.pub"});
  auto r1 = first.get();
  ASSERT_TRUE(script::waitForDialogs(2, 10s));
  EXPECT_EQ(script::dialogs()[1].kind, "save");
  script::answerDialog({dir / "out.pdf"});
  auto r2 = second.get();

  EXPECT_EQ(r1.js()["files"][0]["name"], "one.pub");
  EXPECT_EQ(r2.js()["path"], dir / "out.pdf");
  EXPECT_EQ(get(dir / "out.pdf"), "saved");
  EXPECT_EQ(script::mostOpenAtOnce(), 1);
}

TEST(Dialogs, WaitingRequestsAreServedInTheOrderTheyCame) {
  session s;
  auto first = std::async(std::launch::async, [&] { return s.call("POST", "/api/folder-dialog"); });
  ASSERT_TRUE(script::waitForDialogs(1, 10s));
  std::vector<std::future<reply>> waiting;
  for (int i = 0; i < 4; i++) {
    waiting.push_back(std::async(std::launch::async, [&s, i] {
      return s.call("POST", "/api/save?name=n" + std::to_string(i) + ".txt");
    }));
    // Each one waits at the UI thread before the next one is sent.
    ASSERT_TRUE(
        eventually([i] { return waitingForUIThread() == static_cast<std::size_t>(i + 1); }));
  }
  for (int i = 0; i < 5; i++) script::answerDialog({});
  first.get();
  for (auto& w : waiting) EXPECT_EQ(w.get().body, "{\"cancel\":true}\n");
  auto d = script::dialogs();
  ASSERT_EQ(d.size(), 5u);
  for (int i = 0; i < 4; i++) EXPECT_EQ(d[i + 1].args[0], "n" + std::to_string(i) + ".txt");
}

TEST(Dialogs, OnUIRunsEverythingOnOneThreadOtherThanTheCaller) {
  std::thread::id seen[3];
  std::thread callers[3];
  for (int i = 0; i < 3; i++)
    callers[i] = std::thread([&, i] { sys::onUI([&] { seen[i] = std::this_thread::get_id(); }); });
  for (auto& c : callers) c.join();
  EXPECT_EQ(seen[0], seen[1]);
  EXPECT_EQ(seen[1], seen[2]);
  EXPECT_NE(seen[0], std::this_thread::get_id());
}

}  // namespace
}  // namespace folvan::ftest
