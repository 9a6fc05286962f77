/*
 * Carries web calls to the daemon as JSON lines over a pool of logged-in connections. A call is
 * queued and paired with an idle link; the link writes it with a fresh id, reads lines until one
 * carries that id, hands the answer to the caller's callback and goes back to the pool. When calls
 * wait and no link is idle, new connections are opened and authenticated first. Answers are cut
 * out of the line as text by a fast reader, with a full JSON tree as the fallback. No lock is
 * taken on the pool's or a link's state, so calls and completion handlers must not run on two
 * threads at once.
 */
#include "bin/tolvex_daemon/server/web/rpc_bridge.h"

#include <array>
#include <optional>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>
#include <simdjson.h>

#include "core/fd.h"
#include "core/strings.h"
#include "types/json_io.h"

namespace tolvex::daemon::web {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using nlohmann::json;

namespace {

using ErrorCode = boost::system::error_code;

// Takes a numeric address and a port, and looks up no names: "localhost:80" gives nothing. The
// split is at the last colon and brackets are stripped, so "[::1]:8080" becomes ::1 and 8080.
std::optional<tcp::endpoint> endpoint_of(const std::string& text) {
  auto colon = text.rfind(':');
  if (colon == std::string::npos) return std::nullopt;
  std::string host = text.substr(0, colon);
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  ErrorCode ec;
  auto address = asio::ip::make_address(host, ec);
  if (ec) return std::nullopt;
  unsigned port = 0;
  for (char c : text.substr(colon + 1)) {
    // Testing the port before it grows keeps it from wrapping: it reaches at most 65535 * 10 + 9
    // before the next digit is refused. For "65536" the last digit passes here and the check after
    // the loop refuses the result.
    if (c < '0' || c > '9' || port > 65535) return std::nullopt;
    port = port * 10 + static_cast<unsigned>(c - '0');
  }
  if (port > 65535 || colon + 1 == text.size()) return std::nullopt;
  return tcp::endpoint(address, static_cast<unsigned short>(port));
}

// Id 0 belongs to the login alone, since Link::run() counts its calls from 1. The line break at
// the end is what completes a line in this protocol.
std::string auth_line(const std::string& token) {
  json line = json::object();
  line["id"] = 0;
  line["method"] = "auth";
  line["params"] = json{{"token", std::string(core::trim(token))}};
  return types::write_json(line, types::JsonForm::Answer) + "\n";
}

// Reads on until a whole line is there; nothing at end of stream.
struct LineRead : std::enable_shared_from_this<LineRead> {
  std::shared_ptr<DaemonSocket> socket;
  std::array<char, 8192> chunk{};
  std::function<void(ErrorCode, std::optional<std::string>)> done;

  // Needs a shared_ptr owner, because the pending read keeps the object alive through
  // shared_from_this(). Bytes behind the first line stay in the socket's own line buffer, where
  // the link that takes over the socket finds them.
  void next() {
    // Three outcomes: a failure means the line is over the limit, an empty optional means it is
    // not complete yet, and otherwise the line is there. The limit is the one for a peer that has
    // not logged in.
    auto line = socket->lines.next_line(rpc_wire::kMaxLineBeforeAuth);
    if (!line) return done(asio::error::message_size, std::nullopt);
    if (*line) return done({}, std::move(**line));
    socket->socket.async_read_some(asio::buffer(chunk), [self = shared_from_this()](ErrorCode ec, std::size_t n) {
      if (n > 0) self->socket->lines.append(std::string_view(self->chunk.data(), n));
      if (ec == asio::error::eof) return self->done({}, std::nullopt);
      if (ec) return self->done(ec, std::nullopt);
      self->next();
    });
  }
};

void login(std::shared_ptr<DaemonSocket> socket, const std::string& token, DaemonSocketReady done) {
  // async_write does not copy its buffer, so the text is held by shared_ptr in the handler until
  // the write is over.
  auto line = std::make_shared<std::string>(auth_line(token));
  socket->socket.async_write(asio::buffer(*line), [socket, line, done](ErrorCode ec, std::size_t) mutable {
    if (ec) return done(Err("failed to send daemon auth request: " + ec.message()));
    auto read = std::make_shared<LineRead>();
    read->socket = socket;
    read->done = [socket, done](ErrorCode read_ec, std::optional<std::string> answer) {
      if (read_ec) return done(Err("failed to read daemon auth response: " + read_ec.message()));
      if (!answer) return done(Err("daemon auth response missing"));
      auto parsed = types::parse_json_text(*answer);
      if (!parsed) return done(Err("invalid auth response: " + parsed.error()));
      if (parsed->is_object()) {
        auto error = parsed->find("error");
        if (error != parsed->end() && error->is_object()) {
          auto message = error->find("message");
          if (message != error->end() && message->is_string()) return done(Err(message->get<std::string>()));
        }
      }
      done(socket);
    };
    // Reading starts once the request has been written. The handler passed to the read holds the
    // object from here on, so the local pointer may go.
    read->next();
  });
}

}  // namespace

// `done` can run before this function returns, when the local link is refused or the endpoint does
// not parse, so a caller has to have its own state in order first. Otherwise it runs once the
// login has an answer or has failed.
void open_daemon_connection(asio::io_context& io, const std::string& endpoint, const std::string& token,
                            const LocalLinkOpener& open_link, DaemonSocketReady done) {
  auto fail = [endpoint](const std::string& why) {
    return Err("failed to connect daemon rpc endpoint " + endpoint + ": " + why);
  };
  // A local link takes the place of TCP altogether, and the endpoint then serves just for the
  // error text. The login is the same either way.
  if (open_link) {
    auto end = open_link();
    if (!end) return done(fail("the daemon is shutting down"));
    return login(std::make_shared<DaemonSocket>(ByteStream(io, std::move(end))), token, std::move(done));
  }
  auto target = endpoint_of(endpoint);
  if (!target) return done(fail("could not resolve to any address"));
  auto socket = std::make_shared<DaemonSocket>(ByteStream(tcp::socket(io)));
  socket->socket.tcp().async_connect(*target, [socket, token, done, fail](ErrorCode ec) mutable {
    if (ec) return done(fail(ec.message()));
    // The descriptor exists only once the connect has opened the socket. Close-on-exec keeps
    // programs started by this process from inheriting the connection.
    core::set_cloexec(socket->socket.tcp().native_handle());
    ErrorCode ignored;
    // Sends small requests at once without waiting to gather more data. A failure costs only
    // delay, so it is ignored.
    socket->socket.tcp().set_option(tcp::no_delay(true), ignored);
    login(std::move(socket), token, std::move(done));
  });
}

// An error with a string message wins over a result. A line with neither, such as {"id":3},
// answers null, and so does one that is not an object. scan_answer_line() follows the same rules
// on the raw text, so a change here has to be made there too.
Result<json> answer_of(const json& line) {
  if (line.is_object()) {
    auto error = line.find("error");
    if (error != line.end() && error->is_object()) {
      auto message = error->find("message");
      if (message != error->end() && message->is_string()) return Err(message->get<std::string>());
    }
    auto result = line.find("result");
    if (result != line.end()) return *result;
  }
  return json(nullptr);
}

namespace {

namespace od = simdjson::ondemand;

// The reader's own limit on nested arrays and objects (the text reader
// allows 127); a deeper line takes the tree's way and is refused there.
constexpr std::size_t kCheckDepth = 127;
// Parsers for lines up to this size stay with the thread; a larger line gets
// its own, so no idle thread holds the room of the largest answer it read.
constexpr std::size_t kKeptParserBytes = 64 * 1024;

// The two readers work in turn on the same padded text: `check` validates the whole line, then
// `scan` picks members out of it.
struct Parsers {
  simdjson::dom::parser check;
  od::parser scan;
};

// Raw JSON text from the on-demand reader can run on over the blanks up to the next token; for
// {"result": 12 } this cuts "12 " down to "12".
std::string_view without_trailing_space(std::string_view text) {
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\n' || text.back() == '\r'))
    text.remove_suffix(1);
  return text;
}

// A value's own text, from its first byte to its last (it is consumed).
simdjson::simdjson_result<std::string_view> text_of(od::value& value) {
  od::json_type type;
  if (auto ec = value.type().get(type)) return ec;
  std::string_view text;
  // Objects and arrays need raw_json(), which runs to their closing bracket; raw_json_token()
  // covers a single token and serves strings, numbers, true, false and null.
  if (type == od::json_type::object) {
    od::object object;
    if (auto ec = value.get_object().get(object)) return ec;
    if (auto ec = object.raw_json().get(text)) return ec;
  } else if (type == od::json_type::array) {
    od::array array;
    if (auto ec = value.get_array().get(array)) return ec;
    if (auto ec = array.raw_json().get(text)) return ec;
  } else {
    text = value.raw_json_token();
  }
  return without_trailing_space(text);
}

// The string "message" of an "error" object, as answer_of reads it.
simdjson::simdjson_result<std::optional<std::string>> message_of(od::value& error) {
  od::json_type type;
  if (auto ec = error.type().get(type)) return ec;
  std::optional<std::string> message;
  if (type != od::json_type::object) return message;
  od::object object;
  if (auto ec = error.get_object().get(object)) return ec;
  // All members are visited, so with a repeated "message" the last one counts, and a last one that
  // is not a string leaves no message.
  for (auto field : object) {
    std::string_view key;
    if (auto ec = field.unescaped_key().get(key)) return ec;
    if (key != "message") continue;
    od::value value;
    if (auto ec = field.value().get(value)) return ec;
    if (auto ec = value.type().get(type)) return ec;
    if (type != od::json_type::string) {
      message.reset();
      continue;
    }
    std::string_view text;
    if (auto ec = value.get_string().get(text)) return ec;
    // The unescaped text lives in the parser's buffer, which the next parse reuses, so it is
    // copied out.
    message = std::string(text);
  }
  return message;
}

// The members of a checked line that an answer is made of.
std::optional<AnswerLine> scan_answer_line(od::parser& parser, simdjson::padded_string& padded, std::uint64_t id) {
  od::document doc;
  if (parser.iterate(padded).get(doc)) return std::nullopt;
  od::json_type type;
  if (doc.type().get(type)) return std::nullopt;
  if (type != od::json_type::object) return AnswerLine{};
  od::object object;
  if (doc.get_object().get(object)) return std::nullopt;
  // Members may come in any order, with "id" after "result", so the loop gathers them all and the
  // decision falls after it.
  bool answers = false;
  // A view into the padded text, not a copy. It is copied into the answer at the end, while that
  // text is still there.
  std::optional<std::string_view> result;
  std::optional<std::string> error;
  for (auto field : object) {
    std::string_view key;
    if (field.unescaped_key().get(key)) return std::nullopt;
    od::value value;
    if (field.value().get(value)) return std::nullopt;
    if (key == "id") {
      // A whole number written without sign, fraction or exponent.
      std::uint64_t number = 0;
      // Each "id" overwrites the verdict, so the last one counts. A value that is not an unsigned
      // whole number makes get_uint64() fail and does not match.
      answers = !value.get_uint64().get(number) && number == id;
    } else if (key == "result") {
      std::string_view text;
      if (text_of(value).get(text)) return std::nullopt;
      result = text;
    } else if (key == "error") {
      if (message_of(value).get(error)) return std::nullopt;
    }
  }
  if (!answers) return AnswerLine{};
  if (error) return AnswerLine{.kind = AnswerLine::Kind::Answer, .answer = Err(std::move(*error))};
  // A missing result becomes the text null, the same answer that answer_of() gives.
  return AnswerLine{.kind = AnswerLine::Kind::Answer, .answer = std::string(result.value_or("null"))};
}

// The same reading by way of the whole tree.
AnswerLine read_answer_tree(std::string_view line, std::uint64_t id) {
  // Invalid is reported from this path alone: a line the fast check refuses comes here, and the
  // error text is this parser's.
  auto parsed = types::parse_json_text(line);
  if (!parsed) return AnswerLine{.kind = AnswerLine::Kind::Invalid, .answer = Err(parsed.error())};
  if (!parsed->is_object()) return AnswerLine{};
  auto found = parsed->find("id");
  if (found == parsed->end() || !found->is_number_unsigned() || found->get<std::uint64_t>() != id) return AnswerLine{};
  auto answer = answer_of(*parsed);
  if (!answer) return AnswerLine{.kind = AnswerLine::Kind::Answer, .answer = Err(answer.error())};
  return AnswerLine{.kind = AnswerLine::Kind::Answer, .answer = types::write_json(*answer, types::JsonForm::Answer)};
}

}  // namespace

// On the fast way the answer is the result's own text as the daemon wrote it; on the tree way it
// is written anew, so spacing may differ while the value is the same.
AnswerLine read_answer_line(std::string_view line, std::uint64_t id) {
  thread_local Parsers kept;
  std::optional<Parsers> own;
  // A line of up to 64 KiB uses the thread's kept pair; a larger one builds a pair that goes away
  // on return.
  Parsers& parsers = line.size() <= kKeptParserBytes ? kept : own.emplace();
  // simdjson reads some bytes past the end of its input, so the line is copied into a buffer with
  // that room. Both parsers work on this copy, and it has to outlive the scan.
  simdjson::padded_string padded(line);
  // On-demand reading looks only at what it is asked for: the whole line is
  // checked first (structure, strings, numbers, UTF-8), so what is cut out
  // of it is JSON. A line refused here, or anything unforeseen, is read the
  // slow way, which gives the refusal its usual text.
  if (parsers.check.capacity() < padded.size() || parsers.check.max_depth() != kCheckDepth) {
    // The maximum keeps the present capacity when only the depth is off, so a short line does not
    // shrink a parser that had grown. A non-zero return means the allocation failed.
    if (parsers.check.allocate(std::max(padded.size(), parsers.check.capacity()), kCheckDepth))
      return read_answer_tree(line, id);
  }
  simdjson::dom::element checked;
  if (parsers.check.parse(padded).get(checked)) return read_answer_tree(line, id);
  if (auto scanned = scan_answer_line(parsers.scan, padded, id)) return std::move(*scanned);
  return read_answer_tree(line, id);
}

// One logged-in connection of the pool: it reads all the time, so the
// daemon's notifications never pile up on it, and hands the answer of its
// one call back by id.
class DaemonLinkPool::Link : public std::enable_shared_from_this<Link> {
 public:
  // The pool owns its links, so a link holds the pool weakly; a shared pointer back would keep
  // both alive for good.
  Link(asio::io_context& io, std::weak_ptr<DaemonLinkPool> pool, std::shared_ptr<DaemonSocket> socket)
      : pool_(std::move(pool)), socket_(std::move(socket)), timer_(io) {}

  // Apart from the constructor because reading calls shared_from_this(), which works only once a
  // shared_ptr owns the link.
  void start() { read_lines(); }

  // Takes one call at a time: the link must be idle, since a second call would overwrite the
  // waiter and the output buffer of the first.
  void run(const std::string& method, const json& params, RawAnswer done) {
    waiter_ = std::move(done);
    expected_ = ++next_id_;
    json line = json::object();
    line["id"] = expected_;
    line["method"] = method;
    line["params"] = params;
    out_ = types::write_json(line, types::JsonForm::Answer) + "\n";
    // A method that never answers ends here, not with the browser's
    // connection held for good; its late answer has nowhere to go.
    timer_.expires_after(kWebRpcCallTimeout.get());
    // Cancelling cannot stop a handler that is already queued, so it checks that the same call is
    // still waiting. If call 5 was answered and call 6 is under way, the handler for 5 sees
    // expected_ 6 and does nothing. The weak pointer keeps the timer from holding a link that has
    // gone.
    timer_.async_wait([weak = weak_from_this(), method, call = expected_](ErrorCode ec) {
      auto self = weak.lock();
      if (ec || !self || !self->waiter_ || self->expected_ != call) return;
      auto seconds = std::chrono::duration_cast<std::chrono::seconds>(kWebRpcCallTimeout.get()).count();
      self->fail("daemon rpc call timed out: " + method + " gave no answer within " + std::to_string(seconds) +
                 " s");
    });
    // The buffer is a member because it has to stay in place until the write ends; the captured
    // pointer keeps the link, and so the buffer, alive until then.
    socket_->socket.async_write(asio::buffer(out_), [self = shared_from_this()](ErrorCode ec, std::size_t) {
      // Not clear(): a large request's buffer would stay with the idle link.
      std::string().swap(self->out_);
      if (ec) self->fail("failed to send daemon rpc request: " + ec.message());
    });
  }

  // Can be called again without effect. It does not call the waiter itself: closing the socket
  // ends the pending read with an error, and that handler goes through fail(). The read also holds
  // the link by shared_ptr, so ending it is what lets the link be freed.
  void close() {
    if (closed_) return;
    closed_ = true;
    timer_.cancel();
    socket_->socket.close();
  }

 private:
  void read_lines() {
    // Works through all complete lines before reading more. closed_ is tested each round because
    // the callback or the pool may close the link in the middle of the loop.
    while (!closed_) {
      auto line = socket_->lines.next_line(rpc_wire::kMaxLineAfterAuth);
      if (!line) return fail("failed to read daemon rpc response: line too long");
      if (!*line) break;
      if (!waiter_) continue;  // a notification while idle
      std::string_view text = core::trim(**line);
      if (text.empty()) continue;
      auto read = read_answer_line(text, expected_);
      if (read.kind == AnswerLine::Kind::Invalid) return fail("invalid daemon response: " + read.answer.error());
      if (read.kind == AnswerLine::Kind::Other) continue;
      // The waiter is taken out and cleared before it is called, since the callback may start
      // another call on the pool. This link still counts as busy then and can take new work only
      // through returned(), which may run the next call before the loop goes on.
      auto done = std::move(waiter_);
      waiter_ = nullptr;
      timer_.cancel();
      done(std::move(read.answer));
      if (auto pool = pool_.lock())
        pool->returned(shared_from_this());
      else
        close();
    }
    // Starting a read on a closed socket would only bring another error through fail().
    if (closed_) return;
    socket_->socket.async_read_some(asio::buffer(chunk_), [self = shared_from_this()](ErrorCode ec, std::size_t n) {
      if (n > 0) self->socket_->lines.append(std::string_view(self->chunk_.data(), n));
      if (ec == asio::error::eof) return self->fail("daemon rpc response missing");
      if (ec) return self->fail("failed to read daemon rpc response: " + ec.message());
      self->read_lines();
    });
  }

  void fail(const std::string& why) {
    // Noted before close() sets the flag. A broken connection can fail both its write and its
    // read, and just the first of them may report the link to the pool as lost. A waiter still
    // present is answered with the error either way.
    bool was_closed = closed_;
    close();
    if (waiter_) {
      auto done = std::move(waiter_);
      waiter_ = nullptr;
      done(Err(why));
    }
    if (was_closed) return;
    if (auto pool = pool_.lock()) pool->lost(shared_from_this());
  }

  std::weak_ptr<DaemonLinkPool> pool_;
  std::shared_ptr<DaemonSocket> socket_;
  std::array<char, 8192> chunk_{};
  std::string out_;
  asio::steady_timer timer_;
  RawAnswer waiter_;
  // The id the current call waits for. Lines with another id, or with none, are passed over as not
  // being its answer.
  std::uint64_t expected_ = 0;
  std::uint64_t next_id_ = 0;
  bool closed_ = false;
};

DaemonLinkPool::DaemonLinkPool(asio::io_context& io, std::string endpoint, std::string token,
                               LocalLinkOpener open_link)
    : io_(io), endpoint_(std::move(endpoint)), token_(std::move(token)), open_link_(std::move(open_link)) {}

// For callers that want a JSON tree: the raw answer is parsed once more here, which call_raw()
// spares those who pass the text on.
void DaemonLinkPool::call(std::string method, json params, Answer done) {
  call_raw(std::move(method), std::move(params), [done = std::move(done)](Result<std::string> text) {
    if (!text) return done(Err(std::move(text.error())));
    auto parsed = types::parse_json_text(*text);
    if (!parsed) return done(Err("invalid daemon response: " + parsed.error()));
    done(std::move(*parsed));
  });
}

void DaemonLinkPool::call_raw(std::string method, json params, RawAnswer done) {
  waiting_.push_back(Waiting{std::move(method), std::move(params), std::move(done)});
  dispatch();
}

// Pairs the longest-waiting call with the link that came back last. When links run out,
// connections are opened up to kMaxOpening, but no more than there are calls left: with three
// waiting and one already opening, at most two more are started.
void DaemonLinkPool::dispatch() {
  while (!waiting_.empty() && !idle_.empty()) {
    auto link = std::move(idle_.back());
    idle_.pop_back();
    busy_.insert(link);
    auto next = std::move(waiting_.front());
    waiting_.pop_front();
    link->run(next.method, next.params, std::move(next.done));
  }
  while (opening_ < kMaxOpening && opening_ < waiting_.size()) open_one();
}

void DaemonLinkPool::open_one() {
  // Counted before the attempt, because the callback may run inside the call below and takes the
  // count down again.
  ++opening_;
  open_daemon_connection(io_, endpoint_, token_, open_link_,
                         [weak = weak_from_this()](Result<std::shared_ptr<DaemonSocket>> opened) {
                           auto self = weak.lock();
                           // The pool may have gone while the connection was being made; nobody
                           // would own the socket then, so it is closed here.
                           if (!self) {
                             if (opened) (*opened)->socket.close();
                             return;
                           }
                           --self->opening_;
                           if (!opened) {
                             // The call waiting longest learns why; the rest try again.
                             if (!self->waiting_.empty()) {
                               auto first = std::move(self->waiting_.front());
                               // Removed before its callback runs, since the callback may queue
                               // another call and change the deque.
                               self->waiting_.pop_front();
                               first.done(Err(opened.error()));
                             }
                             // Tries again for the calls still waiting. Each failed attempt takes
                             // one call off the queue, so when the daemon is down the calls
                             // already queued fail one by one and are not retried without end.
                             self->dispatch();
                             return;
                           }
                           auto link = std::make_shared<Link>(self->io_, weak, std::move(*opened));
                           link->start();
                           self->idle_.push_back(link);
                           self->dispatch();
                           if (self->closed_) {
                             std::erase(self->idle_, link);
                             link->close();
                           }
                         });
}

// Called by a link after its answer has been delivered. Once the pool is closed, a link still
// takes waiting calls as it comes back, and is closed when none are left.
void DaemonLinkPool::returned(const std::shared_ptr<Link>& link) {
  busy_.erase(link);
  if (closed_ && waiting_.empty()) return link->close();
  // Caps the connections held open between calls; one more than kMaxIdle is closed and a later
  // rush opens new ones.
  if (idle_.size() >= kMaxIdle) return link->close();
  idle_.push_back(link);
  dispatch();
}

// The link may have failed while idle or during a call, so it is removed from both places.
// dispatch() then opens a replacement if calls are waiting.
void DaemonLinkPool::lost(const std::shared_ptr<Link>& link) {
  busy_.erase(link);
  std::erase(idle_, link);
  dispatch();
}

// Closes the idle links and leaves busy ones to finish their call; returned() deals with those
// afterwards. The list is moved out first, so no closed link can be picked for a call.
void DaemonLinkPool::close() {
  closed_ = true;
  auto idle = std::move(idle_);
  idle_.clear();
  for (auto& link : idle) link->close();
}

}  // namespace tolvex::daemon::web
