#pragma once
// A loopback HTTP/1.1 server for tests, on an ephemeral 127.0.0.1 port.
//
//   LoopbackHttpServer server;
//   server.route("/latest.json", {.body = R"({"version":"1.2.3"})",
//                                 .headers = {{"Content-Type", "application/json"}}});
//   server.set_fallback({.body = "<html>...</html>"});   // any other target
//   ... code under test fetches server.url("/latest.json") ...
//   EXPECT_EQ(server.requests().at(0).path, "/latest.json");
//
// Every request is recorded (method, target, headers, body) before it is
// answered. A handler can answer instead of the routes, with a body streamed
// in pieces a chosen time apart (server-sent events); a streamed reply ends by
// closing the connection, so its last piece may stop anywhere. Each connection
// carries one request and is closed after the reply. One Asio thread serves
// everything; the destructor stops it and drops open connections.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/deadline.h"

namespace tolvex::testing {

struct HttpRequest {
  std::string method;
  std::string target;  // path and query, as sent
  std::string path;    // without the query
  std::string query;   // after '?', or empty
  std::map<std::string, std::string> headers;  // names in lower case
  std::string body;

  // The header's value, or "" when absent; the name in any case.
  std::string header(std::string_view name) const;
};

struct HttpReply {
  int status = 200;
  std::string body;
  // Content-Type defaults to text/html when not given here.
  std::vector<std::pair<std::string, std::string>> headers;
  // When not empty, the body is these pieces instead, written one by one
  // `pace` apart, without Content-Length; the connection closes after the last.
  std::vector<std::string> stream;
  core::Duration pace{0};
  // The first piece waits `pace` too: the head alone goes out at once.
  bool pace_first = false;
};

class LoopbackHttpServer {
 public:
  // Answers a request, or nullopt to leave it to the routes. Runs on the
  // server thread: keep it quick and do not call back into the server's waits.
  using Handler = std::function<std::optional<HttpReply>(const HttpRequest&)>;

  LoopbackHttpServer();
  ~LoopbackHttpServer();
  LoopbackHttpServer(const LoopbackHttpServer&) = delete;
  LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

  std::uint16_t port() const { return port_; }
  // "http://127.0.0.1:PORT" followed by path.
  std::string url(std::string_view path = "") const;

  // A reply for a target: the exact target first, then its path without the query.
  void route(std::string target, HttpReply reply);
  // The reply for targets without a route (default: 404 "not found").
  void set_fallback(HttpReply reply);
  void set_handler(Handler handler);

  std::vector<HttpRequest> requests() const;
  // Waits until at least n requests have arrived; false when the deadline passed.
  [[nodiscard]] bool wait_for_requests(std::size_t n, core::Deadline deadline) const;

  struct State;

 private:
  std::shared_ptr<State> state_;
  std::uint16_t port_ = 0;
};

}  // namespace tolvex::testing
