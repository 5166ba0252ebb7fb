// One host per user. In this process: "/api/remote" with good and bad bodies. Between real
// processes of dist/folvan ($FOLVAN_EXE): a second start hands its files over and ends; stale or
// foreign instance records lead to a session of its own, which replaces the record.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <set>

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
    std::string token, open;
    ASSERT_TRUE(parseAddress(forwardedAddress(ev[0].args[1]), port, token, open));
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

// A later start checks the host on the recorded port before it sends anything: only the host
// that holds the secret answers the challenge, and the answer is good for one challenge and one
// address only. The challenge itself needs no secret.
TEST(Handoff, HelloProvesTheSecret) {
  lifetimes l;
  session s(l);
  const std::string n = std::string(24, 'a') + std::string(24, '0');
  auto r = request(s.port(), "POST", "/api/hello?n=" + n, {{"Content-Type", "application/json"}},
                   "null");
  EXPECT_EQ(r.status, 200);
  const std::string proof = helloProof(s.secret(), s.a().host, n);
  EXPECT_EQ(r.body, "{\"proof\":\"" + proof + "\"}\n");
  EXPECT_NE(proof, helloProof(s.secret(), s.a().host, std::string(48, 'b')));
  EXPECT_NE(proof, helloProof(s.secret(), "127.0.0.1:1", n));
  EXPECT_EQ(proof.find(s.secret()), std::string::npos);
  for (const std::string& bad :
       std::vector<std::string>{"", "abc", std::string(48, 'A'), std::string(48, 'g')}) {
    auto refused = request(s.port(), "GET", "/api/hello?n=" + bad);
    EXPECT_EQ(refused.status, 400) << bad;
    EXPECT_EQ(refused.body, "{\"error\":\"défi non valable\"}\n") << bad;
  }
  EXPECT_TRUE(provesItself({s.port(), s.secret()}));
  EXPECT_FALSE(provesItself({s.port(), std::string(48, '0')}));
  EXPECT_FALSE(provesItself({freePort(), s.secret()}));
}

// ---- Between processes ----------------------------------------------------------------------

void quit(int port, const std::string& secret) {
  request(port, "POST", "/api/quit", {{"X-Folvan-Secret", secret}}, "null");
}

// A stranger on a port, as the other user where the test may start one: it answers every
// request with 200 and a made-up proof, and writes down its port, then every byte it receives.
void stranger(int out) {
  int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(s, 16) != 0 ||
      ::getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
    return;
  writeAll(out, std::to_string(ntohs(addr.sin_port)) + "\n");
  const std::string body = "{\"ok\":true,\"proof\":\"" + std::string(64, '0') + "\"}";
  const std::string answer =
      "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
      std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
  for (;;) {
    int c = ::accept(s, nullptr, nullptr);
    if (c < 0) return;
    // The whole request: its head, then as much body as it announces, or what comes in 2 s.
    std::string got;
    for (;;) {
      auto head = got.find("\r\n\r\n");
      if (head != std::string::npos) {
        auto cl = got.find("Content-Length: ");
        std::size_t want = cl == std::string::npos ? 0 : std::stoul(got.substr(cl + 16));
        if (got.size() >= head + 4 + want) break;
      }
      pollfd p{c, POLLIN, 0};
      char buf[4096];
      if (::poll(&p, 1, 2000) <= 0) break;
      auto n = ::read(c, buf, sizeof buf);
      if (n <= 0) break;
      got.append(buf, static_cast<std::size_t>(n));
    }
    writeAll(out, got);
    writeAll(c, answer);
    ::close(c);
  }
}

// A stale record whose port a stranger now holds: it is asked for proof and gets nothing else;
// neither the secret nor the files reach it, and the start opens a session of its own, which
// replaces the record.
TEST(HandoffProcesses, AStrangerOnTheRecordedPortGetsNeitherSecretNorFiles) {
  world w;
  SKIP_WITHOUT_EXE(w);
  otherUser fake(stranger, otherUser::possible());
  const int fakePort = std::atoi(fake.nextLine(5s).c_str());
  ASSERT_GT(fakePort, 0);
  ::mkdir(w.dir.file("data").c_str(), 0700);
  ::mkdir(w.data().c_str(), 0700);
  const std::string recorded = "5ec7e75ec7e75ec7e75ec7e75ec7e75ec7e75ec7e75ec7e7";
  writeFile(w.record(),
            R"({"port":)" + std::to_string(fakePort) + R"(,"secret":")" + recorded + R"("})", 0600);
  auto p = w.start({"--portable", "/docs/confidentiel.pub"});
  int port;
  std::string token, open;
  ASSERT_TRUE(parseAddress(p->nextLine(10s), port, token, open));
  EXPECT_NE(port, fakePort);
  EXPECT_EQ(open.size(), 16u);
  const std::string secret = redeem(port, token);
  EXPECT_EQ(readFile(w.record()),
            R"({"port":)" + std::to_string(port) + R"(,"secret":")" + secret + R"("})");
  const std::string seen = fake.output(300ms);
  EXPECT_NE(seen.find("POST /api/hello?n="), std::string::npos) << seen;
  EXPECT_EQ(seen.find(recorded), std::string::npos) << seen;
  EXPECT_EQ(seen.find("confidentiel"), std::string::npos) << seen;
  EXPECT_EQ(seen.find("/api/remote"), std::string::npos) << seen;
  quit(port, secret);
  EXPECT_EQ(p->wait(5s), 0);
}

TEST(HandoffProcesses, SecondStartHandsItsFilesOver) {
  world w;
  SKIP_WITHOUT_EXE(w);
  auto first = w.start({"--portable"});
  int port;
  std::string token, open;
  ASSERT_TRUE(parseAddress(first->nextLine(10s), port, token, open));
  EXPECT_EQ(open, "");
  const std::string secret = redeem(port, token);
  ASSERT_EQ(secret.size(), 48u);
  auto second = w.start({"--portable", "a.pub", "sub/b.pub"});
  EXPECT_EQ(second->wait(10s), 0);
  EXPECT_EQ(second->nextLine(100ms), "");  // no window of its own
  int port2;
  std::string token2, open2;
  ASSERT_TRUE(parseAddress(first->nextLine(5s), port2, token2, open2));
  EXPECT_EQ(port2, port);
  ASSERT_EQ(open2.size(), 33u);
  EXPECT_NE(open2.substr(0, 16), open2.substr(17));
  // Without files: one more window on the home screen.
  auto third = w.start({"--portable"});
  EXPECT_EQ(third->wait(10s), 0);
  std::string open3;
  ASSERT_TRUE(parseAddress(first->nextLine(5s), port2, token2, open3));
  EXPECT_EQ(open3, "");
  EXPECT_EQ(first->nextLine(200ms), "");  // exactly one window per start
  quit(port, secret);
  EXPECT_EQ(first->wait(5s), 0);
  EXPECT_FALSE(exists(w.record()));
  // Every window went to the first browser on PATH, started on its forwarding page.
  std::string log = readFile(w.dir.file("browser.log"));
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 3);
  EXPECT_EQ(log.find("chromium"), std::string::npos);
  EXPECT_NE(log.find("microsoft-edge --app=file://" + w.dir.path + "/data/folvan/ouvrir-"),
            std::string::npos);
}

TEST(HandoffProcesses, StaleOrForeignRecordsStartANewSession) {
  world w;
  SKIP_WITHOUT_EXE(w);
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
    std::string token, open;
    ASSERT_TRUE(parseAddress(p->nextLine(10s), port, token, open));
    EXPECT_EQ(open.size(), 16u);
    const std::string secret = redeem(port, token);
    auto rec = readFile(w.record());
    EXPECT_EQ(rec, R"({"port":)" + std::to_string(port) + R"(,"secret":")" + secret + R"("})");
    struct stat st {};
    ::stat(w.record().c_str(), &st);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    quit(port, secret);
    EXPECT_EQ(p->wait(5s), 0);
  }
}

// A port on which connections are taken in but never answered, for as long as the object lives.
struct silentPort {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int port = 0;
  silentPort() {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 && ::listen(fd, 64) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
      port = ntohs(addr.sin_port);
  }
  ~silentPort() { ::close(fd); }
};

// Ten starts at the same moment: exactly one host, which opens the windows of all ten; the nine
// others hand their files over and end. With no record at all, and with a record whose port
// never answers: there each start spends the handoff's 4 s on it, and only the first to get the
// turn does so before it starts the session.
TEST(HandoffProcesses, TenStartsAtOnceMakeOneHost) {
  silentPort hung;
  ASSERT_GT(hung.port, 0);
  const std::vector<std::string> records = {"", R"({"port":)" + std::to_string(hung.port) +
                                                    R"(,"secret":"x"})"};
  for (const std::string& record : records) {
    SCOPED_TRACE(record.empty() ? "no record" : "a record whose port never answers");
    world w;
    SKIP_WITHOUT_EXE(w);
    if (!record.empty()) {
      ::mkdir(w.dir.file("data").c_str(), 0700);
      ::mkdir(w.data().c_str(), 0700);
      writeFile(w.record(), record, 0600);
    }
    // All ten wait for the same signal, the file "go", so that they truly start together.
    std::vector<std::unique_ptr<child>> starts;
    const std::string gate =
        "while [ ! -e go ]; do /bin/sleep 0.005; done; exec \"$0\" --portable \"$1\"";
    for (int i = 0; i < 10; i++)
      starts.push_back(std::make_unique<child>(
          std::vector<std::string>{"/bin/sh", "-c", gate, w.exe, std::to_string(i) + ".pub"},
          w.env(), w.dir.path));
    std::this_thread::sleep_for(200ms);
    writeFile(w.dir.file("go"), "");
    std::vector<child*> left;
    for (int i = 0; i < 400; i++) {
      left.clear();
      for (auto& c : starts)
        if (c->running()) left.push_back(c.get());
      if (left.size() <= 1) break;
      std::this_thread::sleep_for(50ms);
    }
    ASSERT_EQ(left.size(), 1u) << "hosts running";
    child& host = *left[0];
    std::set<int> ports;
    std::set<std::string> ids;
    std::string token;
    for (int i = 0; i < 10; i++) {
      int port;
      std::string open;
      ASSERT_TRUE(parseAddress(host.nextLine(5s), port, token, open)) << i;
      ports.insert(port);
      ids.insert(open);
    }
    EXPECT_EQ(host.nextLine(300ms), "");
    EXPECT_EQ(ports.size(), 1u);
    EXPECT_EQ(ids.size(), 10u);  // one window for each start, each naming its own file
    for (auto& c : starts)
      if (c.get() != &host) EXPECT_EQ(c->nextLine(10ms), "");
    quit(*ports.begin(), redeem(*ports.begin(), token));
    EXPECT_EQ(host.wait(5s), 0);
  }
}

// A record that is there but cannot be read is reported, and the new session's record takes its
// place when it can; a FIFO in its place does not hold the start up.
TEST(HandoffProcesses, AnUnreadableRecordIsReportedAndReplaced) {
  struct {
    const char* name;
    std::function<void(const std::string&)> make;
    bool replaced;
  } cases[] = {
      {"a FIFO", [](const std::string& p) { ::mkfifo(p.c_str(), 0600); }, true},
      {"too large", [](const std::string& p) { writeFile(p, std::string(100000, '{'), 0600); },
       true},
      {"a folder", [](const std::string& p) { ::mkdir(p.c_str(), 0700); }, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    world w;
    SKIP_WITHOUT_EXE(w);
    ::mkdir(w.dir.file("data").c_str(), 0700);
    ::mkdir(w.data().c_str(), 0700);
    c.make(w.record());
    auto p = w.start({"--portable"});
    int port = 0;
    std::string token, open, report;
    for (int i = 0; i < 20 && (!port || report.empty()); i++) {
      std::string line = p->nextLine(10s);
      if (line.rfind("http://", 0) == 0) parseAddress(line, port, token, open);
      if (line.find("fichier d’instance") != std::string::npos) {
        report = line + "\n" + p->nextLine(1s) + "\n" + p->nextLine(1s);
      }
    }
    ASSERT_GT(port, 0);
    const std::string secret = redeem(port, token);
    EXPECT_NE(report.find(w.record()), std::string::npos) << report;
    if (c.replaced) {
      EXPECT_EQ(report.rfind("Folvan a remplacé son fichier d’instance", 0), 0u) << report;
      EXPECT_EQ(readFile(w.record()),
                R"({"port":)" + std::to_string(port) + R"(,"secret":")" + secret + R"("})");
    } else {
      EXPECT_EQ(report.rfind("Folvan ne peut ni lire ni remplacer", 0), 0u) << report;
    }
    quit(port, secret);
    EXPECT_EQ(p->wait(5s), 0);
    // No temporary record is left behind: the lock file, and the folder that could not go.
    std::set<std::string> names;
    if (DIR* d = ::opendir(w.data().c_str())) {
      while (dirent* e = ::readdir(d))
        if (e->d_name[0] != '.') names.insert(e->d_name);
      ::closedir(d);
    }
    std::set<std::string> expected = {"start.lock"};
    if (!c.replaced) expected.insert("instance.json");
    EXPECT_EQ(names, expected);
  }
}

TEST(HandoffProcesses, AddressIsPrintedOnlyWhenAsked) {
  world w;
  SKIP_WITHOUT_EXE(w);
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
  SKIP_WITHOUT_EXE(w);
  auto p = w.start({"--UnInstall", "--portable", "a.pub", "--QUIET"});
  EXPECT_EQ(p->wait(5s), 0);
  EXPECT_EQ(p->nextLine(100ms), "");
  EXPECT_FALSE(exists(w.dir.file("browser.log")));
}

}  // namespace
}  // namespace folvan::test
