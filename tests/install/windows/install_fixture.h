// Shared by the Windows installation tests: a local application data folder of its own (with a
// space in its path) for every test, a registry without any trace of Folvan before and after,
// and readers for the registry and for shell links.
#pragma once
#include "sys_windows.h"  // windows.h first: the other system headers need it
#include <objbase.h>
#include <shobjidl.h>

#include <gtest/gtest.h>

#include <string>

#include "sys.h"
#include "sys_script.h"

namespace folvan::test {

struct regValue {
  bool present = false;
  DWORD type = 0;
  DWORD bytes = 0;
  std::string text;
  DWORD number = 0;
};

inline regValue readValue(const std::string& key, const std::string& name) {
  regValue v;
  auto k = sys::win::u16(key);
  auto n = sys::win::u16(name);
  BYTE buf[8192];
  DWORD size = sizeof buf;
  if (RegGetValueW(HKEY_CURRENT_USER, k->c_str(), name.empty() ? nullptr : n->c_str(),
                   RRF_RT_ANY | RRF_NOEXPAND, &v.type, buf, &size) != ERROR_SUCCESS)
    return v;
  v.present = true;
  v.bytes = size;
  if (v.type == REG_DWORD && size == 4) v.number = *reinterpret_cast<DWORD*>(buf);
  if (v.type == REG_SZ) v.text = sys::win::utf8(reinterpret_cast<wchar_t*>(buf), size / 2);
  return v;
}

inline bool keyExists(const std::string& key) {
  HKEY h = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, sys::win::u16(key)->c_str(), 0, KEY_READ, &h) !=
      ERROR_SUCCESS)
    return false;
  RegCloseKey(h);
  return true;
}

inline DWORD utf16Length(const std::string& s) {
  return static_cast<DWORD>(sys::win::u16(s)->size());
}

// Paths compared as Windows does: without regard to letter case.
inline std::string foldPath(const std::string& p) {
  std::wstring w = *sys::win::u16(p);
  CharLowerBuffW(w.data(), static_cast<DWORD>(w.size()));
  return sys::win::utf8(w);
}

struct shortcut {
  bool loaded = false;
  std::string path, folder, description, icon, arguments;
  int iconIndex = -1;
};

// Reads a link back through IPersistFile::Load.
inline shortcut loadShortcut(const std::string& lnk) {
  shortcut s;
  IShellLinkW* link = nullptr;
  if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                              reinterpret_cast<void**>(&link))))
    return s;
  IPersistFile* file = nullptr;
  if (SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file)))) {
    if (file->Load(sys::win::u16(lnk)->c_str(), STGM_READ) == S_OK) {
      wchar_t buf[MAX_PATH];
      s.loaded = true;
      if (link->GetPath(buf, MAX_PATH, nullptr, 0) == S_OK) s.path = sys::win::utf8(buf);
      if (link->GetWorkingDirectory(buf, MAX_PATH) == S_OK) s.folder = sys::win::utf8(buf);
      if (link->GetDescription(buf, MAX_PATH) == S_OK) s.description = sys::win::utf8(buf);
      if (link->GetArguments(buf, MAX_PATH) == S_OK) s.arguments = sys::win::utf8(buf);
      if (link->GetIconLocation(buf, MAX_PATH, &s.iconIndex) == S_OK) s.icon = sys::win::utf8(buf);
    }
    file->Release();
  }
  link->Release();
  return s;
}

inline void forgetFolvan() {
  sys::unregisterApp();
  sys::win::regDeleteValue("Software\\Classes\\.pub", "");
}

struct installWorld : ::testing::Test {
  std::string root;  // the test's local application data folder
  std::string savedLocalAppData;

  void SetUp() override {
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    savedLocalAppData = sys::getEnv("LOCALAPPDATA");
    static int n = 0;
    root = sys::joinPath(
        {sys::getEnv("TEMP"),
         "Folvan essai " + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(++n)});
    ASSERT_FALSE(sys::makeDirs(root));
    SetEnvironmentVariableW(L"LOCALAPPDATA", sys::win::u16(root)->c_str());
    forgetFolvan();
    script::reset();
  }
  void TearDown() override {
    forgetFolvan();
    SetEnvironmentVariableW(L"LOCALAPPDATA", sys::win::u16(savedLocalAppData)->c_str());
  }
};

}  // namespace folvan::test
