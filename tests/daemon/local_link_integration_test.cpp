// The daemon server's in-process links (the web service's way in). The byte
// stream under them: bytes arrive whole and in order through small reads, a
// writer is held until its bytes are read, and a close ends both directions
// without losing what was written before it. Through the server: the same
// protocol, auth and method rules as its TCP port, byte for byte, the
// daemon's notifications, and the connection ending with either side.
#include <gtest/gtest.h>

#include <array>

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

#include "bin/tolvex_daemon/server/local_stream.h"
#include "core/channel.h"
#include "daemon/test_server.h"
#include "rpc_wire/line_buffer.h"
#include "support/line_client.h"
#include "support/waits.h"

namespace tolvex::daemon {
namespace {

namespace asio = boost::asio;
using testing::kTestToken;
using testing::TestServer;
using tolvex::testing::hang_deadline;
using ErrorCode = boost::system::error_code;

struct Outcome {
  bool done = false;
  ErrorCode ec;
  std::size_t n = 0;
};

// Runs what is ready (a context out of work stops, so it is restarted first).
void drain(asio::io_context& io) {
  io.restart();
  io.poll();
}

LocalStreamEnd::Handler record(Outcome& into) {
  return [&into](ErrorCode ec, std::size_t n) { into = Outcome{true, ec, n}; };
}

TEST(LocalStream, BytesArriveInOrderAndTheWriterWaitsForTheReader) {
  asio::io_context io;
  auto [a, b] = make_local_stream(io);
  const std::string message = "{\"id\":1,\"method\":\"ping\"}\n";
  Outcome written;
  a->async_write(asio::buffer(message), record(written));
  drain(io);
  EXPECT_FALSE(written.done) << "nothing has read it yet";

  std::string got;
  char chunk[5];
  while (got.size() < message.size()) {
    Outcome read;
    b->async_read_some(asio::buffer(chunk), record(read));
    EXPECT_FALSE(read.done) << "completions are posted, never run inside the call";
    drain(io);
    ASSERT_TRUE(read.done && !read.ec) << read.ec.message();
    got.append(chunk, read.n);
  }
  EXPECT_EQ(got, message);
  ASSERT_TRUE(written.done);
  EXPECT_FALSE(written.ec);
  EXPECT_EQ(written.n, message.size());

  // A read that waits is answered by the next write.
  Outcome read;
  b->async_read_some(asio::buffer(chunk), record(read));
  drain(io);
  EXPECT_FALSE(read.done);
  a->write_now("ok");
  drain(io);
  ASSERT_TRUE(read.done);
  EXPECT_EQ(std::string(chunk, read.n), "ok");
}

TEST(LocalStream, ACloseEndsBothDirectionsAfterWhatWasWritten) {
  struct Case {
    const char* name;
    bool reader_waits;  // a read is pending when the writer closes
  };
  for (const auto& c : {Case{"read after the close", false}, Case{"read pending during the close", true}}) {
    SCOPED_TRACE(c.name);
    asio::io_context io;
    auto [a, b] = make_local_stream(io);
    char chunk[16];
    Outcome first;
    if (c.reader_waits) b->async_read_some(asio::buffer(chunk), record(first));
    Outcome a_write, b_write, b_read;
    a->write_now("last words");
    a->close();
    b->async_write(asio::buffer("late", 4), record(b_write));
    drain(io);
    if (c.reader_waits) {
      ASSERT_TRUE(first.done);
      EXPECT_EQ(std::string(chunk, first.n), "last words");
    } else {
      b->async_read_some(asio::buffer(chunk), record(first));
      drain(io);
      EXPECT_EQ(std::string(chunk, first.n), "last words") << "written before the close, still read";
    }
    b->async_read_some(asio::buffer(chunk), record(b_read));
    drain(io);
    EXPECT_EQ(b_read.ec, asio::error::eof);
    EXPECT_EQ(b_write.ec, asio::error::broken_pipe) << "no one reads the closed end";
    a->async_write(asio::buffer("x", 1), record(a_write));
    drain(io);
    EXPECT_EQ(a_write.ec, asio::error::operation_aborted);
  }
}

TEST(LocalStream, DroppingAnEndClosesItAndFailsTheWriterWaitingOnIt) {
  asio::io_context io;
  auto [a, b] = make_local_stream(io);
  Outcome written;
  a->async_write(asio::buffer("unread", 6), record(written));
  b.reset();
  drain(io);
  ASSERT_TRUE(written.done);
  EXPECT_EQ(written.ec, asio::error::broken_pipe);
}

// Runs `work` on the server's socket thread and waits for its value.
template <class Work>
auto on_socket_thread(DaemonServer& server, Work work) {
  using Value = decltype(work());
  auto [sender, receiver] = core::OneShot<Value>::make();
  auto shared = std::make_shared<decltype(sender)>(std::move(sender));
  asio::post(server.io_context(), [shared, work = std::move(work)]() mutable { shared->send(work()); });
  auto value = receiver.wait(hang_deadline());
  if (!value) throw std::runtime_error("the socket thread did not answer");
  return std::move(*value);
}

// A local link driven from the test's thread, a line at a time.
class LinkClient {
 public:
  explicit LinkClient(DaemonServer& server,
                      DaemonServer::LinkUse use = DaemonServer::LinkUse::CallsAndNotifications)
      : server_(server) {
    end_ = on_socket_thread(server, [open = server.local_link_opener(use)] { return open(); });
  }
  ~LinkClient() { close(); }
  bool opened() const { return end_ != nullptr; }

  void send_line(const std::string& line) {
    auto text = std::make_shared<std::string>(line + "\n");
    on_socket_thread(server_, [end = end_, text] {
      end->async_write(asio::buffer(*text), [text](ErrorCode, std::size_t) {});
      return true;
    });
  }
  // The next line; nothing at the end of the stream.
  std::optional<std::string> read_line() {
    for (;;) {
      auto line = lines_.next_line(rpc_wire::kMaxLineAfterAuth);
      if (line && *line) return std::move(**line);
      auto got = start_read().wait(hang_deadline());
      if (!got || got->first) return std::nullopt;
      lines_.append(got->second);
    }
  }
  // A read of the next bytes (or the error that ends the stream).
  core::OneShot<std::pair<ErrorCode, std::string>>::Receiver start_read() {
    auto [sender, receiver] = core::OneShot<std::pair<ErrorCode, std::string>>::make();
    auto shared = std::make_shared<decltype(sender)>(std::move(sender));
    on_socket_thread(server_, [end = end_, shared] {
      auto chunk = std::make_shared<std::array<char, 4096>>();
      end->async_read_some(asio::buffer(*chunk), [shared, chunk](ErrorCode ec, std::size_t n) {
        shared->send({ec, std::string(chunk->data(), n)});
      });
      return true;
    });
    return std::move(receiver);
  }
  std::optional<std::string> call(const std::string& line) {
    send_line(line);
    return read_line();
  }
  // Hands the end over, to outlive the server.
  std::shared_ptr<LocalStreamEnd> release() { return std::move(end_); }
  void close() {
    if (!end_) return;
    on_socket_thread(server_, [end = std::move(end_)] {
      end->close();
      return true;
    });
  }

 private:
  DaemonServer& server_;
  std::shared_ptr<LocalStreamEnd> end_;
  rpc_wire::LineBuffer lines_;
};

TEST(DaemonLocalLink, AnswersAsTheTcpPortDoes) {
  core::ScopedTimeoutOverride quick(kAuthRetryDelay.name(), std::chrono::milliseconds(1));
  TestServer server;
  auto tcp = tolvex::testing::LineClient::connect(server.port());
  ASSERT_TRUE(tcp);
  LinkClient link(*server.server);
  ASSERT_TRUE(link.opened());
  const std::string token = kTestToken;
  for (const std::string& request : std::vector<std::string>{
           R"({"id":1,"method":"ping"})",
           R"({"id":2,"method":"get_codex_config_path"})",
           R"({"id":3,"method":"auth","params":"wrong"})",
           R"({"id":4,"method":"auth","params":{"token":")" + token + R"(","channel":"terminal"}})",
           R"({"id":5,"method":"auth","params":")" + token + "\"}",
           R"({"id":6,"method":"auth","params":")" + token + "\"}",
           R"({"id":7,"method":"claude_pty_open","params":{}})",
           R"({"id":8})",
           R"({"id":9,"method":"Ping"})",
           R"({"id":10,"method":"set_codex_unified_exec_official_override","params":null})",
           R"({"id":11,"method":"ping"})",
       }) {
    auto expected = tcp->call(request);
    ASSERT_TRUE(expected) << request;
    EXPECT_EQ(link.call(request), expected) << request;
  }
  EXPECT_EQ(server.server->connection_count(), 2u);

  // The daemon's notifications reach the link like any control connection.
  server.hub->publish(CliInstallerEvent{nlohmann::json{{"phase", "started"}}});
  auto expected = tcp->read_line();
  ASSERT_TRUE(expected);
  EXPECT_EQ(link.read_line(), expected);

  // The link's own end closing ends the daemon's connection.
  link.close();
  EXPECT_TRUE(tolvex::testing::eventually([&] { return server.server->connection_count() == 1; }));
}

// The /api/rpc pool's links are for calls: the daemon sends them none of its
// notifications, which they would only read to drop, while a link that takes
// them and a TCP client get each one.
TEST(DaemonLocalLink, ALinkForCallsOnlyIsSentNoNotifications) {
  TestServer server;
  const std::string auth = R"({"id":1,"method":"auth","params":")" + std::string(kTestToken) + "\"}";
  auto tcp = tolvex::testing::LineClient::connect(server.port());
  ASSERT_TRUE(tcp);
  LinkClient calls(*server.server, DaemonServer::LinkUse::CallsOnly);
  LinkClient both(*server.server);
  ASSERT_TRUE(calls.opened() && both.opened());
  auto logged_in = tcp->call(auth);
  ASSERT_TRUE(logged_in);
  EXPECT_EQ(calls.call(auth), logged_in);
  EXPECT_EQ(both.call(auth), logged_in);

  for (int i = 0; i < 3; ++i) server.hub->publish(CliInstallerEvent{nlohmann::json{{"phase", "started"}}});
  for (int i = 0; i < 3; ++i) {
    auto event = tcp->read_line();
    ASSERT_TRUE(event);
    EXPECT_EQ(both.read_line(), event);
  }
  // The next line the calls-only link reads is its call's answer.
  const std::string ping = R"({"id":2,"method":"ping"})";
  auto pong = tcp->call(ping);
  ASSERT_TRUE(pong);
  EXPECT_EQ(calls.call(ping), pong);
}

// The web service's links have a share of their own: past it a new link is
// refused, and a TCP client still finds its slot.
TEST(DaemonLocalLink, LinksHaveAShareOfTheirOwn) {
  TestServer server;
  const std::string auth = R"({"id":1,"method":"auth","params":")" + std::string(kTestToken) + "\"}";
  std::vector<std::unique_ptr<LinkClient>> links;
  for (std::size_t i = 0; i < kMaxLocalLinks; ++i) {
    links.push_back(std::make_unique<LinkClient>(*server.server));
    ASSERT_TRUE(links.back()->opened());
    ASSERT_TRUE(links.back()->call(auth)) << i;
  }
  LinkClient refused(*server.server);
  ASSERT_TRUE(refused.opened());
  EXPECT_EQ(refused.call(auth), std::nullopt) << "refused past the share";
  auto tcp = tolvex::testing::LineClient::connect(server.port());
  ASSERT_TRUE(tcp);
  EXPECT_EQ(tcp->call(auth), R"({"id":1,"result":{"channel":"control","ok":true}})");
  // A link that closes frees its place.
  links.pop_back();
  ASSERT_TRUE(tolvex::testing::eventually([&] { return server.server->connection_count() == kMaxLocalLinks; }));
  LinkClient again(*server.server);
  EXPECT_EQ(again.call(auth), R"({"id":1,"result":{"channel":"control","ok":true}})");
}

TEST(DaemonLocalLink, EndsWithTheServer) {
  TestServer server;
  auto link = std::make_unique<LinkClient>(*server.server);
  ASSERT_TRUE(link->call(R"({"id":1,"method":"auth","params":")" + std::string(kTestToken) + "\"}"));
  auto pending = link->start_read();
  auto end = link->release();  // kept until the server has gone
  server.server.reset();
  auto got = pending.wait(hang_deadline());
  ASSERT_TRUE(got);
  EXPECT_EQ(got->first, asio::error::eof) << "the waiting read learns the end";
}

}  // namespace
}  // namespace tolvex::daemon
