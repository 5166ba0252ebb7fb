// The registration against the registry and shell folders of the wine prefix that runs the
// tests. HKCU\Software\Classes is read directly: wine does not merge it into HKEY_CLASSES_ROOT.
#include "sys_windows.h"  // windows.h first: the other system headers need it
#include <knownfolders.h>
#include <objbase.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <gtest/gtest.h>

#include "install_fixture.h"
#include "settings.h"
#include "sys.h"

namespace folvan::test {
namespace {

using sys::win::regRow;

// The .pub key is shared with other programs, so removal may only take our entries out of it. The
// Folvan key is ours alone and holds PreviousPubProgID, the default that .pub had before.
const std::string pubKey = "Software\\Classes\\.pub";
const std::string ownKey = "Software\\Folvan";

// Puts a program of known size in the install folder, because registerApp() derives the
// EstimatedSize row from the file itself.
struct Registration : installWorld {
  std::string exe;
  void SetUp() override {
    installWorld::SetUp();
    // An install path with spaces, and an executable of 1,500,000 bytes.
    exe = sys::joinPath({sys::installDir(), "Folvan.exe"});
    ASSERT_FALSE(sys::makeDirs(sys::installDir()));
    ASSERT_FALSE(sys::writePrivateFile(exe, std::string(1500000, 'x')));
  }
};

// Checks each row twice: as handed to the writer, for order, key and name, and as read back from
// the registry, for type and data.
TEST_F(Registration, WritesEveryRowInOrderWithItsTypeAndData) {
  // The path contains a space, so command lines and icon locations need the quotes; App Paths and
  // InstallLocation hold the bare path.
  const std::string q = "\"" + exe + "\"", dir = sys::installDir();
  const std::string u = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Folvan";
  const std::string cls = "Software\\Classes\\";
  struct row {
    std::string key, name;
    DWORD type;
    std::string text;
    DWORD number;
  };
  // The order matters: the default of .pub comes last, so the type is claimed only when everything
  // it points to exists. EstimatedSize is in whole KiB, rounded down: 1,500,000 / 1024 = 1464.8,
  // hence 1464.
  const std::vector<row> want = {
      {cls + "Folvan.pub", "", REG_SZ, "Fichier Publisher", 0},
      {cls + "Folvan.pub", "FriendlyTypeName", REG_SZ, "Fichier Publisher (.pub)", 0},
      {cls + "Folvan.pub\\DefaultIcon", "", REG_SZ, q + ",0", 0},
      {cls + "Folvan.pub\\shell", "", REG_SZ, "open", 0},
      {cls + "Folvan.pub\\shell\\open", "", REG_SZ, "Ouvrir avec Folvan", 0},
      {cls + "Folvan.pub\\shell\\open\\command", "", REG_SZ, q + " \"%1\"", 0},
      {cls + ".pub\\OpenWithProgids", "Folvan.pub", REG_SZ, "", 0},
      {cls + "Applications\\Folvan.exe", "FriendlyAppName", REG_SZ, "Folvan", 0},
      {cls + "Applications\\Folvan.exe\\SupportedTypes", ".pub", REG_SZ, "", 0},
      {cls + "Applications\\Folvan.exe\\shell\\open\\command", "", REG_SZ, q + " \"%1\"", 0},
      {"Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\Folvan.exe", "", REG_SZ, exe, 0},
      {u, "DisplayName", REG_SZ, "Folvan", 0},
      {u, "DisplayVersion", REG_SZ, "1.0.0", 0},
      {u, "Publisher", REG_SZ, settings::publisher, 0},
      {u, "DisplayIcon", REG_SZ, q + ",0", 0},
      {u, "UninstallString", REG_SZ, q + " --uninstall", 0},
      {u, "QuietUninstallString", REG_SZ, q + " --uninstall --quiet", 0},
      {u, "InstallLocation", REG_SZ, dir, 0},
      {u, "URLInfoAbout", REG_SZ, settings::siteUrl, 0},
      {u, "HelpLink", REG_SZ, std::string("mailto:") + settings::supportEmail, 0},
      {u, "NoModify", REG_DWORD, "", 1},
      {u, "NoRepair", REG_DWORD, "", 1},
      {u, "EstimatedSize", REG_DWORD, "", 1464},
      {pubKey, "", REG_SZ, "Folvan.pub", 0},
  };
  std::vector<regRow> written;
  // Static so that the lambda can reach it without capturing anything. It outlives the vector it
  // points to, so it is set anew on each run.
  static std::vector<regRow>* sink;
  sink = &written;
  ASSERT_FALSE(sys::win::registerApp(exe, [](const regRow& r) -> error {
    sink->push_back(r);
    // In a regRow, number only says which kind of data the row has, and the data is in value or
    // text. In the wanted rows above, number is the data itself.
    return r.number ? sys::win::regSet(r.key, r.name, r.value)
                    : sys::win::regSet(r.key, r.name, r.text);
  }));
  // Stops here on a different count, as the loop indexes both lists together.
  ASSERT_EQ(written.size(), want.size());
  for (std::size_t i = 0; i < want.size(); i++) {
    SCOPED_TRACE("row " + std::to_string(i + 1));
    EXPECT_EQ(written[i].key, want[i].key);
    EXPECT_EQ(written[i].name, want[i].name);
    auto v = readValue(want[i].key, want[i].name);
    ASSERT_TRUE(v.present);
    EXPECT_EQ(v.type, want[i].type);
    if (want[i].type == REG_SZ) {
      EXPECT_EQ(v.text, want[i].text);
      // The stored size includes the terminating zero, two bytes per UTF-16 unit: "open" takes 2 *
      // (4 + 1) = 10 bytes, and an empty text 2.
      EXPECT_EQ(v.bytes, 2 * (utf16Length(want[i].text) + 1));
    } else {
      EXPECT_EQ(v.number, want[i].number);
    }
  }
  // No earlier default: nothing to remember.
  EXPECT_FALSE(readValue(ownKey, "PreviousPubProgID").present);
}

// A size of -1 stands for unknown and drops the EstimatedSize row rather than writing a wrong
// number. Of the 24 rows in the test above, the default of .pub is missing too: registerApp() adds
// it after these, which is why NoRepair is last here.
TEST_F(Registration, NoSizeNoEstimatedSize) {
  auto rows = sys::win::registrationRows(exe, -1);
  ASSERT_EQ(rows.size(), 22u);
  EXPECT_EQ(rows.back().name, "NoRepair");
}

// Follows the default of .pub through install, update and removal. At the second registerApp() the
// default is already Folvan.pub; remembering that one would lose "Autre.Document" and leave
// removal nothing to give back.
TEST_F(Registration, GivesTheTypeBackToTheProgramThatHadIt) {
  ASSERT_FALSE(sys::win::regSet(pubKey, "", std::string("Autre.Document")));
  ASSERT_FALSE(sys::registerApp(exe));
  EXPECT_EQ(readValue(ownKey, "PreviousPubProgID").text, "Autre.Document");
  EXPECT_EQ(readValue(pubKey, "").text, "Folvan.pub");
  // An update writes everything again and keeps what the first installation remembered.
  ASSERT_FALSE(sys::registerApp(exe));
  EXPECT_EQ(readValue(ownKey, "PreviousPubProgID").text, "Autre.Document");
  sys::unregisterApp();
  EXPECT_EQ(readValue(pubKey, "").text, "Autre.Document");
  EXPECT_FALSE(keyExists(ownKey));
  EXPECT_FALSE(keyExists("Software\\Classes\\Folvan.pub"));
  EXPECT_FALSE(keyExists("Software\\Classes\\Applications\\Folvan.exe"));
  EXPECT_FALSE(keyExists("Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\Folvan.exe"));
  EXPECT_FALSE(keyExists("Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Folvan"));
  // The .pub key and its Open with list stay; only our entry in it goes.
  EXPECT_TRUE(keyExists(pubKey + "\\OpenWithProgids"));
  EXPECT_FALSE(readValue(pubKey + "\\OpenWithProgids", "Folvan.pub").present);
}

// With nothing remembered, removal deletes the default value instead of restoring one, but keeps
// the .pub key, which other programs may use.
TEST_F(Registration, WithoutAnEarlierDefaultTheDefaultGoesAgain) {
  ASSERT_FALSE(sys::registerApp(exe));
  sys::unregisterApp();
  EXPECT_FALSE(readValue(pubKey, "").present);
  EXPECT_TRUE(keyExists(pubKey));
}

// A third program takes .pub over after the installation. Removal may touch the default only while
// it is still Folvan.pub, so "Autre.Document", although remembered, must not come back over the
// newer choice.
TEST_F(Registration, LeavesAnotherProgramsDefaultAlone) {
  ASSERT_FALSE(sys::win::regSet(pubKey, "", std::string("Autre.Document")));
  ASSERT_FALSE(sys::registerApp(exe));
  ASSERT_FALSE(sys::win::regSet(pubKey, "", std::string("Troisieme.Document")));
  sys::unregisterApp();
  EXPECT_EQ(readValue(pubKey, "").text, "Troisieme.Document");
}

// Also fixes the order of shortcutPaths(), desktop first and Start menu second, on which other
// tests rely when they index it.
TEST_F(Registration, WritesBothShortcutsAndRemovesThem) {
  auto paths = sys::win::shortcutPaths();
  ASSERT_EQ(paths.size(), 2u);
  EXPECT_EQ(paths[0], sys::joinPath({sys::win::knownFolder(FOLDERID_Desktop), "Folvan.lnk"}));
  EXPECT_EQ(paths[1], sys::joinPath({sys::win::knownFolder(FOLDERID_Programs), "Folvan.lnk"}));
  ASSERT_FALSE(sys::registerApp(exe));
  for (const auto& lnk : paths) {
    SCOPED_TRACE(lnk);
    auto s = loadShortcut(lnk);
    ASSERT_TRUE(s.loaded);
    // Compared without regard to case, because the shell may hand a path back with other capitals
    // than it was given.
    EXPECT_EQ(foldPath(s.path), foldPath(exe));
    EXPECT_EQ(foldPath(s.folder), foldPath(sys::installDir()));
    EXPECT_EQ(s.description, "Ouvrir et convertir les fichiers Publisher (.pub)");
    EXPECT_EQ(foldPath(s.icon), foldPath(exe));
    // loadShortcut() starts from -1, so 0 shows that the index was really read from the link.
    EXPECT_EQ(s.iconIndex, 0);
    EXPECT_EQ(s.arguments, "");
  }
  sys::unregisterApp();
  for (const auto& lnk : paths) EXPECT_FALSE(sys::isRegularFile(lnk)) << lnk;
}

// The writer refuses the fifth row, the one for shell\open. The error must come back unchanged,
// with no further call to the writer and no shortcut made.
TEST_F(Registration, TheFirstFailingRowStopsTheRest) {
  static int calls;
  // A static is initialized only once, so a repeated run in the same process would otherwise go on
  // from the old count.
  calls = 0;
  auto e = sys::win::registerApp(exe, [](const regRow& r) -> error {
    if (++calls == 5) return std::string("Accès refusé.");
    // Only the first four rows get here and all of them are texts, so numbers need no case of
    // their own.
    return sys::win::regSet(r.key, r.name, r.text);
  });
  ASSERT_TRUE(e);
  EXPECT_EQ(*e, "Accès refusé.");
  EXPECT_EQ(calls, 5);
  // This key belongs to the sixth row, the first one after the failure.
  EXPECT_FALSE(keyExists("Software\\Classes\\Folvan.pub\\shell\\open\\command"));
  for (const auto& lnk : sys::win::shortcutPaths()) EXPECT_FALSE(sys::isRegularFile(lnk)) << lnk;
}

// Unlike a failing row, a failing shortcut doesn't stop the work: the Start menu link is still
// written, and the error is returned afterwards.
TEST_F(Registration, AFailingDesktopShortcutIsReportedAndTheOtherWritten) {
  auto paths = sys::win::shortcutPaths();
  ASSERT_EQ(paths.size(), 2u);
  // A folder where the Desktop link should go: saving it fails.
  ASSERT_TRUE(CreateDirectoryW(sys::win::u16(paths[0])->c_str(), nullptr));
  auto e = sys::registerApp(exe);
  // Done before the assertions, as a failing ASSERT would leave the folder on the desktop for the
  // tests that follow.
  RemoveDirectoryW(sys::win::u16(paths[0])->c_str());
  ASSERT_TRUE(e);
  EXPECT_EQ(*e, "raccourci : enregistrement impossible");
  EXPECT_TRUE(loadShortcut(paths[1]).loaded);
  // The registry rows were all written before the shortcuts.
  EXPECT_EQ(readValue(pubKey, "").text, "Folvan.pub");
}

// Compares only the text of the command and runs nothing. The ping to the local machine serves as
// a pause of about three seconds, giving the program time to end, since a running executable can't
// be deleted. A single & runs the next rd even when the one before it failed, and the quotes keep
// paths with spaces whole.
TEST(RemoveLater, CommandQuotesEveryFolder) {
  EXPECT_EQ(sys::win::removeLaterCommand({"C:\\Users\\Jo Li\\AppData\\Local\\Programs\\Folvan",
                                          "C:\\Users\\Jo Li\\AppData\\Local\\Folvan"}),
            "cmd.exe /c ping -n 4 127.0.0.1 >nul & rd /s /q \"C:\\Users\\Jo Li\\AppData\\Local"
            "\\Programs\\Folvan\" & rd /s /q \"C:\\Users\\Jo Li\\AppData\\Local\\Folvan\"");
}

}  // namespace
}  // namespace folvan::test
