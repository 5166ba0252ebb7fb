// What the windows remember between sessions, through the session's endpoints: the recent
// documents (paths from the session's own registry, newest first, ten at most, gone files
// dropped, a way to clear them) and the window's place, which the next browser start is given.
#include <gtest/gtest.h>

#include "harness.h"
#include "json.h"
#include "sys_script.h"
#include "window_memory.h"

namespace folvan::test {
namespace {

httpReply call(session& s, const std::string& target, const std::string& body = "",
               const std::string& method = "POST") {
  pairs h = s.fromWindow();
  if (method == "POST") h.push_back({"Content-Type", "application/json"});
  return request(s.port(), method, target, h, body);
}

std::vector<std::string> recentNames(session& s) {
  auto r = call(s, "/api/recent", "", "GET");
  EXPECT_EQ(r.status, 200);
  std::vector<std::string> names;
  json j = json::parse(r.body, nullptr, false);
  for (const auto& f : j["files"]) names.push_back(f["name"].get<std::string>());
  return names;
}

TEST(WindowMemory, RecentDocumentsNewestFirstTenAtMostGoneFilesDropped) {
  tempDir docs;
  std::vector<std::string> paths;
  for (int i = 0; i < 12; i++) {
    paths.push_back(docs / ("doc" + std::to_string(i) + ".pub"));
    writeFile(paths.back(), "x");
  }
  session s;
  auto ids = s.a().registerPaths(paths);
  EXPECT_TRUE(recentNames(s).empty());
  for (const auto& id : ids)
    EXPECT_EQ(call(s, "/api/recent-add", "{\"id\":\"" + id + "\"}").status, 200);
  // The first again: it moves to the top, once.
  EXPECT_EQ(call(s, "/api/recent-add", "{\"id\":\"" + ids[0] + "\"}").status, 200);
  auto names = recentNames(s);
  ASSERT_EQ(names.size(), 10u);
  EXPECT_EQ(names[0], "doc0.pub");
  EXPECT_EQ(names[1], "doc11.pub");
  EXPECT_EQ(names[9], "doc3.pub");
  // Only paths and names are kept, never contents.
  const std::string kept = readFile(s.dataDir() + "/recent.json");
  EXPECT_NE(kept.find(paths[11]), std::string::npos);
  // A file that has gone is dropped, from the answer and from the record.
  ASSERT_EQ(std::remove(paths[11].c_str()), 0);
  names = recentNames(s);
  EXPECT_EQ(names.size(), 9u);
  EXPECT_EQ(names[1], "doc10.pub");
  EXPECT_EQ(readFile(s.dataDir() + "/recent.json").find(paths[11]), std::string::npos);
  // The ids answered are files of the session: the window can read them.
  auto r = call(s, "/api/recent", "", "GET");
  json j = json::parse(r.body);
  const std::string id = j["files"][0]["id"].get<std::string>();
  EXPECT_EQ(call(s, "/api/file?id=" + id, "", "GET").body, "x");
  // Unknown ids, a body that is not JSON, a GET: refused, and nothing is added.
  for (auto [target, body, method] : std::vector<std::tuple<std::string, std::string, std::string>>{
           {"/api/recent-add", "{\"id\":\"0000000000000000\"}", "POST"},
           {"/api/recent-add", "{\"path\":\"/etc/passwd\"}", "POST"},
           {"/api/recent-clear", "", "GET"},
       }) {
    EXPECT_EQ(call(s, target, body, method).status, 400) << target << " " << body;
  }
  EXPECT_EQ(recentNames(s).size(), 9u);
  EXPECT_EQ(call(s, "/api/recent-clear", "{}").status, 200);
  EXPECT_TRUE(recentNames(s).empty());
}

// Each window adds its document on its own connection, so the host's threads change the list at
// the same time; none of the additions may be lost.
TEST(WindowMemory, RecentAdditionsFromWindowsAtOnceAreAllKept) {
  tempDir docs;
  std::vector<std::string> paths;
  for (std::size_t i = 0; i < kRecentLimit; i++) {
    paths.push_back(docs / ("w" + std::to_string(i) + ".pub"));
    writeFile(paths.back(), "x");
  }
  session s;
  auto ids = s.a().registerPaths(paths);
  for (int round = 0; round < 5; round++) {
    EXPECT_EQ(call(s, "/api/recent-clear", "{}").status, 200);
    std::vector<std::thread> windows;
    std::atomic<int> failed{0};
    for (const auto& id : ids)
      windows.emplace_back([&, id] {
        if (call(s, "/api/recent-add", "{\"id\":\"" + id + "\"}").status != 200) failed++;
      });
    for (auto& t : windows) t.join();
    EXPECT_EQ(failed.load(), 0);
    EXPECT_EQ(recentNames(s).size(), kRecentLimit) << "round " << round;
  }
}

TEST(WindowMemory, TheWindowsPlaceIsGivenToTheNextBrowserStart) {
  session s;
  const auto launchArgs = [&]() {
    script::reset("/usr/bin/chromium");
    s.a().openWindow({});
    auto ev = script::events();
    EXPECT_EQ(ev.size(), 1u);
    std::vector<std::string> sized;
    for (const auto& a : ev.empty() ? std::vector<std::string>{} : ev[0].args)
      if (a.rfind("--window-", 0) == 0) sized.push_back(a);
    return sized;
  };
  // The first time, a size that fits a 1366 × 768 screen.
  EXPECT_EQ(launchArgs(), (std::vector<std::string>{"--window-size=1280,720"}));
  EXPECT_EQ(
      call(s, "/api/window-bounds", "{\"x\":40,\"y\":30,\"width\":1000,\"height\":650}").status,
      200);
  EXPECT_EQ(launchArgs(),
            (std::vector<std::string>{"--window-size=1000,650", "--window-position=40,30"}));
  // Bounds out of reason are refused, and the last good ones stay.
  for (const std::string body : {"{\"x\":0,\"y\":0,\"width\":100,\"height\":650}",
                                 "{\"x\":0,\"y\":0,\"width\":1000,\"height\":99999}",
                                 "{\"x\":999999,\"y\":0,\"width\":1000,\"height\":650}",
                                 "{\"x\":\"0\",\"y\":0,\"width\":1000,\"height\":650}", "[]"}) {
    EXPECT_EQ(call(s, "/api/window-bounds", body).status, 400) << body;
  }
  EXPECT_EQ(launchArgs(),
            (std::vector<std::string>{"--window-size=1000,650", "--window-position=40,30"}));
}

}  // namespace
}  // namespace folvan::test
