/*
 * Blocking HTTP and WebSocket clients over Boost.Beast that report connection failures as values:
 * a WebAnswer with status 0, a null pointer, false or an empty optional. The two free functions
 * open a socket, send, read one response through read_answer and drop the socket. WebConnection
 * and WsClient keep theirs in an Impl between calls, and exist only once open or connect has
 * succeeded, so their other methods use it without a check. Code that reads first calls
 * bound_reads, which turns the time left on a deadline into a socket option.
 */
#include "support/web_client.h"

#include <sys/socket.h>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include "core/strings.h"

namespace tolvex::testing {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

namespace {

// A receive time-out on the socket, so that no read waits past the bound.
void bound_reads(tcp::socket& socket, core::Deadline deadline) {
  auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline.remaining());
  // SO_RCVTIMEO takes zero to mean no time-out at all, so a deadline that has passed, or has less
  // than a microsecond left, is set as 1 ms.
  if (left.count() <= 0) left = std::chrono::microseconds(1000);
  timeval tv{};
  // 1,500,000 microseconds become 1 s and 500,000 us; tv_usec has to stay below one million.
  tv.tv_sec = static_cast<time_t>(left.count() / 1000000);
  tv.tv_usec = static_cast<suseconds_t>(left.count() % 1000000);
  ::setsockopt(socket.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
}

WebAnswer answer_of(const http::response<http::string_body>& response) {
  WebAnswer answer;
  answer.status = static_cast<int>(response.result_int());
  for (const auto& field : response) {
    std::string name = core::ascii_lower(std::string_view(field.name_string().data(), field.name_string().size()));
    std::string value(field.value().data(), field.value().size());
    // Cookies are also kept one by one, because an Expires date has a comma of its own and the
    // joined header could not be split again.
    if (name == "set-cookie") answer.set_cookies.push_back(value);
    auto [it, fresh] = answer.headers.try_emplace(name, value);
    if (!fresh) it->second += ", " + value;
  }
  answer.body = response.body();
  return answer;
}

WebAnswer read_answer(tcp::socket& socket, bool head) {
  beast::flat_buffer buffer;
  http::response_parser<http::string_body> parser;
  parser.body_limit(256 * 1024 * 1024);
  // A page's policy lists a hash for every script of the front end.
  parser.header_limit(1024 * 1024);
  // An answer to HEAD may announce a Content-Length with no body behind it; without skip the
  // parser would wait for those bytes.
  parser.skip(head);
  beast::error_code ec;
  http::read(socket, buffer, parser, ec);
  // An error after the header still yields an answer, with the status and whatever body arrived;
  // only an incomplete header gives status 0.
  if (ec && !parser.is_header_done()) return {};
  return answer_of(parser.get());
}

}  // namespace

std::string WebAnswer::header(const std::string& lower_name) const {
  auto it = headers.find(lower_name);
  return it == headers.end() ? std::string() : it->second;
}

WebAnswer web_request(std::uint16_t port, const WebRequest& request) {
  asio::io_context io;
  tcp::socket socket(io);
  beast::error_code ec;
  socket.connect(tcp::endpoint(asio::ip::make_address(request.host), port), ec);
  if (ec) return {};
  bound_reads(socket, hang_deadline());
  http::request<http::string_body> message(http::string_to_verb(request.method), request.target, 11);
  bool has_host = false;
  // insert keeps repeated names as separate fields, where set would replace them. A caller's own
  // Host goes out unchanged, so a test can name another host than the one it connects to.
  for (const auto& [name, value] : request.headers) {
    message.insert(name, value);
    if (core::ascii_lower(name) == "host") has_host = true;
  }
  if (!has_host) message.set(http::field::host, request.host + ":" + std::to_string(port));
  message.set(http::field::connection, "close");
  message.body() = request.body;
  // An empty POST goes through here too, so that it carries Content-Length: 0.
  if (!request.body.empty() || request.method == "POST") message.prepare_payload();
  http::write(socket, message, ec);
  if (ec) {
    // The server may have answered before taking the body.
    return read_answer(socket, request.method == "HEAD");
  }
  return read_answer(socket, request.method == "HEAD");
}

WebAnswer web_raw_exchange(std::uint16_t port, const std::string& bytes, std::string host) {
  asio::io_context io;
  tcp::socket socket(io);
  beast::error_code ec;
  socket.connect(tcp::endpoint(asio::ip::make_address(host), port), ec);
  if (ec) return {};
  bound_reads(socket, hang_deadline());
  asio::write(socket, asio::buffer(bytes), ec);
  if (ec) return {};
  // The sending side is still open at this point, so the server is not told that nothing more will
  // come.
  return read_answer(socket, bytes.starts_with("HEAD "));
}

struct WebConnection::Impl {
  asio::io_context io;
  // Declared after io so that it is destroyed first; a socket must not outlive its context.
  tcp::socket socket{io};
  std::uint16_t port = 0;
};

WebConnection::WebConnection(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
WebConnection::~WebConnection() {
  beast::error_code ec;
  impl_->socket.close(ec);
}

std::unique_ptr<WebConnection> WebConnection::open(std::uint16_t port, const std::string& bytes) {
  auto impl = std::make_unique<Impl>();
  impl->port = port;
  beast::error_code ec;
  impl->socket.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port), ec);
  if (ec) return nullptr;
  if (!bytes.empty()) asio::write(impl->socket, asio::buffer(bytes), ec);
  if (ec) return nullptr;
  return std::unique_ptr<WebConnection>(new WebConnection(std::move(impl)));
}

WebAnswer WebConnection::exchange(const WebRequest& request) {
  bound_reads(impl_->socket, hang_deadline());
  http::request<http::string_body> message(http::string_to_verb(request.method), request.target, 11);
  for (const auto& [name, value] : request.headers) message.insert(name, value);
  if (message.find(http::field::host) == message.end())
    message.set(http::field::host, "127.0.0.1:" + std::to_string(impl_->port));
  message.keep_alive(true);
  message.body() = request.body;
  if (!request.body.empty() || request.method == "POST") message.prepare_payload();
  beast::error_code ec;
  http::write(impl_->socket, message, ec);
  // Unlike web_request, a failed write ends the call without looking for an early answer.
  if (ec) return {};
  return read_answer(impl_->socket, request.method == "HEAD");
}

bool WebConnection::reads_end(core::Deadline deadline) {
  bound_reads(impl_->socket, deadline);
  char byte = 0;
  ssize_t n = ::recv(impl_->socket.native_handle(), &byte, 1, 0);
  // 0 is an orderly end of stream, -1 a reset or time-out. A 1 means data came, and that byte is
  // now gone from the stream.
  return n == 0;
}

struct WsClient::Impl {
  asio::io_context io;
  websocket::stream<tcp::socket> ws{io};
  beast::flat_buffer buffer;
  bool closed = false;
};

WsClient::WsClient(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
WsClient::~WsClient() {
  beast::error_code ec;
  impl_->ws.next_layer().close(ec);
}

std::unique_ptr<WsClient> WsClient::connect(std::uint16_t port, const std::string& target,
                                            std::vector<std::pair<std::string, std::string>> headers, int* status,
                                            int receive_buffer) {
  auto impl = std::make_unique<Impl>();
  beast::error_code ec;
  // The buffer size must be set before connecting, since TCP settles its window scaling in the
  // handshake; hence the explicit open.
  if (receive_buffer > 0) {
    impl->ws.next_layer().open(tcp::v4(), ec);
    if (ec) return nullptr;
    impl->ws.next_layer().set_option(asio::socket_base::receive_buffer_size(receive_buffer), ec);
    if (ec) return nullptr;
  }
  impl->ws.next_layer().connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port), ec);
  if (ec) return nullptr;
  bound_reads(impl->ws.next_layer(), hang_deadline());
  impl->ws.read_message_max(256 * 1024 * 1024);
  impl->ws.set_option(websocket::stream_base::decorator([headers](websocket::request_type& request) {
    for (const auto& [name, value] : headers) request.set(name, value);
  }));
  websocket::response_type response;
  impl->ws.handshake(response, "127.0.0.1:" + std::to_string(port), target, ec);
  if (status) *status = static_cast<int>(response.result_int());
  if (ec) return nullptr;
  return std::unique_ptr<WsClient>(new WsClient(std::move(impl)));
}

bool WsClient::send(const std::string& text) {
  beast::error_code ec;
  impl_->ws.text(true);
  impl_->ws.write(asio::buffer(text), ec);
  return !ec;
}

std::optional<std::string> WsClient::read(core::Deadline deadline) {
  if (impl_->closed) return std::nullopt;
  bound_reads(impl_->ws.next_layer(), deadline);
  while (true) {
    beast::error_code ec;
    // Beast appends to the buffer, so without this a text message would come out joined to a
    // binary one skipped before it.
    impl_->buffer.clear();
    impl_->ws.read(impl_->buffer, ec);
    if (ec) {
      impl_->closed = true;
      return std::nullopt;
    }
    if (!impl_->ws.got_text()) continue;
    return beast::buffers_to_string(impl_->buffer.data());
  }
}

bool WsClient::wait_closed(core::Deadline deadline) {
  while (true) {
    if (impl_->closed) return true;
    // Set anew each round, because the messages read and dropped here use up part of the deadline.
    bound_reads(impl_->ws.next_layer(), deadline);
    beast::error_code ec;
    impl_->buffer.clear();
    impl_->ws.read(impl_->buffer, ec);
    if (!ec) continue;
    if (ec == beast::error::timeout || ec == asio::error::would_block || ec == asio::error::try_again) return false;
    impl_->closed = true;
    return true;
  }
}

}  // namespace tolvex::testing
