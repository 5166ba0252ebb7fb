// The command-line converter, `folvan convert [options] PATH…`: its options, its plan of work
// (which files, which outputs, in what order), the pages that convert, the endpoints they call,
// its progress and its report. Each section names the file that implements it.
#pragma once
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "error.h"
#include "json.h"
#include "session.h"

namespace folvan {

// ---- Options: convert_options.cpp -----------------------------------------------------------
struct convertOptions {
  std::vector<std::string> kinds = {"pdf"};  // in the order pdf, pptx, png, txt
  std::string out;                           // --out, "" for the folder beside each source
  int jobs = 0;                              // 0: the cores, at most 8
  int dpi = 150;
  bool skipExisting = false;
  bool overwrite = false;
  std::string report;  // --report FILE.csv or FILE.json, "" for none
  int timeout = 120;   // seconds per file
  int shard = 1, shards = 1;
  bool quiet = false;
  bool help = false;
  std::vector<std::string> paths;
};
inline constexpr int kMaxJobs = 8;
// The options of `convert` (the arguments after it), or the usage error to show.
result<convertOptions> parseConvertOptions(const std::vector<std::string>& args);
// The text of --help.
std::string convertHelp();

// ---- The plan: convert_plan.cpp -------------------------------------------------------------
enum class rowStatus { waiting, working, converted, skipped, failed };

struct convertRow {
  std::string source;  // absolute path
  std::string rel;     // relative to its root, "/" between elements
  std::string fileId;  // its id in the session's file registry
  std::string folder;  // the folder job (output root) it writes into
  std::int64_t size = 0;
  std::string refused;                    // why it cannot be converted before it is tried
  std::vector<std::string> outRel;        // per kind: the output path below the root
  rowStatus status = rowStatus::waiting;  // the rest is filled in as it goes
  std::vector<std::string> outputs;       // absolute paths written
  int pages = 0;
  double seconds = 0;
  std::string message;  // French, for a failure or a skip
  std::vector<std::string> warnings;
  bool givenBack = false;  // its page ended while holding it read ahead: never read ahead again
};

struct convertPlan {
  std::vector<convertRow> rows;    // in the order of the scan (the report's order)
  std::vector<std::size_t> queue;  // row indices, largest file first
  std::vector<std::pair<std::string, folderJob>> roots;  // folder id -> job
};
// The files of the PATH items (a folder is scanned as a folder job scans it), their output
// names (letter-case clashes made distinct), this shard's share of them, and what
// --skip-existing and --overwrite decide. Fails only when a PATH item does not exist.
result<convertPlan> makePlan(const convertOptions& o);
// The output folder name's end for the kinds made ("PDF", "PowerPoint", …).
std::string outputSuffix(const std::vector<std::string>& kinds);
// The shard (1 to n) that a relative path falls in: stable across runs and machines.
int shardOf(const std::string& rel, int n);

// ---- Endpoints of the converter pages: api_convert.cpp ---------------------------------------
// What the pages and the run share, under its own lock.
struct convertRun {
  std::mutex mu;
  convertPlan plan;
  convertOptions opts;
  std::size_t next = 0;  // the next entry of plan.queue to hand out
  bool stopping = false;
  struct page {
    std::string id;
    long row = -1;                 // the row it is converting, -1: none
    long ahead = -1;               // the row it reads while it writes `row`, -1: none
    std::int64_t startedMs = 0;    // when it took that row
    std::int64_t lastMs = 0;       // when it last called
    std::int64_t connectedMs = 0;  // when it first called
    std::int64_t paceMs = 0;       // how long its files take, the latest weighing most
    int done = 0;                  // files it has finished
    bool connected = false;
    bool retiring = false;  // has done its share: gets no more files
    // Started while the page it replaces (`follows`) does the last files of its share: it loads
    // meanwhile, and its first file waits until that page has finished.
    bool standby = false;
    std::string follows;
  };
  std::vector<page> pages;
  std::size_t finished = 0;                // rows converted, skipped or failed
  std::vector<std::size_t> newlyFinished;  // for the progress output, taken by the run loop
  std::string current;                     // the latest file handed out, for the progress line
  // Signalled when a standby page's turn has come, a page has gone, a row has finished, or the
  // run stops.
  std::condition_variable turn;
  page* findPage(const std::string& id);
  // Ends a row; `r` must be working or waiting.
  void finish(std::size_t r, rowStatus s, const std::string& message);
  // Puts the row that a page holds read ahead back at the head of the queue, waiting.
  void giveBack(page& p);
  // Whether a page that has finished `files` files has done its share, and is to be replaced.
  bool shareDone(int files) const;
  // The page standing by to replace page `id`, if any, takes its place.
  void handOver(const std::string& id);
};
// The session's handler for a run: the converter's endpoints and page, then the window's routes.
http::handler convertRoutes(app& a, convertRun& run);
// Milliseconds of a steady clock.
std::int64_t nowMs();
// Files a page converts before it is replaced by a fresh one, so that memory stays bounded.
inline constexpr int kFilesPerPage = 40;
// Near the end of a run a fresh page would not pay for its start: a page that has done its share
// goes on, for at most this many files more, while no more than this many per place are left.
// A fresh page costs its browser's start (about a second of a core) and a slower first file, and
// takes only the run's last and smallest files (largest first): a replacement for a few of them
// was most of the cost of a recycling. Half a share more stays within the memory's bound.
inline constexpr int kTailFiles = kFilesPerPage / 2;
// How long a standby page's request for a file is held before it is told to ask again.
inline constexpr std::int64_t kStandbyWaitMs = 10000;

// ---- Progress: convert_progress.cpp ---------------------------------------------------------
// The line redrawn on a terminal: files done and total, the current file, the rate and the time
// left, cut to `width` characters.
std::string progressLine(std::size_t done, std::size_t total, const std::string& current,
                         double elapsedSeconds, std::size_t width);
// The plain line of one finished row, for output that is not a terminal.
std::string rowLine(const convertRow& row);
// The summary at the end.
std::string summaryText(const convertPlan& plan, double seconds, bool stopped);

// ---- Report: convert_report.cpp -------------------------------------------------------------
// Writes the report (.csv or .json after its name) with one row per file.
error writeReport(const std::string& path, const convertPlan& plan);
const char* statusWord(rowStatus s);

// ---- The run: convert_cli.cpp ---------------------------------------------------------------
// `folvan convert …`: 0 when every file converted, 1 when some failed, 2 for a usage error.
int convertMain(const std::vector<std::string>& args);

}  // namespace folvan
