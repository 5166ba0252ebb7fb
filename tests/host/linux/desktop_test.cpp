// The Linux port's desktop half, with fake programs first on PATH: the browser for the window,
// the default-browser hand-off, message boxes through zenity or standard error, the folders.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "../harness.h"
#include "sys.h"

namespace folvan::test {
namespace {

struct fakePath {
  tempDir dir;
  std::string oldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
  fakePath() {
    ::mkdir(dir.file("a").c_str(), 0755);
    ::mkdir(dir.file("b").c_str(), 0755);
    ::setenv("PATH", (dir.file("a") + ":" + dir.file("b")).c_str(), 1);
  }
  ~fakePath() { ::setenv("PATH", oldPath.c_str(), 1); }
  // A program that writes its arguments, one a line, to `name`.log and exits with `rc`.
  std::string put(const std::string& folder, const std::string& name, int rc = 0) {
    std::string p = dir.file(folder + "/" + name);
    writeFile(p,
              "#!/bin/sh\nfor a in \"$@\"; do echo \"$a\"; done > " + dir.file(name + ".log") +
                  "\nexit " + std::to_string(rc) + "\n",
              0755);
    return p;
  }
  std::string log(const std::string& name, std::chrono::milliseconds wait = 2s) {
    for (auto t = wait; t.count() > 0 && !exists(dir.file(name + ".log")); t -= 10ms)
      std::this_thread::sleep_for(10ms);
    std::this_thread::sleep_for(20ms);
    return exists(dir.file(name + ".log")) ? readFile(dir.file(name + ".log")) : "";
  }
};

TEST(LinuxDesktop, BrowserOrderOnPath) {
  fakePath f;
  EXPECT_EQ(sys::findBrowser(), "");
  std::string chromium = f.put("a", "chromium");
  EXPECT_EQ(sys::findBrowser(), chromium);
  std::string chrome = f.put("b", "google-chrome");  // later on PATH, but a better name
  EXPECT_EQ(sys::findBrowser(), chrome);
  std::string edge = f.put("b", "microsoft-edge");
  EXPECT_EQ(sys::findBrowser(), edge);
  writeFile(f.dir.file("a/microsoft-edge"), "not executable", 0644);
  EXPECT_EQ(sys::findBrowser(), edge);
}

TEST(LinuxDesktop, LaunchAndDefaultBrowser) {
  fakePath f;
  std::string prog = f.put("a", "prog");
  sys::launch(prog, {"--app=http://127.0.0.1:1/?k=x&open=a,b", "two words", ""});
  EXPECT_EQ(f.log("prog"), "--app=http://127.0.0.1:1/?k=x&open=a,b\ntwo words\n\n");
  f.put("a", "xdg-open");
  sys::openURL("http://127.0.0.1:1/?k=x");
  EXPECT_EQ(f.log("xdg-open"), "http://127.0.0.1:1/?k=x\n");
  sys::launch(f.dir.file("missing"), {});  // nothing happens, nothing fails
}

TEST(LinuxDesktop, MessageBoxes) {
  fakePath f;
  std::string oldDisplay = std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "";
  ::setenv("DISPLAY", ":99", 1);
  f.put("a", "zenity", 0);
  EXPECT_TRUE(sys::msgBox("Folvan", "Folvan n’a pas pu démarrer :\nx", sys::boxKind::error));
  EXPECT_EQ(f.log("zenity"),
            "--error\n--no-markup\n--title=Folvan\n--text=Folvan n’a pas pu démarrer :\nx\n");
  f.put("a", "zenity", 1);  // "No"
  EXPECT_FALSE(sys::msgBox("Folvan", "Supprimer ?", sys::boxKind::question));
  // Without a display: the terminal. A message is printed and counts as read.
  ::unsetenv("DISPLAY");
  testing::internal::CaptureStdout();
  EXPECT_TRUE(sys::msgBox("Folvan", "texte", sys::boxKind::information));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Folvan\n\ntexte\n");
  if (!oldDisplay.empty()) ::setenv("DISPLAY", oldDisplay.c_str(), 1);
}

TEST(LinuxDesktop, Folders) {
  fakePath f;
  std::string oldHome = std::getenv("HOME"),
              oldXdg = std::getenv("XDG_DATA_HOME") ? std::getenv("XDG_DATA_HOME") : "";
  ::setenv("HOME", "/home/ana", 1);
  ::unsetenv("XDG_DATA_HOME");
  EXPECT_EQ(sys::dataDir(), "/home/ana/.local/share/folvan");
  ::setenv("XDG_DATA_HOME", "relative/ignored", 1);
  EXPECT_EQ(sys::dataDir(), "/home/ana/.local/share/folvan");
  ::setenv("XDG_DATA_HOME", "/data/", 1);
  EXPECT_EQ(sys::dataDir(), "/data/folvan");
  // Documents: what xdg-user-dir says, unless that is the home folder itself.
  EXPECT_EQ(sys::documentsDir(), "/home/ana/Documents");
  writeFile(f.dir.file("a/xdg-user-dir"), "#!/bin/sh\necho /home/ana/Mes documents\n", 0755);
  EXPECT_EQ(sys::documentsDir(), "/home/ana/Mes documents");
  writeFile(f.dir.file("a/xdg-user-dir"), "#!/bin/sh\necho /home/ana\n", 0755);
  EXPECT_EQ(sys::documentsDir(), "/home/ana/Documents");
  ::setenv("HOME", oldHome.c_str(), 1);
  if (oldXdg.empty())
    ::unsetenv("XDG_DATA_HOME");
  else
    ::setenv("XDG_DATA_HOME", oldXdg.c_str(), 1);
}

}  // namespace
}  // namespace folvan::test
