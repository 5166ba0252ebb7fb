// One host per user. In this process: "/api/remote" with good and bad bodies. Between real
// processes of dist/folvan ($FOLVAN_EXE): a second start hands its files over and ends; stale or
// foreign instance records lead to a session of its own, which replaces the record.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

#include "handoff.h"
#include "harness.h"
#include "sys_script.h"

namespace folvan::test {
namespace {

// ---- In this process ------------------------------------------------------------------------

struct remoteCase {
  const char* name;
  std::string body;
  std::vector<std::string> files;
};

TEST(Handoff, RemoteBodies) {
  lifetimes l;
  session s(l);
  std::string pad(2 << 20, ' ');
  const std::vector<remoteCase> cases = {
      {"two files in order", R"({"files":["/d/a.pub","/d/b.pub"]})", {"/d/a.pub", "/d/b.pub"}},
      {"capital key", R"({"Files":["/d/c.pub"]})", {"/d/c.pub"}},
      {"extra keys and trailing data", R"({"x":1,"files":["/d/e.pub"]}{"more")", {"/d/e.pub"}},
      {"null list", R"({"files":null})", {}},
      {"not JSON", "files=/d/a.pub", {}},
      {"object not ended within 1 MiB", "{\"files\":[\"/d/a.pub\"]," + pad + "\"y\":1}", {}},
      {"deep nesting", "{\"x\":" + std::string(1 << 19, '[') + std::string(1 << 19, ']') + "}", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    script::reset();
    auto r = request(s.port(), "POST", "/api/remote",
                     {{"X-Folvan-Secret", s.secret()}, {"Content-Type", "application/json"}},
                     c.body);
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, "{\"ok\":true}\n");
    ASSERT_TRUE(script::waitForEvents(1, 2s));
    auto ev = script::events();
    ASSERT_EQ(ev.size(), 1u);  // exactly one window
    int port;
    std::string secret, open;
    ASSERT_TRUE(parseAddress(ev[0].args[1].substr(6), port, secret, open));
    std::vector<std::string> paths;
    for (std::size_t at = 0; at < open.size(); at += 17) {
      std::lock_guard<std::mutex> g(s.a().mu);
      paths.push_back(s.a().files.at(open.substr(at, 16)));
    }
    EXPECT_EQ(paths, c.files);
  }
  // The session is unharmed.
  EXPECT_EQ(request(s.port(), "GET", "/api/ping?w=x", s.fromWindow()).status, 200);
}

TEST(Handoff, CallAndReadInstance) {
  lifetimes l;
  session s(l);
  EXPECT_TRUE(callInstance({s.port(), s.secret()}, "/api/ping", nullptr));
  EXPECT_FALSE(callInstance({s.port(), std::string(48, '0')}, "/api/ping", nullptr));
  EXPECT_FALSE(callInstance({freePort(), s.secret()}, "/api/ping", nullptr));
  const std::string file = s.dataDir() + "/instance.json";
  struct {
    std::string text;
    bool valid;
  } records[] = {
      {R"({"port":1234,"secret":"ab"})", true},
      {R"({"Port":1234,"SECRET":"ab","other":true})", true},
      {R"({"port":0,"secret":"ab"})", false},
      {R"({"secret":"ab"})", false},
      {R"({"port":"1234","secret":"ab"})", false},
      {R"({"port":1234,"secret":"ab"} x)", false},
      {"not json", false},
      {"", false},
  };
  for (const auto& r : records) {
    writeFile(file, r.text);
    EXPECT_EQ(readInstance().has_value(), r.valid) << r.text;
  }
  ::unlink(file.c_str());
  EXPECT_FALSE(readInstance());
}

// ---- Between processes ----------------------------------------------------------------------

// A user's world for dist/folvan: an own data folder, and fake browsers first on PATH that only
// write down how they were started.
struct world {
  tempDir dir;
  std::string exe;
  world() {
    const char* e = std::getenv("FOLVAN_EXE");
    exe = e ? e : "";
    ::mkdir(dir.file("bin").c_str(), 0755);
    ::mkdir(dir.file("home").c_str(), 0755);
    for (const char* name : {"microsoft-edge", "google-chrome", "chromium", "xdg-open"})
      writeFile(dir.file("bin/") + name,
                std::string("#!/bin/sh\necho \"$0 $*\" >> ") + dir.file("browser.log") + "\n",
                0755);
  }
  std::vector<std::string> env() const {
    return environment({{"PATH", dir.file("bin") + ":/usr/bin:/bin"},
                        {"XDG_DATA_HOME", dir.file("data")},
                        {"HOME", dir.file("home")},
                        {"FOLVAN_PRINT_URL", "1"},
                        {"DISPLAY", ""},
                        {"WAYLAND_DISPLAY", ""}});
  }
  std::unique_ptr<child> start(std::vector<std::string> args) const {
    args.insert(args.begin(), exe);
    return std::make_unique<child>(args, env(), dir.path);
  }
  std::string record() const { return dir.file("data/folvan/instance.json"); }
};

#define NEED_EXE(w) \
  if ((w).exe.empty()) GTEST_SKIP() << "FOLVAN_EXE is not set (make test sets it)"

void quit(int port, const std::string& secret) {
  request(port, "POST", "/api/quit", {{"X-Folvan-Secret", secret}}, "null");
}

TEST(HandoffProcesses, SecondStartHandsItsFilesOver) {
  world w;
  NEED_EXE(w);
  auto first = w.start({"--portable"});
  int port;
  std::string secret, open;
  ASSERT_TRUE(parseAddress(first->nextLine(10s), port, secret, open));
  EXPECT_EQ(open, "");
  auto second = w.start({"--portable", "a.pub", "sub/b.pub"});
  EXPECT_EQ(second->wait(10s), 0);
  EXPECT_EQ(second->nextLine(100ms), "");  // no window of its own
  int port2;
  std::string secret2, open2;
  ASSERT_TRUE(parseAddress(first->nextLine(5s), port2, secret2, open2));
  EXPECT_EQ(port2, port);
  ASSERT_EQ(open2.size(), 33u);
  EXPECT_NE(open2.substr(0, 16), open2.substr(17));
  // Without files: one more window on the home screen.
  auto third = w.start({"--portable"});
  EXPECT_EQ(third->wait(10s), 0);
  std::string open3;
  ASSERT_TRUE(parseAddress(first->nextLine(5s), port2, secret2, open3));
  EXPECT_EQ(open3, "");
  EXPECT_EQ(first->nextLine(200ms), "");  // exactly one window per start
  quit(port, secret);
  EXPECT_EQ(first->wait(5s), 0);
  EXPECT_FALSE(exists(w.record()));
  // Every window went to the first browser on PATH, with its switches.
  std::string log = readFile(w.dir.file("browser.log"));
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 3);
  EXPECT_EQ(log.find("chromium"), std::string::npos);
  EXPECT_NE(log.find("microsoft-edge --app=http://127.0.0.1:"), std::string::npos);
}

TEST(HandoffProcesses, StaleOrForeignRecordsStartANewSession) {
  world w;
  NEED_EXE(w);
  session foreign;  // a host that refuses the recorded secret
  ::mkdir(w.dir.file("data").c_str(), 0700);
  ::mkdir(w.dir.file("data/folvan").c_str(), 0700);
  struct {
    const char* name;
    std::string record;
  } cases[] = {
      {"dead host", R"({"port":)" + std::to_string(freePort()) + R"(,"secret":"x"})"},
      {"port 0", R"({"port":0,"secret":"x"})"},
      {"not JSON", "garbage"},
      {"foreign secret", R"({"port":)" + std::to_string(foreign.port()) + R"(,"secret":"x"})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    writeFile(w.record(), c.record);
    auto p = w.start({"--portable", "x.pub"});
    int port;
    std::string secret, open;
    ASSERT_TRUE(parseAddress(p->nextLine(10s), port, secret, open));
    EXPECT_EQ(open.size(), 16u);
    auto rec = readFile(w.record());
    EXPECT_EQ(rec, R"({"port":)" + std::to_string(port) + R"(,"secret":")" + secret + R"("})");
    struct stat st {};
    ::stat(w.record().c_str(), &st);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    quit(port, secret);
    EXPECT_EQ(p->wait(5s), 0);
  }
}

TEST(HandoffProcesses, AddressIsPrintedOnlyWhenAsked) {
  world w;
  NEED_EXE(w);
  auto env = w.env();
  for (auto& e : env)
    if (e.rfind("FOLVAN_PRINT_URL=", 0) == 0) e = "FOLVAN_PRINT_URL=";
  child p({w.exe, "--portable"}, env, w.dir.path);
  std::optional<instance> rec;
  for (int i = 0; i < 200 && !rec; i++) {
    std::this_thread::sleep_for(20ms);
    std::string text = exists(w.record()) ? readFile(w.record()) : "";
    auto v = json::parse(text, nullptr, false);
    if (v.is_object() && v.contains("port"))
      rec = instance{v["port"].get<int>(), v["secret"].get<std::string>()};
  }
  ASSERT_TRUE(rec);
  quit(rec->port, rec->secret);
  EXPECT_EQ(p.wait(5s), 0);
  EXPECT_EQ(p.nextLine(100ms), "");
}

// "--uninstall" in any letter case takes the removal course: with "--quiet" it asks nothing, and
// neither "--portable" nor the file arguments open a window.
TEST(HandoffProcesses, UninstallOpensNothing) {
  world w;
  NEED_EXE(w);
  auto p = w.start({"--UnInstall", "--portable", "a.pub", "--QUIET"});
  EXPECT_EQ(p->wait(5s), 0);
  EXPECT_EQ(p->nextLine(100ms), "");
  EXPECT_FALSE(exists(w.dir.file("browser.log")));
}

}  // namespace
}  // namespace folvan::test
