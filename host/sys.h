// The platform interface: everything the host needs from the operating system, behind plain
// functions. The core includes this header and never a system header of its own.
//
// Each section below is implemented by one file per system, named alike and named under the
// section's title: sys_linux_NAME.cpp for the Linux port (XDG folders, zenity, a Chromium on
// PATH), sys_windows_NAME.cpp for Windows on the Win32 API (known folders, MessageBoxW, Edge or
// Chrome). Helpers that only one system needs are declared in sys_linux.h and sys_windows.h.
//
// The tests' scripted platform (tests/host/sys_script.cpp) replaces the sections "dialogs",
// "msgbox", "shell" and "reveal" (the sys_desktop files in CMakeLists.txt): it records windows,
// message boxes and file-manager calls instead of showing them, and answers dialogs as the
// test says.
//
// Texts are UTF-8 everywhere; the Windows files convert at the boundary. Paths are absolute
// platform paths ("C:\..." on Windows, "/..." on Linux).
#pragma once
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "error.h"

namespace folvan::sys {

// ---- Process --------------------------------------------------------------------------------
// sys_linux_process.cpp, sys_windows_process.cpp
// The command-line arguments after the program's own name, as UTF-8 (on Windows read from the
// UTF-16 command line, not from argv).
std::vector<std::string> arguments(int argc, char** argv);
// Full path of the running executable, or a failure.
result<std::string> executablePath();
// An environment variable, "" when unset.
std::string getEnv(const std::string& name);
// True when the process runs as the Linux superuser (never on Windows).
bool runsAsRoot();
// Fills `out` with n bytes from the system's cryptographic random source.
error randomBytes(std::vector<std::uint8_t>& out, std::size_t n);
// Writes one line to standard output and flushes it; failures are ignored.
void printLine(const std::string& line);
// The operating system's name as the window sees it ("windows", "linux").
std::string osName();
// True when this platform shows native Open, Save As and folder dialogs for the window.
bool nativeDialogs();

// ---- Files ----------------------------------------------------------------------------------
// sys_linux_files.cpp, sys_windows_files.cpp
// The platform's path separator and lexical path join, which also cleans the result.
std::string joinPath(const std::vector<std::string>& parts);
// `path` made absolute against the current folder (lexically, without touching the disk).
result<std::string> absolutePath(const std::string& path);
// The "file:" address of an absolute path for a browser, each element of the path
// percent-encoded as escapePathSegment does (paths.h).
std::string fileURL(const std::string& path);
// Reads at most `limit` bytes of a file; fails when it cannot be read or is longer.
result<std::string> readFile(const std::string& path, std::size_t limit);
// Replaces a file's content with `data`, readable and writable by its owner only.
error writePrivateFile(const std::string& path, const std::string& data);
error removeFile(const std::string& path);
// Creates a folder and its missing parents, readable by the owner only: the program's own
// folders (data, installation).
error makeDirs(const std::string& path);
// Creates a folder and its missing parents with the system's default rights (on Linux the umask
// applies), as for everything the user asked to write.
error makeFolders(const std::string& path);
// Creates one folder with the default rights, or accepts the one already there when it is a
// real folder owned by this user: never a link, a junction or another user's folder, which
// someone else may have put there. Its parent must exist.
error makeOwnFolder(const std::string& path);
// Size of an existing file or folder, following links.
result<std::int64_t> fileSize(const std::string& path);
bool isRegularFile(const std::string& path);
// True when anything has that name, a link (even one that leads nowhere) included.
bool pathExists(const std::string& path);

// The path with every link (and, on Windows, junction) resolved, as the system names the file
// itself; a failure when the path leads nowhere.
result<std::string> realPath(const std::string& path);

// ---- Streams, folder listings ---------------------------------------------------------------
// sys_linux_streams.cpp, sys_windows_streams.cpp
// A file open for reading, closed when the last reference goes.
class inFile {
 public:
  virtual ~inFile() = default;
  std::int64_t size = 0;
  std::int64_t modified = 0;  // seconds since 1970, UTC
  // Reads up to n bytes at `offset`; the number read (0 at the end), or -1 on failure.
  virtual std::int64_t readAt(std::int64_t offset, char* buf, std::size_t n) = 0;
};
// Opens a regular file for reading, following links, with its size and modification time. A
// pipe, a device or anything else that is not a regular file is refused ("ce n’est pas un
// fichier ordinaire") without waiting on it.
result<std::shared_ptr<inFile>> openForReading(const std::string& path);

// A file being written; closed (without flushing) when dropped.
class outFile {
 public:
  virtual ~outFile() = default;
  virtual error write(const char* data, std::size_t n) = 0;
  // Forces the written bytes to the disk, then closes the file.
  virtual error flushAndClose() = 0;
};
// Creates a new file for writing. Fails when anything already has that name, a link included,
// so that nothing someone else put there is followed or emptied. Until it is closed, the file
// is in use: removeIfStale leaves it.
result<std::unique_ptr<outFile>> createNew(const std::string& path);
// Removes a file left behind by a write that never finished, when it is a regular file (not a
// link) of this user, has not been modified for `minAgeSeconds` and is not in use. True when it
// was removed.
bool removeIfStale(const std::string& path, std::int64_t minAgeSeconds);
// Gives `from` the name `to` in one step, replacing a file of that name; the data reach the
// disk before the call returns. On failure both files stay as they were.
error replaceFile(const std::string& from, const std::string& to);
// True when the path (links followed) is a folder.
bool isFolder(const std::string& path);

struct folderEntry {
  std::string name;
  bool folder = false;  // a real folder; a link to a folder is not one
  bool file = false;    // a regular file; a link, a pipe or a device is not one
};
// The entries of a folder, "." and ".." left out, in the order the system gives them.
result<std::vector<folderEntry>> listFolder(const std::string& path);

// ---- Locks ----------------------------------------------------------------------------------
// sys_linux_lock.cpp, sys_windows_lock.cpp
// An exclusive lock between processes, held until the object goes or the process ends.
class fileLock {
 public:
  virtual ~fileLock() = default;
};
// Takes the lock of the file `path` (created owner-only when missing: flock on Linux, LockFileEx
// on Windows), waiting for it at most `wait`; fails when the file cannot be opened, or another
// process held the lock all that time.
result<std::unique_ptr<fileLock>> lockFile(const std::string& path, std::chrono::milliseconds wait);

// ---- UI thread ------------------------------------------------------------------------------
// sys_linux_uithread.cpp, sys_windows_uithread.cpp
// Runs f on the UI thread, the one thread on which every dialog runs, one at a time and in the
// order they were asked for; returns when f has returned. Never called from the UI thread.
void onUI(const std::function<void()>& f);

// ---- Native dialogs -------------------------------------------------------------------------
// sys_linux_dialogs.cpp, sys_windows_dialogs.cpp
// The Open dialog for .pub files, several at once: the chosen paths, empty on cancel.
std::vector<std::string> dialogOpenFiles(const std::string& title);
// The folder dialog with an instruction text: the chosen folder, "" on cancel.
std::string dialogFolder(const std::string& title);
// The Save As dialog for one file type (label "Document PDF", ext "pdf"), opening in `dir`
// ("" for none), asking before replacing a file: the confirmed path, "" on cancel.
std::string dialogSaveFile(const std::string& name, const std::string& label,
                           const std::string& ext, const std::string& dir);

// ---- Folders --------------------------------------------------------------------------------
// sys_linux_folders.cpp, sys_windows_folders.cpp
std::string installDir();  // where an installed copy lives
std::string dataDir();     // instance record and the window's browser profile
std::string documentsDir();

// ---- Message boxes --------------------------------------------------------------------------
// sys_linux_msgbox.cpp, sys_windows_msgbox.cpp
enum class boxKind { information = 0, error = 1, question = 2 };
// Shows a message box and waits for it; true when the user answered Yes or OK.
bool msgBox(const std::string& title, const std::string& text, boxKind kind);

// ---- Browser and shell ----------------------------------------------------------------------
// sys_linux_shell.cpp, sys_windows_shell.cpp
// The Chromium-based browser that opens the program window, or "" when none is found.
std::string findBrowser();
// Hands an address to the system's default handler for web addresses.
void openURL(const std::string& url);
// Starts a program with arguments and does not wait for it; failures are ignored.
void launch(const std::string& program, const std::vector<std::string>& args);

// ---- File manager ---------------------------------------------------------------------------
// sys_linux_reveal.cpp, sys_windows_reveal.cpp
// Shows a file selected in its folder, or a folder itself, in the file manager.
void revealFile(const std::string& path);
void openFolder(const std::string& path);

// ---- Installation ---------------------------------------------------------------------------
// sys_linux_install.cpp, sys_windows_install.cpp
// The installed executable's file name ("Folvan.exe", "folvan").
std::string executableName();
// Where the installed program shows itself, for the install prompt ("sur le bureau et dans le
// menu Démarrer"), and how the user removes it, for the closing message of an installation.
std::string shortcutPlaces();
std::string removalHint();
// Renames a file (the callers make sure that `to` does not exist).
error renamePath(const std::string& from, const std::string& to);
// Puts `data` at `path` as an executable file: written and flushed under a temporary name
// beside it, then renamed into place, so that `path` is never a partial copy.
error placeExecutable(const std::string& path, const std::string& data);
// Deletes the folders a few seconds after this process has ended; failures are unseen.
void removeLater(const std::vector<std::string>& folders);

// ---- Registration ---------------------------------------------------------------------------
// sys_linux_registration.cpp, sys_windows_registration.cpp
// Registers the installed executable with the desktop (file type, shortcuts, uninstall entry),
// and takes all of that away again.
error registerApp(const std::string& exe);
void unregisterApp();

// ---- Fonts ----------------------------------------------------------------------------------
// sys_linux_fonts.cpp, sys_windows_fonts.cpp
struct fontList {
  std::vector<std::string> files;    // the font files the system lists, each once
  std::vector<std::string> folders;  // the font folders: fonts are served only from inside one
};
// Linux: the files that fontconfig lists ("fc-list" run once with fixed arguments, so that its
// configuration, FONTCONFIG_FILE included, applies), and as folders those that hold them.
// Windows: the files named in the font lists of the registry, the machine's (HKLM) and the
// user's (HKCU) "Software\Microsoft\Windows NT\CurrentVersion\Fonts", a bare file name taken in
// the system's Fonts folder; as folders that one and the user's own (local application data,
// "Microsoft\Windows\Fonts").
result<fontList> listFonts();

// ---- Children -------------------------------------------------------------------------------
// sys_linux_child.cpp, sys_windows_child.cpp
// A program started and owned by this process, with everything it starts in turn (a process
// group on Linux, a job object on Windows), so that ending it ends all of them.
class child {
 public:
  virtual ~child() = default;  // ends it, as kill does
  virtual bool running() = 0;
  // Ends it and all its processes at once, and waits for the end.
  virtual void kill() = 0;
};
// Starts a program with arguments, its standard input and output on the null device.
result<std::unique_ptr<child>> startChild(const std::string& program,
                                          const std::vector<std::string>& args);

// ---- Console --------------------------------------------------------------------------------
// sys_linux_console.cpp, sys_windows_console.cpp
// The number of processor cores, at least 1.
int cpuCount();
// True when standard output is a terminal (a console window on Windows).
bool outputIsTerminal();
// Writes text to standard output as it is (no line end added) and flushes it.
void printText(const std::string& text);
// Writes one line to standard error.
void printErrorLine(const std::string& line);
// Calls f (on a thread of its own, or in the signal's context for a flag only: f must only set
// flags) when the user presses Ctrl+C or the process is asked to end (SIGINT, SIGTERM).
void onInterrupt(void (*f)());
// A new private folder under the system's temporary folder, named after `prefix`.
result<std::string> makeTempFolder(const std::string& prefix);
// Removes a folder and everything in it, links not followed; failures are ignored.
void removeTree(const std::string& path);
// Modification time of a file (seconds since 1970, UTC), links followed; -1 when it has none.
std::int64_t modifiedTime(const std::string& path);

}  // namespace folvan::sys
