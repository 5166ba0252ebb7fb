// The HTTP layer: a small request and response model for the host's handlers, a loopback server
// with one thread per connection and a cap on connections, and a client for the second-start
// handoff. cpp-httplib does
// the protocol work inside http.cpp, the only file that includes it.
#pragma once
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "error.h"

namespace folvan::http {

using pairs = std::vector<std::pair<std::string, std::string>>;

// ASCII case-insensitive comparison, for header names.
bool equalFold(std::string_view a, std::string_view b);
// True for the content type "application/json", with or without parameters ("; charset=utf-8").
bool isJsonType(std::string_view contentType);

struct request {
  std::string method;  // exactly as sent ("GET", "POST", ...)
  std::string path;    // percent-decoded, without the query
  pairs query;         // decoded query parameters, in order
  pairs headers;       // in order, names as sent

  std::string header(std::string_view name) const;  // first value, "" when absent
  std::size_t headerCount(std::string_view name) const;
  bool hasParam(std::string_view name) const;
  std::string param(std::string_view name) const;  // first value, "" when absent
  // The values of every cookie of that name, in order. A page of the same site (any port of the
  // loopback) can add cookies of the same name under a longer path, which the browser sends first.
  std::vector<std::string> cookies(std::string_view name) const;

  // Reads the body, at most `limit` bytes of it, into `out`. Returns false when the body is
  // longer than that (the rest stays unread and the connection closes after the answer) or
  // cannot be read. A second call returns what the first one read.
  std::function<bool(std::size_t limit, std::string& out)> readBody;
  // Streams the body to `sink` in pieces; false when it cannot be read or `sink` refused.
  std::function<bool(const std::function<bool(const char*, std::size_t)>& sink)> streamBody;
};

struct response {
  int status = 200;
  pairs headers;
  std::string body;
  // Instead of `body`: `size` bytes written by `provider` (offset, length, write) on demand.
  std::uint64_t size = 0;
  std::function<bool(std::uint64_t offset, std::uint64_t length,
                     const std::function<bool(const char*, std::size_t)>& write)>
      provider;

  // The request proved the session's secret. Its connection is then among the last to be closed
  // to make room for a new one (see serverOptions::maxConnections).
  bool trusted = false;

  void set(const std::string& name, const std::string& value);  // replaces any earlier value
  void add(const std::string& name, const std::string& value);
  std::string get(std::string_view name) const;
  // The platform's standard plain-text error answer: status, text type, nosniff, message + "\n".
  void error(int code, const std::string& message);
};

using handler = std::function<void(const request&, response&)>;

struct serverOptions {
  // A request's line and headers must arrive within this time of the connection becoming ready
  // for it (also the limit for an idle kept-alive connection), and be at most maxHeaderBytes.
  std::chrono::milliseconds readHeaderTimeout{10000};
  std::size_t maxHeaderBytes = 64 << 10;
  // An answer that the peer stops taking is given up after this time without progress. Bodies
  // and answers as a whole have no limit.
  std::chrono::milliseconds writeTimeout{30000};
  // Open connections at most. A new one beyond them closes, of the connections blocked on their
  // peer (for more of a request's line and headers, or for room to send an answer), the one
  // whose wait began first, those that never carried a trusted request before the others; when
  // none is blocked (each is being read or is in a handler), the new connection is closed at
  // once. The connections' threads, those on their way out included, are at most twice as many.
  std::size_t maxConnections = 64;
};

// A server on one loopback listener. Each connection is served on a thread of its own, so that a
// request held open for minutes (a native dialog) never delays another; the cap on connections
// bounds the threads and memory that peers who know no secret can take.
class server {
 public:
  server(handler h, serverOptions options = {});
  ~server();
  server(const server&) = delete;
  server& operator=(const server&) = delete;

  // Opens the listener on 127.0.0.1 with a port chosen by the system; returns the port.
  result<int> listen();
  // Starts accepting connections on a thread of its own.
  void serve();
  // Closes the listener and every open connection, requests in progress included, and waits up
  // to `wait` for the connection threads to end. False when some are still running (a handler
  // that does not return); the server must then be left alive (leaked) for them.
  bool close(std::chrono::milliseconds wait = std::chrono::milliseconds(3000));

 private:
  struct impl;
  std::unique_ptr<impl> d;
};

struct clientReply {
  int status = 0;
  std::string body;
};

// POSTs `body` to http://127.0.0.1:port + path with the given headers; the whole exchange, from
// connecting to the last byte of the answer, is limited to `timeout`.
result<clientReply> post(int port, const std::string& path, const std::string& body,
                         const pairs& headers, std::chrono::milliseconds timeout);

// Percent-encoding of a query value as in an HTML form ("," becomes %2C, " " becomes "+").
std::string queryEscape(std::string_view s);
// Query parameters encoded in the standard form: sorted by name, values escaped, joined by "&".
std::string encodeQuery(pairs params);

}  // namespace folvan::http
