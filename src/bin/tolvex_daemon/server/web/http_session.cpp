// One HTTP connection of the web service: headers first (8 KiB, within a
// time limit), the token checked before any body is read, then the routes.

#include <array>
#include <optional>
#include <utility>

#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket/rfc6455.hpp>
#include <nlohmann/json.hpp>

#include "bin/tolvex_daemon/server/rpc_server.h"
#include "bin/tolvex_daemon/server/web/content_coding.h"
#include "bin/tolvex_daemon/server/web/pages.h"
#include "bin/tolvex_daemon/server/web/rpc_bridge.h"
#include "bin/tolvex_daemon/server/web/web_server.h"
#include "bin/tolvex_daemon/server/web/ws_bridge.h"
#include "core/deadline.h"
#include "core/executor.h"
#include "core/file_io.h"
#include "core/memory.h"
#include "rpc_wire/line_buffer.h"
#include "types/json_codec.h"
#include "types/json_io.h"
#include "types/json_text_reader.h"

namespace tolvex::daemon::web {
// The id is read only so that the reader refuses it given twice, as it does
// a repeated method or params; it goes back as it stood in the body
// (request_id_text), never from this value.
struct RpcRequest {
  nlohmann::json id;
  std::string method;
  nlohmann::json params;
};
}  // namespace tolvex::daemon::web

TOLVEX_DECLARE_RECORD(tolvex::daemon::web::RpcRequest);

const tolvex::types::RecordSchema& tolvex::types::RecordTraits<tolvex::daemon::web::RpcRequest>::schema() {
  using R = tolvex::daemon::web::RpcRequest;
  static const RecordSchema schema = make_record_schema<R>(
      "RpcRequest",
      {field<&R::id>("id"), field<&R::method>("method", Presence::Required), field<&R::params>("params")});
  return schema;
}

namespace tolvex::daemon::web {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using ErrorCode = boost::system::error_code;
using nlohmann::json;

namespace {

inline const core::NamedTimeout kHeaderTimeout{"web_service.header", std::chrono::seconds(30)};
inline const core::NamedTimeout kKeepAliveTimeout{"web_service.keep_alive", std::chrono::seconds(60)};
constexpr std::uint32_t kHeaderLimit = 8 * 1024;
constexpr auto kLingerTime = std::chrono::seconds(2);
constexpr std::size_t kMaxDrained = 64 * 1024 * 1024;
constexpr std::size_t kLargeBody = 1024 * 1024;

enum class Route { Root, Login, Welcome, App, Health, Ping, Rpc, FilePreview, Ws, Static };

// The most a preview's bytes may hold: a large PDF, not a disk image.
constexpr std::uint64_t kPreviewByteLimit = 256ull * 1024 * 1024;

Route route_of(std::string_view path) {
  if (path == "/") return Route::Root;
  if (path == "/login") return Route::Login;
  if (path == "/welcome") return Route::Welcome;
  if (path == "/app" || path.starts_with("/app/")) return Route::App;
  if (path == "/api/health") return Route::Health;
  if (path == "/api/ping") return Route::Ping;
  if (path == "/api/rpc") return Route::Rpc;
  if (path == "/api/file-preview") return Route::FilePreview;
  if (path == "/ws") return Route::Ws;
  return Route::Static;
}

bool is_protected(Route route) {
  return route == Route::Health || route == Route::Ping || route == Route::Rpc || route == Route::FilePreview ||
         route == Route::Ws;
}

std::string json_text(const json& value) { return types::write_json(value, types::JsonForm::Answer); }

// The browser's request id as it stands in the body, "null" when there is
// none: any JSON value, given back to the letter (a long number would come
// back changed through a parsed value). The body has been read as a request
// already, so it is one well-formed object with at most one "id".
std::string request_id_text(std::string_view body) {
  std::string id = "null";
  types::TextReader reader(body);
  auto open = reader.skip_space();
  if (!open || *open != '{') return id;
  reader.advance();
  bool first = true;
  for (;;) {
    auto key = reader.next_key(first);
    if (!key || !*key || !reader.expect_colon()) return id;
    reader.skip_space();
    const std::size_t start = reader.index();
    if (!reader.skip_value()) return id;
    if (**key == "id") id = std::string(body.substr(start, reader.index() - start));
  }
}

// {"id":<id text>,"result":<result text>} and {"error":{"message":…},"id":<id text>}.
std::string rpc_result_text(const std::string& id, std::string_view result) {
  std::string body;
  body.reserve(id.size() + result.size() + 20);
  body += R"({"id":)";
  body += id;
  body += R"(,"result":)";
  body += result;
  body += '}';
  return body;
}

std::string rpc_error_text(const std::string& id, const std::string& message) {
  std::string body = json_text(json{{"error", json{{"message", message}}}});
  body.pop_back();  // its "}"
  body += R"(,"id":)";
  body += id;
  body += '}';
  return body;
}

WebResponse error_json(unsigned status, std::string_view error) {
  return json_response(status, json_text(json{{"error", std::string(error)}}));
}

constexpr const char* kMisdirectedText =
    "misdirected request: this web service answers only to localhost, loopback addresses and the address it "
    "listens on";

WebResponse unauthorized() {
  return json_response(401, R"({"error":"unauthorized","message":"missing or invalid web access token"})");
}

// A request the parser refused for its form (a Content-Length that is no
// number, negative, too large or given twice with different values, a bad
// request line or field): the client is told, then the connection ends.
bool is_malformed_request(const ErrorCode& ec) {
  if (ec.category() != http::make_error_code(http::error::bad_target).category()) return false;
  switch (static_cast<http::error>(ec.value())) {
    case http::error::bad_line_ending:
    case http::error::bad_method:
    case http::error::bad_target:
    case http::error::bad_version:
    case http::error::bad_field:
    case http::error::bad_value:
    case http::error::bad_content_length:
    case http::error::bad_transfer_encoding:
    case http::error::bad_chunk:
    case http::error::bad_chunk_extension:
    case http::error::bad_obs_fold:
    case http::error::multiple_content_length:
      return true;
    default:
      return false;
  }
}

// Whether a Transfer-Encoding value names chunked alone (any letter case),
// the one coding this server decodes.
bool only_chunked(std::string_view value) {
  bool any = false;
  while (true) {
    auto comma = value.find(',');
    std::string_view item = value.substr(0, comma);
    while (!item.empty() && (item.back() == ' ' || item.back() == '\t')) item.remove_suffix(1);
    while (!item.empty() && (item.front() == ' ' || item.front() == '\t')) item.remove_prefix(1);
    if (!item.empty()) {
      if (item.size() != 7) return false;
      for (std::size_t i = 0; i < 7; ++i) {
        char c = item[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != "chunked"[i]) return false;
      }
      if (any) return false;  // chunked twice
      any = true;
    }
    if (comma == std::string_view::npos) return any;
    value.remove_prefix(comma + 1);
  }
}

bool is_json_type(std::string_view type) {
  auto semicolon = type.find(';');
  std::string_view essence = type.substr(0, semicolon);
  while (!essence.empty() && (essence.back() == ' ' || essence.back() == '\t')) essence.remove_suffix(1);
  while (!essence.empty() && (essence.front() == ' ' || essence.front() == '\t')) essence.remove_prefix(1);
  std::string lower(essence);
  for (auto& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return lower == "application/json";
}

}  // namespace

class HttpSession : public std::enable_shared_from_this<HttpSession> {
 public:
  HttpSession(std::shared_ptr<WebServer> server, tcp::socket socket)
      : server_(std::move(server)), stream_(std::move(socket)), timer_(server_->io) {
    ErrorCode ec;
    auto remote = stream_.socket().remote_endpoint(ec);
    peer_ = ec ? std::string("unknown") : remote.address().to_string();
    auto local = stream_.socket().local_endpoint(ec);
    if (!ec) local_ip_ = local.address().to_string();
  }

  void start() {
    id_ = server_->add_session(shared_from_this());
    read_header();
  }

  void stop() {
    if (idle_) return close();
    keep_alive_ = false;  // answered, then closed
  }

 private:
  void read_header() {
    if (server_->stopping) return close();
    idle_ = true;
    header_.emplace();
    header_->header_limit(kHeaderLimit);
    header_->body_limit(rpc_wire::kMaxLineAfterAuth);
    arm(first_ ? kHeaderTimeout.get() : kKeepAliveTimeout.get());
    http::async_read_header(stream_, buffer_, *header_, [self = shared_from_this()](ErrorCode ec, std::size_t) {
      self->idle_ = false;
      self->first_ = false;
      // Refused for their size, with an answer that says so; the connection
      // carries nothing after it.
      if (ec == http::error::body_limit || ec == http::error::header_limit) {
        self->disarm();
        self->keep_alive_ = false;
        self->method_ = http::verb::get;
        return self->respond(ec == http::error::body_limit ? text_response(413, "request body too large")
                                                           : text_response(431, "request header fields too large"));
      }
      if (is_malformed_request(ec)) {
        self->disarm();
        self->keep_alive_ = false;
        self->method_ = http::verb::get;
        return self->respond(text_response(400, "malformed request: " + ec.message()));
      }
      if (ec) return self->close();
      self->disarm();
      self->handle();
    });
  }

  void handle() {
    auto& request = header_->get();
    method_ = request.method();
    keep_alive_ = request.keep_alive();
    std::string_view target(request.target().data(), request.target().size());
    auto question = target.find('?');
    std::string_view path = target.substr(0, question);
    std::string_view query = question == std::string_view::npos ? std::string_view() : target.substr(question + 1);
    Route route = route_of(path);
    auto field = [&](auto name) -> std::optional<std::string_view> {
      auto it = request.find(name);
      if (it == request.end()) return std::nullopt;
      return std::string_view(it->value().data(), it->value().size());
    };
    // A body in a coding other than chunked would be read as if it were
    // plain: refused, and the connection, whose framing is then unknown, ends.
    if (auto coding = field(http::field::transfer_encoding); coding && !only_chunked(*coding)) {
      keep_alive_ = false;
      return finish_unread(text_response(501, "unsupported transfer coding: " + std::string(*coding)));
    }
    // Every route, pages too: a page served under a rebound name would run
    // as that name's origin.
    auto host = field(http::field::host);
    if (!host) return finish_unread(text_response(400, "missing Host header"));
    // Two Host fields leave the name the request is for open (HTTP/1.1 asks
    // for a 400).
    if (request.count(http::field::host) > 1) return finish_unread(text_response(400, "more than one Host header"));
    if (!host_allowed(*host, server_->state.listen_ip, local_ip_))
      return finish_unread(text_response(421, kMisdirectedText));

    bool get_like = method_ == http::verb::get || method_ == http::verb::head;
    bool posted_only = route == Route::Health || route == Route::Rpc || route == Route::FilePreview;
    bool allowed = posted_only                                   ? method_ == http::verb::post
                   : route == Route::Ws                          ? method_ == http::verb::get
                                                                 : get_like;
    if (!allowed) {
      auto response = text_response(405, "method not allowed");
      response.headers.emplace_back("Allow", posted_only ? "POST" : route == Route::Ws ? "GET" : "GET, HEAD");
      return finish_unread(std::move(response));
    }
    codings_ = accepted_codings(field(http::field::accept_encoding).value_or(""));
    if (!is_protected(route)) {
      AssetConditions conditions{.accepts_brotli = codings_.brotli,
                                 .accepts_gzip = codings_.gzip,
                                 .if_none_match = std::string(field(http::field::if_none_match).value_or("")),
                                 .accept_language = std::string(field(http::field::accept_language).value_or(""))};
      return serve_page(route, std::string(path), std::move(conditions));
    }
    if (route == Route::Ws && !beast::websocket::is_upgrade(request))
      return finish_unread(text_response(426, "websocket upgrade required"));
    AccessRequest access{.host = host,
                         .marks = {.origin = field(http::field::origin),
                                   .referer = field(http::field::referer),
                                   .fetch_site = field("Sec-Fetch-Site")},
                         .query = query,
                         .authorization = field(http::field::authorization),
                         .peer = peer_,
                         .local_ip = local_ip_};
    switch (check_access(access, server_->state.access_token, server_->state.listen_ip, server_->throttle)) {
      case Access::Granted: break;
      case Access::MissingHost: return finish_unread(text_response(400, "missing Host header"));
      case Access::Misdirected: return finish_unread(text_response(421, kMisdirectedText));
      case Access::Foreign: return finish_unread(error_json(403, "forbidden_origin"));
      case Access::BadQuery:
        return finish_unread(text_response(400, "invalid query: " + token_from_query(query).error()));
      case Access::Throttled: return finish_unread(error_json(429, "too_many_attempts"));
      case Access::Unauthorized: return finish_unread(unauthorized());
    }
    authenticated_ = true;
    switch (route) {
      case Route::Ping:
        return finish_unread(json_response(200, R"({"ok":true})"));
      case Route::Ws:
        return upgrade();
      case Route::Health:
        return read_body([self = shared_from_this()](std::string) {
          self->respond(json_response(200, R"({"ok":true,"service":"tolvex-web"})"));
        });
      case Route::Rpc:
        if (!is_json_type(field(http::field::content_type).value_or("")))
          return finish_unread(text_response(415, "expected a JSON body (Content-Type: application/json)"));
        return read_body([self = shared_from_this()](std::string body) { self->api_rpc(std::move(body)); });
      case Route::FilePreview:
        if (!is_json_type(field(http::field::content_type).value_or("")))
          return finish_unread(text_response(415, "expected a JSON body (Content-Type: application/json)"));
        return read_body([self = shared_from_this()](std::string body) { self->file_preview(std::move(body)); });
      default:
        return finish_unread(text_response(404, "not found"));
    }
  }

  // The pages and files: read on the blocking pool, answered here; a hashed
  // file the client takes in its stored form is answered at once.
  void serve_page(Route route, std::string path, AssetConditions conditions) {
    if (route == Route::Static && answers_from_stored_stream(server_->state.assets, path, conditions))
      return finish_unread(serve_web_static(server_->state.assets, path, conditions));
    // The named pages, the app's routes and the files are all served by path.
    auto work = [server = server_, path = std::move(path), conditions = std::move(conditions)]() -> WebResponse {
      return serve_web_static(server->state.assets, path, conditions);
    };
    bool posted = core::blocking_pool().post([self = shared_from_this(), work]() mutable {
      auto response = std::make_shared<WebResponse>(work());
      asio::post(self->server_->io, [self, response] { self->finish_unread(std::move(*response)); });
    });
    if (!posted) finish_unread(text_response(503, "shutting down"));
  }

  template <class Then>
  void read_body(Then then) {
    if (header_->is_done()) return then(std::string());
    body_.emplace(std::move(*header_));
    header_.reset();
    body_->body_limit(rpc_wire::kMaxLineAfterAuth);
    http::async_read(stream_, buffer_, *body_,
                     [self = shared_from_this(), then = std::move(then)](ErrorCode ec, std::size_t) mutable {
                       if (ec == http::error::body_limit) {
                         self->keep_alive_ = false;
                         return self->respond(text_response(413, "request body too large"));
                       }
                       if (is_malformed_request(ec)) {
                         self->keep_alive_ = false;
                         return self->respond(text_response(400, "malformed request: " + ec.message()));
                       }
                       if (ec) return self->close();
                       self->large_body_ = self->body_->get().body().size() >= kLargeBody;
                       then(std::move(self->body_->get().body()));
                     });
  }

  void api_rpc(std::string body) {
    auto request = types::record_from_json_text<RpcRequest>(body);
    if (!request) {
      // Only a body that is no JSON at all is the client's malformed request.
      if (auto parsed = types::parse_json_text(body); !parsed)
        return respond(text_response(400, "invalid JSON body: " + parsed.error()));
      return respond(json_response(200, json_text(json{{"error", "invalid rpc payload: " + request.error()}})));
    }
    // The id goes back as it came, whatever JSON value it is.
    std::string id = request_id_text(body);
    if (request->method == "ping") return respond(json_response(200, rpc_result_text(id, R"({"ok":true})")));
    // The result goes on in the daemon's own text (checked to be JSON), not
    // read into a tree and written again: a stored session's answer is
    // megabytes.
    server_->links->call_raw(std::move(request->method), std::move(request->params),
                             [self = shared_from_this(), id = std::move(id)](Result<std::string> answer) {
                               if (!answer)
                                 return self->respond_coded(json_response(200, rpc_error_text(id, answer.error())));
                               self->respond_coded(json_response(200, rpc_result_text(id, *answer)));
                             });
  }

  // An answer compressed for the client first; a large one on the blocking
  // pool, so the socket thread goes on serving the others.
  void respond_coded(WebResponse answer) {
    auto coding = coding_for(codings_, answer.body.size());
    if (answer.body.size() < kLargeCompressedBody) {
      encode_body(answer, coding);
      return respond(std::move(answer));
    }
    auto response = std::make_shared<WebResponse>(std::move(answer));
    bool posted = core::blocking_pool().post([self = shared_from_this(), response, coding] {
      encode_body(*response, coding);
      asio::post(self->server_->io, [self, response] { self->respond(std::move(*response)); });
    });
    if (!posted) respond(text_response(503, "shutting down"));
  }

  // The bytes of a file the page previews (a PDF, an image): the body holds
  // the arguments of resolve_file_preview_handle, which checks the path
  // against its domain's root as it does for the window; the file it names
  // is then read through a descriptor that is still at that checked path,
  // and sent as it is, sandboxed so no document among them runs.
  void file_preview(std::string body) {
    auto params = types::parse_json_text(body);
    if (!params || !params->is_object()) return respond(text_response(400, "expected a JSON object"));
    server_->links->call("resolve_file_preview_handle", std::move(*params), [self = shared_from_this()](Result<json> answer) {
      if (!answer) return self->respond(json_response(422, json_text(json{{"error", answer.error()}})));
      auto path = answer->is_object() && (*answer)["absolutePath"].is_string()
                      ? (*answer)["absolutePath"].get<std::string>()
                      : std::string();
      if (path.empty()) return self->respond(json_response(502, json_text(json{{"error", "no preview handle"}})));
      bool posted = core::blocking_pool().post([self, path] {
        auto bytes = core::read_checked_file_capped(path, kPreviewByteLimit);
        auto response = std::make_shared<WebResponse>(
            bytes ? WebResponse{.status = 200,
                                .content_type = "application/octet-stream",
                                .body = std::move(*bytes),
                                .headers = {{"Cache-Control", "no-store"},
                                            {"Content-Security-Policy", "sandbox"},
                                            {"X-Content-Type-Options", "nosniff"}}}
                  : json_response(422, json_text(json{{"error", bytes.error()}})));
        asio::post(self->server_->io, [self, response] {
          self->large_body_ = response->body.size() >= kLargeBody;
          self->respond(std::move(*response));
        });
      });
      if (!posted) self->respond(text_response(503, "shutting down"));
    });
  }

  void upgrade() {
    auto server = server_;
    auto request = header_->release();
    header_.reset();
    WsRelayTarget target{.io = &server->io,
                         .rpc_endpoint = server->state.rpc_endpoint,
                         .daemon_token = server->state.daemon_token,
                         .open_link = server->state.open_link};
    auto relay_id = std::make_shared<std::uint64_t>(0);
    disarm();
    tcp::socket socket = stream_.release_socket();
    closed_ = true;
    server->drop_session(id_);
    start_ws_relay(
        std::move(socket), std::move(request), std::move(target),
        [server, relay_id](std::shared_ptr<WsRelay> relay) { *relay_id = server->add_relay(relay); },
        [server, relay_id] { server->drop_relay(*relay_id); });
  }

  // Answers without reading a body the request may have: the connection
  // cannot carry another request after it then.
  void finish_unread(WebResponse response) {
    if (header_ && !header_->is_done()) keep_alive_ = false;
    respond(std::move(response));
  }

  void respond(WebResponse answer) {
    if (closed_) return;
    auto response = std::make_shared<http::response<http::string_body>>(static_cast<http::status>(answer.status), 11);
    response->set(http::field::server, "tolvex-web");
    response->set("Referrer-Policy", "no-referrer");
    if (!answer.content_type.empty()) response->set(http::field::content_type, answer.content_type);
    for (auto& [name, value] : answer.headers) response->set(name, value);
    bool keep = keep_alive_ && !server_->stopping;
    response->keep_alive(keep);
    std::size_t length = answer.body.size();
    if (method_ != http::verb::head) response->body() = std::move(answer.body);
    response->content_length(length);
    // A client that takes none of its answer for as long as an idle one may
    // wait is gone.
    arm(kKeepAliveTimeout.get());
    http::async_write(stream_, *response, [self = shared_from_this(), response, keep](ErrorCode ec, std::size_t) {
      self->disarm();
      self->give_back_body();
      if (ec) return self->close();
      if (!keep || self->server_->stopping) return self->linger_close();
      self->read_header();
    });
  }

  // A large body's memory goes back to the system once it is answered, not
  // only to the allocator: a burst of big requests leaves no lasting weight.
  void give_back_body() {
    body_.reset();
    buffer_.shrink_to_fit();  // keeps what was read of a next request
    if (!std::exchange(large_body_, false)) return;
    (void)core::blocking_pool().post([] { core::return_free_memory(); });
  }

  // Sends the end of the stream and drops what the client still sends for a
  // moment, so an answer to a request whose body was never read is not lost
  // to a reset.
  void linger_close() {
    if (closed_) return;
    ErrorCode ignored;
    stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
    arm(kLingerTime);
    drain();
  }

  void drain() {
    stream_.async_read_some(asio::buffer(discard_), [self = shared_from_this()](ErrorCode ec, std::size_t n) {
      self->drained_ += n;
      if (ec || self->drained_ > kMaxDrained) return self->close();
      self->drain();
    });
  }

  void close() {
    if (closed_) return;
    closed_ = true;
    disarm();
    ErrorCode ignored;
    stream_.socket().shutdown(tcp::socket::shutdown_both, ignored);
    stream_.close();
    server_->drop_session(id_);
  }

  // The connection's time limits run on a timer of its own rather than the
  // stream's, whose expiry closes the socket without shutting it down: a
  // child process holding a copy of it would keep the connection open to
  // the client, which then sends requests nobody reads.
  void arm(core::Duration after) {
    timer_.expires_after(after);
    timer_.async_wait([weak = weak_from_this(), serial = ++timer_serial_](ErrorCode ec) {
      auto self = weak.lock();
      if (ec || !self || serial != self->timer_serial_) return;
      self->close();
    });
  }
  void disarm() {
    ++timer_serial_;  // an expiry already queued is stale
    timer_.cancel();
  }

  friend void stop_http_session(const std::shared_ptr<HttpSession>& session);
  friend bool shed_http_session(const std::shared_ptr<HttpSession>& session, bool authenticated);

  std::shared_ptr<WebServer> server_;
  beast::tcp_stream stream_;
  asio::steady_timer timer_;
  std::uint64_t timer_serial_ = 0;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::empty_body>> header_;
  std::optional<http::request_parser<http::string_body>> body_;
  http::verb method_ = http::verb::get;
  std::string peer_;
  std::string local_ip_;
  std::uint64_t id_ = 0;
  bool idle_ = true;
  bool first_ = true;
  bool keep_alive_ = true;
  bool closed_ = false;
  bool large_body_ = false;
  bool authenticated_ = false;  // has shown the token once
  AcceptedCodings codings_;      // of the request being answered
  std::array<char, 16 * 1024> discard_{};
  std::size_t drained_ = 0;
};

void stop_http_session(const std::shared_ptr<HttpSession>& session) {
  if (session) session->stop();
}

bool shed_http_session(const std::shared_ptr<HttpSession>& session, bool authenticated) {
  if (!session || session->closed_ || !session->idle_ || (session->authenticated_ && !authenticated)) return false;
  session->close();
  return true;
}

void serve_http_connection(const std::shared_ptr<WebServer>& server, tcp::socket socket) {
  auto session = std::make_shared<HttpSession>(server, std::move(socket));
  session->start();
}

}  // namespace tolvex::daemon::web
