// How a window reaches the session: its address carries a one-time launch token, never the
// secret, and the browser gets that address through an owner-only forwarding page, never on its
// command line. In this process: the page, the token's one use and its end. Between processes:
// another user who reads every command line and tries the page; and Debian's Chromium, which
// follows the page in its application mode and as the default browser.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdlib>

#include "harness.h"
#include "json.h"
#include "sys.h"
#include "sys_script.h"

namespace folvan::test {
namespace {

lifetimes quick() {
  lifetimes l;
  l.tick = 20ms;
  l.pendingLimit = 60s;
  return l;
}

// The path of the page that a "file:" address names (the data folder holds no escaped names).
std::string pagePath(const std::string& arg) {
  std::string url = arg.rfind("--app=", 0) == 0 ? arg.substr(6) : arg;
  return url.rfind("file://", 0) == 0 ? url.substr(7) : "";
}

bool contains(const std::vector<std::string>& texts, const std::string& part) {
  for (const auto& t : texts)
    if (t.find(part) != std::string::npos) return true;
  return false;
}

TEST(Launch, FileAddresses) {
  EXPECT_EQ(sys::fileURL("/home/jo/.local/share/folvan/ouvrir-0a.html"),
            "file:///home/jo/.local/share/folvan/ouvrir-0a.html");
  EXPECT_EQ(sys::fileURL("/home/Zoé Martin/x#y%?.html"),
            "file:///home/Zo%C3%A9%20Martin/x%23y%25%3F.html");
}

TEST(Launch, BrowserGetsAnOwnerOnlyPageThatForwardsToTheToken) {
  session s(quick(), {"/docs/a.pub"});
  auto ev = script::events();
  ASSERT_EQ(ev.size(), 1u);
  const auto& args = ev[0].args;
  const std::string page = pagePath(args[1]);
  ASSERT_EQ(page.rfind(s.dataDir() + "/ouvrir-", 0), 0u) << args[1];
  EXPECT_EQ(page.size(), s.dataDir().size() + std::string("/ouvrir-0123456789abcdef.html").size());
  struct stat st {};
  ASSERT_EQ(::stat(page.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  int port;
  std::string token, open;
  ASSERT_TRUE(parseAddress(forwardedAddress(args[1]), port, token, open));
  EXPECT_EQ(port, s.port());
  EXPECT_EQ(open.size(), 16u);
  EXPECT_NE(token, s.secret());
  EXPECT_FALSE(contains(args, token));
  EXPECT_FALSE(contains(args, s.secret()));
  // Used once: the cookie, and the page goes with the token.
  EXPECT_EQ(redeem(port, token), s.secret());
  EXPECT_FALSE(exists(page));
  EXPECT_EQ(redeem(port, token), "");

  // The default browser gets the page as well.
  script::reset("");
  s.a().openWindow({});
  ev = script::events();
  ASSERT_EQ(ev.size(), 1u);
  EXPECT_EQ(ev[0].kind, "openURL");
  ASSERT_TRUE(parseAddress(forwardedAddress(ev[0].args[0]), port, token, open));
  EXPECT_FALSE(contains(ev[0].args, token));
  // Whatever is left when the session ends goes with it.
  const std::string left = pagePath(ev[0].args[0]);
  ASSERT_TRUE(exists(left));
  s.a().stop();
  ASSERT_TRUE(s.waitEnded(5s));
  EXPECT_FALSE(exists(left));
}

TEST(Launch, UnusedTokenDiesWithItsPageAfterItsTime) {
  lifetimes l = quick();
  l.tokenLimit = 300ms;
  session s(l);
  const std::string page = pagePath(script::events()[0].args[1]);
  int port;
  std::string token, open;
  ASSERT_TRUE(parseAddress(forwardedAddress(script::events()[0].args[1]), port, token, open));
  EXPECT_TRUE(exists(page));
  std::this_thread::sleep_for(600ms);
  EXPECT_FALSE(exists(page));
  auto late = request(port, "GET", "/?k=" + token);
  EXPECT_EQ(late.status, 403);
  EXPECT_EQ(late.body, "Ouvrez Folvan avec son icône.\n");
  // A token used just after its time, before the watchdog came by, is refused all the same.
  auto made = s.a().newWindowAddress({});
  ASSERT_TRUE(made);
  ASSERT_TRUE(parseAddress(made.value.url, port, token, open));
  {
    std::lock_guard<std::mutex> g(s.a().mu);
    s.a().tokens.at(token).deadline = monoClock::now() - 1ms;
  }
  EXPECT_EQ(redeem(port, token), "");
  EXPECT_FALSE(exists(made.value.forwarder));
}

// The open list of an address: the text after "&openlist=", "" for none.
std::string openListOf(const std::string& url) {
  auto at = url.find("&openlist=");
  return at == std::string::npos ? "" : url.substr(at + 10);
}

// Up to 100 ids go in the address; more go to an open list, which the window takes once through
// "/api/open-list", behind the secret.
TEST(Launch, LongFileListsGoThroughTheApi) {
  session s(quick());
  auto ids = [&](std::size_t n) {
    return s.a().registerPaths(std::vector<std::string>(n, "/d/x.pub"));
  };
  auto shortList = ids(100);
  auto made = s.a().newWindowAddress(shortList);
  ASSERT_TRUE(made);
  int port;
  std::string token, open;
  ASSERT_TRUE(parseAddress(made.value.url, port, token, open));
  EXPECT_EQ(open.size(), 100u * 17 - 1);
  EXPECT_EQ(openListOf(made.value.url), "");

  auto longList = ids(9000);
  made = s.a().newWindowAddress(longList);
  ASSERT_TRUE(made);
  ASSERT_TRUE(parseAddress(made.value.url, port, token, open));
  EXPECT_EQ(open, "");
  const std::string list = openListOf(made.value.url);
  ASSERT_EQ(list.size(), 16u) << made.value.url;
  EXPECT_LT(made.value.url.size(), 200u);
  auto first = request(port, "GET", "/?k=" + token + "&openlist=" + list);
  EXPECT_EQ(first.status, 302);
  EXPECT_EQ(first.header("Location"), "/?openlist=" + list);
  const pairs cookie = s.fromWindow();
  EXPECT_EQ(request(port, "GET", "/api/open-list?id=" + list).status, 403);
  auto taken = request(port, "GET", "/api/open-list?id=" + list, cookie);
  EXPECT_EQ(taken.status, 200);
  EXPECT_EQ(taken.body, table({{"files", longList}}).dump() + "\n");
  for (const std::string& again : {list, std::string("0123456789abcdef"), std::string()})
    EXPECT_EQ(request(port, "GET", "/api/open-list?id=" + again, cookie).body, "{\"files\":null}\n")
        << again;
}

// The list of a window that never came goes with its token.
TEST(Launch, OpenListOfAWindowThatNeverCameGoes) {
  lifetimes l = quick();
  l.tokenLimit = 200ms;
  session s(l);
  auto made = s.a().newWindowAddress(s.a().registerPaths(std::vector<std::string>(101, "/d/x")));
  ASSERT_TRUE(made);
  const std::string list = openListOf(made.value.url);
  ASSERT_EQ(list.size(), 16u);
  std::this_thread::sleep_for(500ms);
  EXPECT_EQ(request(s.port(), "GET", "/api/open-list?id=" + list, s.fromWindow()).body,
            "{\"files\":null}\n");
  std::lock_guard<std::mutex> g(s.a().mu);
  EXPECT_TRUE(s.a().openLists.empty());
}

// ---- Between processes ----------------------------------------------------------------------

// A stand-in browser that writes down its process id and how it was started, and stays while
// the world's folder does: its command line can be read for as long as the test runs.
std::string stayingBrowser(const world& w) {
  return "echo $$ >> " + w.dir.file("browser.pids") + "\necho \"$0 $*\" >> " +
         w.dir.file("browser.log") + "\nwhile [ -d " + w.dir.path + " ]; do /bin/sleep 0.2; done\n";
}

std::string firstLogLine(const world& w) {
  for (int i = 0; i < 100; i++) {
    std::string log = readFile(w.dir.file("browser.log"));
    if (!log.empty()) return log.substr(0, log.find('\n'));
    std::this_thread::sleep_for(50ms);
  }
  return "";
}

// Another local user reads every process's command line, and tries the page and the instance
// record: neither the secret nor a usable token is to be found. The browser's own way in and the
// program's default-browser way in (xdg-open) alike.
TEST(LaunchProcesses, OtherUsersFindNoSecretOrTokenOnAnyCommandLine) {
  world w;
  SKIP_WITHOUT_EXE(w);
  if (!otherUser::possible()) GTEST_SKIP() << "needs root to run the other user (uid 54321)";
  for (const char* way : {"chromium", "xdg-open"}) {
    SCOPED_TRACE(way);
    world u;
    u.path = u.dir.file("bin");  // no browser but the one of the test
    for (const char* name : {"microsoft-edge", "google-chrome", "chromium", "xdg-open"})
      u.program(name, "");
    u.program(way, stayingBrowser(u));
    auto host = u.start({"--portable", "a.pub"});
    int port;
    std::string token, open;
    ASSERT_TRUE(parseAddress(host->nextLine(10s), port, token, open));
    const std::string started = firstLogLine(u);
    ASSERT_NE(started, "");
    const std::string page = pagePath(started.substr(started.find(' ') + 1));
    ASSERT_NE(page, "") << started;
    // Only the files' own modes keep the other user out: every folder on the way is open.
    for (const std::string& d : {u.dir.path, u.dir.file("data"), u.data()})
      ::chmod(d.c_str(), 0755);
    const std::string pid = readFile(u.dir.file("browser.pids"));
    otherUser other([&](int out) {
      auto lines = commandLines();
      std::string report;
      if (readFile("/proc/" + pid.substr(0, pid.find('\n')) + "/cmdline").empty())
        report += "browser command line unreadable;";
      if (!contains(lines, page.substr(page.rfind('/')))) report += "page not named;";
      if (contains(lines, token)) report += "token seen;";
      for (const std::string& f : {page, u.record()}) {
        int fd = ::open(f.c_str(), O_RDONLY);
        if (fd >= 0) report += "read " + f + ";";
        if (fd >= 0) ::close(fd);
      }
      writeAll(out, report.empty() ? "nothing found" : report);
    });
    EXPECT_EQ(other.output(10s), "nothing found");
    const std::string secret = redeem(port, token);
    ASSERT_EQ(secret.size(), 48u);
    EXPECT_FALSE(contains(commandLines(), secret));
    request(port, "POST", "/api/quit", {{"X-Folvan-Secret", secret}}, "null");
    EXPECT_EQ(host->wait(5s), 0);
    for (std::string p = readFile(u.dir.file("browser.pids")); !p.empty();
         p.erase(0, p.find('\n') + 1))
      ::kill(std::atoi(p.c_str()), SIGKILL);
  }
}

// Pages left behind by a host that was killed are dead once older than a token's life: the next
// session removes them, and nothing else.
TEST(LaunchProcesses, StalePagesOfAKilledHostGo) {
  world w;
  SKIP_WITHOUT_EXE(w);
  ::mkdir(w.dir.file("data").c_str(), 0700);
  ::mkdir(w.data().c_str(), 0700);
  const std::string old = w.data() + "/ouvrir-00112233aabbccdd.html",
                    young = w.data() + "/ouvrir-44556677aabbccdd.html",
                    other = w.data() + "/notes.html";
  for (const auto& f : {old, young, other}) writeFile(f, "x", 0600);
  timeval past[2] = {{::time(nullptr) - 120, 0}, {::time(nullptr) - 120, 0}};
  ::utimes(old.c_str(), past);
  ::utimes(other.c_str(), past);
  auto host = w.start({"--portable"});
  int port;
  std::string token, open;
  ASSERT_TRUE(parseAddress(host->nextLine(10s), port, token, open));
  EXPECT_FALSE(exists(old));
  EXPECT_TRUE(exists(young));
  EXPECT_TRUE(exists(other));
  request(port, "POST", "/api/quit", {{"X-Folvan-Secret", redeem(port, token)}}, "null");
  EXPECT_EQ(host->wait(5s), 0);
}

// 9,000 files on the command line, and 9,000 more handed over by a second start: each window's
// address stays short, and its list comes whole, in order, from the API.
TEST(LaunchProcesses, NineThousandFilesOpenThroughTheApi) {
  world w;
  SKIP_WITHOUT_EXE(w);
  std::vector<std::string> names;
  for (int i = 0; i < 9000; i++)
    names.push_back(w.dir.file("documents/fichier-" + std::to_string(i) + ".pub"));
  std::vector<std::string> args = {"--portable"};
  args.insert(args.end(), names.begin(), names.end());
  auto first = w.start(args);
  std::string secret;
  for (int round = 0; round < 2; round++) {
    SCOPED_TRACE(round ? "handed over" : "first start");
    if (round) EXPECT_EQ(w.start(args)->wait(20s), 0);
    const std::string url = first->nextLine(20s);
    int port;
    std::string token, open;
    ASSERT_TRUE(parseAddress(url, port, token, open)) << url.substr(0, 200);
    EXPECT_LT(url.size(), 200u);
    const std::string list = openListOf(url);
    ASSERT_EQ(list.size(), 16u);
    if (secret.empty()) secret = redeem(port, token);
    auto reply = request(port, "GET", "/api/open-list?id=" + list, {{"X-Folvan-Secret", secret}});
    auto ids = json::parse(reply.body, nullptr, false)["files"];
    ASSERT_TRUE(ids.is_array()) << reply.body.substr(0, 200);
    ASSERT_EQ(ids.size(), 9000u);
    // The ids name the files in order: their descriptions come back by name (the files exist).
    if (round == 0) {
      ::mkdir(w.dir.file("documents").c_str(), 0755);
      for (int i : {0, 1, 4567, 8999}) writeFile(names[i], "x");
    }
    std::string some;
    for (int i : {0, 1, 4567, 8999}) some += (some.empty() ? "" : ",") + ids[i].get<std::string>();
    auto described = json::parse(
        request(port, "GET", "/api/describe?ids=" + some, {{"X-Folvan-Secret", secret}}).body,
        nullptr, false)["files"];
    ASSERT_EQ(described.size(), 4u);
    EXPECT_EQ(described[2]["name"], "fichier-4567.pub");
    EXPECT_EQ(described[3]["name"], "fichier-8999.pub");
  }
  auto rec = json::parse(readFile(w.record()), nullptr, false);
  request(rec["port"].get<int>(), "POST", "/api/quit", {{"X-Folvan-Secret", secret}}, "null");
  EXPECT_EQ(first->wait(5s), 0);
}

// True when the folder holds a forwarding page.
bool hasPage(const std::string& dir) {
  DIR* d = ::opendir(dir.c_str());
  bool page = false;
  if (d) {
    while (dirent* e = ::readdir(d)) page |= std::string(e->d_name).rfind("ouvrir-", 0) == 0;
    ::closedir(d);
  }
  return page;
}

// Xvfb on a display of its own, for as long as the object lives.
struct display {
  std::unique_ptr<child> server;
  std::string name;
  display() {
    int p[2];
    if (::pipe(p) != 0) return;
    server = std::make_unique<child>(
        std::vector<std::string>{"Xvfb", "-displayfd", std::to_string(p[1]), "-nolisten", "tcp",
                                 "-screen", "0", "1280x1024x24"},
        environment({}));
    ::close(p[1]);
    char buf[16] = {};
    auto n = ::read(p[0], buf, sizeof buf - 1);
    ::close(p[0]);
    if (n > 0) name = ":" + std::string(buf, static_cast<std::size_t>(n - 1));
  }
};

// Debian's Chromium follows the forwarding page to the window address: in its application mode
// (--app=file://...), and as the default browser that xdg-open starts on the page.
TEST(LaunchProcesses, ChromiumFollowsTheForwardingPage) {
  world w;
  SKIP_WITHOUT_EXE(w);
  if (::access("/usr/bin/chromium", X_OK) != 0 || ::access("/usr/bin/Xvfb", X_OK) != 0)
    GTEST_SKIP() << "needs Debian's chromium and Xvfb";
  display x;
  ASSERT_NE(x.name, "");
  for (const char* way : {"chromium", "xdg-open"}) {
    SCOPED_TRACE(way);
    world u;
    u.path = u.dir.file("bin");  // no browser but the one of the test
    for (const char* name : {"microsoft-edge", "google-chrome", "chromium", "xdg-open"})
      u.program(name, "");
    // The real browser, started the way the program (or the desktop) starts it.
    const std::string quiet =
        "--disable-gpu --disable-background-networking --disable-component-update "
        "--disable-default-apps --no-sandbox";
    const std::string run = std::string(way) == "chromium"
                                ? "exec /usr/bin/chromium " + quiet + " \"$@\"\n"
                                : "exec /usr/bin/chromium " + quiet +
                                      " --user-data-dir=" + u.dir.file("profile") +
                                      " --no-first-run \"$1\"\n";
    // Chromium's own messages go to a log, shown when the page is not followed: a browser that
    // cannot start says why there.
    u.program(way, "echo $$ > " + u.dir.file("browser.pid") + "\nexec 2>" +
                       u.dir.file("browser.log") + "\nDISPLAY=" + x.name + " HOME=" +
                       u.dir.file("home") + " " + run);
    auto host = u.start({"--portable"});
    int port;
    std::string token, open;
    ASSERT_TRUE(parseAddress(host->nextLine(10s), port, token, open));
    // The page goes once the browser has used the token, which is then spent. A first start of
    // Chromium in a fresh home can take long on a loaded machine, hence the generous wait.
    bool followed = false;
    for (int i = 0; i < 1800 && !followed; i++) {
      std::this_thread::sleep_for(50ms);
      followed = exists(u.dir.file("browser.pid")) && !hasPage(u.data());
    }
    EXPECT_TRUE(followed) << "the forwarding page was never used; the browser said:\n"
                          << readFile(u.dir.file("browser.log"));
    EXPECT_EQ(redeem(port, token), "");
    EXPECT_FALSE(contains(commandLines(), token));
    auto rec = json::parse(readFile(u.record()), nullptr, false);
    ASSERT_TRUE(rec.is_object());
    const std::string secret = rec["secret"].get<std::string>();
    EXPECT_FALSE(contains(commandLines(), secret));
    request(port, "POST", "/api/quit", {{"X-Folvan-Secret", secret}}, "null");
    EXPECT_EQ(host->wait(5s), 0);
    // The browser, which can no longer reach the host, is closed.
    const int pid = std::atoi(readFile(u.dir.file("browser.pid")).c_str());
    if (pid > 0) ::kill(pid, SIGTERM);
    for (int i = 0; i < 50 && pid > 0 && ::kill(pid, 0) == 0; i++)
      std::this_thread::sleep_for(100ms);
    if (pid > 0) ::kill(pid, SIGKILL);
  }
}

}  // namespace
}  // namespace folvan::test
