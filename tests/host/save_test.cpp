// Saving through the Save As dialog, the safe write of a file, and the two desktop actions.
#include <gtest/gtest.h>

#include <cstring>

#include "files_support.h"
#include "settings.h"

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
    EXPECT_FALSE(exists(target + ".folvan-tmp"));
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
  EXPECT_FALSE(exists(dir / "old.pdf.folvan-tmp"));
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
  ASSERT_TRUE(eventually(
      [&] { return !exists(dir / "kept.pdf.folvan-tmp") && !exists(dir / "new.pdf.folvan-tmp"); }));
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
  EXPECT_FALSE(exists(dir / "taken.pdf.folvan-tmp"));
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
