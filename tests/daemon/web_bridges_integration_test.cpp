// The web service's bridges to the daemon's port: answers and ids through
// /api/rpc, the /ws relay, and what a browser is told when the daemon is
// down, refuses the login or answers in unusual ways. A service run in this
// process points its bridges where each case needs them.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>

#include <boost/asio.hpp>

#include "bin/tolvex_daemon/server/web/runtime.h"
#include "core/deadline.h"
#include "daemon/test_server.h"
#include "daemon/web_test_support.h"
#include "support/line_client.h"
#include "support/web_client.h"

namespace tolvex::daemon::web_bridge_tests {
namespace {

namespace asio = boost::asio;
using tolvex::testing::json_of;
using tolvex::testing::json_text;
using tolvex::testing::web_request;
using tolvex::testing::WsClient;
using web_tests::WebDaemon;

const std::string kToken = "bridge-token-0123456789";

tolvex::testing::WebAnswer rpc(std::uint16_t port, const std::string& body) {
  return web_request(port, {.method = "POST", .target = "/api/rpc",
                            .headers = {{"Authorization", "Bearer " + kToken}, {"Content-Type", "application/json"}},
                            .body = body});
}

// A web service in this process whose bridges go to `endpoint` with `token`.
class LocalWebService {
 public:
  LocalWebService(std::string endpoint, std::string daemon_token) {
    runtime_.rpc_endpoint = std::move(endpoint);
    runtime_.token = std::move(daemon_token);
    runtime_.io = &io_;
    thread_ = std::thread([this] { io_.run(); });
    runtime_.any_port = true;
    auto started = web::start_web_service(runtime_, 0, kToken);
    started_ = started.has_value();
    if (started) port_ = started->web_port.value_or(0);
  }
  ~LocalWebService() {
    web::stop_web_service(runtime_);
    guard_.reset();
    io_.stop();
    thread_.join();
    web::release_web_service(runtime_);
  }
  bool started() const { return started_; }
  std::uint16_t port() const { return port_; }

 private:
  asio::io_context io_;
  std::optional<asio::executor_work_guard<asio::io_context::executor_type>> guard_{asio::make_work_guard(io_)};
  WebServiceRuntime runtime_;
  std::thread thread_;
  std::uint16_t port_ = 0;
  bool started_ = false;
};

TEST(WebBridges, DaemonDownOrRefusingTheLogin) {
  auto down_port = tolvex::testing::RefusingPort::open();
  ASSERT_TRUE(down_port);
  const std::string down = "127.0.0.1:" + std::to_string(down_port->port());
  LocalWebService service(down, "whatever");
  ASSERT_TRUE(service.started());
  EXPECT_EQ(rpc(service.port(), R"({"id":3,"method":"ping"})").body, R"({"id":3,"result":{"ok":true}})")
      << "ping is answered without the daemon";
  auto failed = json_of(rpc(service.port(), R"({"id":4,"method":"get_web_server_status"})").body);
  const std::string prefix = "failed to connect daemon rpc endpoint " + down + ": ";
  EXPECT_TRUE(failed["error"]["message"].get<std::string>().starts_with(prefix)) << json_text(failed);
  EXPECT_EQ(failed["id"], 4);
  auto relay = WsClient::connect(service.port(), "/ws?token=" + kToken);
  ASSERT_TRUE(relay);
  auto message = json_of(relay->read().value_or("null"));
  EXPECT_TRUE(message["error"]["message"].get<std::string>().starts_with(prefix)) << json_text(message);
  EXPECT_TRUE(relay->wait_closed());

  auto daemon = WebDaemon::start();
  ASSERT_TRUE(daemon);
  LocalWebService wrong(daemon->process->host(), "not-the-daemon-token");
  ASSERT_TRUE(wrong.started());
  EXPECT_EQ(rpc(wrong.port(), R"({"method":"get_web_server_status"})").body,
            R"({"error":{"message":"invalid token"},"id":null})");
  auto refused = WsClient::connect(wrong.port(), "/ws?token=" + kToken);
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->read(), R"({"error":{"message":"invalid token"}})");
  EXPECT_TRUE(refused->wait_closed());
}

// The lines a daemon stand-in sends for a call: its method and its id's text.
using ScriptedAnswer = std::function<std::string(const std::string& method, const std::string& id)>;

// Two notifications and an empty line, then an "error" that is a plain string.
std::string chatty_answer(const std::string&, const std::string& id) {
  return R"({"method":"app-server-event","params":{"n":1}})" "\n\n"
         R"({"id":999,"result":"not this one"})" "\n"
         R"({"error":"plain text","id":)" + id + "}\n";
}

// A daemon stand-in: logs anyone in, then answers each call as told.
class ChattyLineServer {
 public:
  explicit ChattyLineServer(ScriptedAnswer answer = chatty_answer)
      : acceptor_(io_, asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0)), answer_(std::move(answer)) {
    port_ = acceptor_.local_endpoint().port();
    thread_ = std::thread([this] { serve(); });
  }
  ~ChattyLineServer() {
    stopping_ = true;
    boost::system::error_code ignored;
    asio::ip::tcp::socket poke(io_);
    poke.connect(acceptor_.local_endpoint(), ignored);
    thread_.join();
  }
  std::string endpoint() const { return "127.0.0.1:" + std::to_string(port_); }

 private:
  void serve() {
    while (!stopping_) {
      asio::ip::tcp::socket socket(io_);
      boost::system::error_code ec;
      acceptor_.accept(socket, ec);
      if (ec || stopping_) return;
      asio::streambuf in;
      std::string line;
      while (asio::read_until(socket, in, '\n', ec) && !ec) {
        std::istream stream(&in);
        std::getline(stream, line);
        auto request = json_of(line);
        std::string id = json_text(request["id"]);
        std::string out = request["method"] == "auth" ? R"({"id":)" + id + R"(,"result":{"ok":true}})" "\n"
                                                      : answer_(request["method"].get<std::string>(), id);
        asio::write(socket, asio::buffer(out), ec);
        if (ec) break;
      }
    }
  }

  asio::io_context io_;
  asio::ip::tcp::acceptor acceptor_;
  ScriptedAnswer answer_;
  std::uint16_t port_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

TEST(WebBridges, NotificationsBeforeTheAnswerAndAPlainStringError) {
  ChattyLineServer server;
  LocalWebService service(server.endpoint(), "any");
  ASSERT_TRUE(service.started());
  for (int round = 0; round < 2; ++round)  // the second call reuses the logged-in connection
    EXPECT_EQ(rpc(service.port(), R"({"id":5,"method":"anything"})").body, R"({"id":5,"result":null})") << round;
}

// The result goes to the browser in the daemon's own text: a large one with
// ids and quotes in its strings, after another call's line that looks alike;
// an error answer keeps its message; a line that is no JSON, wherever the
// fault sits, is refused, and the next call gets a fresh connection.
TEST(WebBridges, AnswersPassOnAsTheDaemonWroteThem) {
  std::string big = "[";
  for (int n = 0; n < 30000; ++n) {
    if (n) big += ',';
    big += R"({"id":)" + std::to_string(n) + R"(,"text":"\"id\":1,\"result\":\\ caf\u00e9 \ud83d\ude00 )" +
           std::to_string(n) + R"(","n":1.50})";
  }
  big += "]";
  ChattyLineServer server([&big](const std::string& method, const std::string& id) -> std::string {
    if (method == "big")
      return R"({"id":999,"result":{"id":)" + id + "}}\n" + R"({"result":)" + big + R"(,"id":)" + id + "}\n";
    if (method == "error") return R"({"id":)" + id + R"(,"error":{"message":"went \"wrong\" \u00e9"},"result":1})" "\n";
    if (method == "broken") return R"({"id":)" + id + R"(,"result":[{"ok":true},{"deep":[1,2,nul]}]})" "\n";
    return R"({"id":)" + id + R"(,"result":"fine"})" "\n";
  });
  LocalWebService service(server.endpoint(), "any");
  ASSERT_TRUE(service.started());

  auto answer = rpc(service.port(), R"({"id":1,"method":"big"})");
  EXPECT_EQ(answer.status, 200);
  EXPECT_EQ(answer.body, R"({"id":1,"result":)" + big + "}");
  EXPECT_EQ(rpc(service.port(), R"({"id":2,"method":"error"})").body,
            "{\"error\":{\"message\":\"went \\\"wrong\\\" \xc3\xa9\"},\"id\":2}");
  auto broken = json_of(rpc(service.port(), R"({"id":3,"method":"broken"})").body);
  EXPECT_TRUE(broken["error"]["message"].get<std::string>().starts_with("invalid daemon response: ")) << json_text(broken);
  EXPECT_FALSE(broken.contains("result")) << json_text(broken);
  EXPECT_EQ(rpc(service.port(), R"({"method":"after"})").body, R"({"id":null,"result":"fine"})");
}

// A process that holds a copy of every descriptor of this one until it is
// ended, as any child of the daemon did when nothing was close-on-exec.
class DescriptorHolder {
 public:
  DescriptorHolder() : pid_(::fork()) {
    if (pid_ == 0)
      for (;;) ::pause();
  }
  ~DescriptorHolder() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  bool started() const { return pid_ > 0; }

 private:
  pid_t pid_;
};

// A connection the service lets go of is shut down, not only closed: with a
// child holding copies of the sockets, a close alone sends no FIN and the
// browser goes on sending requests that nobody reads. Both idle time-outs
// end their connections that way, and a call whose method never answers
// ends at its own time-out.
TEST(WebBridges, IdleConnectionsEndForTheClientWhileAChildHoldsTheirSockets) {
  using namespace std::chrono_literals;
  core::ScopedTimeoutOverride header("web_service.header", 1s);
  core::ScopedTimeoutOverride keep_alive("web_service.keep_alive", 2s);
  core::ScopedTimeoutOverride call_limit("web_service.rpc_call", 1s);
  std::mutex held_mutex;
  std::vector<command_registry::Reply> held;
  testing::TestServer daemon([&](MethodBindings& bindings) {
    ASSERT_TRUE(bindings.bind_later("cli_install_run", [&](const MethodCall&, command_registry::Reply reply) {
      std::lock_guard lock(held_mutex);
      held.push_back(std::move(reply));
    }));
  });
  LocalWebService service("127.0.0.1:" + std::to_string(daemon.port()), testing::kTestToken);
  ASSERT_TRUE(service.started());
  const tolvex::testing::WebRequest ping{.target = "/api/ping?token=" + kToken};

  auto kept = tolvex::testing::WebConnection::open(service.port());
  ASSERT_TRUE(kept);
  ASSERT_EQ(kept->exchange(ping).status, 200);
  auto silent = tolvex::testing::WebConnection::open(service.port());
  ASSERT_TRUE(silent);
  // Accepted in order: once this is answered, the silent one is the
  // service's too.
  ASSERT_EQ(web_request(service.port(), ping).status, 200);
  DescriptorHolder child;
  ASSERT_TRUE(child.started());

  auto never = rpc(service.port(), R"({"id":5,"method":"cli_install_run","params":{}})");
  EXPECT_EQ(never.status, 200);
  EXPECT_EQ(never.body,
            R"({"error":{"message":"daemon rpc call timed out: cli_install_run gave no answer within 1 s"},"id":5})");
  EXPECT_TRUE(silent->reads_end()) << "the header time-out ends a connection that sent nothing";
  EXPECT_TRUE(kept->reads_end()) << "the keep-alive time-out ends an idle connection";
  EXPECT_EQ(web_request(service.port(), ping).status, 200);
  EXPECT_EQ(rpc(service.port(), R"({"id":6,"method":"ping"})").body, R"({"id":6,"result":{"ok":true}})");
  std::lock_guard lock(held_mutex);
  held.clear();
}

TEST(WebBridges, RealDaemonOverBothBridges) {
  auto daemon = WebDaemon::start();
  ASSERT_TRUE(daemon);
  auto port = daemon->start_web(kToken);
  ASSERT_NE(port, 0);
  auto path = daemon->outcome("get_codex_config_path");
  ASSERT_EQ(path.find("error"), std::string::npos) << path;

  // The browser's id is any JSON value and comes back to the letter (a long
  // number included, never changed on the way). The daemon's own port keeps
  // its rule: an integer of 0 to 2^64-1 comes back as given, anything else
  // but null is answered with a null id and the method is not called.
  auto line = tolvex::testing::LineClient::connect(daemon->process->port());
  ASSERT_TRUE(line);
  ASSERT_TRUE(line->call(R"({"id":0,"method":"auth","params":"test-token"})"));
  const std::string no_id = R"({"error":{"message":"invalid request id"},"id":null})";
  struct Case {
    std::string id_text;
    bool line_port_takes_it;
  };
  const Case cases[] = {
      {"12", true}, {"18446744073709551615", true},
      {R"("abc")", false}, {R"("caf\u00e9")", false}, {R"({"k":[1]})", false}, {"[1, 2]", false},
      {"true", false}, {"-1", false}, {"1.5", false}, {"1e3", false}, {"18446744073709551616", false},
      {"123456789012345678901234567890", false},
  };
  for (const Case& c : cases) {
    const std::string request = R"({"id":)" + c.id_text + R"(,"method":"get_codex_config_path","params":{}})";
    const std::string echoed = R"({"id":)" + c.id_text + R"(,"result":)" + path + "}";
    EXPECT_EQ(rpc(port, request).body, echoed) << c.id_text;
    EXPECT_EQ(line->call(request).value_or("<none>"), c.line_port_takes_it ? echoed : no_id)
        << "the JSON-lines port, " << c.id_text;
  }
  // A member given twice could name one call to a reader that keeps the first
  // and another to one that keeps the last: both bridges refuse it, and the
  // daemon's port answers a repeated id with a null one. Members of the
  // params are the method's own business.
  struct Repeated {
    std::string request;
    std::string web_refusal;  // "" for an answered call
    std::string line_answer;
  };
  const Repeated repeated[] = {
      {R"({"id":1,"id":2,"method":"ping"})", "duplicate field `id`", no_id},
      {R"({"id":2,"method":"ping","id":2})", "duplicate field `id`", no_id},
      {R"({"id":null,"id":3,"method":"ping"})", "duplicate field `id`", no_id},
      {R"({"id":4,"method":"ping","method":"get_codex_config_path"})", "duplicate field `method`",
       R"({"error":{"message":"invalid request: duplicate field `method`"},"id":4})"},
      {R"({"id":5,"method":"get_codex_config_path","params":{},"params":[]})", "duplicate field `params`",
       R"({"error":{"message":"invalid request: duplicate field `params`"},"id":5})"},
      {R"({"id":6,"method":"get_codex_config_path","params":{"a":1,"a":2}})", "",
       R"({"id":6,"result":)" + path + "}"},
  };
  for (const Repeated& c : repeated) {
    auto web = rpc(port, c.request);
    EXPECT_EQ(web.status, 200) << c.request;
    if (c.web_refusal.empty()) {
      EXPECT_EQ(web.body, c.line_answer) << c.request;
    } else {
      EXPECT_TRUE(web.body.starts_with(R"({"error":"invalid rpc payload: )" + c.web_refusal)) << c.request << ": "
                                                                                                << web.body;
    }
    EXPECT_EQ(line->call(c.request).value_or("<none>"), c.line_answer) << "the JSON-lines port, " << c.request;
  }
  // A failed call and ping give the id back the same way.
  const std::string failed = rpc(port, R"({"id":[7],"method":"no_such_method"})").body;
  EXPECT_TRUE(failed.starts_with(R"({"error":{"message":)") && failed.ends_with(R"(},"id":[7]})")) << failed;
  EXPECT_EQ(rpc(port, R"({"id":{"n":1},"method":"ping"})").body, R"({"id":{"n":1},"result":{"ok":true}})");
  EXPECT_EQ(rpc(port, R"({"id":null,"method":"get_codex_config_path","params":{}})").body,
            R"({"id":null,"result":)" + path + "}");
  EXPECT_EQ(rpc(port, R"({"method":"get_codex_config_path","params":{}})").body,
            R"({"id":null,"result":)" + path + "}")
      << "no id is a null one";

  // Forty calls at once are all answered (the pool stays under the daemon's
  // cap on connections waiting to log in).
  std::vector<std::thread> callers;
  std::atomic<int> answered{0};
  for (int i = 0; i < 40; ++i)
    callers.emplace_back([&, i] {
      auto answer = rpc(port, R"({"id":)" + std::to_string(i) + R"(,"method":"get_codex_config_path"})");
      if (answer.body == R"({"id":)" + std::to_string(i) + R"(,"result":)" + path + "}") ++answered;
    });
  for (auto& t : callers) t.join();
  EXPECT_EQ(answered.load(), 40);

  // The relay: a ready message, then lines both ways; two lines in one
  // message are two calls.
  auto relay = WsClient::connect(port, "/ws?token=" + kToken, {{"Origin", "http://127.0.0.1:" + std::to_string(port)}});
  ASSERT_TRUE(relay);
  EXPECT_EQ(relay->read(), R"({"method":"web-service-ready","params":{"ok":true}})");
  ASSERT_TRUE(relay->send("{\"id\":1,\"method\":\"get_codex_config_path\"}\n{\"id\":2,\"method\":\"ping\"}"));
  std::set<std::string> lines;
  for (int i = 0; i < 2; ++i) lines.insert(relay->read().value_or("none"));
  EXPECT_EQ(lines, (std::set<std::string>{R"({"id":1,"result":)" + path + "}", R"({"id":2,"result":{"ok":true}})"}));
  int refused = 0;
  EXPECT_FALSE(WsClient::connect(port, "/ws?token=" + kToken, {{"Origin", "http://127.0.0.1:1"}}, &refused));
  EXPECT_EQ(refused, 403) << "a page of another origin cannot open the relay";
}

}  // namespace
}  // namespace tolvex::daemon::web_bridge_tests
