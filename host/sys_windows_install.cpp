// Windows: placing the installed executable, and deleting the program's folders once the
// uninstalling process, which runs from the install folder, has ended.
#include <algorithm>

#include "sys_windows.h"
#include "sys.h"

namespace folvan::sys {

using win::u16;

// Puts the executable in place, renames paths and has folders deleted after the process has ended,
// and supplies the texts that go with an installation. placeExecutable writes a temporary file
// beside the target, then moves it over, so a failed write leaves the old file untouched.
// removeLater starts a hidden command interpreter on the line from removeLaterCommand and does not
// wait for it.
std::string executableName() { return "Folvan.exe"; }

std::string shortcutPlaces() { return "sur le bureau et dans le menu Démarrer"; }

std::string removalHint() { return "Pour l’enlever : Paramètres › Applications › Folvan."; }

error renamePath(const std::string& from, const std::string& to) {
  auto f = u16(from), t = u16(to);
  if (!f || !t) return std::string("chemin non valable");
  // Without flags the move fails if the target exists.
  if (!MoveFileExW(f->c_str(), t->c_str(), 0)) return win::errorText(GetLastError());
  return {};
}

error placeExecutable(const std::string& path, const std::string& data) {
  const std::string temp = path + ".tmp";
  auto w = u16(temp), dest = u16(path);
  if (!w || !dest) return std::string("chemin non valable");
  HANDLE h = CreateFileW(w->c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return win::errorText(GetLastError());
  DWORD failure = 0;
  // The first error ends the loop and is kept in failure, since the clean-up calls may overwrite
  // the system's code.
  for (std::size_t done = 0; done < data.size() && !failure;) {
    DWORD n = 0;
    DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(data.size() - done, 1 << 20));
    if (!WriteFile(h, data.data() + done, chunk, &n, nullptr)) failure = GetLastError();
    done += n;
  }
  if (!failure && !FlushFileBuffers(h)) failure = GetLastError();
  // The handle must be closed before the move: it was opened without sharing and would block it.
  if (!CloseHandle(h) && !failure) failure = GetLastError();
  if (!failure &&
      !MoveFileExW(w->c_str(), dest->c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    failure = GetLastError();
  if (failure) {
    DeleteFileW(w->c_str());
    return win::errorText(failure);
  }
  return {};
}

std::string win::removeLaterCommand(const std::vector<std::string>& folders) {
  // Four pings take about three seconds, time for this process to end and release its files. A
  // single & runs the next command whatever the previous one returned.
  std::string line = "cmd.exe /c ping -n 4 127.0.0.1 >nul & ";
  for (std::size_t i = 0; i < folders.size(); i++)
    line += (i ? " & " : "") + std::string("rd /s /q \"") + folders[i] + "\"";
  return line;
}

void removeLater(const std::vector<std::string>& folders) {
  wchar_t cmd[MAX_PATH];
  DWORD n = SearchPathW(nullptr, L"cmd.exe", nullptr, MAX_PATH, cmd, nullptr);
  auto line = u16(win::removeLaterCommand(folders));
  if (n == 0 || n >= MAX_PATH || !line) return;
  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESHOWWINDOW;
  si.wShowWindow = SW_HIDE;
  PROCESS_INFORMATION pi{};
  // The interpreter's full path is given separately, so the line is not searched for a program.
  // CreateProcessW may write into the line, hence the mutable data().
  if (CreateProcessW(cmd, line->data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr,
                     &si, &pi)) {
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
  }
}

}  // namespace folvan::sys
