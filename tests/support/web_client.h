#pragma once
// HTTP and WebSocket clients for tests of the daemon's web service, over
// loopback, each call on a connection of its own.
//
//   auto answer = web_request(port, {.method = "POST", .target = "/api/rpc", .headers = {{"Authorization", "Bearer t"}},
//                                    .body = R"({"method":"ping"})"});
//   auto ws = WsClient::connect(port, "/ws?token=t");
//   ws->send(R"({"id":1,"method":"ping"})");
//   auto message = ws->read();

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/deadline.h"
#include "support/waits.h"

namespace tolvex::testing {

struct WebRequest {
  std::string method = "GET";
  std::string target = "/";
  std::vector<std::pair<std::string, std::string>> headers;  // Host is added when absent
  std::string body;
  std::string host = "127.0.0.1";
};

struct WebAnswer {
  int status = 0;  // 0: no answer (connection failed or closed early)
  std::map<std::string, std::string> headers;  // names in lower case; a repeated one joined by ", "
  std::vector<std::string> set_cookies;
  std::string body;
  std::string header(const std::string& lower_name) const;
};

WebAnswer web_request(std::uint16_t port, const WebRequest& request);

// Sends `bytes` as they are and reads one response (a request whose body is
// announced but never sent shows what the server answers before reading it).
WebAnswer web_raw_exchange(std::uint16_t port, const std::string& bytes, std::string host = "127.0.0.1");

// One kept-alive HTTP connection: requests one after another on it, and
// whether the server ended it.
class WebConnection {
 public:
  // Connects and, when `bytes` is not empty, sends them as they are.
  static std::unique_ptr<WebConnection> open(std::uint16_t port, const std::string& bytes = "");
  ~WebConnection();
  // Sends the request (keep-alive) and reads its answer; status 0 when the
  // connection failed.
  WebAnswer exchange(const WebRequest& request);
  // True when the server's end of stream (FIN) arrives before the deadline;
  // false on a reset, on data, or when the deadline passes first.
  bool reads_end(core::Deadline deadline = hang_deadline());

  struct Impl;

 private:
  explicit WebConnection(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

class WsClient {
 public:
  // Nothing when the upgrade is refused; `status` then holds the answer's status.
  // A `receive_buffer` (bytes) fixes the socket's receive buffer instead of
  // letting the kernel grow it: a client that stops reading then holds back
  // the server after that much, not after tens of megabytes.
  static std::unique_ptr<WsClient> connect(std::uint16_t port, const std::string& target,
                                           std::vector<std::pair<std::string, std::string>> headers = {},
                                           int* status = nullptr, int receive_buffer = 0);
  ~WsClient();
  bool send(const std::string& text);
  // The next text message; nothing when the connection ended or the deadline passed.
  std::optional<std::string> read(core::Deadline deadline = hang_deadline());
  // Whether the server ended the connection before the deadline.
  bool wait_closed(core::Deadline deadline = hang_deadline());

  struct Impl;

 private:
  explicit WsClient(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace tolvex::testing
