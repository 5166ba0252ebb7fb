// Helpers shared by the Windows platform files, and the Windows-only operations (registry, known
// folders, command lines) that the installation and registration build on.
#pragma once
#include <windows.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "error.h"

namespace folvan::sys::win {

// ---- Text: sys_windows_text.cpp -------------------------------------------------------------
// UTF-8 to zero-terminated UTF-16; none when the text holds a zero byte or is not UTF-8.
std::optional<std::wstring> u16(const std::string& s);
// UTF-16 (up to its first zero unit) to UTF-8.
std::string utf8(const wchar_t* s, std::size_t maxUnits = static_cast<std::size_t>(-1));
std::string utf8(const std::wstring& s);
// The system's message for a Windows error code.
std::string errorText(DWORD code);

// ---- Files: sys_windows_files.cpp -----------------------------------------------------------
// True when the attributes and reparse tag of an entry make it a link: a symbolic link, a
// junction or another name surrogate. Other reparse points (cloud files, for one) are the
// files and folders they seem to be.
bool isLink(DWORD attributes, DWORD reparseTag);
// True when the file or folder open as `h` (with READ_CONTROL) is owned by this user, or by the
// default owner of what this process creates, or lies on a volume without owners (FAT).
bool ownedByUser(HANDLE h);

// ---- Known folders: sys_windows_folders.cpp -------------------------------------------------
// The path of a known folder, "" when it cannot be resolved.
std::string knownFolder(const GUID& id);
std::string localAppData();

// ---- Registry: sys_windows_registry.cpp -----------------------------------------------------
// Under HKEY_CURRENT_USER for writes and deletions. regGet never fails: anything but a string
// value that fits in 1,023 units is the empty text.
error regSet(const std::string& key, const std::string& name, const std::string& value);
error regSet(const std::string& key, const std::string& name, std::uint32_t value);
std::string regGet(HKEY root, const std::string& key, const std::string& name);
// The string values of a key (name, text), in the order the registry gives them; values of
// other types, or longer than 1,023 units, are left out. Empty when the key cannot be opened.
std::vector<std::pair<std::string, std::string>> regValues(HKEY root, const std::string& key);
void regDeleteTree(const std::string& key);
void regDeleteValue(const std::string& key, const std::string& name);

// ---- Command lines and processes: sys_windows_child.cpp (command lines), sys_windows_shell.cpp
// One argument quoted so that CommandLineToArgvW gives it back unchanged.
std::string quoteArgument(const std::string& arg);
// The command line of a program and its arguments.
std::string commandLine(const std::string& program, const std::vector<std::string>& args);
// The candidate paths of findBrowser, in the order they are tried.
std::vector<std::string> browserCandidates();
// Starts a process with that exact command line (program: the file to run, "" to let Windows
// take it from the command line) and does not wait for it.
bool startProcess(const std::string& program, const std::string& commandLine);

// ---- Removal: sys_windows_install.cpp -------------------------------------------------------
// The command line of removeLater: a pause of about three seconds, then "rd" of each folder.
std::string removeLaterCommand(const std::vector<std::string>& folders);

// ---- Shortcuts: sys_windows_shortcut.cpp ----------------------------------------------------
// Writes a shell link to `target` (starting in its folder, with its first icon).
error makeShortcut(const std::string& lnk, const std::string& target,
                   const std::string& description);
// Folvan.lnk on the Desktop, then in the Start menu's Programs, each when its folder resolves.
std::vector<std::string> shortcutPaths();

// ---- Registration: sys_windows_registration.cpp ---------------------------------------------
// One value of the registration, under HKEY_CURRENT_USER.
struct regRow {
  std::string key, name;
  bool number = false;
  std::string text;
  std::uint32_t value = 0;
};
// The registration of the executable `exe` in the order it is written, without the last row
// (the .pub default), which registerApp adds when the file type is not yet ours. `size`: the
// executable's size in bytes, negative when it cannot be read.
std::vector<regRow> registrationRows(const std::string& exe, std::int64_t size);
// registerApp with the registry writes made by `set` (regSet in the program; a test may fail
// one on purpose).
using rowWriter = error (*)(const regRow&);
error registerApp(const std::string& exe, rowWriter set);

// ---- The UI thread: sys_windows_uithread.cpp ------------------------------------------------
// The window that owned the foreground when the running dialog call began (null for none);
// meaningful only on the UI thread, inside onUI.
HWND owner();

// ---- Dialogs: sys_windows_dialogs.cpp -------------------------------------------------------
// The filter list of a file dialog: each item followed by one zero unit, and one more at the
// end ({"Texte (*.txt)", "*.txt"} -> L"Texte (*.txt)\0*.txt\0\0").
std::wstring filterUTF16(const std::vector<std::string>& items);
// The paths in the buffer of a multiple-selection Open dialog: one full path, or a folder
// followed by names in it; the scan stops at an empty part or at the buffer's end.
std::vector<std::string> splitOpenBuffer(const wchar_t* buf, std::size_t units);

}  // namespace folvan::sys::win
