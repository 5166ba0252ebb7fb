// The Windows platform files, run under wine: command-line quoting, browser discovery, known
// folders, the registry, text conversion.
#include <gtest/gtest.h>

#include "sys_windows.h"  // windows.h first
#include <knownfolders.h>
#include <shellapi.h>

#include <string>
#include <vector>

#include "session.h"
#include "sys.h"

namespace folvan::sys {
namespace {

using win::u16;
using win::utf8;

// Parses a line with the platform's own parser, so the quoting is checked against Windows and not
// against a second reading of the rules. The line must convert to UTF-16, as the result of u16 is
// dereferenced at once. CommandLineToArgvW returns the pointer array and its strings in one block,
// so a single LocalFree releases them, after utf8 has copied each argument out.
std::vector<std::string> splitLikeWindows(const std::string& line) {
  int n = 0;
  wchar_t** argv = CommandLineToArgvW(u16(line)->c_str(), &n);
  std::vector<std::string> out;
  for (int i = 0; i < n; i++) out.push_back(utf8(argv[i]));
  LocalFree(argv);
  return out;
}

TEST(Launch, QuotingSurvivesCommandLineToArgvW) {
  // The hard cases are backslashes before a quote: 2n+1 backslashes and a quote parse as n
  // backslashes and a literal quote. The argument a\\"b c has n = 2, so it has to be written with
  // five backslashes before that quote. The empty argument must survive as an element of its own,
  // or those after it would shift by one.
  const std::vector<std::string> args = {"",
                                         "plain",
                                         "with space",
                                         "tab\there",
                                         "quote\"inside",
                                         "back\\slash",
                                         "trail\\",
                                         "trail space\\",
                                         "\\\"",
                                         "a\\\\\"b c",
                                         "C:\\Program Files\\Folvan\\",
                                         "é ü",
                                         "--app=x&y"};
  const std::string program = "C:\\Program Files\\Folvan\\Folvan.exe";
  auto back = splitLikeWindows(win::commandLine(program, args));
  // The program comes back as element 0, so argument i is at i + 1; a wrong count must stop the
  // test before the loop indexes past the end.
  ASSERT_EQ(back.size(), args.size() + 1);
  EXPECT_EQ(back[0], program);
  for (std::size_t i = 0; i < args.size(); i++) EXPECT_EQ(back[i + 1], args[i]) << args[i];
  EXPECT_EQ(win::quoteArgument(""), "\"\"");
  EXPECT_EQ(win::quoteArgument("plain\\"), "plain\\");
  EXPECT_EQ(win::quoteArgument("a b\\"), "\"a b\\\\\"");
}

// A folder under the temporary folder, with files made on demand.
struct scratch {
  std::string path;
  scratch() {
    // Tests hold several of these folders at once, so a random part keeps their names apart.
    auto id = randomHex(6);
    path = joinPath(
        {getEnv("TEMP").empty() ? "C:\\windows\\temp" : getEnv("TEMP"), "fvt-" + id.value});
    makeDirs(path);
  }
  // Creates the parent folders, writes a one-byte file and returns its full path, in the form the
  // tests compare with what findBrowser gives.
  std::string put(const std::string& rel) {
    std::string p = joinPath({path, rel});
    makeDirs(p.substr(0, p.rfind('\\')));
    writePrivateFile(p, "x");
    return p;
  }
};

// Changes a variable of this process for the object's lifetime. An empty value removes the
// variable instead of setting it to nothing, which is how the tests reach the fallbacks.
struct envVar {
  std::wstring name;
  std::optional<std::wstring> old;
  envVar(const char* n, const std::string& value) : name(*u16(n)) {
    // Windows limits a variable to 32,767 units with its terminating zero, so the value cannot be
    // cut here.
    wchar_t buf[32768];
    DWORD len = GetEnvironmentVariableW(name.c_str(), buf, 32768);
    if (len) old = std::wstring(buf, len);
    SetEnvironmentVariableW(name.c_str(), value.empty() ? nullptr : u16(value)->c_str());
  }
  // With no old value saved, the null pointer removes the variable again.
  ~envVar() { SetEnvironmentVariableW(name.c_str(), old ? old->c_str() : nullptr); }
};

const char* kAppPaths = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\";

TEST(Browser, DiscoveryOrder) {
  scratch x86, pf, local, other;
  // Pointing all three variables at empty folders hides any browser installed on the machine; the
  // App Paths keys are deleted for the same reason, so the search starts from nothing.
  envVar a("ProgramFiles(x86)", x86.path), b("ProgramFiles", pf.path),
      c("LOCALAPPDATA", local.path);
  win::regDeleteTree(std::string(kAppPaths) + "msedge.exe");
  win::regDeleteTree(std::string(kAppPaths) + "chrome.exe");
  EXPECT_EQ(findBrowser(), "");

  // Chrome only: Program Files before Program Files (x86).
  x86.put("Google\\Chrome\\Application\\chrome.exe");
  std::string chrome = pf.put("Google\\Chrome\\Application\\chrome.exe");
  EXPECT_EQ(findBrowser(), chrome);

  // Edge anywhere wins over Chrome; for Edge, Program Files (x86) comes first.
  local.put("Microsoft\\Edge\\Application\\msedge.exe");
  std::string edge = x86.put("Microsoft\\Edge\\Application\\msedge.exe");
  EXPECT_EQ(findBrowser(), edge);

  // The candidates are listed whether or not they exist: the Edge path under Program Files is at
  // index 1 although no such file was made.
  auto list = win::browserCandidates();
  ASSERT_GE(list.size(), 6u);
  EXPECT_EQ(list[0], joinPath({x86.path, "Microsoft\\Edge\\Application\\msedge.exe"}));
  EXPECT_EQ(list[1], joinPath({pf.path, "Microsoft\\Edge\\Application\\msedge.exe"}));
  EXPECT_EQ(list[2], joinPath({local.path, "Microsoft\\Edge\\Application\\msedge.exe"}));
  EXPECT_EQ(list[3], chrome);
}

TEST(Browser, AppPathsValues) {
  scratch empty, other;
  // With two variables removed and the third naming an empty folder, only the registry value can
  // lead to a browser.
  envVar a("ProgramFiles(x86)", ""), b("ProgramFiles", ""), c("LOCALAPPDATA", empty.path);
  const std::string key = std::string(kAppPaths) + "msedge.exe";
  // A value in double quotes names the file without them.
  std::string exe = other.put("Edge Copy\\msedge.exe");
  // The empty name stands for the key's default value, where App Paths keeps the program's path.
  ASSERT_FALSE(win::regSet(key, "", "\"" + exe + "\""));
  EXPECT_EQ(findBrowser(), exe);
  // A folder, or a file that is gone, is skipped.
  ASSERT_FALSE(win::regSet(key, "", other.path));
  EXPECT_EQ(findBrowser(), "");
  ASSERT_FALSE(win::regSet(key, "", joinPath({other.path, "gone.exe"})));
  EXPECT_EQ(findBrowser(), "");
  win::regDeleteTree(key);
}

TEST(Folders, KnownFoldersAndFallbacks) {
  std::string docs = win::knownFolder(FOLDERID_Documents);
  EXPECT_FALSE(docs.empty());
  EXPECT_EQ(documentsDir(), docs);
  EXPECT_FALSE(win::knownFolder(FOLDERID_Desktop).empty());
  EXPECT_FALSE(win::knownFolder(FOLDERID_Programs).empty());
  // An identifier that names no folder gives an empty text, not a failure the caller has to handle
  // separately.
  const GUID bogus = {0x12345678, 0x1234, 0x1234, {1, 2, 3, 4, 5, 6, 7, 8}};
  EXPECT_EQ(win::knownFolder(bogus), "");
  {
    // Without LOCALAPPDATA the path is built from USERPROFILE and AppData\Local. The block ends
    // before the next case so that both variables are restored first.
    envVar l("LOCALAPPDATA", ""), u("USERPROFILE", "C:\\Users\\ana");
    EXPECT_EQ(installDir(), "C:\\Users\\ana\\AppData\\Local\\Programs\\Folvan");
    EXPECT_EQ(dataDir(), "C:\\Users\\ana\\AppData\\Local\\Folvan");
  }
  envVar l("LOCALAPPDATA", "C:\\Local\\");
  EXPECT_EQ(dataDir(), "C:\\Local\\Folvan");
}

TEST(Registry, SetAndGet) {
  // A random subkey holds no values from an earlier run; the shared parent lets one call at the
  // end delete everything.
  const std::string key = "Software\\FolvanTest\\" + randomHex(4).value;
  const std::wstring wkey = *u16(key);
  ASSERT_FALSE(win::regSet(key, "text", "Présentation"));
  EXPECT_EQ(win::regGet(HKEY_CURRENT_USER, key, "text"), "Présentation");
  ASSERT_FALSE(win::regSet(key, "", "default"));
  EXPECT_EQ(win::regGet(HKEY_CURRENT_USER, key, ""), "default");

  // REG_EXPAND_SZ comes back expanded.
  const wchar_t* expand = L"%SystemRoot%\\folvan";
  // Written through the API directly to choose the type; the size is in bytes and includes the
  // terminating zero.
  RegSetKeyValueW(HKEY_CURRENT_USER, wkey.c_str(), L"expand", REG_EXPAND_SZ, expand,
                  static_cast<DWORD>((wcslen(expand) + 1) * 2));
  std::string expanded = win::regGet(HKEY_CURRENT_USER, key, "expand");
  EXPECT_EQ(expanded.find('%'), std::string::npos) << expanded;
  EXPECT_NE(expanded.find("\\folvan"), std::string::npos);

  // A number is written as REG_DWORD and is not a text.
  ASSERT_FALSE(win::regSet(key, "number", std::uint32_t(0x01020304)));
  EXPECT_EQ(win::regGet(HKEY_CURRENT_USER, key, "number"), "");
  DWORD value = 0, size = sizeof value;
  EXPECT_EQ(RegGetValueW(HKEY_CURRENT_USER, wkey.c_str(), L"number", RRF_RT_REG_DWORD, nullptr,
                         &value, &size),
            ERROR_SUCCESS);
  EXPECT_EQ(value, 0x01020304u);

  // 1,023 units fit the read buffer, 1,024 do not.
  ASSERT_FALSE(win::regSet(key, "fits", std::string(1023, 'a')));
  EXPECT_EQ(win::regGet(HKEY_CURRENT_USER, key, "fits").size(), 1023u);
  ASSERT_FALSE(win::regSet(key, "long", std::string(1024, 'a')));
  EXPECT_EQ(win::regGet(HKEY_CURRENT_USER, key, "long"), "");

  // The empty text is a REG_SZ of 2 bytes: its terminating zero unit.
  ASSERT_FALSE(win::regSet(key, "empty", ""));
  DWORD type = 0, bytes = 0;
  // A null data pointer asks for type and size alone. This check is needed because regGet returns
  // "" for an empty text and for a missing value alike.
  EXPECT_EQ(RegGetValueW(HKEY_CURRENT_USER, wkey.c_str(), L"empty", RRF_RT_ANY | RRF_NOEXPAND,
                         &type, nullptr, &bytes),
            ERROR_SUCCESS);
  EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
  EXPECT_EQ(bytes, 2u);

  EXPECT_EQ(win::regGet(HKEY_CURRENT_USER, key, "missing"), "");
  win::regDeleteValue(key, "text");
  EXPECT_EQ(win::regGet(HKEY_CURRENT_USER, key, "text"), "");
  win::regDeleteTree("Software\\FolvanTest");
  EXPECT_EQ(win::regGet(HKEY_CURRENT_USER, key, ""), "");
}

TEST(Text, Conversions) {
  // The explicit length keeps the zero inside the string. Such text is refused, since a call that
  // takes a zero-terminated string would see only "a".
  EXPECT_FALSE(u16(std::string("a\0b", 3)));
  // The three characters take 2, 3 and 4 bytes in UTF-8; the last needs a surrogate pair in
  // UTF-16, so the wide text has 4 units.
  EXPECT_EQ(*u16("é€𝄞"), L"é€𝄞");
  EXPECT_EQ(utf8(L"é€𝄞"), "é€𝄞");
  EXPECT_FALSE(win::errorText(ERROR_FILE_NOT_FOUND).empty());
}

TEST(Files, PrivateFileAndPaths) {
  scratch s;
  // The sub\.. part is resolved in the text alone: the folder sub is never made.
  std::string p = joinPath({s.path, "sub\\..\\instance.json"});
  EXPECT_EQ(p, s.path + "\\instance.json");
  ASSERT_FALSE(writePrivateFile(p, "{\"port\":1}"));
  ASSERT_FALSE(writePrivateFile(p, "{}"));  // replaces the earlier content
  EXPECT_EQ(readFile(p, 100).value, "{}");
  EXPECT_EQ(fileSize(p).value, 2);
  EXPECT_TRUE(isRegularFile(p));
  EXPECT_FALSE(isRegularFile(s.path));
  // These functions return an error, so false means success: the second removal fails because the
  // file is already gone.
  EXPECT_FALSE(removeFile(p));
  EXPECT_TRUE(removeFile(p));
  // Ties the test to the name of its own binary: renaming win_tests.exe breaks it.
  auto exe = executablePath();
  ASSERT_TRUE(exe);
  EXPECT_NE(exe.value.find("win_tests.exe"), std::string::npos);
}

// The forwarding page of a window is handed to the browser by its file: address.
TEST(Files, FileAddresses) {
  // A drive path gets an empty host, hence three slashes, while a share's server becomes the host.
  // Bytes of the UTF-8 form are escaped, so é gives %C3%A9; # and % must be escaped too, or they
  // would start a fragment or an escape.
  const std::pair<std::string, std::string> cases[] = {
      {"C:\\Users\\Jo\\AppData\\Local\\Folvan\\ouvrir-0a.html",
       "file:///C:/Users/Jo/AppData/Local/Folvan/ouvrir-0a.html"},
      {"C:\\Users\\Zoé Martin\\x#y%.html", "file:///C:/Users/Zo%C3%A9%20Martin/x%23y%25.html"},
      {"\\\\serveur\\partage\\Folvan\\p.html", "file://serveur/partage/Folvan/p.html"},
  };
  for (const auto& [path, url] : cases) EXPECT_EQ(fileURL(path), url) << path;
}

}  // namespace
}  // namespace folvan::sys
