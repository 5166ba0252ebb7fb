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

// UTF-8 to zero-terminated UTF-16; none when the text holds a zero byte or is not UTF-8.
std::optional<std::wstring> u16(const std::string& s);
// UTF-16 (up to its first zero unit) to UTF-8.
std::string utf8(const wchar_t* s, std::size_t maxUnits = static_cast<std::size_t>(-1));
std::string utf8(const std::wstring& s);
// The system's message for a Windows error code.
std::string errorText(DWORD code);

// The path of a known folder, "" when it cannot be resolved.
std::string knownFolder(const GUID& id);
std::string localAppData();

// Registry, under HKEY_CURRENT_USER for writes and deletions. regGet never fails: anything but
// a string value that fits in 1,023 units is the empty text.
error regSet(const std::string& key, const std::string& name, const std::string& value);
error regSet(const std::string& key, const std::string& name, std::uint32_t value);
std::string regGet(HKEY root, const std::string& key, const std::string& name);
void regDeleteTree(const std::string& key);
void regDeleteValue(const std::string& key, const std::string& name);

// One argument quoted so that CommandLineToArgvW gives it back unchanged.
std::string quoteArgument(const std::string& arg);
// The command line of a program and its arguments.
std::string commandLine(const std::string& program, const std::vector<std::string>& args);
// The candidate paths of findBrowser, in the order they are tried.
std::vector<std::string> browserCandidates();
// Starts a process with that exact command line (program: the file to run, "" to let Windows
// take it from the command line) and does not wait for it.
bool startProcess(const std::string& program, const std::string& commandLine);

}  // namespace folvan::sys::win

namespace folvan::sys::win {

// The window that owned the foreground when the running dialog call began (null for none);
// meaningful only on the UI thread, inside onUI.
HWND owner();
// The filter list of a file dialog: each item followed by one zero unit, and one more at the
// end ({"Texte (*.txt)", "*.txt"} -> L"Texte (*.txt)\0*.txt\0\0").
std::wstring filterUTF16(const std::vector<std::string>& items);
// The paths in the buffer of a multiple-selection Open dialog: one full path, or a folder
// followed by names in it; the scan stops at an empty part or at the buffer's end.
std::vector<std::string> splitOpenBuffer(const wchar_t* buf, std::size_t units);

}  // namespace folvan::sys::win
