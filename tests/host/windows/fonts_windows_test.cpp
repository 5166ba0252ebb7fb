// The installed fonts under wine: the registry's font lists of the machine (HKLM) and of the user
// (HKCU, fonts installed for one user in local application data), the faces found in the files
// they name, and the refusal of a listed file that lies outside the font folders.
#include <gtest/gtest.h>

#include <algorithm>

#include "sys_windows.h"  // windows.h first: the other system headers need it
#include <shlobj.h>

#include "fonts.h"
#include "sys.h"

namespace folvan {
namespace {

const char* const kKey = "Software\\Microsoft\\Windows NT\\CurrentVersion\\Fonts";
// Debian's fonts, seen through wine's drive for the Linux file system.
const char* const kDejaVu = "Z:\\usr\\share\\fonts\\truetype\\dejavu\\";

std::string bytesOf(const std::string& path) {
  auto r = sys::readFile(path, 64u << 20);
  EXPECT_TRUE(r) << path;
  return r.value;
}

void copyFile(const std::string& from, const std::string& to) {
  auto w = sys::win::u16(from), v = sys::win::u16(to);
  ASSERT_TRUE(CopyFileW(w->c_str(), v->c_str(), FALSE)) << from << " -> " << to;
}

void setMachineValue(const std::string& name, const std::string& value) {
  auto k = sys::win::u16(kKey), n = sys::win::u16(name), v = sys::win::u16(value);
  ASSERT_EQ(RegSetKeyValueW(HKEY_LOCAL_MACHINE, k->c_str(), n->c_str(), REG_SZ, v->c_str(),
                            static_cast<DWORD>((v->size() + 1) * sizeof(wchar_t))),
            ERROR_SUCCESS);
}

bool has(const std::vector<std::string>& v, const std::string& s) {
  return std::find(v.begin(), v.end(), s) != v.end();
}

TEST(WinFonts, RegistryListsOfTheMachineAndTheUserAndTheirFolders) {
  const std::string system = sys::win::knownFolder(FOLDERID_Fonts);
  const std::string user = sys::joinPath(
      {sys::win::localAppData(), "Microsoft", "Windows", "Fonts"});
  ASSERT_FALSE(system.empty());
  ASSERT_FALSE(sys::makeFolders(user));
  const std::string outside = sys::joinPath({sys::documentsDir(), "FvOutside.ttf"});

  // A bare name in the machine's list is a file of the system's folder; the user's list names
  // full paths.
  copyFile(std::string(kDejaVu) + "DejaVuSans.ttf", sys::joinPath({system, "FvSans.ttf"}));
  setMachineValue("Fv Sans (TrueType)", "FvSans.ttf");
  copyFile(std::string(kDejaVu) + "DejaVuSans-Bold.ttf", sys::joinPath({user, "FvSansBold.ttf"}));
  ASSERT_FALSE(
      sys::win::regSet(kKey, "Fv Sans Bold (TrueType)", sys::joinPath({user, "FvSansBold.ttf"})));
  copyFile(std::string(kDejaVu) + "DejaVuSerif.ttf", outside);
  ASSERT_FALSE(sys::win::regSet(kKey, "Fv Serif (TrueType)", outside));

  auto listed = sys::listFonts();
  ASSERT_TRUE(listed) << *listed.err;
  EXPECT_TRUE(has(listed.value.folders, system));
  EXPECT_TRUE(has(listed.value.folders, user));
  EXPECT_TRUE(has(listed.value.files, sys::joinPath({system, "FvSans.ttf"})));
  EXPECT_TRUE(has(listed.value.files, sys::joinPath({user, "FvSansBold.ttf"})));
  EXPECT_TRUE(has(listed.value.files, outside));

  // Wine's own machine list also names Debian's fonts by their Z: paths, outside the folders:
  // the copy inside a font folder is the one served.
  fontCatalogue fonts;
  auto regular = fonts.serve("DejaVu Sans", false, false);
  ASSERT_TRUE(regular) << *regular.err;
  EXPECT_EQ(regular.value.data, bytesOf(std::string(kDejaVu) + "DejaVuSans.ttf"));
  auto bold = fonts.serve("dejavu sans", true, false);
  ASSERT_TRUE(bold) << *bold.err;
  EXPECT_EQ(bold.value.data, bytesOf(std::string(kDejaVu) + "DejaVuSans-Bold.ttf"));
  auto serif = fonts.serve("DejaVu Serif", false, false);
  ASSERT_FALSE(serif);
  EXPECT_EQ(*serif.err, "police hors des dossiers de polices");
  auto path = fonts.serve("C:\\Windows\\win.ini", false, false);
  ASSERT_FALSE(path);
  EXPECT_EQ(*path.err, "nom de police non valable");

  sys::win::regDeleteValue(kKey, "Fv Sans Bold (TrueType)");
  sys::win::regDeleteValue(kKey, "Fv Serif (TrueType)");
  auto k = sys::win::u16(kKey);
  RegDeleteKeyValueW(HKEY_LOCAL_MACHINE, k->c_str(), L"Fv Sans (TrueType)");
}

}  // namespace
}  // namespace folvan
