// The install, update and removal flows, with the message boxes and the start of the installed
// copy recorded by the scripted platform; files, registry and shortcuts are the prefix's own.
#include "install_fixture.h"  // windows.h first

#include "install.h"

#include <thread>

namespace folvan::test {
namespace {

// Message box kinds as the scripted platform records them: text, in the third argument of a msgBox
// event, after the title and the message.
const std::string question = "2", error = "1", information = "0";

// A downloaded program to install from, and the path where the installed copy is expected. setup()
// is never told dest: it has to arrive at the same path by itself, under the LOCALAPPDATA that
// installWorld redirects.
struct Install : installWorld {
  std::string download, dest;
  void SetUp() override {
    // Must come first: it creates root, on which both paths below are built, and clears the
    // registry and the recorded events.
    installWorld::SetUp();
    download = sys::joinPath({root, "Téléchargements", "Folvan.exe"});
    ASSERT_FALSE(sys::makeDirs(sys::joinPath({download, ".."})));
    ASSERT_FALSE(sys::writePrivateFile(download, "nouveau programme"));
    dest = sys::joinPath({root, "Programs", "Folvan", "Folvan.exe"});
  }
  // A missing or unreadable file gives "<absent>", so it can't pass for an empty one and a failed
  // comparison says what happened. Reads at most 1 MiB, ample for the short texts used as programs
  // here.
  std::string content(const std::string& path) {
    auto r = sys::readFile(path, 1 << 20);
    return r ? r.value : "<absent>";
  }
};

// No copy exists at dest, so setup() takes the first-installation path: question, success message,
// then launch, in that order. The files given to setup() must reach the installed copy unchanged
// and in order, after its own path.
TEST_F(Install, FreshInstallationAsksCopiesRegistersAndStartsTheCopy) {
  setup(download, {"a.pub", "dossier\\b c.pub"});
  auto ev = script::events();
  ASSERT_EQ(ev.size(), 3u);
  EXPECT_EQ(ev[0].kind, "msgBox");
  EXPECT_EQ(ev[0].args, (std::vector<std::string>{
                            "Folvan",
                            "Installer Folvan 1.0.0 sur cet ordinateur ?\n\n"
                            "• Une icône Folvan sur le bureau et dans le menu Démarrer.\n"
                            "• Les fichiers .pub s’ouvriront avec Folvan d’un double-clic.\n"
                            "• Pas besoin de droits d’administrateur. Folvan ne se connecte "
                            "jamais à Internet.",
                            question}));
  EXPECT_EQ(ev[1].args, (std::vector<std::string>{
                            "Folvan",
                            "Folvan est installé.\n\nVous le retrouverez sur le bureau et dans le "
                            "menu Démarrer. Pour l’enlever : Paramètres › Applications › Folvan.",
                            information}));
  EXPECT_EQ(ev[2].kind, "launch");
  EXPECT_EQ(ev[2].args, (std::vector<std::string>{dest, "a.pub", "dossier\\b c.pub"}));
  EXPECT_EQ(content(dest), "nouveau programme");
  // The temporary name beside dest must be gone once the copy is complete.
  EXPECT_FALSE(sys::isRegularFile(dest + ".tmp"));
  EXPECT_EQ(readValue("Software\\Classes\\.pub", "").text, "Folvan.pub");
}

// A program already at dest is what turns the installation into an update. Only two events are
// left, the question and the launch, because the success message is for first installations.
TEST_F(Install, UpdateAsksOtherwiseAndShowsNoSuccessMessage) {
  ASSERT_FALSE(sys::makeDirs(sys::joinPath({dest, ".."})));
  ASSERT_FALSE(sys::writePrivateFile(dest, "ancien programme"));
  // A leftover from an earlier update must not block this one: at the end .old holds "ancien
  // programme", the copy just replaced, and this text is gone.
  ASSERT_FALSE(sys::writePrivateFile(dest + ".old", "plus ancien encore"));
  setup(download, {"x.pub"});
  auto ev = script::events();
  ASSERT_EQ(ev.size(), 2u);
  EXPECT_EQ(ev[0].args, (std::vector<std::string>{
                            "Folvan", "Mettre à jour Folvan vers la version 1.0.0 ?", question}));
  EXPECT_EQ(ev[1].args, (std::vector<std::string>{dest, "x.pub"}));
  EXPECT_EQ(content(dest), "nouveau programme");
  // The copy it replaced waits beside it until the next start deletes it.
  EXPECT_EQ(content(dest + ".old"), "ancien programme");
}

TEST_F(Install, AnsweringNoChangesNothing) {
  // The false makes the scripted message box answer no; the plain reset() in SetUp leaves it
  // answering yes.
  script::reset("/scripted/browser", false);
  setup(download, {"a.pub"});
  auto ev = script::events();
  ASSERT_EQ(ev.size(), 1u);
  EXPECT_EQ(ev[0].kind, "msgBox");
  EXPECT_FALSE(sys::isRegularFile(dest));
  EXPECT_FALSE(keyExists("Software\\Classes\\Folvan.pub"));
  EXPECT_FALSE(sys::isRegularFile(sys::win::shortcutPaths()[0]));
}

// The installed program cannot be moved aside while it is held, so setup() must report an error,
// start nothing and leave the old program in place.
TEST_F(Install, AnInstalledCopyInUseAsksToCloseIt) {
  ASSERT_FALSE(sys::makeDirs(sys::joinPath({dest, ".."})));
  ASSERT_FALSE(sys::writePrivateFile(dest, "ancien programme"));
  // Held open the way a running program holds its executable against renaming.
  HANDLE h = CreateFileW(sys::win::u16(dest)->c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                         OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  setup(download, {});
  // Released before any assertion, since a failing ASSERT leaves the test at once and would keep
  // the file locked.
  CloseHandle(h);
  auto ev = script::events();
  ASSERT_EQ(ev.size(), 2u);
  // Only the fixed start and end of the message are compared. Between the parentheses stands the
  // system's own reason, whose wording is not ours to fix.
  const std::string start =
      "L’installation n’a pas pu se terminer :\nfermez Folvan puis recommencez (";
  const std::string end = ")\n\nÉcrivez-nous : support@folvan.fr";
  const std::string& text = ev[1].args[1];
  EXPECT_EQ(text.rfind(start, 0), 0u) << text;
  // An ASSERT, not an EXPECT: it also keeps the subtraction in the next check from wrapping below
  // zero on a short text.
  ASSERT_GT(text.size(), start.size() + end.size()) << "the system's reason is missing: " << text;
  EXPECT_EQ(text.substr(text.size() - end.size()), end);
  EXPECT_EQ(ev[1].args[2], error);
  EXPECT_EQ(content(dest), "ancien programme");
}

// Calls install() directly, with a source that doesn't exist, so the copy fails although an
// earlier program is there. That program must be back under its own name, with neither .old nor
// .tmp left behind and no registration begun.
TEST_F(Install, AFailedCopyPutsTheEarlierProgramBack) {
  ASSERT_FALSE(sys::makeDirs(sys::joinPath({dest, ".."})));
  ASSERT_FALSE(sys::writePrivateFile(dest, "ancien programme"));
  auto e = install(sys::joinPath({root, "absent.exe"}), dest);
  ASSERT_TRUE(e);
  EXPECT_EQ(content(dest), "ancien programme");
  EXPECT_FALSE(sys::isRegularFile(dest + ".old"));
  EXPECT_FALSE(sys::isRegularFile(dest + ".tmp"));
  EXPECT_FALSE(keyExists("Software\\Classes\\Folvan.pub"));
}

TEST_F(Install, AFailingShortcutStillCountsAsInstalled) {
  auto desktop = sys::win::shortcutPaths()[0];
  // A folder on the link's path makes saving the link fail.
  ASSERT_TRUE(CreateDirectoryW(sys::win::u16(desktop)->c_str(), nullptr));
  auto e = install(download, dest);
  // Removed before the checks: left there, it would make the desktop link fail in later tests too.
  RemoveDirectoryW(sys::win::u16(desktop)->c_str());
  // The program itself is in place, so install() returns no error and tells the user about the
  // icon in an information box instead.
  EXPECT_FALSE(e);
  auto ev = script::events();
  ASSERT_EQ(ev.size(), 1u);
  EXPECT_EQ(ev[0].args, (std::vector<std::string>{
                            "Folvan",
                            "Folvan est installé, mais une icône n’a pas pu être créée :\n"
                            "raccourci : enregistrement impossible",
                            information}));
}

// Runs the removal twice: answered no, it must leave the registration alone; answered yes, it
// unregisters at once and leaves the folders to a delayed command.
TEST_F(Install, UninstallAsksRemovesAndDeletesTheFoldersAfterAPause) {
  ASSERT_FALSE(install(download, dest));
  // Created here so that its disappearance at the end proves something.
  ASSERT_FALSE(sys::makeDirs(sys::dataDir()));
  script::reset("/scripted/browser", false);
  uninstall(false);
  auto ev = script::events();
  ASSERT_EQ(ev.size(), 1u);
  EXPECT_EQ(ev[0].args, (std::vector<std::string>{
                            "Folvan",
                            "Désinstaller Folvan de cet ordinateur ?\n\nVos fichiers .pub et les "
                            "PDF créés ne sont pas touchés.",
                            question}));
  EXPECT_TRUE(keyExists("Software\\Classes\\Folvan.pub"));

  // Clears the recorded events and goes back to answering yes.
  script::reset();
  uninstall(false);
  ev = script::events();
  ASSERT_EQ(ev.size(), 2u);
  EXPECT_EQ(ev[1].args,
            (std::vector<std::string>{"Folvan", "Folvan a été désinstallé.", information}));
  EXPECT_FALSE(keyExists("Software\\Classes\\Folvan.pub"));
  EXPECT_FALSE(sys::isRegularFile(sys::win::shortcutPaths()[1]));
  // The folders go once this process could have ended: not at once, and within ten seconds.
  EXPECT_TRUE(sys::isRegularFile(dest));
  bool gone = false;
  // 100 rounds of 100 ms make the ten seconds. The delay in the removal command takes about three
  // of them, so the loop normally ends early.
  for (int i = 0; i < 100 && !gone; i++) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    gone = !sys::fileSize(sys::installDir()) && !sys::fileSize(sys::dataDir());
  }
  EXPECT_TRUE(gone);
}

// With true, uninstall() shows neither the question nor the closing message, yet still
// unregisters. The empty event list covers install() as well: when everything succeeds it is
// silent, and the success message comes from setup().
TEST_F(Install, QuietUninstallShowsNothing) {
  ASSERT_FALSE(install(download, dest));
  uninstall(true);
  EXPECT_TRUE(script::events().empty());
  EXPECT_FALSE(keyExists("Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Folvan"));
}

}  // namespace
}  // namespace folvan::test
