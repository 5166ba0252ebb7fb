// `folvan convert [options] PATH…`: converts .pub files without a window. The host serves a
// session on the loopback as for the window, and starts N headless browser processes on it,
// each showing one converter page (ui/converter.html) that asks for files one at a time,
// converts them with the window's engine, page builder, layout pass and writers, and writes
// them through the folder job's endpoint. The files are handed out largest first.
//
// Why one browser process per page rather than N tabs of one browser: a page that hangs, crashes
// or runs out of memory is then ended by ending its process, with nothing else lost and without
// a debugging channel into the browser; and a page recycled after kFilesPerPage files gives all
// its memory back. The page that replaces it is started while it does its last files, and waits
// until it has finished (at most N pages convert at once), so that a recycling costs no time. Each
// process has its own fresh profile in a temporary folder, removed at the end, and reaches nothing
// but the loopback host.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include "convert.h"
#include "file_api.h"
#include "front_door.h"
#include "paths.h"
#include "sys.h"

namespace folvan {

namespace {

std::atomic<bool> interrupted{false};
void onCtrlC() { interrupted = true; }

// A page that has not asked for a file this long after its start never will.
constexpr std::int64_t kStartLimitMs = 60000;
// Pages that end before asking anything, one after the other: the browser cannot run here.
constexpr int kFailedStartsLimit = 3;

std::string noBrowserText() {
  if (sys::osName() == "windows")
    return "folvan convert : aucun navigateur trouvé. Installez Microsoft Edge ou Google Chrome, "
           "que le convertisseur utilise sans fenêtre.";
  return "folvan convert : aucun navigateur trouvé. Installez Chromium (paquet « chromium » sous "
         "Debian et Ubuntu) ou Google Chrome, que le convertisseur utilise sans fenêtre.";
}

// The switches of a converter page's browser: headless, a profile of its own, nothing started
// in the background, and no network but the loopback (every other name resolves to nothing,
// every other address goes to a proxy that refuses). A page needs no second renderer: neither
// the address bar's popup, which the browser builds ahead even without a window, nor the spare
// process it keeps warm for the next site (each holds about 20–75 MiB). The network service runs
// in the browser's own process rather than in one more of its own: one process less to start
// and to keep per page, and one hop less for each of the page's requests.
std::vector<std::string> browserArgs(const std::string& profile, const std::string& page) {
  std::vector<std::string> args = {
      "--headless=new",
      "--user-data-dir=" + profile,
      "--no-first-run",
      "--no-default-browser-check",
      "--disable-sync",
      "--disable-extensions",
      "--disable-default-apps",
      "--disable-component-update",
      "--disable-background-networking",
      "--disable-domain-reliability",
      "--disable-breakpad",
      "--metrics-recording-only",
      "--disable-features=Translate,MediaRouter,OptimizationHints,AutofillServerCommunication,"
      "WebUIOmniboxPopup,WebUIOmniboxAimPopup,SpareRendererForSitePerProcess",
      "--enable-features=NetworkServiceInProcess2",
      "--disable-background-timer-throttling",
      "--disable-renderer-backgrounding",
      "--disable-backgrounding-occluded-windows",
      "--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE 127.0.0.1",
      "--proxy-server=http://127.0.0.1:9",
      "--window-size=1240,900",
  };
  if (sys::runsAsRoot()) args.push_back("--no-sandbox");
  args.push_back(sys::fileURL(page));
  return args;
}

// One browser and its converter page.
struct pageProc {
  std::unique_ptr<sys::child> proc;
  std::string id;
  std::int64_t startedMs = 0;
};

// One of the N places of a run: the page converting there, and the one started to replace it
// once it nears the end of its share.
struct slot {
  pageProc page, next;
  bool finished = false;  // its page has nothing left to do; ended with the others at the end
};

class runner {
 public:
  runner(app& a, convertRun& run, std::string browser, std::string temp)
      : a_(a), run_(run), browser_(std::move(browser)), temp_(std::move(temp)) {}

  // Runs until every file is done, or until the files under way are done after Ctrl+C. False
  // when the browser could not be started at all.
  bool go() {
    const auto started = std::chrono::steady_clock::now();
    std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(run_.opts.jobs),
                                          run_.plan.queue.size());
    slots_.resize(n);
    for (auto& s : slots_)
      if (auto e = start(s.page)) return fail(*e);
    for (;;) {
      {
        // Woken as soon as a file is finished, so that its page is replaced or ended at once.
        std::unique_lock<std::mutex> l(run_.mu);
        run_.turn.wait_for(l, std::chrono::milliseconds(50),
                           [&] { return !run_.newlyFinished.empty(); });
      }
      if (interrupted && !run_.stopping) {
        std::lock_guard<std::mutex> l(run_.mu);
        run_.stopping = true;
        run_.turn.notify_all();
        note("Arrêt demandé : les fichiers en cours se terminent…");
      }
      bool busy = false;
      for (auto& s : slots_) {
        if (auto e = tend(s)) return fail(*e);
        if ((s.page.proc && !s.finished) || s.next.proc) busy = true;
      }
      show(started);
      if (!busy) break;
    }
    // The pages that have finished all end at once: each browser takes a while to go.
    std::vector<std::thread> enders;
    for (auto& s : slots_) enders.emplace_back([this, &s] { stop(s.page); });
    for (auto& t : enders) t.join();
    return true;
  }

  std::string fatal;

 private:
  app& a_;
  convertRun& run_;
  std::string browser_, temp_;
  std::vector<slot> slots_;
  int failedStarts_ = 0;
  bool lineShown_ = false;

  bool fail(const std::string& e) {
    fatal = e;
    for (auto& s : slots_) {
      stop(s.page);
      stop(s.next);
    }
    return false;
  }

  // Starts a page's browser; `follows` names the page that it is to replace, for a page that
  // stands by until that one has finished.
  error start(pageProc& s, const std::string& follows = "") {
    auto id = randomHex(8);
    if (!id) return *id.err;
    auto address = a_.newWindowAddress({}, id.value);
    if (!address) return *address.err;
    {
      std::lock_guard<std::mutex> l(run_.mu);
      convertRun::page p;
      p.id = id.value;
      p.standby = !follows.empty();
      p.follows = follows;
      run_.pages.push_back(std::move(p));
    }
    const std::string profile = sys::joinPath({temp_, "page-" + id.value});
    auto proc = sys::startChild(browser_, browserArgs(profile, address.value.forwarder));
    if (!proc) return "le navigateur n’a pas pu démarrer : " + *proc.err;
    s.proc = std::move(proc.value);
    s.id = id.value;
    s.startedMs = nowMs();
    return {};
  }

  // Ends a page's process and forgets it; its profile goes with it, and a file it read ahead
  // goes back to the queue. The profile is removed outside the run's lock: it takes tens of
  // milliseconds, which the other pages' requests would wait.
  void stop(pageProc& s) {
    if (s.proc) s.proc->kill();
    s.proc.reset();
    {
      std::lock_guard<std::mutex> l(run_.mu);
      for (auto it = run_.pages.begin(); it != run_.pages.end(); ++it)
        if (it->id == s.id) {
          run_.giveBack(*it);
          run_.pages.erase(it);
          run_.turn.notify_all();
          break;
        }
    }
    if (!s.id.empty()) sys::removeTree(sys::joinPath({temp_, "page-" + s.id}));
    s.id.clear();
  }

  // Looks after the page standing by in a place: it goes when it has ended, has not loaded in
  // time, or when no work is left for it. Once handed over, it is its predecessor's replacement
  // that deals with it.
  error tendNext(slot& s) {
    pageProc& n = s.next;
    if (!n.proc) return {};
    bool drop = false;
    const bool alive = n.proc->running();
    {
      std::lock_guard<std::mutex> l(run_.mu);
      auto* p = run_.findPage(n.id);
      if (p && !p->standby) return {};
      const bool connected = p && p->connected;
      if (!alive || (!connected && nowMs() - n.startedMs > kStartLimitMs)) {
        if (!connected && ++failedStarts_ >= kFailedStartsLimit)
          return "le navigateur " + browser_ + " n’ouvre pas la page du convertisseur";
        drop = true;
      } else if (!workLeftLocked()) {
        drop = true;
      }
    }
    if (drop) stop(n);
    return {};
  }

  // Starts the page that is to replace this place's page when that one is expected to finish its
  // share within about the time its own browser took to load (the files left at its recent
  // pace), or has been handed its last file; unless the run is about to end.
  error prepareNext(slot& s) {
    if (s.next.proc || !s.page.proc) return {};
    {
      std::lock_guard<std::mutex> l(run_.mu);
      auto* p = run_.findPage(s.page.id);
      if (!p || !p->connected || p->standby || p->done == 0) return {};
      const int handed = p->done + (p->row >= 0 ? 1 : 0) + (p->ahead >= 0 ? 1 : 0);
      // The files left once every page has taken as many more as this one will (the run's end
      // is then near enough for this page to go on, and no page to replace it is needed).
      const std::size_t jobs = static_cast<std::size_t>(run_.opts.jobs);
      const std::size_t toGo = static_cast<std::size_t>(std::max(0, kFilesPerPage - handed));
      if (run_.stopping || run_.plan.queue.size() - run_.next <= jobs * (toGo + kTailFiles))
        return {};
      const std::int64_t load = p->connectedMs - s.page.startedMs;
      if (handed < kFilesPerPage && (kFilesPerPage - p->done) * p->paceMs > load * 2) return {};
    }
    return start(s.next, s.page.id);
  }

  // Looks after one place: its page's file's time, its process, its share; replaces the page
  // when it has gone, hung or done its share while work is left, by the one standing by if
  // there is one.
  error tend(slot& s) {
    if (auto e = tendNext(s)) return e;
    if (!s.page.proc) return {};
    pageProc& cur = s.page;
    bool replace = false, ended = false;
    s.finished = false;
    const bool alive = cur.proc->running();
    {
      std::lock_guard<std::mutex> l(run_.mu);
      auto* p = run_.findPage(cur.id);
      const std::int64_t now = nowMs();
      if (!alive) {
        if (p && p->row >= 0)
          run_.finish(static_cast<std::size_t>(p->row), rowStatus::failed,
                      "le navigateur s’est arrêté pendant la conversion (mémoire épuisée ?)");
        if (p && !p->connected && ++failedStarts_ >= kFailedStartsLimit)
          return "le navigateur " + browser_ + " s’arrête dès son démarrage";
        replace = true;
      } else if (p && p->row >= 0 && now - p->startedMs > run_.opts.timeout * 1000LL) {
        run_.finish(static_cast<std::size_t>(p->row), rowStatus::failed,
                    "abandonné après " + std::to_string(run_.opts.timeout) +
                        " s sans résultat (--timeout)");
        p->row = -1;
        replace = true;
      } else if (p && !p->connected && now - cur.startedMs > kStartLimitMs) {
        if (++failedStarts_ >= kFailedStartsLimit)
          return "le navigateur " + browser_ + " n’ouvre pas la page du convertisseur";
        replace = true;
      } else if (p && p->row < 0 && (p->retiring || !workLeftLocked())) {
        replace = p->retiring;
        ended = !p->retiring;
      }
      if (p && p->connected) failedStarts_ = 0;
    }
    if (!replace && !ended) return prepareNext(s);
    if (ended) {
      // Left running until the run's end, and still looked after: a file given back by a page
      // that fails meanwhile may still come its way.
      stop(s.next);
      s.finished = true;
      return {};
    }
    const std::string gone = cur.id;
    stop(cur);
    // The page standing by takes over while work is left, or when it already has (it may hold
    // the last file).
    bool more, takesOver = false;
    {
      std::lock_guard<std::mutex> l(run_.mu);
      more = workLeftLocked();
      auto* n = s.next.proc ? run_.findPage(s.next.id) : nullptr;
      if (n && (more || !n->standby)) {
        run_.handOver(gone);
        takesOver = true;
      }
    }
    if (takesOver) {
      s.page = std::move(s.next);
      s.next = {};
      return {};
    }
    stop(s.next);
    if (more) return start(cur);
    return {};
  }

  bool workLeftLocked() { return !run_.stopping && run_.next < run_.plan.queue.size(); }

  void note(const std::string& line) {
    if (lineShown_) sys::printText("\r\x1b[K");
    lineShown_ = false;
    sys::printErrorLine(line);
  }

  void show(std::chrono::steady_clock::time_point started) {
    std::vector<std::size_t> fresh;
    std::size_t done;
    std::string current;
    {
      std::lock_guard<std::mutex> l(run_.mu);
      fresh.swap(run_.newlyFinished);
      done = run_.finished;
      current = run_.current;
    }
    const bool terminal = sys::outputIsTerminal();
    for (auto r : fresh) {
      const convertRow& row = run_.plan.rows[r];
      if (run_.opts.quiet) {
        if (row.status == rowStatus::failed) note(rowLine(row));
        continue;
      }
      if (terminal && row.status != rowStatus::failed) continue;
      if (terminal && lineShown_) sys::printText("\r\x1b[K");
      lineShown_ = false;
      sys::printLine(rowLine(row));
    }
    if (terminal && !run_.opts.quiet) {
      const double elapsed =
          std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
      sys::printText("\r\x1b[K" + progressLine(done, run_.plan.rows.size(), current, elapsed, 79));
      lineShown_ = true;
    }
  }

 public:
  void endLine() {
    if (lineShown_) sys::printText("\n");
    lineShown_ = false;
  }
};

}  // namespace

int convertMain(const std::vector<std::string>& args) {
  auto parsed = parseConvertOptions(args);
  if (!parsed) {
    sys::printErrorLine("folvan convert : " + *parsed.err);
    sys::printErrorLine("Pour l’aide : folvan convert --help");
    return 2;
  }
  convertOptions o = parsed.value;
  if (o.help) {
    sys::printText(convertHelp());
    return 0;
  }
  if (o.jobs == 0) o.jobs = std::min(sys::cpuCount(), kMaxJobs);
  std::string reportPath;
  if (!o.report.empty()) {
    auto abs = sys::absolutePath(o.report);
    if (!abs) {
      sys::printErrorLine("folvan convert : " + *abs.err);
      return 2;
    }
    reportPath = abs.value;
  }
  const auto started = std::chrono::steady_clock::now();
  auto planned = makePlan(o);
  if (!planned) {
    sys::printErrorLine("folvan convert : " + *planned.err);
    return 2;
  }

  auto made = newApp();
  if (!made) {
    sys::printErrorLine("folvan convert : " + *made.err);
    return 1;
  }
  app& a = *made.value;
  convertRun run;
  run.opts = o;
  run.plan = std::move(planned.value);
  for (const auto& [id, job] : run.plan.roots) a.folders[id] = job;
  {
    std::vector<std::string> paths;
    for (auto r : run.plan.queue) paths.push_back(run.plan.rows[r].source);
    auto ids = a.registerPaths(paths);
    for (std::size_t i = 0; i < ids.size(); i++) run.plan.rows[run.plan.queue[i]].fileId = ids[i];
  }
  for (std::size_t i = 0; i < run.plan.rows.size(); i++)
    if (run.plan.rows[i].status != rowStatus::waiting) run.newlyFinished.push_back(i);
  run.finished = run.newlyFinished.size();

  std::string fatal;
  if (!run.plan.queue.empty()) {
    const std::string browser = sys::findBrowser();
    if (browser.empty()) {
      sys::printErrorLine(noBrowserText());
      return 1;
    }
    (void)sys::makeDirs(sys::dataDir());
    auto temp = sys::makeTempFolder("folvan-convert");
    if (!temp) {
      sys::printErrorLine("folvan convert : dossier temporaire impossible : " + *temp.err);
      return 1;
    }
    http::server srv(convertRoutes(a, run));
    auto listening = srv.listen();
    if (!listening) {
      sys::printErrorLine("folvan convert : " + *listening.err);
      sys::removeTree(temp.value);
      return 1;
    }
    a.port = listening.value;
    a.host = "127.0.0.1:" + std::to_string(a.port);
    srv.serve();
    sys::onInterrupt(onCtrlC);
    runner r(a, run, browser, temp.value);
    if (!r.go()) fatal = r.fatal;
    r.endLine();
    (void)srv.close();
    a.dropTokens(true);
    sys::removeTree(temp.value);
  }
  // The rows decided before any conversion (kept, refused, in the way), and those finished
  // since the last progress output. Rows that the pages never finished (Ctrl+C, or the browser
  // failing) stay "non traité".
  const bool terminal = sys::outputIsTerminal();
  for (auto r : run.newlyFinished) {
    const convertRow& row = run.plan.rows[r];
    if (row.status == rowStatus::failed && (o.quiet || terminal))
      sys::printErrorLine(rowLine(row));
    else if (!o.quiet && !terminal)
      sys::printLine(rowLine(row));
  }
  if (!fatal.empty()) sys::printErrorLine("folvan convert : " + fatal);

  int code = 0;
  for (const auto& row : run.plan.rows)
    if (row.status != rowStatus::converted && row.status != rowStatus::skipped) code = 1;
  if (!reportPath.empty()) {
    if (auto e = writeReport(reportPath, run.plan)) {
      sys::printErrorLine("folvan convert : rapport non écrit : " + *e);
      code = 1;
    }
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  sys::printLine(summaryText(run.plan, seconds, interrupted));
  return code;
}

}  // namespace folvan
