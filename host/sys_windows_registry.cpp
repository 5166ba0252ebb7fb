// Windows: the registry. Writes and deletions go to HKEY_CURRENT_USER only, so that nothing
// needs administrator rights.
#include "sys_windows.h"

namespace folvan::sys::win {

namespace {

// Reads, writes and deletes registry values, with keys, names and texts in UTF-8 on the caller's
// side. Both regSet overloads encode their value and end in setValue, which creates the key if
// needed and closes it again. An empty name stands for the default value of a key throughout.
// Writes return an error, while reads answer a failure with an empty result and deletions stay
// silent.
error setValue(const std::string& key, const std::string& name, DWORD type, const BYTE* data,
               DWORD size) {
  auto k = u16(key);
  if (!k) return std::string("clé non valable");
  std::optional<std::wstring> n;
  if (!name.empty()) {
    n = u16(name);
    if (!n) return std::string("nom non valable");
  }
  HKEY h = nullptr;
  LSTATUS rc = RegCreateKeyExW(HKEY_CURRENT_USER, k->c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                               KEY_WRITE, nullptr, &h, nullptr);
  if (rc != ERROR_SUCCESS) return errorText(static_cast<DWORD>(rc));
  rc = RegSetValueExW(h, n ? n->c_str() : nullptr, 0, type, data, size);
  RegCloseKey(h);
  if (rc != ERROR_SUCCESS) return errorText(static_cast<DWORD>(rc));
  return {};
}

}  // namespace

// The size is counted in bytes and includes the zero: "ab" is stored as 6.
error regSet(const std::string& key, const std::string& name, const std::string& value) {
  auto v = u16(value);
  if (!v) return std::string("valeur non valable");
  // The text with its terminating zero unit: 2 bytes for the empty text.
  return setValue(key, name, REG_SZ, reinterpret_cast<const BYTE*>(v->c_str()),
                  static_cast<DWORD>((v->size() + 1) * sizeof(wchar_t)));
}

error regSet(const std::string& key, const std::string& name, std::uint32_t value) {
  // REG_DWORD is stored with the lowest byte first: 0x01020304 becomes 04 03 02 01.
  BYTE bytes[4] = {static_cast<BYTE>(value), static_cast<BYTE>(value >> 8),
                   static_cast<BYTE>(value >> 16), static_cast<BYTE>(value >> 24)};
  return setValue(key, name, REG_DWORD, bytes, 4);
}

// A missing value, one of another type and one too long for the buffer all give "", just like a
// value that is empty.
std::string regGet(HKEY root, const std::string& key, const std::string& name) {
  auto k = u16(key);
  std::optional<std::wstring> n;
  if (!name.empty()) n = u16(name);
  if (!k || (!name.empty() && !n)) return "";
  wchar_t buf[1024];
  DWORD size = sizeof buf;
  // RRF_RT_REG_SZ alone also accepts REG_EXPAND_SZ and expands it; adding RRF_RT_REG_EXPAND_SZ
  // without RRF_NOEXPAND is refused with ERROR_INVALID_PARAMETER.
  LSTATUS rc = RegGetValueW(root, k->c_str(), n ? n->c_str() : nullptr, RRF_RT_REG_SZ, nullptr, buf,
                            &size);
  if (rc != ERROR_SUCCESS) return "";
  return utf8(buf, 1024);
}

// Lists the text values of one key as pairs of name and content. A key that is missing or cannot
// be opened gives an empty list.
std::vector<std::pair<std::string, std::string>> regValues(HKEY root, const std::string& key) {
  std::vector<std::pair<std::string, std::string>> out;
  auto k = u16(key);
  HKEY h = nullptr;
  if (!k || RegOpenKeyExW(root, k->c_str(), 0, KEY_READ, &h) != ERROR_SUCCESS) return out;
  for (DWORD i = 0;; i++) {
    // A value name has at most 16383 units, so this leaves room for its zero.
    wchar_t name[16384];
    wchar_t data[1024];
    // Set again on each pass, because the call replaces the capacities with the lengths it found.
    DWORD nameUnits = 16384, bytes = sizeof data, type = 0;
    LSTATUS rc = RegEnumValueW(h, i, name, &nameUnits, nullptr, &type,
                               reinterpret_cast<BYTE*>(data), &bytes);
    if (rc == ERROR_NO_MORE_ITEMS) break;
    if (rc != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ)) continue;
    std::wstring text(data, bytes / sizeof(wchar_t));
    // Stored text may or may not carry its terminating zero. The cut drops it and what follows;
    // without one, find gives npos and the whole text stays.
    text = text.substr(0, text.find(L'\0'));
    if (type == REG_EXPAND_SZ) {
      wchar_t expanded[1024];
      DWORD n = ExpandEnvironmentStringsW(text.c_str(), expanded, 1024);
      // The count includes the zero and exceeds 1024 when the expanded text did not fit; such a
      // value is left out.
      if (n == 0 || n > 1024) continue;
      text = expanded;
    }
    out.emplace_back(utf8(std::wstring(name, nameUnits)), utf8(text));
  }
  RegCloseKey(h);
  return out;
}

void regDeleteTree(const std::string& key) {
  // Deletes the key with its values and subkeys. One that is already gone is no concern of the
  // caller.
  if (auto k = u16(key)) RegDeleteTreeW(HKEY_CURRENT_USER, k->c_str());
}

void regDeleteValue(const std::string& key, const std::string& name) {
  auto k = u16(key);
  // An empty name still converts, to an empty string, and is then passed as null to mean the
  // default value.
  auto n = u16(name);
  if (k && n)
    RegDeleteKeyValueW(HKEY_CURRENT_USER, k->c_str(), name.empty() ? nullptr : n->c_str());
}

}  // namespace folvan::sys::win
