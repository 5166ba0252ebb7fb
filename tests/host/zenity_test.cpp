// The Linux program's own dialogs: dist/folvan runs zenity (here a stand-in that records its
// arguments and answers what the test wrote), and offers dialogs only where zenity can show.
#include <gtest/gtest.h>

#include "files_support.h"

namespace folvan::ftest {
namespace {

std::string exe() {
  // getenv returns null for an unset variable, and a std::string must not be built from null.
  const char* e = std::getenv("FOLVAN_EXE");
  return e ? e : "";
}
// GTEST_SKIP returns from the function it is expanded in, so this has to stand in the test body
// itself, before any process is started.
#define NEED_EXE() \
  if (exe().empty()) GTEST_SKIP() << "FOLVAN_EXE is not set (make test sets it)"

// The arguments of each call of a stand-in program, in order.
std::vector<std::vector<std::string>> zenityCalls(const tempDir& home,
                                                  const std::string& log = "log") {
  // Starts with one open call. Each == line closes the current call and opens the next, so a
  // complete log leaves an empty one at the end, which the final pop_back drops; an empty log
  // gives no calls.
  std::vector<std::vector<std::string>> calls(1);
  std::istringstream in(get(home / log));
  std::string line, arg;
  bool first = true;
  while (std::getline(in, line)) {
    if (line == "==") {
      calls.emplace_back();
      continue;
    }
    if (line == "--") {
      calls.back().push_back(arg);
      arg.clear();
      first = true;
      continue;
    }
    // An argument that contains line breaks is spread over several lines and joined again here.
    // The argument "--separator=\n" is logged as "--separator=", an empty line and "--", and comes
    // back whole. No line of an argument may itself be -- or ==, as it would be taken for a
    // marker.
    arg += (first ? "" : "\n") + line;
    first = false;
  }
  calls.pop_back();
  return calls;
}

// A home folder with its own bin, which serves as the program's PATH. The zenity script appends
// its arguments to the file named by LOG, then prints the file named by ANSWER, or exits with 1 if
// there is none.
struct fakeZenity {
  tempDir home;
  fakeZenity(bool withZenity = true) {
    mkdirs(home / "bin");
    mkdirs(home / "Documents");
    if (!withZenity) return;
    // Builtins only: nothing else is on the program's PATH.
    put(home / "bin/zenity",
        "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n--\\n' \"$a\" >> \"$LOG\"; done\n"
        "printf '==\\n' >> \"$LOG\"\n[ -f \"$ANSWER\" ] || exit 1\n"
        "while IFS= read -r l; do printf '%s\\n' \"$l\"; done < \"$ANSWER\"\n");
    ::chmod((home / "bin/zenity").c_str(), 0755);
  }
  // A stand-in for another program, that records its arguments in home/<name>.log and exits
  // with `status`.
  void program(const std::string& name, int status) {
    // Each name has its own log, such as log.gdbus, which zenityCalls reads by that name. Calling
    // this again for the same name changes the exit status for later runs, while the log keeps
    // growing.
    put(home / ("bin/" + name),
        "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n--\\n' \"$a\" >> \"$LOG." + name +
            "\"; done\n"
            "printf '==\\n' >> \"$LOG." +
            name + "\"\nexit " + std::to_string(status) + "\n");
    ::chmod((home / ("bin/" + name)).c_str(), 0755);
  }
  // The answer stays in place for every later call until it is replaced or cancel removes it.
  void answer(const std::string& text) { put(home / "answer", text); }
  // Without the answer file the script exits with 1 and prints nothing, as zenity does when the
  // user cancels.
  void cancel() { ::unlink((home / "answer").c_str()); }
};

TEST(Zenity, DialogsAreOfferedOnlyWithZenityAndADisplay) {
  NEED_EXE();
  // Either kind of display is enough, but zenity and a display are both required: the last two
  // rows each lack one of them.
  struct row {
    bool zenity;
    std::vector<std::string> env;
    bool dialogs;
  } rows[] = {
      {true, {"DISPLAY=:99"}, true},
      {true, {"WAYLAND_DISPLAY=wayland-0"}, true},
      {true, {}, false},
      {false, {"DISPLAY=:99"}, false},
  };
  for (const auto& row : rows) {
    // The environment is fixed when a process starts, so each row needs a host of its own.
    fakeZenity z(row.zenity);
    hostProcess host(exe(), z.home.path, z.home / "bin", row.env);
    auto state = host.call("GET", "/api/state").js();
    EXPECT_EQ(state["dialogs"], row.dialogs) << row.zenity << " " << row.env.size();
    EXPECT_EQ(state["os"], "linux");
    host.call("POST", "/api/quit");
  }
}

TEST(Zenity, OpenSaveAndFolderDialogsRunZenityAndReadItsAnswer) {
  NEED_EXE();
  fakeZenity z;
  mkdirs(z.home / "docs/Sous");
  put(z.home / "docs/a b.pub", "A");
  put(z.home / "docs/Sous/c.pub", "CC");
  hostProcess host(exe(), z.home.path, z.home / "bin");

  // One path per line, matching the separator the program passes to zenity. The / operator binds
  // tighter than +, so each path is complete before the line break is added.
  z.answer(z.home / "docs/a b.pub" + "\n" + z.home / "docs/Sous/c.pub" + "\n");
  auto files = host.call("POST", "/api/open-dialog").js()["files"];
  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(files[0]["name"], "a b.pub");
  // The contents differ in length, 1 and 2 bytes, so the size also shows that the files kept their
  // order.
  EXPECT_EQ(files[1]["size"], 2);

  // A typed name without extension gets the type's.
  z.answer(z.home / "docs/Rapport\n");
  // The src parameter names the first opened file, which makes the dialog start in that file's
  // folder: the logged --filename is docs/Bulletin.pdf. The 5 is the length of the body, written
  // as "xxxxx".
  auto saved = host.post("/api/save?name=Bulletin.pdf&src=" + files[0]["id"].get<std::string>(), 5);
  EXPECT_EQ(saved.js()["path"], z.home / "docs/Rapport.pdf");
  EXPECT_EQ(get(z.home / "docs/Rapport.pdf"), "xxxxx");

  z.answer(z.home / "docs\n");
  auto job = host.call("POST", "/api/folder-dialog").js();
  EXPECT_EQ(job["out"], z.home / "docs - PDF");
  // The two .pub files are counted, one of them in the subfolder Sous; Rapport.pdf, saved into
  // docs just before, is not.
  EXPECT_EQ(job["files"].size(), 2u);

  // From here each dialog is cancelled. Opening reports a null list, while saving and choosing a
  // folder report a cancel flag.
  z.cancel();
  EXPECT_EQ(host.call("POST", "/api/open-dialog").body, "{\"files\":null}\n");
  EXPECT_EQ(host.post("/api/save?name=x.txt", 3).body, "{\"cancel\":true}\n");
  EXPECT_EQ(host.call("POST", "/api/folder-dialog").body, "{\"cancel\":true}\n");

  auto calls = zenityCalls(z.home);
  // Three answered dialogs and three cancelled ones, logged in the order of the requests.
  ASSERT_EQ(calls.size(), 6u);
  using v = std::vector<std::string>;
  EXPECT_EQ(calls[0], (v{"--file-selection", "--multiple", "--separator=\n",
                         "--title=Ouvrir des fichiers Publisher",
                         "--file-filter=Fichiers Publisher (*.pub) | *.pub *.PUB *.Pub",
                         "--file-filter=Tous les fichiers | *"}));
  EXPECT_EQ(calls[1], (v{"--file-selection", "--save", "--confirm-overwrite",
                         "--title=Enregistrer sous", "--filename=" + z.home / "docs/Bulletin.pdf",
                         "--file-filter=Document PDF (*.pdf) | *.pdf"}));
  EXPECT_EQ(calls[2], (v{"--file-selection", "--directory",
                         "--title=Choisissez le dossier qui contient les fichiers .pub. Les "
                         "fichiers convertis seront rangés dans un nouveau dossier à côté, sans "
                         "toucher aux originaux."}));
  // Call 4 is the cancelled save of x.txt. It has no src, so the dialog starts in Documents.
  EXPECT_EQ(calls[4][4], "--filename=" + z.home / "Documents/x.txt");
  host.call("POST", "/api/quit");
}

TEST(Zenity, ACompletedNameThatExistsIsAskedAbout) {
  NEED_EXE();
  fakeZenity z;
  put(z.home / "Documents/Rapport.pdf", "old");
  hostProcess host(exe(), z.home.path, z.home / "bin");
  // The typed name has no extension, so zenity's own overwrite check sees Rapport, not
  // Rapport.pdf. The program must ask again once it has added the extension. The same answer file
  // also makes the question exit with 0, which means yes.
  z.answer(z.home / "Documents/Rapport\n");
  auto r = host.post("/api/save?name=a.pdf", 3);
  EXPECT_EQ(r.js()["path"], z.home / "Documents/Rapport.pdf");  // the stand-in says yes
  auto calls = zenityCalls(z.home);
  ASSERT_EQ(calls.size(), 2u);
  // Without --no-markup zenity would read the text as markup, and a file name with & or < in it
  // could spoil the message.
  EXPECT_EQ(calls[1], (std::vector<std::string>{
                          "--question", "--no-markup", "--title=Enregistrer sous",
                          "--text=« Rapport.pdf » existe déjà.\nVoulez-vous le remplacer ?"}));
  host.call("POST", "/api/quit");
}

TEST(Zenity, RevealAsksTheFileManagerOverDBusElseOpensTheFolder) {
  NEED_EXE();
  fakeZenity z;
  z.program("gdbus", 0);
  z.program("xdg-open", 0);
  mkdirs(z.home / "Mes docs");
  hostProcess host(exe(), z.home.path, z.home / "bin");
  // The name mixes accents, a space, a comma and single quotes. The quotes matter most: the
  // address is passed to gdbus inside single quotes, so a bare one would end the text early; it
  // must arrive as %27.
  z.answer(z.home / "Mes docs/Été, 'n°1'.pdf\n");
  const std::string saved = host.post("/api/save?name=a.pdf", 3).js()["path"];
  z.answer(z.home / "Mes docs\n");
  auto job = host.call("POST", "/api/folder-dialog").js();
  const std::string written =
      host.post("/api/write-out?folder=" + job["folder"].get<std::string>() + "&rel=x.pdf", 1)
          .js()["path"];
  ASSERT_EQ(written, z.home / "Mes docs - PDF/x.pdf");
  // Sends the request over a plain socket because the body has to be this JSON text, whereas
  // host.post takes only a length.
  auto reveal = [&](const std::string& p) {
    int s = connectTo(host.port);
    std::string body = json{{"path", p}}.dump();
    std::string h = host.head("/api/reveal", body.size()) + body;
    sendAll(s, h.data(), h.size());
    reply r = readReply(s, 10s);
    ::close(s);
    return r;
  };
  EXPECT_EQ(reveal(saved).body, "{\"ok\":true}\n");
  ASSERT_TRUE(eventually([&] { return zenityCalls(z.home, "log.gdbus").size() == 1; }));
  EXPECT_EQ(reveal(job["out"]).body, "{\"ok\":true}\n");
  ASSERT_TRUE(eventually([&] { return zenityCalls(z.home, "log.gdbus").size() == 2; }));
  auto calls = zenityCalls(z.home, "log.gdbus");
  const std::string uriBase = "file://" +
                              z.home.path;  // /tmp/folvan-test-XXXXXX: nothing to encode
  using v = std::vector<std::string>;
  EXPECT_EQ(calls[0],
            (v{"call", "--session", "--timeout=10", "--dest", "org.freedesktop.FileManager1",
               "--object-path", "/org/freedesktop/FileManager1", "--method",
               "org.freedesktop.FileManager1.ShowItems",
               "['" + uriBase + "/Mes%20docs/%C3%89t%C3%A9%2C%20%27n%C2%B01%27.pdf']", ""}));
  // A file is shown with ShowItems, selected in its folder, but the output folder itself goes to
  // ShowFolders. Index 8 is the method name and index 9 the list of addresses.
  EXPECT_EQ(calls[1][8], "org.freedesktop.FileManager1.ShowFolders");
  EXPECT_EQ(calls[1][9], "['" + uriBase + "/Mes%20docs%20-%20PDF']");

  // Without a file manager on the bus: the folder opens with xdg-open (whose first call, with
  // no browser on the PATH, opened the window address).
  z.program("gdbus", 1);
  EXPECT_EQ(reveal(written).body, "{\"ok\":true}\n");
  ASSERT_TRUE(eventually([&] { return zenityCalls(z.home, "log.xdg-open").size() == 2; }));
  // The fallback receives the folder that holds the file, as a plain path and not as an address.
  EXPECT_EQ(zenityCalls(z.home, "log.xdg-open")[1], v{z.home / "Mes docs - PDF"});
  host.call("POST", "/api/quit");
}

}  // namespace
}  // namespace folvan::ftest
