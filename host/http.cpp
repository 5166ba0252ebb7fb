// cpp-httplib behind the host's own request and response model.
//
// What this file adds to the library:
// - one thread per connection (a custom task queue) instead of a fixed pool;
// - a read-header limit: a request's line and headers must arrive within a set time and size,
//   but a body or an answer may take as long as it needs (the library only knows per-read time
//   limits); a write that makes no progress for a set time ends the connection;
// - a cap on open connections: a new one beyond it closes the one that has waited longest on its
//   peer, trusted ones last (the peers of a local attacker never send a trusted request); every
//   wait is a poll on a non-blocking socket;
// - closing the server closes every open connection too;
// - the body is read only when a handler asks for it, up to the limit it names; a connection
//   whose body was left unread closes after the answer.
#define CPPHTTPLIB_USE_POLL
// Connections that arrive while the accept loop starts a thread wait in the backlog.
#define CPPHTTPLIB_LISTEN_BACKLOG 128
#ifndef _WIN32
#define CPPHTTPLIB_SEND_FLAGS MSG_NOSIGNAL
#endif
#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <future>
#include <map>
#include <mutex>
#include <string_view>
#include <thread>

// Written for cpp-httplib 0.11.4, whose internals this file uses (the message below lists them).
// Before building with another version, check each of them against its httplib.h, then change
// the version here.
#ifndef CPPHTTPLIB_VERSION
#error "http.cpp needs cpp-httplib 0.11.4, and this httplib.h names no version"
#endif
static_assert(std::string_view(CPPHTTPLIB_VERSION) == "0.11.4",
              "http.cpp is written for cpp-httplib 0.11.4 and relies on its internals: "
              "Server::process_request and the private virtual process_and_close_socket "
              "(overridden: the connection loop), the protected svr_sock_ and "
              "keep_alive_max_count_, new_task_queue with TaskQueue, the Stream interface as "
              "process_request calls it, Request::ranges filled before the setup_request hook, "
              "and detail::read_socket, send_socket, select_read, select_write, "
              "shutdown_socket, close_socket, get_remote_ip_and_port, get_local_ip_and_port, "
              "is_chunked_transfer_encoding, decode_url, status_message and set_nonblocking, "
              "and CPPHTTPLIB_LISTEN_BACKLOG");

#include "http.h"

namespace folvan::http {

using clock = std::chrono::steady_clock;

bool equalFold(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); i++) {
    unsigned char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x += 32;
    if (y >= 'A' && y <= 'Z') y += 32;
    if (x != y) return false;
  }
  return true;
}

static std::string firstOf(const pairs& list, std::string_view name, bool fold) {
  for (const auto& [k, v] : list)
    if (fold ? equalFold(k, name) : k == name) return v;
  return "";
}

static std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

bool isJsonType(std::string_view contentType) {
  return equalFold(trim(contentType.substr(0, contentType.find(';'))), "application/json");
}

std::string request::header(std::string_view name) const { return firstOf(headers, name, true); }

std::size_t request::headerCount(std::string_view name) const {
  return std::count_if(headers.begin(), headers.end(),
                       [&](const auto& h) { return equalFold(h.first, name); });
}

bool request::hasParam(std::string_view name) const {
  return std::any_of(query.begin(), query.end(), [&](const auto& p) { return p.first == name; });
}

std::string request::param(std::string_view name) const { return firstOf(query, name, false); }

std::vector<std::string> request::cookies(std::string_view name) const {
  std::vector<std::string> values;
  for (const auto& [k, v] : headers) {
    if (!equalFold(k, "Cookie")) continue;
    std::string_view rest = v;
    while (!rest.empty()) {
      auto semi = rest.find(';');
      auto part = trim(rest.substr(0, semi));
      rest = semi == std::string_view::npos ? std::string_view() : rest.substr(semi + 1);
      auto eq = part.find('=');
      if (eq == std::string_view::npos || trim(part.substr(0, eq)) != name) continue;
      auto value = trim(part.substr(eq + 1));
      if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
        value = value.substr(1, value.size() - 2);
      values.emplace_back(value);
    }
  }
  return values;
}

void response::set(const std::string& name, const std::string& value) {
  headers.erase(std::remove_if(headers.begin(), headers.end(),
                               [&](const auto& h) { return equalFold(h.first, name); }),
                headers.end());
  headers.emplace_back(name, value);
}

void response::add(const std::string& name, const std::string& value) {
  headers.emplace_back(name, value);
}

std::string response::get(std::string_view name) const { return firstOf(headers, name, true); }

void response::error(int code, const std::string& message) {
  status = code;
  set("Content-Type", "text/plain; charset=utf-8");
  set("X-Content-Type-Options", "nosniff");
  body = message + "\n";
  size = 0;
  provider = nullptr;
}

// ---- Server ---------------------------------------------------------------------------------

namespace {

// One thread per connection, at most `limit` at once; shutdown waits for all of them. Beyond the
// cap on connections, threads only pass: a new connection's makes room or closes it, and one
// closed to make room ends. When `limit` of them are running, the accept loop waits for one to
// end, so that a burst of connections never makes more threads than that.
class threadPerConnection : public httplib::TaskQueue {
 public:
  explicit threadPerConnection(std::size_t limit) : limit_(limit) {}

  void enqueue(std::function<void()> fn) override {
    {
      std::unique_lock<std::mutex> l(m_);
      cv_.wait(l, [&] { return active_ < limit_; });
      active_++;
    }
    try {
      std::thread([this, fn = std::move(fn)]() mutable {
        fn();
        fn = nullptr;
        std::lock_guard<std::mutex> l(m_);
        active_--;
        cv_.notify_all();
      }).detach();
    } catch (...) {
      // No thread could be made: serve the connection here rather than drop it unclosed.
      fn();
      std::lock_guard<std::mutex> l(m_);
      active_--;
      cv_.notify_all();
    }
  }
  void shutdown() override {
    std::unique_lock<std::mutex> l(m_);
    cv_.wait(l, [&] { return active_ == 0; });
  }

 private:
  std::size_t limit_;
  std::mutex m_;
  std::condition_variable cv_;
  std::size_t active_ = 0;
};

// A connection as the cap on connections sees it. It may be closed to make room only while its
// thread is blocked on the peer: waiting for more of a request's line and headers, or for room
// to send an answer. Bytes that have arrived are always read first, so that a new connection of
// the window, whose request comes whole, is served before anyone could close it.
struct connSlot {
  socket_t sock = INVALID_SOCKET;
  std::atomic<clock::rep> since{0};  // clock ticks: when its present wait on the peer began
  std::atomic<bool> blocked{false};  // its thread is blocked on the peer
  std::atomic<bool> trusted{false};  // it has carried a trusted request

  static clock::rep now() { return clock::now().time_since_epoch().count(); }
};

// What a connection's thread knows about the request it is serving.
struct connState {
  connSlot* slot = nullptr;
  httplib::Request* req = nullptr;
  std::string path;
  bool bodyPending = false;  // a body was announced and not read to its end
  bool bodyRead = false;
  bool bodyComplete = false;
  std::string body;
};
thread_local connState* current = nullptr;

// A buffered socket stream with a deadline and a byte budget while a request's line and headers
// are read, a limit on each wait to send, and no time limit otherwise.
class connStream : public httplib::Stream {
 public:
  connStream(connSlot& slot, const serverOptions& o) : slot_(slot), sock_(slot.sock), opts_(o) {}

  void arm() {
    armed_ = true;
    deadline_ = clock::now() + opts_.readHeaderTimeout;
    budget_ = opts_.maxHeaderBytes;
    slot_.since = connSlot::now();
  }
  void disarm() { armed_ = false; }
  bool failed() const { return failed_; }

  bool is_readable() const override { return pos_ < len_ || waitReadable(); }
  bool is_writable() const override { return waitWritable(); }

  ssize_t read(char* ptr, size_t size) override {
    if (pos_ == len_) {
      // Whatever was written must leave before waiting for the peer (100 Continue).
      if (!flush()) return -1;
      if (!waitReadable()) return -1;
      auto n = httplib::detail::read_socket(sock_, buf_, sizeof buf_, 0);
      if (n <= 0) return n;
      if (armed_) {
        if (static_cast<std::size_t>(n) > budget_) {
          failed_ = true;
          return -1;
        }
        budget_ -= static_cast<std::size_t>(n);
      }
      pos_ = 0;
      len_ = static_cast<std::size_t>(n);
    }
    auto n = std::min(size, len_ - pos_);
    std::copy(buf_ + pos_, buf_ + pos_ + n, ptr);
    pos_ += n;
    return static_cast<ssize_t>(n);
  }

  // Small writes (status line, headers, short bodies) gather in a buffer that leaves in one
  // piece: no half answers waiting on the peer's delayed acknowledgement.
  ssize_t write(const char* ptr, size_t size) override {
    if (out_.size() + size <= kOutBuffer) {
      out_.append(ptr, size);
      return static_cast<ssize_t>(size);
    }
    if (!flush()) return -1;
    if (size <= kOutBuffer) {
      out_.append(ptr, size);
      return static_cast<ssize_t>(size);
    }
    return sendAll(ptr, size) ? static_cast<ssize_t>(size) : -1;
  }

  bool flush() {
    if (out_.empty()) return true;
    bool ok = sendAll(out_.data(), out_.size());
    out_.clear();
    return ok;
  }

  void get_remote_ip_and_port(std::string& ip, int& port) const override {
    httplib::detail::get_remote_ip_and_port(sock_, ip, port);
  }
  void get_local_ip_and_port(std::string& ip, int& port) const override {
    httplib::detail::get_local_ip_and_port(sock_, ip, port);
  }
  socket_t socket() const override { return sock_; }

 private:
  bool waitReadable() const {
    if (!armed_) return waitReadableLong();
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - clock::now());
    if (left.count() <= 0) {
      failed_ = true;
      return false;
    }
    if (httplib::detail::select_read(sock_, 0, 0) > 0) return true;
    slot_.blocked = true;
    auto r = httplib::detail::select_read(sock_, left.count() / 1000, (left.count() % 1000) * 1000);
    slot_.blocked = false;
    if (r == 0) failed_ = true;
    return r > 0;
  }
  bool sendAll(const char* p, std::size_t n) {
    while (n > 0) {
      if (!waitWritable()) return false;
      auto sent = httplib::detail::send_socket(sock_, p, n, CPPHTTPLIB_SEND_FLAGS);
      if (sent <= 0) return false;
      p += sent;
      n -= static_cast<std::size_t>(sent);
    }
    return true;
  }

  // Waits for room to send, at most the write limit. Closing the connection ends the wait.
  bool waitWritable() const {
    if (httplib::detail::select_write(sock_, 0, 0) > 0) return true;
    if (!armed_) slot_.since = connSlot::now();
    slot_.blocked = true;
    const auto ms = opts_.writeTimeout.count();
    bool ok = httplib::detail::select_write(sock_, static_cast<time_t>(ms / 1000),
                                            static_cast<time_t>((ms % 1000) * 1000)) > 0;
    slot_.blocked = false;
    if (!ok) failed_ = true;
    return ok;
  }

  // Waits for a body without a time limit; closing the connection ends the wait.
  bool waitReadableLong() const {
    for (;;) {
      auto r = httplib::detail::select_read(sock_, 3600, 0);
      if (r != 0) return r > 0;
    }
  }

  connSlot& slot_;
  socket_t sock_;
  serverOptions opts_;
  bool armed_ = false;
  mutable bool failed_ = false;
  clock::time_point deadline_{};
  std::size_t budget_ = 0;
  char buf_[16384];
  std::size_t pos_ = 0, len_ = 0;
  static constexpr std::size_t kOutBuffer = 16384;
  std::string out_;
};

bool announcesBody(const httplib::Request& r) {
  if (httplib::detail::is_chunked_transfer_encoding(r.headers)) return true;
  auto cl = r.get_header_value("Content-Length");
  return !cl.empty() && cl != "0";
}

}  // namespace

class hostServer : public httplib::Server {
 public:
  hostServer(handler h, serverOptions o) : handler_(std::move(h)), opts_(o) {
    new_task_queue = [limit = 2 * o.maxConnections] { return new threadPerConnection(limit); };
    set_tcp_nodelay(true);
    set_payload_max_length(std::size_t(1) << 40);
    set_keep_alive_max_count(100000);
    // Only announced to the client; the connection loop below keeps the same limits.
    set_keep_alive_timeout(
        std::max<time_t>(1, static_cast<time_t>(o.readHeaderTimeout.count() / 1000)));
    auto plain = [this](const httplib::Request& req, httplib::Response& res) {
      dispatch(req, res, nullptr);
    };
    auto withReader = [this](const httplib::Request& req, httplib::Response& res,
                             const httplib::ContentReader& reader) { dispatch(req, res, &reader); };
    // Every request reaches `dispatch` under the path "/" (the real path travels in connState),
    // so that the library's path patterns cost nothing whatever the path's length.
    // Requests that the library refuses before any handler sees them (a malformed request
    // line or header, headers too long, a bad range) still get a short plain-text answer.
    set_error_handler(HandlerWithResponse([](const httplib::Request&, httplib::Response& res) {
      if (!res.body.empty()) return httplib::Server::HandlerResponse::Unhandled;
      res.set_content(std::to_string(res.status) + " " +
                          httplib::detail::status_message(res.status) + "\n",
                      "text/plain; charset=utf-8");
      res.set_header("X-Content-Type-Options", "nosniff");
      return httplib::Server::HandlerResponse::Handled;
    }));
    Get("/", plain);
    Options("/", plain);
    Post("/", withReader);
    Put("/", withReader);
    Patch("/", withReader);
    Delete("/", withReader);
  }

  void closeConnections() {
    std::lock_guard<std::mutex> l(connMu_);
    closing_ = true;
    for (auto& c : conns_) httplib::detail::shutdown_socket(c.first);
  }

 private:
  // Under connMu_, with the cap reached: closes the connection blocked on its peer that began
  // waiting first, untrusted ones before trusted ones. False when none is blocked.
  bool makeRoom() {
    auto victim = conns_.end();
    for (auto it = conns_.begin(); it != conns_.end(); ++it) {
      if (!it->second->blocked) continue;
      if (victim == conns_.end()) {
        victim = it;
        continue;
      }
      const bool trusted = it->second->trusted, victimTrusted = victim->second->trusted;
      const bool older = it->second->since < victim->second->since;
      if (trusted == victimTrusted ? older : victimTrusted) victim = it;
    }
    if (victim == conns_.end()) return false;
    // Its thread sees the connection end, and leaves; the room is free from now on.
    httplib::detail::shutdown_socket(victim->first);
    conns_.erase(victim);
    return true;
  }

  bool process_and_close_socket(socket_t sock) override {
    connSlot slot;
    slot.sock = sock;
    {
      std::lock_guard<std::mutex> l(connMu_);
      if (closing_) httplib::detail::shutdown_socket(sock);
      if (conns_.size() >= opts_.maxConnections && !makeRoom()) {
        httplib::detail::shutdown_socket(sock);
        httplib::detail::close_socket(sock);
        return true;
      }
      conns_[sock] = &slot;
    }
    // Every wait is a poll with its own limit, never a blocking read or send.
    httplib::detail::set_nonblocking(sock, true);
    connStream strm(slot, opts_);
    for (std::size_t served = 0; svr_sock_ != INVALID_SOCKET && served < keep_alive_max_count_;
         served++) {
      connState st;
      st.slot = &slot;
      current = &st;
      strm.arm();
      bool closed = false;
      bool ok = process_request(strm, false, closed, [&](httplib::Request& r) {
        strm.disarm();
        st.req = &r;
        st.path = r.path;
        r.path = "/";
        // Byte ranges are honoured only where a handler serves them (static files).
        r.ranges.clear();
        // The library would parse a multipart body itself; the handlers want the raw bytes.
        if (r.is_multipart_form_data()) r.headers.erase("Content-Type");
        st.bodyPending = announcesBody(r);
      });
      current = nullptr;
      if (!strm.flush()) break;
      // A request refused before it was parsed (st.req unset) leaves the stream where the
      // parse stopped: nothing after it can be trusted.
      if (!ok || closed || strm.failed() || !st.req || st.bodyPending) break;
    }
    {
      // Unless it was closed to make room: its entry has gone, and a new connection may use the
      // same socket number only once this one is closed below.
      std::lock_guard<std::mutex> l(connMu_);
      auto it = conns_.find(sock);
      if (it != conns_.end() && it->second == &slot) conns_.erase(it);
    }
    httplib::detail::shutdown_socket(sock);
    httplib::detail::close_socket(sock);
    return true;
  }

  void dispatch(const httplib::Request& hreq, httplib::Response& hres,
                const httplib::ContentReader* reader) {
    connState& st = *current;
    request req;
    req.method = hreq.method;
    req.path = st.path;
    for (const auto& h : hreq.headers) {
      // The library adds the peer's addresses as pseudo headers; they are not the client's.
      if (h.first == "REMOTE_ADDR" || h.first == "REMOTE_PORT" || h.first == "LOCAL_ADDR" ||
          h.first == "LOCAL_PORT")
        continue;
      req.headers.emplace_back(h.first, h.second);
    }
    // The library's parameter map is sorted; keep the order of the address instead.
    auto q = hreq.target.find('?');
    if (q != std::string::npos) {
      std::string text = hreq.target.substr(q + 1);
      std::size_t i = 0;
      while (i <= text.size()) {
        auto amp = text.find('&', i);
        if (amp == std::string::npos) amp = text.size();
        auto part = text.substr(i, amp - i);
        i = amp + 1;
        if (part.empty()) continue;
        auto eq = part.find('=');
        std::string k = part.substr(0, eq), v = eq == std::string::npos ? "" : part.substr(eq + 1);
        req.query.emplace_back(httplib::detail::decode_url(k, true),
                               httplib::detail::decode_url(v, true));
      }
    }
    if (!reader) {
      // The library reads no body for these methods: an announced one stays unread.
      st.bodyRead = true;
      st.bodyComplete = !st.bodyPending;
    }
    req.readBody = [&st, reader](std::size_t limit, std::string& out) {
      if (!st.bodyRead) {
        st.bodyRead = true;
        if (!st.bodyPending) {
          st.bodyComplete = true;
        } else {
          bool over = false;
          bool ok = (*reader)([&](const char* data, std::size_t n) {
            if (st.body.size() + n > limit) {
              st.body.append(data, limit - st.body.size());
              over = true;
              return false;
            }
            st.body.append(data, n);
            return true;
          });
          st.bodyComplete = ok && !over;
          if (st.bodyComplete) st.bodyPending = false;
        }
      }
      out = st.body.substr(0, std::min(limit, st.body.size()));
      return st.bodyComplete && st.body.size() <= limit;
    };
    req.streamBody = [&st, reader](const std::function<bool(const char*, std::size_t)>& sink) {
      if (st.bodyRead) return st.bodyComplete && sink(st.body.data(), st.body.size());
      st.bodyRead = true;
      if (!st.bodyPending) return st.bodyComplete = true;
      bool ok = (*reader)([&](const char* data, std::size_t n) { return sink(data, n); });
      st.bodyComplete = ok;
      if (ok) st.bodyPending = false;
      return ok;
    };

    response res;
    handler_(req, res);
    if (res.trusted) st.slot->trusted = true;

    hres.status = res.status;
    for (const auto& [k, v] : res.headers) hres.headers.emplace(k, v);
    if (st.bodyPending && st.req) {
      st.req->headers.erase("Connection");
      st.req->set_header("Connection", "close");
    }
    if (res.provider && res.size > 0) {
      auto provider = res.provider;
      auto type = res.get("Content-Type");
      hres.set_content_provider(
          static_cast<std::size_t>(res.size), type,
          [provider](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
            return provider(offset, length,
                            [&](const char* p, std::size_t n) { return sink.write(p, n); });
          });
      // set_content_provider adds its own Content-Type header; keep one.
      if (!type.empty()) {
        hres.headers.erase("Content-Type");
        hres.headers.emplace("Content-Type", type);
      }
    } else {
      hres.body = std::move(res.body);
    }
  }

  handler handler_;
  serverOptions opts_;
  std::mutex connMu_;
  std::map<socket_t, connSlot*> conns_;  // the open connections, each served by its thread
  bool closing_ = false;
};

struct server::impl {
  hostServer svr;
  std::thread loop;
  std::promise<void> ended;
  std::future<void> endedFuture = ended.get_future();
  impl(handler h, serverOptions o) : svr(std::move(h), o) {}
};

server::server(handler h, serverOptions options)
    : d(std::make_unique<impl>(std::move(h), options)) {}

server::~server() {
  if (d && d->loop.joinable()) close();
}

result<int> server::listen() {
  int port = d->svr.bind_to_any_port("127.0.0.1");
  if (port <= 0) return result<int>::fail("impossible d’ouvrir le port local");
  return {port, {}};
}

void server::serve() {
  d->loop = std::thread([this] {
    d->svr.listen_after_bind();
    d->ended.set_value();
  });
}

bool server::close(std::chrono::milliseconds wait) {
  if (!d) return false;
  if (!d->loop.joinable()) {
    d->svr.stop();
    return true;
  }
  // The accept loop may not have begun yet, and then ignores a stop: repeat it until it ends.
  auto deadline = clock::now() + wait;
  do {
    d->svr.stop();
    d->svr.closeConnections();
    if (d->endedFuture.wait_for(std::chrono::milliseconds(20)) == std::future_status::ready) {
      d->loop.join();
      return true;
    }
  } while (clock::now() < deadline);
  d->loop.detach();
  (void)d.release();  // connection threads still use it
  return false;
}

// ---- Client ---------------------------------------------------------------------------------

result<clientReply> post(int port, const std::string& path, const std::string& body,
                         const pairs& headers, std::chrono::milliseconds timeout) {
  auto cli = std::make_shared<httplib::Client>("127.0.0.1", port);
  cli->set_connection_timeout(timeout);
  cli->set_read_timeout(timeout);
  cli->set_write_timeout(timeout);
  cli->set_keep_alive(false);
  httplib::Headers h;
  std::string type = "application/octet-stream";
  for (const auto& [k, v] : headers) {
    if (equalFold(k, "Content-Type"))
      type = v;
    else
      h.emplace(k, v);
  }
  // The per-read limits above do not bound the whole exchange; a waiting thread does.
  auto task = std::make_shared<std::packaged_task<result<clientReply>()>>([=] {
    auto res = cli->Post(path.c_str(), h, body, type.c_str());
    if (!res) return result<clientReply>::fail(httplib::to_string(res.error()));
    return result<clientReply>{{res->status, res->body}, {}};
  });
  auto fut = task->get_future();
  std::thread worker([task] { (*task)(); });
  if (fut.wait_for(timeout) != std::future_status::ready) {
    cli->stop();
    worker.join();
    return result<clientReply>::fail("délai dépassé");
  }
  worker.join();
  return fut.get();
}

std::string queryEscape(std::string_view s) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : s) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
        c == '_' || c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else if (c == ' ') {
      out += '+';
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

std::string encodeQuery(pairs params) {
  std::stable_sort(params.begin(), params.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::string out;
  for (const auto& [k, v] : params) {
    if (!out.empty()) out += '&';
    out += queryEscape(k) + "=" + queryEscape(v);
  }
  return out;
}

}  // namespace folvan::http
