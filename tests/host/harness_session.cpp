// The in-process session of the test helpers (on the scripted platform).
#include <sys/stat.h>

#include <cstdlib>
#include <sstream>
#include <stdexcept>

#include "front_door.h"
#include "harness.h"
#include "sys_script.h"

namespace folvan::test {

using clock = std::chrono::steady_clock;

// ---- In-process sessions --------------------------------------------------------------------

session::session(lifetimes limits, std::vector<std::string> files) {
  // The environment belongs to the whole process, so each new session points XDG_DATA_HOME at its
  // own folder and the setting outlives the session.
  script::reset();
  ::setenv("XDG_DATA_HOME", data_.path.c_str(), 1);
  ::unsetenv("FOLVAN_PRINT_URL");
  auto made = newApp(limits);
  if (!made) throw std::runtime_error("newApp: " + *made.err);
  app_ = std::move(made.value);
  ::mkdir(dataDir().c_str(), 0700);
  // The file list is captured by value because the constructor's parameter is gone while the
  // thread still runs. The thread also holds this, so the object must stay at its address.
  thread_ = std::thread([this, files] {
    app_->serveAndWait(routes(*app_), files);
    ended_ = true;
  });
  // The first window's start is the sign that the session serves.
  if (!script::waitForEvents(1, 10s)) throw std::runtime_error("the session opened no window");
}

session::~session() {
  // The stop has to come first, since join() blocks until serveAndWait() returns.
  app_->stop();
  thread_.join();
}

bool session::waitEnded(std::chrono::milliseconds timeout) {
  auto deadline = clock::now() + timeout;
  while (!ended_) {
    if (clock::now() > deadline) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

target& sharedTarget() {
  static target t = [] {
    target t;
    const char* cmd = std::getenv("FOLVAN_FRONT_DOOR_CMD");
    if (cmd && *cmd) {
      std::vector<std::string> argv;
      // The command is split on white space only; quotes have no special meaning.
      std::istringstream in(cmd);
      for (std::string w; in >> w;) argv.push_back(w);
      t.external = true;
      t.process = std::make_unique<child>(argv, environment({{"FOLVAN_PRINT_URL", "1"}}));
      std::string token, open;
      // Port 0 marks a program that gave no usable address, and the secret then stays empty.
      if (!parseAddress(t.process->nextLine(60s), t.port, token, open)) t.port = 0;
      // The program's first window address, used as its window would, gives the secret.
      if (t.port) t.secret = redeem(t.port, token);
    } else {
      t.inProcess = std::make_unique<session>();
      t.port = t.inProcess->port();
      t.secret = t.inProcess->secret();
    }
    return t;
  }();
  return t;
}

std::string newToken(target& t) {
  int port = 0;
  std::string token, open;
  if (t.inProcess) {
    auto made = t.inProcess->a().newWindowAddress({});
    if (!made) return "";
    parseAddress(made.value.url, port, token, open);
    return token;
  }
  request(t.port, "POST", "/api/new-window",
          {{"X-Folvan-Secret", t.secret}, {"Content-Type", "application/json"}}, "{}");
  // The token comes from the program's next output line, not from the HTTP reply. Each request
  // must be matched by one line read, or a later call would get an older token.
  parseAddress(t.process->nextLine(30s), port, token, open);
  return token;
}

}  // namespace folvan::test
