// Windows: children in a job object that ends them all at once (and ends them with this
// process, should it be killed).
#include "sys_windows.h"
#include "sys.h"

namespace folvan::sys {

// Command lines are here, with the children, because the core's own children need them and
// this file is part of every build, the tests' scripted platform included.
std::string win::quoteArgument(const std::string& arg) {
  if (arg.empty()) return "\"\"";
  bool space = arg.find_first_of(" \t") != std::string::npos;
  if (!space && arg.find('"') == std::string::npos) return arg;
  std::string out;
  if (space) out += '"';
  std::size_t slashes = 0;
  for (char c : arg) {
    if (c == '\\') {
      slashes++;
    } else if (c == '"') {
      // Backslashes before a quote are doubled, and the quote gets its own.
      out.append(slashes + 1, '\\');
      slashes = 0;
    } else {
      slashes = 0;
    }
    out += c;
  }
  if (space) {
    out.append(slashes, '\\');  // the closing quote must not be escaped
    out += '"';
  }
  return out;
}

std::string win::commandLine(const std::string& program, const std::vector<std::string>& args) {
  std::string line = quoteArgument(program);
  for (const auto& a : args) line += " " + quoteArgument(a);
  return line;
}

namespace {

class windowsChild : public child {
 public:
  windowsChild(HANDLE process, HANDLE job) : process_(process), job_(job) {}
  ~windowsChild() override {
    kill();
    CloseHandle(process_);
    CloseHandle(job_);
  }
  bool running() override { return WaitForSingleObject(process_, 0) == WAIT_TIMEOUT; }
  void kill() override {
    TerminateJobObject(job_, 1);
    WaitForSingleObject(process_, 10000);
  }

 private:
  HANDLE process_;
  HANDLE job_;
};

}  // namespace

result<std::unique_ptr<child>> startChild(const std::string& program,
                                          const std::vector<std::string>& args) {
  using out = result<std::unique_ptr<child>>;
  auto app = win::u16(program);
  auto cmd = win::u16(win::commandLine(program, args));
  if (!app || !cmd) return out::fail(program + " : nom refusé");
  HANDLE job = CreateJobObjectW(nullptr, nullptr);
  if (!job) return out::fail(program + " : " + win::errorText(GetLastError()));
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits);
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  std::wstring mutableCmd = *cmd;
  // Suspended until it is in the job, so that nothing it starts escapes it; no console window,
  // and Ctrl+C in the console does not reach it (a process group of its own).
  if (!CreateProcessW(app->c_str(), mutableCmd.data(), nullptr, nullptr, FALSE,
                      CREATE_SUSPENDED | CREATE_NO_WINDOW | CREATE_NEW_PROCESS_GROUP, nullptr,
                      nullptr, &si, &pi)) {
    const DWORD code = GetLastError();
    CloseHandle(job);
    return out::fail(program + " : " + win::errorText(code));
  }
  AssignProcessToJobObject(job, pi.hProcess);
  ResumeThread(pi.hThread);
  CloseHandle(pi.hThread);
  return {std::make_unique<windowsChild>(pi.hProcess, job), {}};
}

}  // namespace folvan::sys
