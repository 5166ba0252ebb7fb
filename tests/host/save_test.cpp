// Saving through the Save As dialog, the safe write of a file, and the two desktop actions.
#include <gtest/gtest.h>

#include <fcntl.h>

#include <cstring>
#include <ctime>

#include "files_support.h"
#include "settings.h"
#include "sys.h"

namespace folvan::ftest {
namespace {

std::string path(const reply& r) { return r.js().value("path", ""); }

TEST(Save, EachTypeGoesThroughTheDialogWithItsFilterAndIsWritten) {
  tempDir dir;
  session s;
  struct row {
    const char* name;
    const char* label;
    const char* ext;
  } rows[] = {
      {"Bulletin.PDF", "Document PDF", "pdf"},     {"a.b.pptx", "Présentation PowerPoint", "pptx"},
      {"Page 1.png", "Image PNG", "png"},          {"Pages.ZIP", "Archive ZIP", "zip"},
      {"sous/dossier\\Texte.txt", "Texte", "txt"},
  };
  for (const auto& row : rows) {
    script::resetDialogs();
    const std::string target = dir / ("out." + std::string(row.ext));
    script::answerDialog({target});
    auto r = s.call("POST", "/api/save?name=" + q(row.name), std::string("data of ") + row.ext);
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(path(r), target);
    EXPECT_EQ(get(target), std::string("data of ") + row.ext);
    EXPECT_EQ(temporaryFiles(dir.path), std::vector<std::string>{});
    auto d = script::dialogs();
    ASSERT_EQ(d.size(), 1u);
    std::string kept = row.name;
    kept = kept.substr(
        kept.find_last_of("\\/") == std::string::npos ? 0 : kept.find_last_of("\\/") + 1);
    EXPECT_EQ(d[0].args, (std::vector<std::string>{kept, row.label, row.ext, s.documents()}));
  }
}

TEST(Save, RefusesOtherTypesBeforeAnyDialog) {
  session s;
  for (const char* target :
       {"/api/save?name=Bulletin.doc", "/api/save?name=Bulletin", "/api/save?name=", "/api/save",
        "/api/save?name=pdf", "/api/save?name=x.pdf/", "/api/save?name=x.pdf.exe"}) {
    auto r = s.call("POST", target, "body");
    EXPECT_EQ(r.status, 400) << target;
    EXPECT_EQ(r.js()["error"], "type de fichier non prévu") << target;
  }
  EXPECT_TRUE(script::dialogs().empty());
}

// "evil.sh%00.pdf" wrote evil.sh: the zero byte ended the name that the dialog proposed. A
// name with a zero byte, another control character or bytes that are not UTF-8 is refused
// before any dialog; other characters beyond ASCII are names like any.
TEST(Save, ANulOrControlCharacterInTheNameIsRefused) {
  tempDir dir;
  session s;
  for (const std::string name :
       {std::string("evil.sh\0.pdf", 12), std::string("\0", 1), std::string("a\x01.pdf"),
        std::string("a\n.pdf"), std::string("a\t.pdf"), std::string("a\x1b[31m.pdf"),
        std::string("a\x7f.pdf"), std::string("a\xc2\x85.pdf"), std::string("\xff.pdf"),
        std::string("\xc3.pdf"), std::string("\xc0\xaf.pdf"), std::string("d/\x02/e.pdf")}) {
    auto r = s.call("POST", "/api/save?name=" + q(name), "x");
    EXPECT_EQ(r.js()["error"], "nom de fichier refusé") << q(name);
  }
  EXPECT_TRUE(script::dialogs().empty());
  script::answerDialog({dir / "Été – n°1 ★.pdf"});
  auto r = s.call("POST", "/api/save?name=" + q("Été – n°1 ★.pdf"), "x");
  EXPECT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(script::dialogs().at(0).args[0], "Été – n°1 ★.pdf");
}

TEST(Save, DialogOpensInTheSourceFolderAndCancelReadsTheBody) {
  tempDir dir;
  mkdirs(dir / "docs");
  put(dir / "docs/source.pub", "pub");
  session s;
  auto id = s.add({dir / "docs/source.pub"})[0];
  script::answerDialog({});
  // A large body on a cancel is read and dropped: the answer comes after it, and is cancel.
  auto r = s.stream(
      "/api/save?name=a.pdf&src=" + id, 8 << 20, 8 << 20,
      [](std::uint64_t, char* b, std::size_t n) { std::fill(b, b + n, 'x'); }, false);
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, "{\"cancel\":true}\n");
  script::answerDialog({});
  s.call("POST", "/api/save?name=a.pdf&src=ffffffffffffffff", "x");
  auto d = script::dialogs();
  ASSERT_EQ(d.size(), 2u);
  EXPECT_EQ(d[0].args[3], dir / "docs");
  EXPECT_EQ(d[1].args[3], s.documents());
}

TEST(Save, ReplacesAnExistingFileWhole) {
  tempDir dir;
  put(dir / "old.pdf", std::string(100000, 'o'));
  session s;
  script::answerDialog({dir / "old.pdf"});
  auto r = s.call("POST", "/api/save?name=old.pdf", "new");
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(get(dir / "old.pdf"), "new");
  EXPECT_EQ(temporaryFiles(dir.path), std::vector<std::string>{});
}

TEST(Save, ABodyThatBreaksOffLeavesTheOldFileAndNoTemporaryFile) {
  tempDir dir;
  put(dir / "kept.pdf", "old content");
  session s;
  for (const char* name : {"kept.pdf", "new.pdf"}) {
    script::answerDialog({dir / name});
    s.stream(
        std::string("/api/save?name=") + name, 10 << 20, 3 << 20,
        [](std::uint64_t, char* b, std::size_t n) { std::fill(b, b + n, 'n'); }, true);
  }
  // The host finds out when the connection closes; its cleanup follows.
  ASSERT_TRUE(script::waitForDialogs(2, 10s));
  ASSERT_TRUE(eventually([&] { return temporaryFiles(dir.path).empty(); }));
  EXPECT_EQ(get(dir / "kept.pdf"), "old content");
  EXPECT_FALSE(exists(dir / "new.pdf"));
  // And the path is not one that can be revealed.
  EXPECT_EQ(s.call("POST", "/api/reveal", "{\"path\":\"" + (dir / "new.pdf") + "\"}").js()["error"],
            "chemin inconnu");
}

TEST(Save, WriteFailuresKeepTheOldFileAndSayWhy) {
  tempDir dir;
  mkdirs(dir / "ro");
  mkdirs(dir / "taken.pdf/inside");  // a folder in the way of the final name
  session s;
  ::chmod((dir / "ro").c_str(), 0500);
  script::answerDialog({dir / "ro/x.pdf"});
  auto r = s.call("POST", "/api/save?name=x.pdf", "data");
  if (::geteuid() != 0) {  // root writes anywhere
    EXPECT_EQ(r.js()["error"],
              "impossible d’écrire " + (dir / "ro/x.pdf") + " : Permission denied");
  }
  script::answerDialog({dir / "taken.pdf"});
  r = s.call("POST", "/api/save?name=taken.pdf", "data");
  EXPECT_EQ(r.js()["error"], "impossible d’écrire " + (dir / "taken.pdf") + " : Is a directory");
  EXPECT_TRUE(exists(dir / "taken.pdf/inside"));
  EXPECT_EQ(temporaryFiles(dir.path), std::vector<std::string>{});
}

TEST(Save, TheTemporaryFileIsCreatedNewAndNeverThroughAnExistingName) {
  tempDir dir;
  mkdirs(dir / "folder");
  put(dir / "victim", "victim");
  struct row {
    const char* name;
    std::function<void(const std::string&)> make;
  } rows[] = {
      {"a file", [&](const std::string& p) { put(p, "there"); }},
      {"a link to a file",
       [&](const std::string& p) { (void)!::symlink((dir / "victim").c_str(), p.c_str()); }},
      {"a dangling link",
       [&](const std::string& p) { (void)!::symlink((dir / "none").c_str(), p.c_str()); }},
      {"a link to a folder",
       [&](const std::string& p) { (void)!::symlink((dir / "folder").c_str(), p.c_str()); }},
  };
  for (const auto& r : rows) {
    const std::string p = dir / (std::string("taken ") + r.name);
    r.make(p);
    auto made = sys::createNew(p);
    EXPECT_FALSE(made) << r.name;
    EXPECT_EQ(made.err.value_or(""), "File exists") << r.name;
  }
  EXPECT_EQ(get(dir / "victim"), "victim");
  EXPECT_EQ(get(dir / "taken a file"), "there");
  EXPECT_FALSE(exists(dir / "none"));
  auto made = sys::createNew(dir / "new");
  ASSERT_TRUE(made) << *made.err;
  EXPECT_FALSE(made.value->write("x", 1));
  EXPECT_FALSE(made.value->flushAndClose());
  EXPECT_EQ(get(dir / "new"), "x");
}

// Another user plants a link at the name that the temporary file of a save used to have, in a
// shared folder (group-writable, without the sticky bit, so the kernel's protection of links in
// sticky folders does not apply), pointing at a private file of the user who saves.
TEST(Save, APlantedLinkAtTheTemporaryFileOverwritesNoOtherFile) {
  FOLVAN_NEED_SECOND_USER(other);
  tempDir dir;
  ::chmod(dir.path.c_str(), 0711);
  mkdirs(dir / "private");
  put(dir / "private/.bashrc", "the user's own settings");
  ::chmod((dir / "private").c_str(), 0700);
  const std::string shared = dir / "shared";
  mkdirs(shared);
  ASSERT_EQ(::chown(shared.c_str(), other->uid, other->gid), 0);
  ::chmod(shared.c_str(), 0777);
  const std::string victim = dir / "private/.bashrc";
  ASSERT_TRUE(asUser(*other, [&] {
    return ::symlink(victim.c_str(), (shared + "/report.txt.folvan-tmp").c_str()) == 0;
  }));
  session s;
  script::answerDialog({shared + "/report.txt"});
  auto r = s.call("POST", "/api/save?name=report.txt", "the saved text");
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(get(victim), "the user's own settings");
  EXPECT_EQ(get(shared + "/report.txt"), "the saved text");
  // The planted link is someone else's: left as it is.
  EXPECT_EQ(temporaryFiles(shared), std::vector<std::string>{"report.txt.folvan-tmp"});
}

// Moves the modification time of a file, or of a link itself, `seconds` into the past.
void makeOlder(const std::string& p, int seconds) {
  timespec t[2];
  t[0].tv_sec = t[1].tv_sec = std::time(nullptr) - seconds;
  t[0].tv_nsec = t[1].tv_nsec = 0;
  ::utimensat(AT_FDCWD, p.c_str(), t, AT_SYMLINK_NOFOLLOW);
}

// A stand-in for zenity, made of shell builtins only: it answers the content of $ANSWER.
void fakeZenity(const tempDir& home) {
  mkdirs(home / "bin");
  mkdirs(home / "Documents");
  put(home / "bin/zenity", "#!/bin/sh\n[ -f \"$ANSWER\" ] || exit 1\n"
                           "while IFS= read -r l; do printf '%s\\n' \"$l\"; done < \"$ANSWER\"\n");
  ::chmod((home / "bin/zenity").c_str(), 0755);
}

// The host is killed in the middle of a save, which leaves its temporary file; the next write
// into that folder, by the next host, removes it once it is old enough.
TEST(Save, AKilledSaveLeavesNoTemporaryFileAfterTheNextWrite) {
  const char* exe = std::getenv("FOLVAN_EXE");
  if (!exe) GTEST_SKIP() << "FOLVAN_EXE is not set (make test sets it)";
  tempDir home, dir;
  fakeZenity(home);
  int s = -1;  // open until the host is dead: it never sees the body break off
  {
    hostProcess host(exe, home.path, home / "bin");
    put(home / "answer", dir / "a.pdf" + "\n");
    s = connectTo(host.port);
    std::string h = host.head("/api/save?name=a.pdf", 4 << 20);
    ASSERT_TRUE(sendAll(s, h.data(), h.size()));
    std::string half(2 << 20, 'x');
    ASSERT_TRUE(sendAll(s, half.data(), half.size()));
    ASSERT_TRUE(eventually([&] { return temporaryFiles(dir.path).size() == 1; }));
  }  // killed with SIGKILL
  ::close(s);
  auto left = temporaryFiles(dir.path);
  ASSERT_EQ(left.size(), 1u);
  makeOlder(dir / left[0], 3600);
  hostProcess host(exe, home.path, home / "bin");
  put(home / "answer", dir / "b.pdf" + "\n");
  auto r = host.post("/api/save?name=b.pdf", 10);
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(get(dir / "b.pdf"), "xxxxxxxxxx");
  EXPECT_EQ(temporaryFiles(dir.path), std::vector<std::string>{});
  EXPECT_FALSE(exists(dir / "a.pdf"));
}

// What the next write into a folder removes: only temporary files of ours (by their exact
// name), of this user, untouched for ten minutes, and regular files, never what a link names.
TEST(Save, OnlyOurOwnStaleTemporaryFilesAreRemovedAtTheNextWrite) {
  tempDir dir, elsewhere;
  put(elsewhere / "victim", "victim");
  const auto other = secondUser();
  auto file = [](const std::string& p) { put(p, "left"); };
  struct row {
    std::string name;
    std::function<void(const std::string&)> make;
    int age;
    bool removed;
  } rows[] = {
      {".0123456789abcdef.folvan-tmp", file, 3600, true},
      {".fedcba9876543210.folvan-tmp", file, 601, true},
      {".00000000000000aa.folvan-tmp", file, 60, false},  // young: a write elsewhere, maybe
      {".1111111111111111.folvan-tmp",
       [&](const std::string& p) { (void)!::symlink((elsewhere / "victim").c_str(), p.c_str()); },
       3600, false},
      {".2222222222222222.folvan-tmp", [](const std::string& p) { mkdirs(p); }, 3600, false},
      {"report.pdf.folvan-tmp", file, 3600, false},
      {".0123456789ABCDEF.folvan-tmp", file, 3600, false},
      {".0123456789abcde.folvan-tmp", file, 3600, false},
      {".0123456789abcdef.folvan-tmp.pdf", file, 3600, false},
      {".3333333333333333.folvan-tmp",
       [&](const std::string& p) {
         put(p, "someone else's");
         if (other) (void)!::chown(p.c_str(), other->uid, other->gid);
       },
       3600, !other},  // without a second user the file is ours after all
  };
  for (const auto& r : rows) {
    r.make(dir / r.name);
    makeOlder(dir / r.name, r.age);
  }
  session s;
  script::answerDialog({dir / "new.pdf"});
  ASSERT_EQ(s.call("POST", "/api/save?name=new.pdf", "new").status, 200);
  for (const auto& r : rows) EXPECT_EQ(exists(dir / r.name), !r.removed) << r.name;
  EXPECT_EQ(get(elsewhere / "victim"), "victim");
}

// A save still under way, whose temporary file looks old (its body stalled for a long time),
// keeps it through another write into the same folder, and then ends whole.
TEST(Save, AWriteUnderWayKeepsItsTemporaryFile) {
  tempDir dir;
  session s;
  script::answerDialog({dir / "slow.pdf"});
  int c = connectTo(s.port());
  const std::string h = s.head("POST", "/api/save?name=slow.pdf", {}, 4 << 20);
  const std::string half(2 << 20, 's');
  ASSERT_TRUE(sendAll(c, h.data(), h.size()));
  ASSERT_TRUE(sendAll(c, half.data(), half.size()));
  ASSERT_TRUE(eventually([&] { return temporaryFiles(dir.path).size() == 1; }));
  const std::string slow = temporaryFiles(dir.path)[0];
  makeOlder(dir / slow, 3600);
  script::answerDialog({dir / "quick.pdf"});
  ASSERT_EQ(s.call("POST", "/api/save?name=quick.pdf", "quick").status, 200);
  EXPECT_TRUE(exists(dir / slow));
  ASSERT_TRUE(sendAll(c, half.data(), half.size()));
  auto r = readReply(c, 30s);
  ::close(c);
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(get(dir / "slow.pdf"), half + half);
  EXPECT_EQ(temporaryFiles(dir.path), std::vector<std::string>{});
}

// Resident memory of this process, in KiB.
long residentKiB(const char* field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(field, 0) == 0) return std::atol(line.c_str() + std::strlen(field));
  return -1;
}

TEST(Save, AGigabyteStreamsToDiskWithFlatMemory) {
  tempDir dir;
  session s;
  const std::uint64_t size = 1ull << 30;
  script::answerDialog({dir / "big.zip"});
  const long before = residentKiB("VmRSS:");
  auto fill = [](std::uint64_t off, char* b, std::size_t n) {
    for (std::size_t i = 0; i < n; i++) b[i] = static_cast<char>((off + i) * 31 >> 7);
  };
  auto r = s.stream("/api/save?name=big.zip", size, size, fill, false);
  ASSERT_EQ(r.status, 200) << r.body;
  const long peak = residentKiB("VmHWM:");
  EXPECT_LT(peak - before, 64 * 1024) << "the body was held in memory";
  struct stat st {};
  ASSERT_EQ(::stat((dir / "big.zip").c_str(), &st), 0);
  EXPECT_EQ(static_cast<std::uint64_t>(st.st_size), size);
  // Spot checks of the content.
  std::ifstream in(dir / "big.zip", std::ios::binary);
  for (std::uint64_t off : std::vector<std::uint64_t>{0, 123456789, size - 7}) {
    char got[7], want[7];
    in.seekg(static_cast<std::streamoff>(off));
    in.read(got, 7);
    fill(off, want, 7);
    EXPECT_EQ(std::string(got, 7), std::string(want, 7)) << off;
  }
}

TEST(Reveal, AcceptsExactlyTheWrittenPaths) {
  tempDir dir;
  session s;
  script::answerDialog({dir / "Rapport.pdf"});
  const std::string saved = path(s.call("POST", "/api/save?name=Rapport.pdf", "%PDF"));
  ASSERT_EQ(saved, dir / "Rapport.pdf");
  auto body = [](const std::string& p) { return json{{"PATH", p}}.dump(); };
  EXPECT_EQ(s.call("POST", "/api/reveal", body(saved)).body, "{\"ok\":true}\n");
  for (const std::string& other :
       std::vector<std::string>{dir / "rapport.pdf", dir / "Rapport.pdf/", dir.path, ""}) {
    auto r = s.call("POST", "/api/reveal", body(other));
    EXPECT_EQ(r.js()["error"], "chemin inconnu") << other;
  }
  EXPECT_EQ(s.call("POST", "/api/reveal", "garbage").js()["error"], "chemin inconnu");
  auto ev = script::events();
  ASSERT_EQ(ev.size(), 2u);
  EXPECT_EQ(ev[1].kind, "revealFile");
  EXPECT_EQ(ev[1].args[0], saved);
}

TEST(External, AcceptsTheSiteAndTheContactAddressOnly) {
  session s;
  const std::string site = settings::siteUrl, mail = settings::contactAddress;
  ASSERT_EQ(site.rfind("https://", 0), 0u);
  ASSERT_EQ(site.back(), '/');
  const std::string upperSite = "HTTPS://" + site.substr(8);
  struct row {
    std::string url;
    bool accepted;
  } rows[] = {
      {site, true},
      {site + "aide/ouvrir.html?x=1#y", true},
      {mail, true},
      {mail + "?subject=Folvan%201.0.0", true},
      // Nothing but the fixed subject may follow the contact address: not another subject,
      // not a file to attach, a body or a further recipient.
      {mail + "?subject=Folvan%201.0.0&attach=/etc/passwd", false},
      {mail + "?attach=/home/a/.ssh/id_rsa", false},
      {mail + "?subject=Autre", false},
      {mail + "?body=x", false},
      {mail + "?cc=autre@example.com", false},
      {mail + "?", false},
      {"http://" + site.substr(8), false},
      {"file:///etc/passwd", false},
      {upperSite, false},
      {site.substr(0, site.size() - 1), false},
      {site.substr(0, site.size() - 1) + ".example.com/", false},
      // Another address glued to the contact address would send the message elsewhere.
      {mail + ".example.com", false},
      {mail + ",autre@example.com", false},
      {"", false},
  };
  std::vector<std::string> opened;
  for (const auto& row : rows) {
    auto r = s.call("POST", "/api/external", json{{"Url", row.url}}.dump());
    if (row.accepted) {
      EXPECT_EQ(r.body, "{\"ok\":true}\n") << row.url;
      opened.push_back(row.url);
    } else {
      EXPECT_EQ(r.js()["error"], "adresse refusée") << row.url;
    }
  }
  std::vector<std::string> seen;
  for (const auto& e : script::events())
    if (e.kind == "openURL") seen.push_back(e.args[0]);
  EXPECT_EQ(seen, opened);
}

}  // namespace
}  // namespace folvan::ftest
