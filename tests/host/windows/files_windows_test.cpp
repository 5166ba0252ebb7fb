// The Windows half of the file API, run under wine: the Open dialog's buffer, the filter lists,
// the safe write with MoveFileExW, the folder scan with "\" paths, and (when asked for) real
// dialogs driven from outside.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "sys_windows.h"  // windows.h first: the other system headers need it
#include <aclapi.h>
#include <winioctl.h>

#include "api.h"
#include "file_api.h"
#include "sys.h"

namespace folvan {
namespace {

std::vector<std::string> split(const std::wstring& buf) {
  return sys::win::splitOpenBuffer(buf.data(), buf.size());
}

TEST(WinDialogs, OpenBufferSplitsIntoFullPaths) {
  using v = std::vector<std::string>;
  std::wstring one = L"C:\\Docs\\Bulletin été.pub";
  one.resize(64, L'\0');
  EXPECT_EQ(split(one), v{"C:\\Docs\\Bulletin été.pub"});
  std::wstring many(L"C:\\Docs\0a.pub\0b c.pub\0\x00e9.pub\0\0garbage\0", 40);
  EXPECT_EQ(split(many), (v{"C:\\Docs\\a.pub", "C:\\Docs\\b c.pub", "C:\\Docs\\é.pub"}));
  std::wstring root(L"C:\\\0a.pub\0b.pub\0\0", 17);
  EXPECT_EQ(split(root), (v{"C:\\a.pub", "C:\\b.pub"}));
  EXPECT_EQ(split(std::wstring(16, L'\0')), v{});
  // A buffer filled to its end without a final zero: the scan stops at the end.
  std::wstring full(L"D:\\x\0y.pub\0zz", 13);
  EXPECT_EQ(split(full), (v{"D:\\x\\y.pub"}));
}

TEST(WinDialogs, FilterListsAreZeroSeparatedWithADoubleZeroAtTheEnd) {
  std::wstring want(L"Document PDF (*.pdf)\0*.pdf\0\0", 28);
  EXPECT_EQ(sys::win::filterUTF16({"Document PDF (*.pdf)", "*.pdf"}), want);
  std::wstring pub(L"Fichiers Publisher (*.pub)\0*.pub\0Tous les fichiers\0*.*\0\0", 56);
  EXPECT_EQ(
      sys::win::filterUTF16({"Fichiers Publisher (*.pub)", "*.pub", "Tous les fichiers", "*.*"}),
      pub);
  // Outside the basic plane: a surrogate pair.
  EXPECT_EQ(sys::win::filterUTF16({"\xF0\x9F\x93\x84"}), std::wstring(L"\xD83D\xDCC4\0\0", 4));
  EXPECT_EQ(sys::win::filterUTF16({}), std::wstring(1, L'\0'));
}

TEST(WinFiles, OutputFolderOfAJob) {
  EXPECT_EQ(outputFolder("C:\\Docs\\Bulletins", ""), "C:\\Docs\\Bulletins - PDF");
  EXPECT_EQ(outputFolder("C:\\Docs\\Bulletins\\", "PPTX"), "C:\\Docs\\Bulletins - PPTX");
  EXPECT_EQ(outputFolder("D:\\", ""), sys::joinPath({sys::documentsDir(), "Folvan - PDF"}));
}

struct tempFolder {
  std::string path;
  tempFolder() {
    path = sys::joinPath({sys::getEnv("TEMP"), "folvan-win-" + std::to_string(GetTickCount64())});
    EXPECT_FALSE(sys::makeDirs(path));
  }
  ~tempFolder() {
    std::string cmd = "cmd /c rmdir /s /q \"" + path + "\" >NUL 2>NUL";
    (void)!std::system(cmd.c_str());
  }
  std::string operator/(const std::string& n) const { return sys::joinPath({path, n}); }
};

void put(const std::string& path, const std::string& data) {
  auto out = sys::createNew(path);
  ASSERT_TRUE(out) << *out.err;
  EXPECT_FALSE(out.value->write(data.data(), data.size()));
  EXPECT_FALSE(out.value->flushAndClose());
}
std::string get(const std::string& path) {
  auto r = sys::readFile(path, 1 << 20);
  return r ? r.value : "<" + *r.err + ">";
}

// The names in a folder that end in ".folvan-tmp": the temporary files of writes.
std::vector<std::string> temporaryFiles(const std::string& dir) {
  std::vector<std::string> out;
  auto listed = sys::listFolder(dir);
  for (const auto& e : listed.value)
    if (e.name.size() > 11 && e.name.compare(e.name.size() - 11, 11, ".folvan-tmp") == 0)
      out.push_back(e.name);
  return out;
}

byteSource bytes(std::string data, bool complete = true) {
  return [data, complete](const std::function<bool(const char*, std::size_t)>& sink) {
    sink(data.data(), data.size());
    return complete;
  };
}

TEST(WinFiles, WriteFileReplacesInOneStepAndKeepsTheOldFileOnFailure) {
  tempFolder dir;
  const std::string target = dir / "Bulletin.pdf";
  put(target, "old");
  EXPECT_FALSE(writeFile(target, bytes("new")));
  EXPECT_EQ(get(target), "new");
  EXPECT_EQ(temporaryFiles(dir.path), std::vector<std::string>{});

  auto broken = writeFile(target, bytes("half", false));
  ASSERT_TRUE(broken);
  EXPECT_EQ(broken->rfind("écriture interrompue : ", 0), 0u) << *broken;
  EXPECT_EQ(get(target), "new");
  EXPECT_EQ(temporaryFiles(dir.path), std::vector<std::string>{});

  // A target held open without sharing (another program has it): the rename fails.
  auto w = sys::win::u16(target);
  HANDLE h = CreateFileW(w->c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  auto locked = writeFile(target, bytes("newer"));
  CloseHandle(h);
  ASSERT_TRUE(locked);
  EXPECT_EQ(locked->rfind("impossible d’écrire " + target + " : ", 0), 0u) << *locked;
  EXPECT_EQ(get(target), "new");
  EXPECT_EQ(temporaryFiles(dir.path), std::vector<std::string>{});
}

// Someone else's file at the name the temporary file used to have is neither emptied nor
// written; a file is only ever created new (CREATE_NEW).
TEST(WinFiles, TheTemporaryFileIsCreatedNewAndNeverThroughAnExistingName) {
  tempFolder dir;
  const std::string target = dir / "report.txt";
  put(target + ".folvan-tmp", "planted");
  EXPECT_FALSE(writeFile(target, bytes("saved")));
  EXPECT_EQ(get(target), "saved");
  EXPECT_EQ(get(target + ".folvan-tmp"), "planted");
  auto again = sys::createNew(target);
  ASSERT_FALSE(again);
  EXPECT_EQ(get(target), "saved");
}

// Moves the modification time of a file `seconds` into the past.
void makeOlder(const std::string& p, int seconds) {
  auto w = sys::win::u16(p);
  HANDLE h = CreateFileW(w->c_str(), FILE_WRITE_ATTRIBUTES,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE) << p;
  FILETIME now{};
  GetSystemTimeAsFileTime(&now);
  ULARGE_INTEGER v{};
  v.LowPart = now.dwLowDateTime;
  v.HighPart = now.dwHighDateTime;
  v.QuadPart -= static_cast<ULONGLONG>(seconds) * 10000000ULL;
  FILETIME t{v.LowPart, v.HighPart};
  EXPECT_TRUE(SetFileTime(h, nullptr, nullptr, &t));
  CloseHandle(h);
}

// A write into a folder removes the temporary files of ours that earlier writes left there,
// once they are old, and never one that a write under way holds open.
TEST(WinFiles, AKilledSaveLeavesNoTemporaryFileAfterTheNextWrite) {
  tempFolder dir;
  const std::string left = dir / ".0123456789abcdef.folvan-tmp";
  const std::string young = dir / ".00000000000000aa.folvan-tmp";
  const std::string other = dir / "report.pdf.folvan-tmp";
  const std::string busy = dir / ".1111111111111111.folvan-tmp";
  for (const auto& p : {left, young, other}) put(p, "left");
  auto underWay = sys::createNew(busy);
  ASSERT_TRUE(underWay) << *underWay.err;
  for (const auto& p : {left, other, busy}) makeOlder(p, 3600);
  EXPECT_FALSE(writeFile(dir / "next.pdf", bytes("next")));
  EXPECT_FALSE(sys::isRegularFile(left));
  EXPECT_TRUE(sys::isRegularFile(young));
  EXPECT_TRUE(sys::isRegularFile(other));
  EXPECT_TRUE(sys::isRegularFile(busy));
  EXPECT_FALSE(underWay.value->write("x", 1));
  EXPECT_FALSE(underWay.value->flushAndClose());
  EXPECT_EQ(get(busy), "x");
}

// Only regular files are read: a device or a pipe is refused at once, never waited on.
TEST(WinFiles, AFifoNamedPubHangsNothing) {
  const std::wstring pipeName = L"\\\\.\\pipe\\folvan-test-" + std::to_wstring(GetTickCount64());
  HANDLE server = CreateNamedPipeW(pipeName.c_str(), PIPE_ACCESS_OUTBOUND, PIPE_TYPE_BYTE, 1, 0, 0,
                                   0, nullptr);
  ASSERT_NE(server, INVALID_HANDLE_VALUE);
  for (const std::string path : {std::string("NUL"), sys::win::utf8(pipeName)}) {
    auto r = sys::openForReading(path);
    EXPECT_FALSE(r) << path;
    if (!r) EXPECT_EQ(*r.err, "ce n’est pas un fichier ordinaire") << path;
  }
  CloseHandle(server);
  tempFolder dir;
  put(dir / "vrai.pub", "pub");
  auto r = sys::openForReading(dir / "vrai.pub");
  ASSERT_TRUE(r) << *r.err;
  EXPECT_EQ(r.value->size, 3);
}

// Eight writes to one path at once: each succeeds and the file holds one body whole.
TEST(WinFiles, TwoWritesToOnePathNeverMixTheirBodies) {
  tempFolder dir;
  const std::string target = dir / "Menu.pdf";
  std::vector<std::thread> writers;
  std::vector<error> results(8);
  for (int i = 0; i < 8; i++)
    writers.emplace_back([&, i] {
      results[i] = writeFile(target,
                             [i](const std::function<bool(const char*, std::size_t)>& sink) {
                               std::string piece(1 << 16, static_cast<char>('a' + i));
                               for (int k = 0; k < 48; k++)
                                 if (!sink(piece.data(), piece.size())) return false;
                               return true;
                             });
    });
  for (auto& w : writers) w.join();
  for (const auto& r : results) EXPECT_FALSE(r) << *r;
  auto got = sys::readFile(target, 8 << 20);
  ASSERT_TRUE(got) << *got.err;
  ASSERT_EQ(got.value.size(), 48u << 16);
  EXPECT_EQ(got.value.find_first_not_of(got.value[0]), std::string::npos) << "bodies mixed";
  EXPECT_EQ(temporaryFiles(dir.path), std::vector<std::string>{});
}

TEST(WinFiles, ScanAndSortWithBackslashes) {
  tempFolder dir;
  for (const char* d : {"Bulletins", "Sous", ".cache"}) ASSERT_FALSE(sys::makeDirs(dir / d));
  for (const char* f : {"Bulletins2.pub", "Bulletins\\a.pub", "a.PUB", "~$a.pub", "Sous\\c.pub",
                        ".cache\\x.pub", "n.txt"})
    put(dir / f, "x");
  auto found = scanFolder(dir.path, dir / "Sous - PDF");
  sortFound(found);
  std::vector<std::string> rels;
  for (const auto& f : found) rels.push_back(f.rel);
  EXPECT_EQ(rels,
            (std::vector<std::string>{"a.PUB", "Bulletins2.pub", "Bulletins/a.pub", "Sous/c.pub"}));
  EXPECT_EQ(found[2].path, dir / "Bulletins\\a.pub");
  // The output folder inside the tree is left out, whatever its letter case.
  EXPECT_EQ(scanFolder(dir.path, dir / "SOUS").size(), 3u);
}

// "/api/write-out" on Windows paths, called as the front door calls it.
reply writeOut(app& a, const std::string& folder, const std::string& rel, const std::string& body) {
  http::request req;
  req.method = "POST";
  req.path = "/api/write-out";
  req.query = {{"folder", folder}, {"rel", rel}};
  req.streamBody = bytes(body);
  http::response res;
  return apiWriteOut(a, res, req);
}

TEST(WinFiles, WriteOutStaysInsideTheOutputFolder) {
  tempFolder dir;
  auto made = newApp();
  ASSERT_TRUE(made) << *made.err;
  app& a = *made.value;
  const std::string out = dir / "Docs - PDF";
  a.folders["f"] = folderJob{dir / "Docs", out};
  // clang-format off
  struct row {
    std::string rel, written, error;
  } rows[] = {
      {"Sous/c.pdf", "Sous\\c.pdf", ""},
      {"../../Windows/x.pdf", "Windows\\x.pdf", ""},
      {"..\\..\\a\\..\\B.PDF", "B.PDF", ""},
      {"", "", "chemin refusé"},
      {"x.exe", "", "type de fichier non prévu"},
  };
  // clang-format on
  for (const auto& row : rows) {
    reply r = writeOut(a, "f", row.rel, "pdf");
    if (row.error.empty()) {
      ASSERT_FALSE(r.err) << row.rel << ": " << *r.err;
      EXPECT_EQ((*r.result)["path"], out + "\\" + row.written) << row.rel;
      EXPECT_EQ(get(out + "\\" + row.written), "pdf") << row.rel;
    } else {
      EXPECT_EQ(r.err.value_or(""), row.error) << row.rel;
    }
  }
  EXPECT_EQ(writeOut(a, "g", "a.pdf", "x").err.value_or(""), "dossier inconnu");
  std::lock_guard<std::mutex> l(a.mu);
  EXPECT_TRUE(a.written.count(out));
  EXPECT_TRUE(a.written.count(out + "\\Windows\\x.pdf"));
}

// Makes the built-in Users group the owner of a file or folder.
bool giveAway(const std::string& path) {
  BYTE sid[SECURITY_MAX_SID_SIZE];
  DWORD size = sizeof sid;
  if (!CreateWellKnownSid(WinBuiltinUsersSid, nullptr, sid, &size)) return false;
  std::wstring w = *sys::win::u16(path);
  return SetNamedSecurityInfoW(w.data(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, sid, nullptr,
                               nullptr, nullptr) == ERROR_SUCCESS;
}

// True when the owner of a file or folder is the built-in Users group.
bool ownedByOther(const std::string& path) {
  std::wstring w = *sys::win::u16(path);
  PSID owner = nullptr;
  PSECURITY_DESCRIPTOR sd = nullptr;
  if (GetNamedSecurityInfoW(w.data(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr,
                            nullptr, nullptr, &sd) != ERROR_SUCCESS)
    return false;
  bool other = IsWellKnownSid(owner, WinBuiltinUsersSid);
  LocalFree(sd);
  return other;
}

bool isReparsePoint(const std::string& path) {
  DWORD attr = GetFileAttributesW(sys::win::u16(path)->c_str());
  return attr != INVALID_FILE_ATTRIBUTES && (attr & FILE_ATTRIBUTE_REPARSE_POINT);
}

TEST(WinFiles, LinksAreTheNameSurrogateReparsePoints) {
  const DWORD dir = FILE_ATTRIBUTE_DIRECTORY, rp = FILE_ATTRIBUTE_REPARSE_POINT;
  EXPECT_TRUE(sys::win::isLink(dir | rp, IO_REPARSE_TAG_MOUNT_POINT));  // a junction
  EXPECT_TRUE(sys::win::isLink(rp, IO_REPARSE_TAG_SYMLINK));
  EXPECT_TRUE(sys::win::isLink(dir | rp, IO_REPARSE_TAG_SYMLINK));
  EXPECT_FALSE(sys::win::isLink(rp, 0x9000601Au));                  // a cloud file placeholder
  EXPECT_FALSE(sys::win::isLink(dir | rp, 0x80000013u));            // deduplicated data
  EXPECT_FALSE(sys::win::isLink(dir, IO_REPARSE_TAG_MOUNT_POINT));  // no reparse point at all
}

// A junction at `at` to the folder `to` (made as mklink /J makes one); false when the system
// refuses.
bool makeJunction(const std::string& at, const std::string& to) {
  if (sys::makeDirs(at)) return false;
  auto w = sys::win::u16(at);
  const std::wstring target = L"\\??\\" + *sys::win::u16(to), print = *sys::win::u16(to);
  HANDLE h = CreateFileW(w->c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                         FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  // The mount-point reparse data: tag, sizes, then both names, each ending with a zero unit.
  std::vector<WORD> names;
  names.insert(names.end(), target.begin(), target.end());
  names.push_back(0);
  names.insert(names.end(), print.begin(), print.end());
  names.push_back(0);
  const WORD targetBytes = static_cast<WORD>(target.size() * 2),
             printBytes = static_cast<WORD>(print.size() * 2);
  std::vector<BYTE> buf(8 + 8 + names.size() * 2);
  DWORD tag = IO_REPARSE_TAG_MOUNT_POINT;
  WORD dataLength = static_cast<WORD>(buf.size() - 8);
  WORD fields[4] = {0, targetBytes, static_cast<WORD>(targetBytes + 2), printBytes};
  std::memcpy(buf.data(), &tag, 4);
  std::memcpy(buf.data() + 4, &dataLength, 2);
  std::memcpy(buf.data() + 8, fields, 8);
  std::memcpy(buf.data() + 16, names.data(), names.size() * 2);
  DWORD got = 0;
  bool ok = DeviceIoControl(h, FSCTL_SET_REPARSE_POINT, buf.data(), static_cast<DWORD>(buf.size()),
                            nullptr, 0, &got, nullptr);
  CloseHandle(h);
  return ok;
}

// A link or junction at the output folder's name, or at a folder inside it, is never written
// through: the folder it points to keeps its files. The scan passes over links to files.
TEST(WinFiles, AnOutputFolderThatOthersPlantedIsNeverWrittenThrough) {
  tempFolder dir;
  const std::string victim = dir / "Documents";
  ASSERT_FALSE(sys::makeDirs(victim + "\\Sous"));
  put(victim + "\\Sous\\c.pdf", "the victim's own file");
  put(victim + "\\Bilan.pub", "private");
  auto made = newApp();
  ASSERT_TRUE(made) << *made.err;
  app& a = *made.value;
  const DWORD directoryLink = 0x1 | 0x2;  // a folder; no privilege needed (developer mode)
  struct row {
    std::string what, out, refused;
    std::function<bool(const std::string& out)> make;
  } rows[] = {
      {"a junction", dir / "A - PDF", dir / "A - PDF",
       [&](const std::string& out) { return makeJunction(out, victim); }},
      {"a symbolic link", dir / "B - PDF", dir / "B - PDF",
       [&](const std::string& out) {
         return CreateSymbolicLinkW(sys::win::u16(out)->c_str(), sys::win::u16(victim)->c_str(),
                                    directoryLink) != 0;
       }},
      {"a junction inside the output folder", dir / "C - PDF", dir / "C - PDF\\Sous",
       [&](const std::string& out) {
         return !sys::makeDirs(out) && makeJunction(out + "\\Sous", victim);
       }},
      {"the user's own folder", dir / "D - PDF", "",
       [&](const std::string& out) { return !sys::makeDirs(out + "\\Sous"); }},
      {"a folder of another user", dir / "E - PDF", dir / "E - PDF",
       [&](const std::string& out) { return !sys::makeDirs(out) && giveAway(out); }},
  };
  for (const auto& r : rows) {
    // Wine 8 makes neither (its CreateSymbolicLinkW succeeds without making anything): those
    // rows run on Windows.
    const bool planted = r.what == "a folder of another user" ? ownedByOther(r.refused)
                         : r.refused.empty()                  ? true
                                                              : isReparsePoint(r.refused);
    if (!r.make(r.out) || !planted) {
      std::printf("skipped \"%s\": this system would not make it\n", r.what.c_str());
      continue;
    }
    a.folders["f"] = folderJob{dir / "Docs", r.out};
    reply w = writeOut(a, "f", "Sous/c.pdf", "converted");
    if (r.refused.empty()) {
      EXPECT_FALSE(w.err) << r.what << ": " << *w.err;
      EXPECT_EQ(get(r.out + "\\Sous\\c.pdf"), "converted");
    } else {
      const std::string reason = r.what == "a folder of another user"
                                     ? "il appartient à un autre utilisateur"
                                     : "c’est un lien";
      EXPECT_EQ(w.err.value_or(""), "impossible de créer le dossier " + r.refused + " : " + reason)
          << r.what;
    }
    EXPECT_EQ(get(victim + "\\Sous\\c.pdf"), "the victim's own file") << r.what;
  }
  // A link to a private document, named like one in the scanned folder.
  ASSERT_FALSE(sys::makeDirs(dir / "Shared"));
  put(dir / "Shared\\Menu.pub", "menu");
  if (CreateSymbolicLinkW(sys::win::u16(dir / "Shared\\Bilan.pub")->c_str(),
                          sys::win::u16(victim + "\\Bilan.pub")->c_str(), 0x2) &&
      isReparsePoint(dir / "Shared\\Bilan.pub")) {
    auto found = scanFolder(dir / "Shared", dir / "Shared - PDF");
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].rel, "Menu.pub");
  } else {
    std::printf("skipped the link to a file: this system would not make it\n");
  }
}

// Real dialogs for the round trip that tests/host/wine/dialogs.sh drives with xdotool: each
// prints what it returned, one line per path.
TEST(WinDialogsLive, DISABLED_OpenSaveFolderCancel) {
  for (const auto& p : sys::dialogOpenFiles("Ouvrir des fichiers Publisher"))
    std::printf("open: %s\n", p.c_str());
  std::fflush(stdout);
  std::printf("save: %s\n", sys::dialogSaveFile("Bulletin", "Document PDF", "pdf",
                                                sys::getEnv("FOLVAN_DIALOG_DIR"))
                                .c_str());
  std::fflush(stdout);
  std::printf("folder: %s\n", sys::dialogFolder("Choisissez le dossier\nà convertir").c_str());
  std::fflush(stdout);
  std::printf("cancelled: %zu\n", sys::dialogOpenFiles("Ouvrir des fichiers Publisher").size());
  std::fflush(stdout);
}

}  // namespace
}  // namespace folvan
