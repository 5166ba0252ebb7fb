// Folder conversion jobs: the output folder, the scan and its order, and writing into the job.
#include <fcntl.h>
#include <gtest/gtest.h>

#include <map>

#include "file_api.h"
#include "files_support.h"

namespace folvan::ftest {
namespace {

std::vector<std::string> rels(const json& files) {
  std::vector<std::string> out;
  if (files.is_array())
    for (const auto& f : files) out.push_back(f["rel"]);
  return out;
}

TEST(Folder, OutputFolderLiesBesideTheChosenOneOrInDocumentsForARoot) {
  session s;  // Documents of its own
  EXPECT_EQ(outputFolder("/docs/Bulletins", ""), "/docs/Bulletins - PDF");
  EXPECT_EQ(outputFolder("/docs/./Bulletins/", "PPTX"), "/docs/Bulletins - PPTX");
  EXPECT_EQ(outputFolder("/", ""), s.documents() + "/Folvan - PDF");
  EXPECT_EQ(outputFolder("//", "PNG"), s.documents() + "/Folvan - PNG");
}

TEST(Folder, DialogScansTheTreeAndRegistersItsPubFilesInByteOrder) {
  tempDir dir;
  const std::string t = dir / "Bulletins";
  for (const char* d : {"Sous", ".cache", "Bulletins", "Lié", "Fermé"}) mkdirs(t + "/" + d);
  for (const char* f :
       {"a.PUB", "b.pub", "~$b.pub", "notes.txt", ".cache/x.pub", "Sous/c.pub", "Bulletins2.pub",
        "Bulletins/a.pub", "Lié/d.pub", "Fermé/e.pub", "pub", ".pub.bak"})
    put(t + "/" + f, "content");
  ASSERT_EQ(::symlink((t + "/b.pub").c_str(), (t + "/lien.pub").c_str()), 0);
  ASSERT_EQ(::symlink((t + "/Lié").c_str(), (t + "/Raccourci").c_str()), 0);
  ::chmod((t + "/Fermé").c_str(), 0);
  session s;
  script::answerDialog({t});
  auto r = s.call("POST", "/api/folder-dialog?suffix=", "ignored");
  ASSERT_EQ(r.status, 200) << r.body;
  auto j = r.js();
  // lien.pub, a link to a file, is passed over like the link to a folder.
  std::vector<std::string> want = {"a.PUB",           "b.pub",     "Bulletins2.pub",
                                   "Bulletins/a.pub", "Lié/d.pub", "Sous/c.pub"};
  // A folder without access right is passed over; root reads it all the same.
  if (::geteuid() == 0) want.insert(want.begin() + 4, "Fermé/e.pub");
  EXPECT_EQ(rels(j["files"]), want);
  EXPECT_EQ(j["source"], t);
  EXPECT_EQ(j["out"], t + " - PDF");
  EXPECT_EQ(j["folder"].get<std::string>().size(), 16u);
  EXPECT_EQ(j["files"][0]["name"], "a.PUB");
  EXPECT_EQ(j["files"][0]["size"], 7);
  EXPECT_EQ(r.body.substr(0, 25), "{\"exists\":false,\"files\":[");
  // Each file reads through its id.
  EXPECT_EQ(s.call("GET", "/api/file?id=" + j["files"][3]["id"].get<std::string>()).body,
            "content");
  auto d = script::dialogs();
  ASSERT_EQ(d.size(), 1u);
  EXPECT_EQ(d[0].kind, "folder");
  EXPECT_EQ(d[0].args[0],
            "Choisissez le dossier qui contient les fichiers .pub.\nLes fichiers convertis seront "
            "rangés dans un nouveau dossier à côté, sans toucher aux originaux.");

  script::answerDialog({t});
  EXPECT_EQ(s.call("POST", "/api/folder-dialog?suffix=PowerPoint").js()["out"],
            t + " - PowerPoint");
  script::answerDialog({});
  EXPECT_EQ(s.call("POST", "/api/folder-dialog").body, "{\"cancel\":true}\n");
}

// Converting the same folder again: the reply says that the output folder exists, and
// "/api/folder-out" names it after what it will hold, or picks a new one beside it.
TEST(Folder, ConvertingTheSameFolderAgainSaysSoAndCanWriteANewFolder) {
  tempDir dir;
  mkdirs(dir / "Docs");
  session s;
  auto dialog = [&] {
    script::answerDialog({dir / "Docs"});
    return s.call("POST", "/api/folder-dialog").js();
  };
  auto job = dialog();
  EXPECT_EQ(job["exists"], false);
  const std::string folder = job["folder"];
  auto folderOut = [&](const std::string& query) {
    return s.call("POST", "/api/folder-out?folder=" + folder + query).js();
  };
  auto writeOut = [&](const std::string& rel) {
    return s.call("POST", "/api/write-out?folder=" + folder + "&rel=" + q(rel), "x").js();
  };
  EXPECT_EQ(folderOut("&holds=pdf&fresh=0"),
            json::parse(R"({"exists":false,"out":")" + dir / "Docs - PDF" + "\"}"));
  writeOut("a.pdf");
  EXPECT_EQ(dialog()["exists"], true);
  struct row {
    std::string query, out;
    bool exists;
  } rows[] = {
      {"&holds=pdf", "Docs - PDF", true},
      {"&holds=pdf&fresh=1", "Docs - PDF (2)", false},
      {"&holds=pptx&fresh=0", "Docs - PowerPoint", false},
      {"&holds=both", "Docs - PDF et PowerPoint", false},
      {"&holds=both&fresh=1", "Docs - PDF et PowerPoint (2)", false},
  };
  for (const auto& r : rows) {
    auto j = folderOut(r.query);
    EXPECT_EQ(j["out"], dir / r.out) << r.query;
    EXPECT_EQ(j["exists"], r.exists) << r.query;
  }
  // The job writes where the last call said; the next fresh folder is the one after it.
  folderOut("&holds=pdf&fresh=1");
  EXPECT_EQ(writeOut("a.pdf")["path"], dir / "Docs - PDF (2)/a.pdf");
  mkdirs(dir / "Docs - PDF (3)");
  EXPECT_EQ(folderOut("&holds=pdf&fresh=1")["out"], dir / "Docs - PDF (4)");
  EXPECT_EQ(get(dir / "Docs - PDF/a.pdf"), "x");
  // A volume root writes into Documents, under the same names.
  {
    std::lock_guard<std::mutex> l(s.a().mu);
    s.a().folders["f0f0f0f0f0f0f0f0"] = folderJob{"/", outputFolder("/", "")};
  }
  mkdirs(s.documents() + "/Folvan - PowerPoint");
  auto root = s.call("POST", "/api/folder-out?folder=f0f0f0f0f0f0f0f0&holds=pptx").js();
  EXPECT_EQ(root["out"], s.documents() + "/Folvan - PowerPoint");
  EXPECT_EQ(root["exists"], true);
  root = s.call("POST", "/api/folder-out?folder=f0f0f0f0f0f0f0f0&holds=pptx&fresh=1").js();
  EXPECT_EQ(root["out"], s.documents() + "/Folvan - PowerPoint (2)");
}

// The end of the output folder's name comes from the request: only the known ends are taken,
// so that nothing there can move the folder elsewhere.
TEST(Folder, TheOutputFolderNameCannotBeSteeredFromOutside) {
  tempDir dir;
  mkdirs(dir / "Docs");
  session s;
  for (const std::string suffix :
       {std::string("../../etc"), std::string("PPTX"), std::string("x/y"), std::string("PDF\\.."),
        std::string("PDF\0", 4), std::string("pdf"), std::string("PDF/../../x")}) {
    auto r = s.call("POST", "/api/folder-dialog?suffix=" + q(suffix));
    EXPECT_EQ(r.js()["error"], "type de dossier non prévu") << q(suffix);
  }
  EXPECT_TRUE(script::dialogs().empty());
  script::answerDialog({dir / "Docs"});
  const std::string folder = s.call("POST", "/api/folder-dialog?suffix=PDF").js()["folder"];
  for (const std::string holds : {"", "PDF", "png", "../x", "pdf/..", "pdf ", "Pdf", "both,pdf"}) {
    auto r = s.call("POST", "/api/folder-out?folder=" + folder + "&holds=" + q(holds));
    EXPECT_EQ(r.js()["error"], "type de dossier non prévu") << holds;
  }
  EXPECT_EQ(s.call("POST", "/api/folder-out?folder=ffffffffffffffff&holds=pdf").js()["error"],
            "dossier inconnu");
  EXPECT_EQ(s.call("GET", "/api/folder-out?folder=" + folder + "&holds=pdf").js()["error"],
            "POST attendu");
  // Refused calls leave the job as it was.
  EXPECT_EQ(s.call("POST", "/api/write-out?folder=" + folder + "&rel=a.pdf", "x").js()["path"],
            dir / "Docs - PDF/a.pdf");
}

// "Menu.PUB" and "Menu.pub" are told apart by the window; what the host must say is which names
// cannot stand in the output tree: a Linux name with "\" (it gave the same rel as a real
// subfolder), a control character, or bytes that are not UTF-8. Their rows carry `refused`.
TEST(Folder, ANameThatCannotBeRepresentedIsRefusedOnItsRow) {
  tempDir dir;
  const std::string t = dir / "Docs";
  mkdirs(t + "/Sous");
  mkdirs(t + "/Dos\\sier");
  for (const char* f : {"Sous/x.pub", "Sous\\x.pub", "tab\t.pub", "\xff.pub", "Dos\\sier/y.pub",
                        "Menu.PUB", "Menu.pub", "Été.pub"})
    put(t + "/" + f, "x");
  session s;
  script::answerDialog({t});
  auto files = s.call("POST", "/api/folder-dialog").js()["files"];
  const std::string slash = "nom non représentable : il contient « \\ »";
  const std::string control =
      "nom non représentable : il contient un caractère de contrôle ou n’est pas du texte UTF-8";
  std::map<std::string, std::string> want = {
      {"Sous/x.pub", ""},         {"Sous\\x.pub", slash},
      {"tab\t.pub", control},     {"\xef\xbf\xbd.pub", control},
      {"Dos\\sier/y.pub", slash}, {"Menu.PUB", ""},
      {"Menu.pub", ""},           {"Été.pub", ""},
  };
  std::map<std::string, std::string> got;
  for (const auto& f : files) {
    got[f["rel"]] = f.value("refused", "");
    EXPECT_EQ(f.contains("refused"), !got[f["rel"]].empty());
  }
  EXPECT_EQ(got, want);
}

TEST(Folder, ScanSkipsTheOutputFolderInsideTheTree) {
  tempDir dir;
  mkdirs(dir / "Folvan - PDF/Sous");
  put(dir / "Folvan - PDF/Sous/old.pub", "");
  put(dir / "a.pub", "");
  auto found = scanFolder(dir.path, dir / "FOLVAN - pdf/");
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].rel, "a.pub");
  EXPECT_EQ(found[0].path, dir / "a.pub");
}

TEST(Folder, AFolderWithoutPubFilesStillMakesAJob) {
  tempDir dir;
  mkdirs(dir / "vide/sous");
  put(dir / "vide/sous/a.txt", "");
  session s;
  script::answerDialog({dir / "vide"});
  auto j = s.call("POST", "/api/folder-dialog").js();
  EXPECT_TRUE(j["files"].is_null());
  auto w = s.call("POST", "/api/write-out?folder=" + j["folder"].get<std::string>() + "&rel=a.pdf",
                  "x");
  EXPECT_EQ(w.js()["path"], dir / "vide - PDF/a.pdf");
}

TEST(Folder, ATreeOf25000FilesListsTheFirst20000Sorted) {
  tempDir dir;
  for (int d = 0; d < 25; d++) {
    char folder[16];
    std::snprintf(folder, sizeof folder, "d%02d", d);
    mkdirs(dir / folder);
    for (int f = 0; f < 1000; f++) {
      std::string p = dir / (std::string(folder) + "/F" + std::to_string(f) + ".pub");
      ::close(::open(p.c_str(), O_WRONLY | O_CREAT, 0644));
    }
  }
  session s;
  script::answerDialog({dir.path});
  auto r = s.call("POST", "/api/folder-dialog");
  auto names = rels(r.js()["files"]);
  ASSERT_EQ(names.size(), 20000u);
  auto lower = [](std::string x) {
    for (auto& c : x) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return x;
  };
  EXPECT_TRUE(
      std::is_sorted(names.begin(), names.end(), [&](const std::string& a, const std::string& b) {
        return lower(a) < lower(b);
      }));
  EXPECT_EQ(names.front(), "d00/F0.pub");
  EXPECT_EQ(names.back(), "d19/F999.pub");
  std::lock_guard<std::mutex> l(s.a().mu);
  EXPECT_EQ(s.a().files.size(), 20000u);
}

TEST(Folder, WriteOutCleansThePathAndStaysInsideTheOutputFolder) {
  tempDir dir;
  mkdirs(dir / "Docs");
  session s;
  script::answerDialog({dir / "Docs"});
  const std::string folder = s.call("POST", "/api/folder-dialog").js()["folder"];
  const std::string out = dir / "Docs - PDF";
  struct row {
    std::string rel;
    std::string path;   // written, relative to out
    std::string error;  // or refused
  } rows[] = {
      {"Sous/c.pdf", "Sous/c.pdf", ""},
      {"../../Windows/x.pdf", "Windows/x.pdf", ""},
      {"..\\..\\..\\etc\\y.PDF", "etc/y.PDF", ""},
      {"/abs//./z.txt", "abs/z.txt", ""},
      {"a/b/../../Pages.zip", "Pages.zip", ""},
      {"", "", "chemin refusé"},
      {"./.././/", "", "chemin refusé"},
      {"x.exe", "", "type de fichier non prévu"},
      {"Sous/", "", "type de fichier non prévu"},
      {"x.pdf.folvan-tmp", "", "type de fichier non prévu"},
  };
  for (const auto& row : rows) {
    auto r = s.call("POST", "/api/write-out?folder=" + folder + "&rel=" + q(row.rel),
                    "PDF " + row.rel);
    if (row.error.empty()) {
      ASSERT_EQ(r.status, 200) << row.rel << " " << r.body;
      EXPECT_EQ(r.js()["path"], out + "/" + row.path);
      EXPECT_EQ(get(out + "/" + row.path), "PDF " + row.rel);
    } else {
      EXPECT_EQ(r.js()["error"], row.error) << row.rel;
    }
  }
  EXPECT_FALSE(exists(dir / "Windows"));
  EXPECT_FALSE(exists(dir / "etc"));
  for (const std::string& bad :
       std::vector<std::string>{"", "ffffffffffffffff", folder.substr(1) + "0"})
    EXPECT_EQ(s.call("POST", "/api/write-out?folder=" + bad + "&rel=a.pdf", "x").js()["error"],
              "dossier inconnu");
  // A file in the way of a folder.
  put(out + "/Bloc", "");
  auto r = s.call("POST", "/api/write-out?folder=" + folder + "&rel=Bloc/a.pdf", "x");
  EXPECT_EQ(r.js()["error"].get<std::string>().rfind(
                "impossible de créer le dossier " + out + "/Bloc : ", 0),
            0u)
      << r.body;
  // The second conversion of the same folder replaces what the first wrote.
  s.call("POST", "/api/write-out?folder=" + folder + "&rel=Sous/c.pdf", "again");
  EXPECT_EQ(get(out + "/Sous/c.pdf"), "again");
}

// Eight write-outs to one name at once, each body 3 MiB of its own letter: every one answers with
// the path, and the file holds one body whole, never parts of two.
TEST(Folder, TwoWritesToOnePathNeverMixTheirBodies) {
  tempDir dir;
  mkdirs(dir / "Docs");
  session s;
  script::answerDialog({dir / "Docs"});
  const std::string folder = s.call("POST", "/api/folder-dialog").js()["folder"];
  const std::uint64_t size = 3 << 20;
  std::vector<reply> replies(8);
  std::vector<std::thread> writers;
  for (int i = 0; i < 8; i++)
    writers.emplace_back([&, i] {
      replies[i] = s.stream(
          "/api/write-out?folder=" + folder + "&rel=Sous/Menu.pdf", size, size,
          [i](std::uint64_t, char* b, std::size_t n) { std::fill(b, b + n, 'a' + i); }, false);
    });
  for (auto& w : writers) w.join();
  const std::string target = dir / "Docs - PDF/Sous/Menu.pdf";
  for (const auto& r : replies) {
    EXPECT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(r.js()["path"], target);
  }
  const std::string got = get(target);
  ASSERT_EQ(got.size(), size);
  EXPECT_EQ(got.find_first_not_of(got[0]), std::string::npos) << "bodies mixed";
  EXPECT_EQ(temporaryFiles(dir / "Docs - PDF/Sous"), std::vector<std::string>{});
}

// Another user plants things in a shared folder that holds the folder being converted: at the
// output folder's name, or inside an output folder left writable. Nothing is written through a
// link or into a folder of theirs; the victim's own folder (its Documents) stays as it was.
TEST(Folder, AnOutputFolderThatOthersPlantedIsNeverWrittenThrough) {
  const auto other = secondUser();
  // As the second user when there is one; the links alone need none.
  auto plant = [&](const std::function<bool()>& act) {
    return other ? asUser(*other, act) : act();
  };
  struct row {
    std::string what;
    std::function<bool(const std::string& out, const std::string& victim)> make;
    std::string refused;  // the folder refused, relative to the output folder's parent, or ""
    std::string reason;
    bool needsOther = false;
  } rows[] = {
      {"nothing", [](auto&, auto&) { return true; }, "", ""},
      {"the user's own folder of an earlier conversion",
       [](const std::string& out, auto&) { return ::mkdir(out.c_str(), 0700) == 0; }, "", ""},
      {"a link to the victim's Documents",
       [&](const std::string& out, const std::string& victim) {
         return plant([&] { return ::symlink(victim.c_str(), out.c_str()) == 0; });
       },
       "Docs - PDF", "c’est un lien"},
      {"a dangling link",
       [&](const std::string& out, auto&) {
         return plant([&] { return ::symlink("/nowhere", out.c_str()) == 0; });
       },
       "Docs - PDF", "c’est un lien"},
      {"a folder of the other user",
       [&](const std::string& out, auto&) {
         return plant([&] { return ::mkdir(out.c_str(), 0777) == 0; });
       },
       "Docs - PDF", "il appartient à un autre utilisateur", true},
      {"a file",
       [](const std::string& out, auto&) {
         put(out, "");
         return true;
       },
       "Docs - PDF", "ce n’est pas un dossier"},
      {"a link inside the user's own output folder, left writable to all",
       [&](const std::string& out, const std::string& victim) {
         ::mkdir(out.c_str(), 0777);
         ::chmod(out.c_str(), 0777);
         return plant([&] { return ::symlink(victim.c_str(), (out + "/Sous").c_str()) == 0; });
       },
       "Docs - PDF/Sous", "c’est un lien"},
  };
  for (const auto& r : rows) {
    if (r.needsOther && !other) {
      std::printf("skipped \"%s\": needs a second local user (run as root)\n", r.what.c_str());
      continue;
    }
    tempDir dir;
    ::chmod(dir.path.c_str(), 0711);
    const std::string shared = dir / "shared", victim = dir / "Documents";
    mkdirs(shared + "/Docs");
    mkdirs(victim + "/Sous");
    put(victim + "/Sous/c.pdf", "the victim's own file");
    ::chmod(shared.c_str(), 0777);
    if (other) ASSERT_EQ(::chown(shared.c_str(), other->uid, other->gid), 0);
    ASSERT_TRUE(r.make(shared + "/Docs - PDF", victim)) << r.what;
    session s;
    script::answerDialog({shared + "/Docs"});
    const std::string folder = s.call("POST", "/api/folder-dialog").js()["folder"];
    auto w = s.call("POST", "/api/write-out?folder=" + folder + "&rel=Sous/c.pdf", "converted");
    if (r.refused.empty()) {
      EXPECT_EQ(w.status, 200) << r.what << ": " << w.body;
      EXPECT_EQ(get(shared + "/Docs - PDF/Sous/c.pdf"), "converted") << r.what;
    } else {
      EXPECT_EQ(w.js()["error"],
                "impossible de créer le dossier " + shared + "/" + r.refused + " : " + r.reason)
          << r.what;
    }
    EXPECT_EQ(get(victim + "/Sous/c.pdf"), "the victim's own file") << r.what;
  }
}

// Another user puts a link named like a document into a shared folder that the user converts,
// pointing at a private document of the user: the scan passes over it, so no copy of it lands
// in the output folder, which the other user may read.
TEST(Folder, APubLinkInTheScannedFolderIsPassedOver) {
  FOLVAN_NEED_SECOND_USER(other);
  tempDir dir;
  ::chmod(dir.path.c_str(), 0711);
  mkdirs(dir / "private");
  put(dir / "private/Bilan.pub", "private");
  ::chmod((dir / "private").c_str(), 0700);
  const std::string shared = dir / "shared";
  mkdirs(shared);
  put(shared + "/Menu.pub", "menu");
  ::chmod(shared.c_str(), 0777);
  ASSERT_TRUE(asUser(*other, [&] {
    return ::symlink((dir / "private/Bilan.pub").c_str(), (shared + "/Bilan.pub").c_str()) == 0;
  }));
  session s;
  script::answerDialog({shared});
  auto j = s.call("POST", "/api/folder-dialog").js();
  EXPECT_EQ(rels(j["files"]), std::vector<std::string>{"Menu.pub"});
}

int modeOf(const std::string& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 07777) : -1;
}

// Output folders were made 0700 whatever the umask; they, and every file written, now take the
// umask as every program's do. The program's own data folder and instance record stay private.
TEST(Folder, OutputFoldersAndFilesTakeTheUmaskNot0700) {
  struct row {
    mode_t umask;
    int folder, file;
  } rows[] = {{022, 0755, 0644}, {002, 0775, 0664}, {077, 0700, 0600}};
  for (const auto& r : rows) {
    tempDir dir;
    mkdirs(dir / "Docs");
    session s;
    script::answerDialog({dir / "Docs"});
    const std::string folder = s.call("POST", "/api/folder-dialog").js()["folder"];
    const mode_t before = ::umask(r.umask);
    auto w = s.call("POST", "/api/write-out?folder=" + folder + "&rel=Sous/a.pdf", "x");
    script::answerDialog({dir / "saved.pdf"});
    auto saved = s.call("POST", "/api/save?name=saved.pdf", "y");
    ::umask(before);
    ASSERT_EQ(w.status, 200) << w.body;
    ASSERT_EQ(saved.status, 200) << saved.body;
    EXPECT_EQ(modeOf(dir / "Docs - PDF"), r.folder) << std::oct << r.umask;
    EXPECT_EQ(modeOf(dir / "Docs - PDF/Sous"), r.folder) << std::oct << r.umask;
    EXPECT_EQ(modeOf(dir / "Docs - PDF/Sous/a.pdf"), r.file) << std::oct << r.umask;
    EXPECT_EQ(modeOf(dir / "saved.pdf"), r.file) << std::oct << r.umask;
  }
  const char* exe = std::getenv("FOLVAN_EXE");
  if (!exe) GTEST_SKIP() << "FOLVAN_EXE is not set (make test sets it)";
  tempDir home;
  mkdirs(home / "bin");
  const mode_t before = ::umask(0);
  {
    hostProcess host(exe, home.path, home / "bin");
    ::umask(before);
    ASSERT_TRUE(eventually([&] { return exists(home / "data/folvan/instance.json"); }));
    EXPECT_EQ(modeOf(home / "data/folvan"), 0700);
    EXPECT_EQ(modeOf(home / "data/folvan/instance.json"), 0600);
  }
  ::umask(before);
}

// A zero byte in `rel` cut the path short ("evil.sh%00.pdf" wrote evil.sh); control
// characters and bytes that are not UTF-8 are refused with it, and nothing is written.
TEST(Folder, ANulOrControlCharacterInRelIsRefused) {
  tempDir dir;
  mkdirs(dir / "Docs");
  session s;
  script::answerDialog({dir / "Docs"});
  const std::string folder = s.call("POST", "/api/folder-dialog").js()["folder"];
  for (const std::string rel :
       {std::string("evil.sh\0.pdf", 12), std::string("Sous\n/x.pdf"), std::string("a\x1b[31m.pdf"),
        std::string("\x7f.pdf"), std::string("a\xc2\x9f.pdf"), std::string("\xc3.pdf"),
        std::string("Sous/\xff/x.pdf")}) {
    auto r = s.call("POST", "/api/write-out?folder=" + folder + "&rel=" + q(rel), "x");
    EXPECT_EQ(r.js()["error"], "chemin refusé") << q(rel);
  }
  EXPECT_FALSE(exists(dir / "Docs - PDF"));
  auto r = s.call("POST", "/api/write-out?folder=" + folder + "&rel=" + q("Été/n°1 ★.pdf"), "x");
  EXPECT_EQ(r.js()["path"], dir / "Docs - PDF/Été/n°1 ★.pdf") << r.body;
}

TEST(Folder, RevealAcceptsTheWrittenFileAndTheOutputFolder) {
  tempDir dir;
  mkdirs(dir / "Docs");
  session s;
  script::answerDialog({dir / "Docs"});
  auto job = s.call("POST", "/api/folder-dialog").js();
  const std::string out = job["out"];
  auto reveal = [&](const std::string& p) {
    return s.call("POST", "/api/reveal", json{{"path", p}}.dump());
  };
  EXPECT_EQ(reveal(out).js()["error"], "chemin inconnu");  // nothing written yet
  const std::string written =
      s.call("POST",
             "/api/write-out?folder=" + job["folder"].get<std::string>() + "&rel=Sous/c.pdf", "x")
          .js()["path"];
  EXPECT_EQ(reveal(written).body, "{\"ok\":true}\n");
  EXPECT_EQ(reveal(out).body, "{\"ok\":true}\n");
  EXPECT_EQ(reveal(out + "/Sous").js()["error"], "chemin inconnu");
  EXPECT_EQ(reveal(dir / "Docs").js()["error"], "chemin inconnu");
  auto ev = script::events();
  ASSERT_EQ(ev.size(), 3u);
  EXPECT_EQ(ev[1].kind, "revealFile");
  EXPECT_EQ(ev[1].args[0], written);
  EXPECT_EQ(ev[2].kind, "openFolder");
  EXPECT_EQ(ev[2].args[0], out);
}

}  // namespace
}  // namespace folvan::ftest
