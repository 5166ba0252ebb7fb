// Opening, describing and reading registered files, over real loopback.
#include <gtest/gtest.h>
#include <sys/un.h>

#include "files_support.h"

namespace folvan::ftest {
namespace {

// Files are registered while both exist, and one is deleted afterwards, so the test shows that a
// description looks at the disk at the time of the request and not at registration.
TEST(FileApi, DescribeSkipsUnknownEmptyAndVanishedIdsAndRepeatsDuplicates) {
  tempDir dir;
  put(dir / "a.pub", "abcdef");
  put(dir / "gone.pub", "x");
  session s;
  auto ids = s.add({dir / "a.pub", dir / "gone.pub"});
  ::unlink((dir / "gone.pub").c_str());

  // The list holds, in order, an unknown id, a.pub, an empty item, the deleted file, a.pub again
  // and a trailing empty item. Only the two mentions of a.pub give entries, so the reply has two
  // equal rows of size 6.
  auto r = s.call("GET", "/api/describe?ids=" +
                             q("0123456789abcdef," + ids[0] + ",," + ids[1] + "," + ids[0] + ","));
  ASSERT_EQ(r.status, 200);
  EXPECT_EQ(r.header("Cache-Control"), "no-store");
  // The body is compared as text rather than as parsed JSON, which also fixes the order of the
  // keys, the closing newline and the absence of further keys.
  EXPECT_EQ(r.body, "{\"files\":[{\"id\":\"" + ids[0] +
                        "\",\"name\":\"a.pub\",\"size\":6},{\"id\":\"" + ids[0] +
                        "\",\"name\":\"a.pub\",\"size\":6}]}\n");
  // With no ids to describe the list is null, not an empty array, whatever the method.
  EXPECT_EQ(s.call("GET", "/api/describe?ids=").body, "{\"files\":null}\n");
  EXPECT_EQ(s.call("POST", "/api/describe").body, "{\"files\":null}\n");
}

TEST(FileApi, FileServesBytesWithNameRangesConditionsAndHead) {
  tempDir dir;
  const std::string name = "Été 2024 – n°1.pub";
  put(dir / name, "0123456789");
  session s;
  auto id = s.add({dir / name})[0];

  auto r = s.call("GET", "/api/file?id=" + id);
  ASSERT_EQ(r.status, 200);
  EXPECT_EQ(r.body, "0123456789");
  EXPECT_EQ(r.header("Content-Type"), "application/octet-stream");
  EXPECT_EQ(r.header("Cache-Control"), "no-store");
  // The name travels percent-encoded as UTF-8 bytes: "É" becomes %C3%89, the dash %E2%80%93, and a
  // space %20 rather than "+".
  EXPECT_EQ(r.header("X-Name"), "%C3%89t%C3%A9%202024%20%E2%80%93%20n%C2%B01.pub");
  EXPECT_EQ(r.header("Content-Length"), "10");
  // Kept as the server wrote it, because the conditional request below sends the same text back
  // and must get 304 without a body.
  const std::string modified = r.header("Last-Modified");
  EXPECT_FALSE(modified.empty());

  // Both ends of a range are included, so 0-3 is four bytes.
  r = s.call("GET", "/api/file?id=" + id, "", {{"Range", "bytes=0-3"}});
  EXPECT_EQ(r.status, 206);
  EXPECT_EQ(r.body, "0123");
  EXPECT_EQ(r.header("Content-Range"), "bytes 0-3/10");

  r = s.call("GET", "/api/file?id=" + id, "", {{"If-Modified-Since", modified}});
  EXPECT_EQ(r.status, 304);
  EXPECT_EQ(r.body, "");

  // A HEAD reply announces 10 bytes that never come; call() therefore has readReply stop at the
  // blank line after the headers.
  r = s.call("HEAD", "/api/file?id=" + id);
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.header("Content-Length"), "10");
  EXPECT_EQ(r.body, "");

  // Ranges inside a file larger than one piece of the transfer.
  std::string big(300000, '\0');
  // The values repeat every 251 bytes, a prime, so the pattern does not line up with power-of-two
  // buffer sizes: a piece sent twice, dropped or taken from the wrong offset changes the
  // comparison.
  for (std::size_t i = 0; i < big.size(); i++) big[i] = static_cast<char>(i * 7 % 251);
  put(dir / "big.pub", big);
  auto bigId = s.add({dir / "big.pub"})[0];
  EXPECT_EQ(s.call("GET", "/api/file?id=" + bigId).body, big);
  struct row {
    std::string range, status, content, body;
  } rows[] = {
      {"bytes=4-6", "206", "bytes 4-6/300000", big.substr(4, 3)},
      {"bytes=100000-", "206", "bytes 100000-299999/300000", big.substr(100000)},
      {"bytes=-5", "206", "bytes 299995-299999/300000", big.substr(299995)},
      {"bytes=299990-400000", "206", "bytes 299990-299999/300000", big.substr(299990)},
      {"bytes=300000-", "416", "bytes */300000", "invalid range: failed to overlap\n"},
  };
  // The rows cover a range in the middle, an open end, the last five bytes (300000 - 5 = 299995),
  // an end past the file, which is cut to 299999, and a start equal to the size, which overlaps
  // nothing and gives 416 with the size alone.
  for (const auto& row : rows) {
    r = s.call("GET", "/api/file?id=" + bigId, "", {{"Range", row.range}});
    EXPECT_EQ(std::to_string(r.status), row.status) << row.range;
    EXPECT_EQ(r.header("Content-Range"), row.content) << row.range;
    // EXPECT_TRUE keeps bodies of up to 200,000 binary bytes out of the failure message; only the
    // length is printed.
    EXPECT_TRUE(r.body == row.body) << row.range << ": " << r.body.size() << " bytes";
  }

  // Any method: the file is read, not changed.
  EXPECT_EQ(s.call("POST", "/api/file?id=" + id).body, "0123456789");
}

TEST(FileApi, FileRefusesUnknownIdsAndUnreadableFiles) {
  tempDir dir;
  put(dir / "gone.pub", "x");
  session s;
  // Registering accepts a folder as well; the refusal comes only when the id is read.
  auto ids = s.add({dir / "gone.pub", dir.path});
  ::unlink((dir / "gone.pub").c_str());
  auto r = s.call("GET", "/api/file?id=" + ids[0]);
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(r.js()["error"], "le fichier ne peut pas être lu : No such file or directory");
  EXPECT_EQ(s.call("GET", "/api/file?id=" + ids[1]).js()["error"],
            "le fichier ne peut pas être lu : Is a directory");
  // An id that was never given out and a missing one get the same answer.
  EXPECT_EQ(s.call("GET", "/api/file?id=ffffffffffffffff").js()["error"], "fichier inconnu");
  EXPECT_EQ(s.call("GET", "/api/file").js()["error"], "fichier inconnu");
  // Without the secret nothing is read.
  r = s.call("GET", "/api/file?id=" + ids[0], "", {}, false);
  // The file behind ids[0] is already gone, which gave 400 above; 403 here shows that the secret
  // is checked before the file is looked at.
  EXPECT_EQ(r.status, 403);
  EXPECT_EQ(r.body, "forbidden\n");
}

// A pipe named .pub hung its request, and the batch with it, for as long as nobody wrote into
// it. Only regular files are read: a pipe, a device, a socket, or a link to one, is refused at
// once; and a folder scan does not list them.
TEST(FileApi, AFifoNamedPubHangsNothing) {
  tempDir dir;
  const std::string tree = dir / "Docs";
  mkdirs(tree);
  put(tree + "/vrai.pub", "pub");
  ASSERT_EQ(::mkfifo((tree + "/tube.pub").c_str(), 0600), 0);
  // The link lies outside the scanned tree, so it tests only the reading of a registered path.
  ASSERT_EQ(::symlink((tree + "/tube.pub").c_str(), (dir / "lien.pub").c_str()), 0);
  // Binding a Unix socket is enough to create its entry in the folder; nobody has to listen on it.
  // The path has to fit in sun_path, or snprintf cuts it and the entry gets another name.
  int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const std::string sockPath = tree + "/prise.pub";
  std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", sockPath.c_str());
  ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  session s;
  // /dev/zero would never reach an end, and /dev/tty cannot be opened by a process without a
  // controlling terminal, yet both must give the same message as the pipe.
  auto ids = s.add({tree + "/tube.pub", dir / "lien.pub", sockPath, "/dev/zero", "/dev/tty"});
  for (std::size_t i = 0; i < ids.size(); i++) {
    auto start = std::chrono::steady_clock::now();
    auto r = s.call("GET", "/api/file?id=" + ids[i]);
    // call() stops waiting after 30 s, so a request that hangs fails this bound instead of
    // blocking the whole run.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 3s) << i;
    EXPECT_EQ(r.status, 400) << i;
    EXPECT_EQ(r.js()["error"], "le fichier ne peut pas être lu : ce n’est pas un fichier ordinaire")
        << i;
  }
  script::answerDialog({tree});
  auto files = s.call("POST", "/api/folder-dialog").js()["files"];
  ASSERT_EQ(files.size(), 1u) << files.dump();
  EXPECT_EQ(files[0]["rel"], "vrai.pub");
  // The session still serves.
  EXPECT_EQ(s.call("GET", "/api/file?id=" + files[0]["id"].get<std::string>()).body, "pub");
  ::close(sock);
}

TEST(FileApi, PostOnlyEndpointsRefuseOtherMethodsBeforeAnyEffect) {
  session s;
  for (const char* path : {"/api/open-dialog", "/api/folder-dialog", "/api/folder-out", "/api/save",
                           "/api/write-out", "/api/reveal", "/api/external", "/api/new-window",
                           "/api/new-window-file", "/api/remote", "/api/quit", "/api/bye"}) {
    // The query carries a name and a window, so that the method alone is left as the cause of the
    // refusal.
    for (const char* method : {"GET", "PUT", "DELETE"}) {
      auto r = s.call(method, std::string(path) + "?name=a.pdf&w=w1");
      EXPECT_EQ(r.status, 400) << method << " " << path;
      EXPECT_EQ(r.body, "{\"error\":\"POST attendu\"}\n") << method << " " << path;
    }
  }
  EXPECT_TRUE(script::dialogs().empty());
  EXPECT_EQ(script::events().size(), 1u);  // the first window only
  // Quitting takes effect only after quitDelay; a check made at once would pass even if a quit
  // were pending.
  std::this_thread::sleep_for(s.a().limits.quitDelay + 100ms);
  EXPECT_EQ(s.call("GET", "/api/state").status, 200);  // not quit
  // The server runs on other threads, hence the lock. It is declared after the session and so is
  // released before the session's destructor stops the program.
  std::lock_guard<std::mutex> l(s.a().mu);
  EXPECT_EQ(s.a().lastBye, timePoint{});  // no goodbye
}

// A page on another port of the loopback is of the same site, so the browser sends it the
// cookie: with it, such a page opened windows, registered /etc/passwd and prepared a message with
// a file attached. Its requests carry its own origin, and change nothing.
TEST(FileApi, CrossPortRequestsWithTheCookieActOnNothing) {
  session s;
  const std::string cookie = "fv=" + s.a().secret;
  // text/plain is a type that a page may send to another origin without a preflight request.
  // Naming a type here also keeps head() from adding the JSON one.
  const pairs page = {{"Cookie", cookie},
                      {"Origin", "http://127.0.0.1:8080"},
                      {"Sec-Fetch-Site", "same-site"},
                      {"Content-Type", "text/plain;charset=UTF-8"}};
  // A GET made by an image tag carries no Origin, so Sec-Fetch-Site is all that tells where it
  // comes from.
  const pairs image = {{"Cookie", cookie}, {"Sec-Fetch-Site", "same-site"}};
  struct {
    const char *method, *target;
    pairs headers;
    std::string body;
  } attacks[] = {
      {"POST", "/api/remote", page, "{\"files\":[\"/etc/passwd\"]}"},
      {"POST", "/api/new-window", page, "{}"},
      {"POST", "/api/external", page, "{\"url\":\"mailto:support@folvan.fr?attach=/etc/passwd\"}"},
      {"POST", "/api/open-dialog", page, "{}"},
      {"POST", "/api/folder-dialog", page, "{}"},
      {"POST", "/api/quit", page, ""},
      {"POST", "/api/bye?w=w1", page, ""},
      {"GET", "/api/quit", image, ""},
      {"GET", "/api/describe?ids=x", image, ""},
      // No browser sends the cookie without either header to a page of this origin.
      {"POST", "/api/new-window", {{"Cookie", cookie}, {"Content-Type", "application/json"}}, "{}"},
  };
  for (const auto& a : attacks) {
    // The last argument leaves out the secret's header, so the cookie is the only credential sent.
    auto r = s.call(a.method, a.target, a.body, a.headers, false);
    EXPECT_EQ(r.status, 403) << a.method << " " << a.target;
    EXPECT_EQ(r.body, "forbidden\n") << a.method << " " << a.target;
  }
  std::this_thread::sleep_for(s.a().limits.quitDelay + 100ms);
  EXPECT_TRUE(script::dialogs().empty());
  EXPECT_EQ(script::events().size(), 1u);  // the first window only
  {
    // The block releases the lock before the next request, whose handler could otherwise wait for
    // this thread.
    std::lock_guard<std::mutex> l(s.a().mu);
    EXPECT_EQ(s.a().files.size(), 0u);
    EXPECT_EQ(s.a().lastBye, timePoint{});
  }
  // The window's own requests, with the same cookie, are served.
  EXPECT_EQ(s.call("POST", "/api/new-window", "{}",
                   {{"Cookie", cookie}, {"Origin", "http://" + s.a().host}}, false)
                .body,
            "{\"ok\":true}\n");
  EXPECT_EQ(script::events().size(), 2u);
}

TEST(FileApi, OpenDialogRegistersTheChosenFilesAndCancelGivesNull) {
  tempDir dir;
  put(dir / "a.pub", "aa");
  put(dir / "b.pub", "bbb");
  put(dir / "c d.pub", "c");
  session s;
  script::answerDialog({dir / "a.pub", dir / "b.pub", dir / "c d.pub"});
  auto r = s.call("POST", "/api/open-dialog", "ignored");
  ASSERT_EQ(r.status, 200) << r.body;
  auto files = r.js()["files"];
  ASSERT_EQ(files.size(), 3u);
  EXPECT_EQ(files[0]["name"], "a.pub");
  EXPECT_EQ(files[1]["size"], 3);
  EXPECT_EQ(files[2]["name"], "c d.pub");
  // "rel" belongs to the rows of a folder scan; files chosen one by one have none.
  EXPECT_FALSE(files[0].contains("rel"));
  EXPECT_NE(files[0]["id"], files[1]["id"]);
  EXPECT_EQ(files[0]["id"].get<std::string>().size(), 16u);
  auto d = script::dialogs();
  ASSERT_EQ(d.size(), 1u);
  EXPECT_EQ(d[0].kind, "open");
  EXPECT_EQ(d[0].args[0], "Ouvrir des fichiers Publisher");
  // The ids read the files.
  EXPECT_EQ(s.call("GET", "/api/file?id=" + files[1]["id"].get<std::string>()).body, "bbb");

  // An empty answer stands for a cancelled dialog. The reply is a null list, where the folder
  // dialog answers {"cancel":true}.
  script::answerDialog({});
  EXPECT_EQ(s.call("POST", "/api/open-dialog").body, "{\"files\":null}\n");
}

TEST(FileApi, NewWindowsOpenOnTheSessionAndUnknownIdsOpenNothing) {
  tempDir dir;
  put(dir / "a.pub", "a");
  session s;
  auto id = s.add({dir / "a.pub"})[0];
  EXPECT_EQ(s.call("POST", "/api/new-window").body, "{\"ok\":true}\n");
  // The key is written "ID" and comes with an unknown one: the case of the key does not matter and
  // extra members are ignored.
  EXPECT_EQ(s.call("POST", "/api/new-window-file", "{\"ID\":\"" + id + "\",\"x\":1}").body,
            "{\"ok\":true}\n");
  // An unknown id, a body that is not JSON, an empty body and an id of the wrong type all end in
  // the same refusal.
  for (const std::string body : {"{\"id\":\"ffffffffffffffff\"}", "not json", "", "{\"id\":7}"}) {
    auto r = s.call("POST", "/api/new-window-file", body);
    EXPECT_EQ(r.status, 400) << body;
    EXPECT_EQ(r.js()["error"], "fichier inconnu") << body;
  }
  auto ev = script::events();
  // Three events are the session's first window and the two accepted requests; the four refused
  // ones add nothing. Only the window asked for with a file has its id in the address.
  ASSERT_EQ(ev.size(), 3u);
  EXPECT_EQ(test::forwardedAddress(ev[1].args[1]).find("&open="), std::string::npos);
  EXPECT_NE(test::forwardedAddress(ev[2].args[1]).find("&open=" + id), std::string::npos);
}

}  // namespace
}  // namespace folvan::ftest
