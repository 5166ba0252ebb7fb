// The converter pages' side of a run: "/api/convert-next" hands a page its next file,
// "/api/convert-done" takes its result; a page started ahead of the one it replaces is told to
// "wait" until that one has finished. A page may also ask for one file ahead
// ("convert-next?ahead=1") while it writes the one it has, to read and convert it meanwhile;
// that file becomes its current one at "convert-done", whose answer says so ("next"). The page
// itself is "/?convert=PAGE", reached like the window through a one-time launch token. The pages
// read the sources with "/api/file" and write with "/api/write-out", the folder job's endpoints
// and rules.
#include <chrono>

#include "api.h"
#include "convert.h"
#include "file_api.h"
#include "front_door.h"
#include "paths.h"
#include "static_files.h"
#include "webtree.h"

namespace folvan {

std::int64_t nowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

convertRun::page* convertRun::findPage(const std::string& id) {
  for (auto& p : pages)
    if (p.id == id) return &p;
  return nullptr;
}

void convertRun::finish(std::size_t r, rowStatus s, const std::string& message) {
  convertRow& row = plan.rows[r];
  if (row.status != rowStatus::working && row.status != rowStatus::waiting) return;
  row.status = s;
  if (!message.empty()) row.message = message;
  finished++;
  newlyFinished.push_back(r);
  turn.notify_all();
}

void convertRun::giveBack(page& p) {
  if (p.ahead < 0) return;
  const auto r = static_cast<std::size_t>(p.ahead);
  plan.rows[r].status = rowStatus::waiting;
  plan.rows[r].givenBack = true;
  plan.queue.insert(plan.queue.begin() + static_cast<std::ptrdiff_t>(next), r);
  p.ahead = -1;
}

bool convertRun::shareDone(int files) const {
  if (files < kFilesPerPage) return false;
  const std::size_t left = plan.queue.size() - next;
  return files >= kFilesPerPage + kTailFiles ||
         left > static_cast<std::size_t>(kTailFiles) * static_cast<std::size_t>(opts.jobs);
}

void convertRun::handOver(const std::string& id) {
  for (auto& p : pages)
    if (p.standby && p.follows == id) p.standby = false;
  turn.notify_all();
}

namespace {

reply next(convertRun& run, const http::request& req) {
  if (auto e = requirePostJson(req)) return reply::fail(*e);
  const bool ahead = req.param("ahead") == "1";
  const std::string id = req.param("page");
  std::unique_lock<std::mutex> l(run.mu);
  auto* p = run.findPage(id);
  if (!p) return reply::fail("page inconnue");
  p->lastMs = nowMs();
  const bool first = !p->connected;
  if (first) p->connectedMs = p->lastMs;
  p->connected = true;
  // A standby page's first request is answered at once: the page then knows that it stands by,
  // and warms up meanwhile.
  if (p->standby && !ahead && first) return reply::ok(table({{"wait", true}}));
  if (p->standby && !ahead) {
    // Held until the page it replaces has finished (the list of pages may change meanwhile).
    run.turn.wait_for(l, std::chrono::milliseconds(kStandbyWaitMs), [&] {
      auto* q = run.findPage(id);
      return !q || !q->standby || run.stopping;
    });
    p = run.findPage(id);
    if (!p) return reply::fail("page inconnue");
    p->lastMs = nowMs();
    if (p->standby && !run.stopping) return reply::ok(table({{"wait", true}}));
  }
  if (ahead ? p->row < 0 || p->ahead >= 0 : p->row >= 0 || p->ahead >= 0)
    return reply::fail(ahead ? "pas de fichier en cours, ou déjà un d’avance"
                             : "un fichier est déjà en cours");
  if (run.stopping || p->retiring || run.next >= run.plan.queue.size())
    return reply::ok(table({{"done", true}}));
  // A page reads ahead only a file that it will go on with (not past its share), and never a
  // file given back: its page may have ended because of it.
  if (ahead && (run.shareDone(p->done + 1) || run.plan.rows[run.plan.queue[run.next]].givenBack))
    return reply::ok(table({{"later", true}}));
  const std::size_t r = run.plan.queue[run.next++];
  convertRow& row = run.plan.rows[r];
  row.status = rowStatus::working;
  if (ahead) {
    p->ahead = static_cast<long>(r);
  } else {
    p->row = static_cast<long>(r);
    p->startedMs = p->lastMs;
    run.current = row.rel;
  }
  json outputs = json::array();
  for (std::size_t k = 0; k < run.opts.kinds.size(); k++)
    outputs.push_back(table({{"kind", run.opts.kinds[k]}, {"rel", row.outRel[k]}}));
  return reply::ok(table({{"file", table({
                                       {"id", row.fileId},
                                       {"name", baseName(row.source)},
                                       {"rel", row.rel},
                                       {"folder", row.folder},
                                       {"outputs", outputs},
                                       {"dpi", run.opts.dpi},
                                   })}}));
}

std::vector<std::string> texts(const json& j) {
  std::vector<std::string> out;
  if (!j.is_array()) return out;
  for (const auto& v : j)
    if (v.is_string()) out.push_back(v.get<std::string>());
  return out;
}

reply done(convertRun& run, const http::request& req) {
  if (auto e = requirePostJson(req)) return reply::fail(*e);
  std::string body;
  if (!req.readBody || !req.readBody(1 << 20, body)) return reply::fail("corps illisible");
  json j = json::parse(body, nullptr, false);
  if (!j.is_object()) return reply::fail("corps illisible");
  std::lock_guard<std::mutex> l(run.mu);
  auto* p = run.findPage(req.param("page"));
  if (!p) return reply::fail("page inconnue");
  p->lastMs = nowMs();
  // A file given up meanwhile (past its time) keeps its failure.
  if (p->row < 0) return reply::ok(okTrue());
  const std::size_t r = static_cast<std::size_t>(p->row);
  convertRow& row = run.plan.rows[r];
  const std::int64_t took = p->lastMs - p->startedMs;
  p->paceMs = p->paceMs ? (3 * p->paceMs + took) / 4 : took;
  row.seconds = static_cast<double>(took) / 1000.0;
  row.outputs = texts(j.value("outputs", json::array()));
  for (auto& w : texts(j.value("warnings", json::array()))) row.warnings.push_back(std::move(w));
  if (j.value("pages", json()).is_number_integer()) row.pages = j["pages"].get<int>();
  const bool ok = j.value("ok", false) == true;
  std::string message = j.value("error", json()).is_string() ? j["error"].get<std::string>() : "";
  if (!ok && message.empty()) message = "la conversion a échoué";
  run.finish(r, ok ? rowStatus::converted : rowStatus::failed, ok ? "" : message);
  p->row = -1;
  if (run.shareDone(++p->done)) {
    p->retiring = true;
    run.handOver(p->id);
  }
  // The file read ahead is the page's next one, unless the run stops: it then goes back.
  bool goOn = false;
  if (p->ahead >= 0 && (run.stopping || p->retiring)) {
    run.giveBack(*p);
  } else if (p->ahead >= 0) {
    p->row = p->ahead;
    p->ahead = -1;
    p->startedMs = p->lastMs;
    run.current = run.plan.rows[static_cast<std::size_t>(p->row)].rel;
    goOn = true;
  }
  return reply::ok(table({{"ok", true}, {"next", goOn}}));
}

// The converter page, for a browser that holds the session cookie. A headless browser started
// on the forwarding page reaches this address through a navigation that a file: page began:
// the session cookie, set on the way (SameSite=Strict), is then held back from this one
// request. The answer is a page that loads the same address again, once, from this origin,
// which carries the cookie; it tells nothing to whoever has no cookie.
void converterPage(app& a, const http::request& req, http::response& res) {
  if (!authed(a, req)) {
    if (!req.param("again").empty()) {
      res.error(403, "forbidden");
      return;
    }
    res.status = 200;
    res.set("Content-Type", "text/html; charset=utf-8");
    res.set("Cache-Control", "no-store");
    res.body = "<!doctype html>\n<meta charset=\"utf-8\">\n<meta http-equiv=\"refresh\" "
               "content=\"0;url=/?convert=" +
               escapePathSegment(req.param("convert")) + "&amp;again=1\">\n";
    return;
  }
  servePage(res, "ui/converter.html");
}

}  // namespace

http::handler convertRoutes(app& a, convertRun& run) {
  http::handler window = routes(a);
  return [&a, &run, window](const http::request& req, http::response& res) {
    if (req.path == "/api/convert-next" || req.path == "/api/convert-done") {
      guard(a, req, res, [&](const http::request& r, http::response& s) {
        if (!apiAuthed(a, r)) {
          s.error(403, "forbidden");
          return;
        }
        answerJson(r.path == "/api/convert-next" ? next(run, r) : done(run, r), s);
      });
      return;
    }
    if (req.path == "/" && !req.param("convert").empty() && req.param("k").empty()) {
      guard(a, req, res,
            [&](const http::request& r, http::response& s) { converterPage(a, r, s); });
      return;
    }
    window(req, res);
  };
}

}  // namespace folvan
