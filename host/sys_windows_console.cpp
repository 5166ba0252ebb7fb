// Windows: the console of a command-line run (Folvan.com), its interruption, and temporary
// folders.
#include <io.h>

#include <cstdio>
#include <thread>

#include "sys_windows.h"
#include "sys.h"

namespace folvan::sys {

// Serves a command-line run: a thread count of at least 1, text output, an interruption callback
// and scratch folders. Both print functions go through writeTo, which sends UTF-16 to a real
// console and raw bytes elsewhere. The callback lives in one static pointer that onInterrupt fills
// and onControl reads, so a later registration replaces the earlier one. makeTempFolder reports
// its failures, while removeTree deletes what it can and reports nothing.
int cpuCount() {
  unsigned n = std::thread::hardware_concurrency();
  return n ? static_cast<int>(n) : 1;
}

bool outputIsTerminal() {
  DWORD mode = 0;
  // The call succeeds only on a console handle, so output sent to a file or a pipe gives false.
  return GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode) != 0;
}

// UTF-8 into the console as UTF-16 (its code page may be anything); into a file or a pipe as
// the bytes themselves.
static void writeTo(DWORD which, const std::string& text) {
  HANDLE h = GetStdHandle(which);
  if (!h || h == INVALID_HANDLE_VALUE) return;
  DWORD mode = 0, n = 0;
  if (GetConsoleMode(h, &mode)) {
    auto w = win::u16(text);
    if (w) WriteConsoleW(h, w->c_str(), static_cast<DWORD>(w->size()), &n, nullptr);
    return;
  }
  WriteFile(h, text.data(), static_cast<DWORD>(text.size()), &n, nullptr);
}

void printText(const std::string& text) { writeTo(STD_OUTPUT_HANDLE, text); }

void printErrorLine(const std::string& line) { writeTo(STD_ERROR_HANDLE, line + "\r\n"); }

static void (*interruptHandler)() = nullptr;

static BOOL WINAPI onControl(DWORD type) {
  // FALSE passes other events, such as logoff, on to the next handler. Windows calls this on a
  // separate thread, so the callback runs beside the main work.
  if (type != CTRL_C_EVENT && type != CTRL_BREAK_EVENT && type != CTRL_CLOSE_EVENT) return FALSE;
  if (interruptHandler) interruptHandler();
  return TRUE;
}

void onInterrupt(void (*f)()) {
  interruptHandler = f;
  SetConsoleCtrlHandler(onControl, TRUE);
}

result<std::string> makeTempFolder(const std::string& prefix) {
  wchar_t buf[MAX_PATH + 1];
  DWORD n = GetTempPathW(MAX_PATH + 1, buf);
  if (n == 0 || n > MAX_PATH) return result<std::string>::fail(win::errorText(GetLastError()));
  const std::string base = win::utf8(buf);
  for (int attempt = 0; attempt < 16; attempt++) {
    std::vector<std::uint8_t> bytes;
    if (auto e = randomBytes(bytes, 6)) return result<std::string>::fail(*e);
    std::string name = prefix + "-";
    // The low four bits of each byte pick one digit (0xA7 gives "7"), so 6 bytes make 6 digits.
    for (auto b : bytes) name += "0123456789abcdef"[b & 15];
    const std::string path = joinPath({base, name});
    auto w = win::u16(path);
    // Creation fails when the name is taken, so success means the folder is new.
    if (w && CreateDirectoryW(w->c_str(), nullptr)) return {path, {}};
  }
  return result<std::string>::fail("impossible de créer un dossier temporaire");
}

void removeTree(const std::string& path) {
  auto w = win::u16(path);
  if (!w) return;
  const DWORD attributes = GetFileAttributesW(w->c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return;
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) && !(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
    auto listed = listFolder(path);
    if (listed)
      for (const auto& e : listed.value) removeTree(joinPath({path, e.name}));
    // Only an empty folder can be removed, hence the children first.
    RemoveDirectoryW(w->c_str());
    return;
  }
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
    RemoveDirectoryW(w->c_str());  // a junction: the link goes, never what it leads to
    return;
  }
  // A read-only file would refuse deletion.
  SetFileAttributesW(w->c_str(), FILE_ATTRIBUTE_NORMAL);
  DeleteFileW(w->c_str());
}

std::int64_t modifiedTime(const std::string& path) {
  auto f = openForReading(path);
  return f ? f.value->modified : -1;
}

}  // namespace folvan::sys
