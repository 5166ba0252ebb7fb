// Windows: the Open, Save As and folder dialogs of comdlg32 and shell32, each run whole on the
// UI thread.
#include "sys_windows.h"  // windows.h first: the other system headers need it
#include <commdlg.h>
#include <shlobj.h>

#include "sys.h"

namespace folvan::sys {

using win::u16;

// Shows the system's file and folder pickers and returns UTF-8 paths; an empty result means a
// cancelled or failed dialog. Each dialog function passes onUI a lambda that captures its locals
// by reference and reads the result afterwards, so the lambda must have ended before onUI returns.
// filterUTF16 builds the list of labels and patterns, each ended by a zero unit, with one more
// zero to end the list. splitOpenBuffer takes apart the answer to a multiple selection, which has
// the same layout.
std::wstring win::filterUTF16(const std::vector<std::string>& items) {
  std::wstring out;
  for (const auto& item : items) {
    out += u16(item).value_or(std::wstring());
    out += L'\0';
  }
  out += L'\0';
  return out;
}

// One chosen file comes as a single full path and is returned as is. Several come as the folder
// followed by bare names: "C:\a", "x.pub", "y.pub" becomes "C:\a\x.pub" and "C:\a\y.pub".
std::vector<std::string> win::splitOpenBuffer(const wchar_t* buf, std::size_t units) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (std::size_t i = 0; i < units; i++) {
    if (buf[i] != 0) continue;
    if (i == start) break;  // an empty part ends the list
    parts.push_back(utf8(buf + start, i - start));
    start = i + 1;
  }
  if (parts.size() <= 1) return parts;
  std::vector<std::string> paths;
  for (std::size_t k = 1; k < parts.size(); k++) paths.push_back(joinPath({parts[0], parts[k]}));
  return paths;
}

// The text as a pointer for Windows: null when it cannot be converted.
static const wchar_t* ptr(const std::optional<std::wstring>& w) { return w ? w->c_str() : nullptr; }

std::vector<std::string> dialogOpenFiles(const std::string& title) {
  std::vector<std::string> paths;
  onUI([&] {
    const DWORD units = 65536;
    std::wstring buf(units, L'\0');
    // The structure below holds only pointers, so the title, the filter and the buffer must
    // outlive the dialog call.
    const auto t = u16(title);
    const std::wstring filter = win::filterUTF16(
        {"Fichiers Publisher (*.pub)", "*.pub", "Tous les fichiers", "*.*"});
    OPENFILENAMEW ofn{};
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = win::owner();
    ofn.lpstrTitle = ptr(t);
    ofn.lpstrFilter = filter.c_str();
    ofn.nFilterIndex = 1;
    ofn.lpstrFile = buf.data();
    ofn.nMaxFile = units;
    // OFN_EXPLORER matters to splitOpenBuffer: without it a multiple selection comes separated by
    // spaces, not zeros.
    ofn.Flags = OFN_EXPLORER | OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_ALLOWMULTISELECT |
                OFN_NOCHANGEDIR | OFN_HIDEREADONLY;
    if (!GetOpenFileNameW(&ofn)) return;
    paths = win::splitOpenBuffer(buf.data(), units);
  });
  return paths;
}

std::string dialogFolder(const std::string& title) {
  std::string path;
  onUI([&] {
    // The shell requires room for MAX_PATH units here; the display name itself is not used.
    std::wstring name(MAX_PATH, L'\0');
    const auto t = u16(title);
    BROWSEINFOW bi{};
    bi.hwndOwner = win::owner();
    bi.pszDisplayName = name.data();
    bi.lpszTitle = ptr(t);
    bi.ulFlags = BIF_RETURNONLYFSDIRS | BIF_NEWDIALOGSTYLE;
    PIDLIST_ABSOLUTE list = SHBrowseForFolderW(&bi);
    if (!list) return;
    std::wstring buf(32768, L'\0');
    if (SHGetPathFromIDListW(list, buf.data())) path = win::utf8(buf.c_str(), buf.size());
    // The item list belongs to the caller, whether or not it had a file system path.
    CoTaskMemFree(list);
  });
  return path;
}

std::string dialogSaveFile(const std::string& name, const std::string& label,
                           const std::string& ext, const std::string& dir) {
  std::string path;
  onUI([&] {
    const DWORD units = 32768;
    std::wstring buf(units, L'\0');
    // The suggested name is cut to 32767 units at most, so that the last unit of the buffer stays
    // zero.
    if (auto n = u16(name))
      buf.replace(0, std::min<std::size_t>(n->size(), units - 1), *n, 0,
                  std::min<std::size_t>(n->size(), units - 1));
    const auto title = u16("Enregistrer sous");
    const auto defExt = u16(ext);
    const auto initial = dir.empty() ? std::nullopt : u16(dir);
    // The extension comes without its dot: label "Texte" and ext "txt" give "Texte (*.txt)" with
    // the pattern "*.txt". lpstrDefExt expects the same form.
    const std::wstring filter = win::filterUTF16({label + " (*." + ext + ")", "*." + ext});
    OPENFILENAMEW ofn{};
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = win::owner();
    ofn.lpstrTitle = ptr(title);
    ofn.lpstrFilter = filter.c_str();
    ofn.nFilterIndex = 1;
    ofn.lpstrFile = buf.data();
    ofn.nMaxFile = units;
    ofn.lpstrDefExt = ptr(defExt);
    ofn.lpstrInitialDir = ptr(initial);
    ofn.Flags = OFN_EXPLORER | OFN_PATHMUSTEXIST | OFN_NOCHANGEDIR | OFN_HIDEREADONLY |
                OFN_OVERWRITEPROMPT;
    if (GetSaveFileNameW(&ofn)) path = win::utf8(buf.c_str(), units);
  });
  return path;
}

}  // namespace folvan::sys
