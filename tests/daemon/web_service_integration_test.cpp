// The web service of the real tolvex_daemon: starting, stopping and status
// through its methods, what a restart and a stop take away, where it listens,
// and every route's answers to a browser over HTTP.
#include <gtest/gtest.h>
#include <zlib.h>

#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <map>
#include <optional>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <set>
#include <span>
#include <thread>
#include <tuple>
#include <vector>

#include "app_context/asset_table.h"
#include "bin/tolvex_daemon/server/web/bridge_script.h"
#include "bin/tolvex_daemon/server/web/content_coding.h"
#include "bin/tolvex_daemon/server/web/pages.h"
#include "bin/tolvex_daemon/server/web/runtime.h"
#include "bin/tolvex_daemon/server/web/static_files.h"
#include "core/env.h"
#include "core/fd.h"
#include "daemon/web_test_support.h"
#include "support/fake_bin.h"
#include "support/temp_dir.h"
#include "support/web_client.h"

namespace tolvex::daemon::web_service_tests {
namespace {

using tolvex::testing::json_of;
using tolvex::testing::json_text;
using tolvex::testing::web_request;
using tolvex::testing::WebAnswer;
using tolvex::testing::WsClient;
using web_tests::WebDaemon;

// It is 27 characters long, above the 16 under which a start carries a warning, so tests using it
// see no `tokenWarning`. It holds only letters, digits and hyphens, so it can be put into a query
// string as it stands, without percent-encoding.
const std::string kToken = "web-access-token-0123456789";

// A gzip member's bytes; nothing when they are no whole gzip stream.
std::optional<std::string> gunzip(const std::string& packed) {
  // Zeroed so that zlib uses its default allocator and starts with no input.
  z_stream stream{};
  // Window bits 15 is the largest window; the added 16 makes zlib accept a gzip wrapper and
  // nothing else, so a bare zlib or raw deflate stream comes out as nullopt instead of passing for
  // gzip.
  if (inflateInit2(&stream, 15 + 16) != Z_OK) return std::nullopt;
  // zlib's input pointer is not const unless built that way, hence the cast; inflate reads these
  // bytes and does not write them.
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packed.data()));
  stream.avail_in = static_cast<uInt>(packed.size());
  std::string out;
  std::array<char, 16384> chunk{};
  int result = Z_OK;
  // Runs while inflate makes progress. A whole stream ends it with Z_STREAM_END, damaged data with
  // an error, and a truncated stream with Z_BUF_ERROR once the input is used up, so cut-off input
  // cannot loop forever.
  while (result == Z_OK) {
    stream.next_out = reinterpret_cast<Bytef*>(chunk.data());
    stream.avail_out = chunk.size();
    result = inflate(&stream, Z_NO_FLUSH);
    // `avail_out` is what is left free in the chunk, so the difference is what this round
    // produced: with 384 bytes left of 16384, 16000 are appended.
    out.append(chunk.data(), chunk.size() - stream.avail_out);
  }
  // Comes before the checks below so that zlib's state is freed on the failing path too.
  inflateEnd(&stream);
  // Left-over input counts as failure as well: bytes after the member, even a second gzip member,
  // mean that the body was not exactly one stream.
  if (result != Z_STREAM_END || stream.avail_in != 0) return std::nullopt;
  return out;
}

// The port is written as a bare number, while the token goes through the JSON writer so that its
// quotes and control characters are escaped; the blank token `" \t "` below depends on that for
// its tab.
std::string start_params(std::uint16_t port, const std::string& token) {
  return R"({"port":)" + std::to_string(port) + R"(,"token":)" + json_text(nlohmann::json(token)) + "}";
}

// Opens with the Authorization header and hands back the whole answer. The tests read a status of
// 0 as no HTTP answer at all, which is how they tell a closed port from a refused token (401).
WebAnswer ping(std::uint16_t port, const std::string& token) {
  return web_request(port, {.target = "/api/ping", .headers = {{"Authorization", "Bearer " + token}}});
}

// One daemon goes through the whole life of the service, and the steps build on each other: the
// port found by the first successful start is saved in the settings, and the later starts use it
// again. The service has to be stopped before each new start, since a running one refuses a
// second.
TEST(WebServiceRuntime, StartRefusalsTokensAndStatus) {
  auto daemon = WebDaemon::start();
  ASSERT_TRUE(daemon);
  const std::string endpoint = daemon->process->host();
  // The whole status as text, compared exactly, so an additional field such as `lastError` or
  // `tokenWarning` fails the test just as a wrong value does. 3080 is the port shown before any
  // setting or start has changed it.
  const std::string stopped =
      R"({"addresses":[],"rpcEndpoint":")" + endpoint + R"(","running":false,"webAccessToken":null,"webPort":3080})";
  EXPECT_EQ(json_text(daemon->status()), stopped) << "a fresh daemon has no lastError";
  EXPECT_EQ(daemon->outcome("stop_web_server"), stopped) << "a stop while stopped is no error";

  // Keeps a port occupied for as long as the test runs, which makes the port-in-use refusal below
  // certain instead of a matter of luck.
  auto taken = tolvex::testing::SilentListener::open();
  ASSERT_TRUE(taken);
  struct Refusal {
    std::string params;
    std::string error;
  };
  // The two bad numbers fail at different points: 1023 fits a 16-bit port but lies below the
  // lowest one allowed, so the error names it, while 70000 is above 65535 and is refused as a
  // parameter.
  const Refusal refusals[] = {
      {R"({"port":1023})", "WEB_SERVICE_PORT_INVALID:1023"},
      {R"({"port":70000})", "invalid `port`"},
      {start_params(taken->port(), kToken), "WEB_SERVICE_PORT_IN_USE:" + std::to_string(taken->port())},
  };
  for (const auto& r : refusals) EXPECT_EQ(daemon->outcome("start_web_server", r.params), "error: " + r.error) << r.params;
  EXPECT_EQ(json_text(daemon->status()), stopped) << "refusals leave the status as it was";

  // A port that does not read is no port: the settings' port is taken (one
  // the system gave this daemon a moment ago).
  auto port = daemon->start_web(kToken);
  // 0 is the helper's sign that no port was obtained; going on would save 0 in the settings and
  // make the later checks meaningless.
  ASSERT_NE(port, 0);
  // Stopped first so that the port is free again for the starts in the loop below.
  daemon->call("stop_web_server");
  ASSERT_EQ(daemon->call("update_app_settings", R"({"settings":{"webServicePort":)" + std::to_string(port) + "}}")
                .contains("result"),
            true);
  // A string, a negative number and a fraction each fall back to the saved port. That differs from
  // 70000 above, which is a whole number out of range and is refused.
  for (const char* unreadable : {R"("x")", "-1", "1.5"}) {
    // Two spaces stand on each side of the token. The checks after the start expect it without
    // them, both in the status and when a client presents it.
    auto started = daemon->call("start_web_server", std::string(R"({"port":)") + unreadable + R"(,"token":"  )" +
                                                        kToken + R"(  "})");
    ASSERT_TRUE(started.contains("result")) << json_text(started);
    EXPECT_EQ(started["result"]["webPort"], port) << unreadable;
    EXPECT_EQ(started["result"]["webAccessToken"], kToken) << "the token is used trimmed";
    EXPECT_EQ(json_text(started["result"]["addresses"]), R"(["http://127.0.0.1:)" + std::to_string(port) +
                                                             R"(","http://localhost:)" + std::to_string(port) + R"("])");
    EXPECT_FALSE(started["result"].contains("tokenWarning"));
    EXPECT_EQ(ping(port, kToken).status, 200);
    // Both the port and the token differ from the running ones, so the refusal comes from the
    // service being up and not from a port clash. The status check after it shows that the other
    // token did not slip in.
    EXPECT_EQ(daemon->outcome("start_web_server", start_params(port + 1, "other-token-0123456789")),
              "error: WEB_SERVICE_ALREADY_RUNNING");
    EXPECT_EQ(daemon->status()["webAccessToken"], kToken) << "a refused second start changes nothing";
    // The answer of the stop is itself the new status. The token is gone from it, while `webPort`
    // now shows the saved port in place of 3080.
    auto stop = daemon->call("stop_web_server")["result"];
    EXPECT_EQ(json_text(stop), R"({"addresses":[],"rpcEndpoint":")" + endpoint + R"(","running":false,)"
                               R"("webAccessToken":null,"webPort":)" + std::to_string(port) + "}");
    EXPECT_EQ(ping(port, kToken).status, 0) << "nothing listens after the stop";
  }

  // A blank token is replaced by a generated one; a short one runs with a warning.
  auto generated = daemon->call("start_web_server", start_params(port, " \t "))["result"];
  // Checked before the conversion below, because `get<std::string>()` throws on the null that a
  // stopped service reports.
  ASSERT_TRUE(generated["webAccessToken"].is_string()) << json_text(generated);
  auto token = generated["webAccessToken"].get<std::string>();
  // 32 lowercase hexadecimal digits stand for 16 bytes. `find_first_not_of` gives npos when no
  // other character occurs.
  EXPECT_EQ(token.size(), 32u);
  EXPECT_EQ(token.find_first_not_of("0123456789abcdef"), std::string::npos) << token;
  EXPECT_EQ(ping(port, token).status, 200);
  daemon->call("stop_web_server");
  // The token has 9 characters, under the minimum of 16. A start takes it and adds a warning to
  // its answer, whereas saving the same token in the settings is refused further down.
  auto short_one = daemon->call("start_web_server", start_params(port, "short-tok"))["result"];
  EXPECT_EQ(short_one["tokenWarning"], "WEB_SERVICE_TOKEN_TOO_SHORT:16");
  EXPECT_EQ(short_one["webAccessToken"], "short-tok");
  bool warned = false;
  // Reads the daemon's stderr line by line until the warning turns up or no line comes before the
  // deadline. Each line read on the way is also searched for the token; `warned` stays false if
  // the loop ends without the warning.
  while (auto line = daemon->process->next_stderr_line(tolvex::testing::hang_deadline())) {
    EXPECT_EQ(line->find("short-tok"), std::string::npos) << "the token is never logged: " << *line;
    if (line->find("shorter than 16") != std::string::npos) {
      warned = true;
      break;
    }
  }
  EXPECT_TRUE(warned);
  // The warning belongs to the running service, so the status that the stop returns no longer
  // carries it.
  EXPECT_FALSE(daemon->call("stop_web_server")["result"].contains("tokenWarning"));

  // The settings refuse a new short token, and keep a long one.
  EXPECT_EQ(daemon->outcome("update_app_settings", R"({"settings":{"webServiceToken":"  short-tok  "}})"),
            "error: WEB_SERVICE_TOKEN_TOO_SHORT:16");
  EXPECT_TRUE(daemon->call("update_app_settings", R"({"settings":{"webServiceToken":")" + kToken + R"("}})")
                  .contains("result"));

  // 1024 is the lowest port taken (unless something else holds it here).
  auto low = daemon->outcome("start_web_server", R"({"port":1024,"token":")" + kToken + R"("})");
  // Another program on the machine may hold 1024, which is no fault of the daemon; that one answer
  // is let through. Any other refusal, such as the port being invalid, fails the check inside.
  if (low != "error: WEB_SERVICE_PORT_IN_USE:1024") {
    EXPECT_NE(low.find(R"("webPort":1024)"), std::string::npos) << low;
    daemon->call("stop_web_server");
  }
}

// Sets up the two kinds of lasting connection first, a relay and a bridge call, then stops the
// service, starts it on the same port with another token, and finally stops it through its own
// bridge.
TEST(WebServiceRuntime, RestartWithANewTokenEndsOldAccess) {
  auto daemon = WebDaemon::start();
  ASSERT_TRUE(daemon);
  auto port = daemon->start_web(kToken);
  ASSERT_NE(port, 0);
  // Stays open across the stop. Its first message is read at once, which shows that the relay was
  // fully up and not merely connected.
  auto relay = WsClient::connect(port, "/ws?token=" + kToken);
  ASSERT_TRUE(relay);
  EXPECT_EQ(relay->read(), R"({"method":"web-service-ready","params":{"ok":true}})");
  // A pooled daemon connection exists too.
  auto rpc = web_request(port, {.method = "POST", .target = "/api/rpc",
                                .headers = {{"Authorization", "Bearer " + kToken}, {"Content-Type", "application/json"}},
                                .body = R"({"id":1,"method":"get_web_server_status"})"});
  // The answer comes from the daemon by way of the bridge, so it proves that the link behind
  // `/api/rpc` was really made before the stop has to take it down.
  EXPECT_EQ(json_of(rpc.body)["result"]["running"], true) << rpc.body;

  // An open relay and a used bridge link must not make the stop report an error.
  auto stopped = daemon->call("stop_web_server")["result"];
  EXPECT_FALSE(stopped.contains("lastError")) << json_text(stopped);
  EXPECT_TRUE(relay->wait_closed()) << "the relay ends with the service";

  const std::string fresh = "a-new-token-9876543210";
  // The port is the same as before, so a 401 for the old token comes from the new service; on
  // another port the old one would merely find nobody listening.
  ASSERT_TRUE(daemon->call("start_web_server", start_params(port, fresh)).contains("result"));
  EXPECT_EQ(ping(port, kToken).status, 401);
  int refused = 0;
  // `refused` receives the HTTP status with which the upgrade was turned down. It tells a rejected
  // token (401) from a connection that failed for some other reason.
  EXPECT_FALSE(WsClient::connect(port, "/ws?token=" + kToken, {}, &refused));
  EXPECT_EQ(refused, 401);
  auto again = WsClient::connect(port, "/ws?token=" + fresh);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->read(), R"({"method":"web-service-ready","params":{"ok":true}})");

  // A stop asked through the service's own bridge answers at once: it does
  // not wait for its own request.
  auto stop = web_request(port, {.method = "POST", .target = "/api/rpc",
                                 .headers = {{"Authorization", "Bearer " + fresh}, {"Content-Type", "application/json"}},
                                 .body = R"({"id":9,"method":"stop_web_server"})"});
  // The stop ends the very service that carries this request, yet the complete answer must still
  // reach the caller. The id 9 coming back and `running` being false show that it is the real
  // result and not a general error.
  ASSERT_EQ(stop.status, 200);
  auto answer = json_of(stop.body);
  EXPECT_EQ(answer["id"], 9);
  EXPECT_EQ(answer["result"]["running"], false) << stop.body;
  EXPECT_FALSE(answer["result"].contains("lastError")) << stop.body;
  // The answer arrives before or while the rest shuts down, so the relay's end is waited for;
  // after that the port must give no answer at all.
  EXPECT_TRUE(again->wait_closed());
  EXPECT_EQ(ping(port, fresh).status, 0);
}

// The machine's address towards the network, if it has one.
std::optional<std::string> lan_address() {
  for (const auto& address : web::build_access_addresses(1, "0.0.0.0"))
    if (address.find("127.0.0.1") == std::string::npos && address.find("localhost") == std::string::npos &&
        address.find('[') == std::string::npos)
      return address.substr(7, address.size() - 9);
  return std::nullopt;
}

TEST(WebServiceRuntime, LoopbackUnlessOpenedOnPurpose) {
  auto lan = lan_address();
  // Without such an address neither half of the test can be tried, so it is reported as skipped
  // and not as passed.
  if (!lan) GTEST_SKIP() << "no network address on this machine";
  // Each round has its own daemon, since the listening address is given on its command line: first
  // the default, then all IPv4 interfaces.
  for (bool wide : {false, true}) {
    tolvex::testing::DaemonProcess::Options options;
    if (wide) options.extra_args = {"--web-listen", "0.0.0.0"};
    auto daemon = WebDaemon::start(std::move(options));
    ASSERT_TRUE(daemon);
    // Port 0 lets the system choose a free one, and the status then names the port actually bound.
    // If the start failed, `value` falls back to 0 and the assertion prints the answer.
    auto started = daemon->call("start_web_server", start_params(0, kToken))["result"];
    std::uint16_t port = started.value("webPort", 0);
    ASSERT_NE(port, 0) << json_text(started);
    // The same port and the same valid token, reached through the network address; only where the
    // service listens can make the difference between the two rounds.
    auto from_lan = web_request(port, {.target = "/api/ping",
                                       .headers = {{"Authorization", "Bearer " + kToken}},
                                       .host = *lan});
    EXPECT_EQ(ping(port, kToken).status, 200) << wide;
    // The addresses shown to the user must agree with what can be reached: the network address is
    // listed exactly when it answers.
    auto listed = json_text(started["addresses"]).find("http://" + *lan + ":") != std::string::npos;
    if (wide) {
      EXPECT_EQ(from_lan.status, 200);
      EXPECT_TRUE(listed) << json_text(started);
    } else {
      EXPECT_EQ(from_lan.status, 0) << "refused from " << *lan;
      EXPECT_FALSE(listed) << json_text(started);
    }
  }
}

// Out of descriptors the web service waits and goes on: the idle
// connections that never showed the token make room for one that does, and
// the service is still running after the flood.
TEST(WebServiceHttp, AFloodAtTheDescriptorLimitEndsNothing) {
  auto daemon = WebDaemon::start();
  ASSERT_TRUE(daemon);
  auto port = daemon->start_web(kToken);
  ASSERT_NE(port, 0);
  ASSERT_EQ(ping(port, kToken).status, 200);
  // Counts the daemon's open descriptors through /proc, so the limit can be set relative to what
  // it already uses. The ping before it makes sure that the service is really up when they are
  // counted.
  std::size_t open_now = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(
           "/proc/" + std::to_string(daemon->process->pid()) + "/fd"))
    ++open_now;
  rlimit before{};
  ASSERT_EQ(::prlimit(daemon->process->pid(), RLIMIT_NOFILE, nullptr, &before), 0);
  // Leaves room for 48 more descriptors. Only the soft limit is lowered; the hard one is kept
  // because an unprivileged process may raise its soft limit again no further than that, and the
  // test restores it at the end.
  const rlimit tight{.rlim_cur = open_now + 48, .rlim_max = before.rlim_max};
  // `prlimit` changes the limit of another process while it runs, so the daemon starts up normally
  // and the test program keeps its own limit.
  ASSERT_EQ(::prlimit(daemon->process->pid(), RLIMIT_NOFILE, &tight, nullptr), 0);
  std::vector<core::UniqueFd> flood;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(port);
  // 200 connections against 48 free descriptors: the daemon cannot hold them all at once, whatever
  // it does with them.
  for (int i = 0; i < 200; ++i) {
    core::UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    // On loopback the kernel completes a connect while the listen queue has room, so success here
    // does not mean that the daemon has accepted the connection.
    ASSERT_EQ(::connect(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    // Held in the vector because the descriptor closes when its owner goes; without that each
    // connection would end with its round and there would be no flood.
    flood.push_back(std::move(fd));
  }
  EXPECT_EQ(ping(port, kToken).status, 200) << "a client with the token is served during the flood";
  flood.clear();
  // Put back before the last checks, so that they show the service itself survived and not merely
  // that it copes with the tight limit.
  ASSERT_EQ(::prlimit(daemon->process->pid(), RLIMIT_NOFILE, &before, nullptr), 0);
  EXPECT_EQ(ping(port, kToken).status, 200);
  auto status = daemon->status();
  EXPECT_EQ(status["running"], true) << json_text(status);
  EXPECT_FALSE(status.contains("lastError")) << json_text(status);
}

// Kept-alive connections that showed the token never fill the descriptor
// table: at the limit the oldest idle one is closed for a new one, every new
// client gets in, and so does a new login on the RPC port.
TEST(WebServiceHttp, KeptAliveConnectionsGoOldestFirstAtTheLimit) {
  auto daemon = WebDaemon::start();
  ASSERT_TRUE(daemon);
  auto port = daemon->start_web(kToken);
  ASSERT_NE(port, 0);
  // The token travels in the address, so every exchange made with this request counts as one that
  // showed it.
  const tolvex::testing::WebRequest ping_request{.target = "/api/ping?token=" + kToken};
  const std::size_t limit = web::web_connection_limit();
  constexpr std::size_t kBeyond = 24;
  std::vector<std::unique_ptr<tolvex::testing::WebConnection>> kept;
  // With a limit of 100, for example, this opens 124 connections: numbers 0 to 23 are expected to
  // be closed and 123 to be still usable.
  for (std::size_t i = 0; i < limit + kBeyond; ++i) {
    auto connection = tolvex::testing::WebConnection::open(port);
    ASSERT_TRUE(connection) << i;
    // A finished exchange leaves the connection idle but alive. The 200 also has to hold past the
    // limit, so room is made before the new client is turned away.
    ASSERT_EQ(connection->exchange(ping_request).status, 200) << "connection " << i << " of a limit of " << limit;
    // Kept on the client's side, so that an end seen later was made by the daemon and not by this
    // loop.
    kept.push_back(std::move(connection));
  }
  for (std::size_t i = 0; i < kBeyond; ++i) EXPECT_TRUE(kept[i]->reads_end()) << "the oldest go first: " << i;
  EXPECT_EQ(kept.back()->exchange(ping_request).status, 200) << "the newest stay";
  // The RPC port belongs to the same process and draws on the same descriptor table, so web
  // connections filling it would shut out this login as well.
  auto login = tolvex::testing::LineClient::connect(daemon->process->port());
  ASSERT_TRUE(login);
  EXPECT_EQ(login->call(R"({"id":1,"method":"auth","params":"test-token"})"),
            R"({"id":1,"result":{"channel":"control","ok":true}})");
  EXPECT_EQ(ping(port, kToken).status, 200);
}

// Reads the resident memory from the line `VmRSS:    1234 kB`: the label is 6 characters long, and
// `stoul` skips the blanks and stops at the unit. A process that is gone has no such line and
// gives 0, which the caller checks for.
std::size_t resident_kib(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line))
    if (line.starts_with("VmRSS:")) return std::stoul(line.substr(6));
  return 0;
}

// A burst of large calls leaves no lasting weight: once they are answered
// the daemon's memory comes back near its idle figure, with every link of
// the bridge's pool still there. (The sanitizer's allocator is told to keep
// no freed memory back, so what stays is what the daemon holds.)
TEST(WebServiceHttp, ABurstOfLargeBodiesGivesItsMemoryBack) {
  // Options already set for the test run are kept and the new ones are appended after a colon;
  // with none set the colon is left out. Without the sanitizer the variable has no effect.
  std::string asan = tolvex::env::get("ASAN_OPTIONS").value_or("");
  auto daemon = WebDaemon::start(
      {.extra_env = {"ASAN_OPTIONS=" + asan + (asan.empty() ? "" : ":") +
                     "quarantine_size_mb=0:thread_local_quarantine_size_kb=0"}});
  ASSERT_TRUE(daemon);
  auto port = daemon->start_web(kToken);
  ASSERT_NE(port, 0);
  const std::string bearer = "Bearer " + kToken;
  constexpr int kCalls = 8;
  // Sends the same call from 8 threads at once and returns how many were answered correctly. The
  // threads only count; the assertions are made by the caller on the returned number.
  auto burst = [&](const std::string& body) {
    std::vector<std::thread> callers;
    std::atomic<int> answered{0};
    for (int i = 0; i < kCalls; ++i)
      callers.emplace_back([&] {
        auto answer = web_request(port, {.method = "POST", .target = "/api/rpc",
                                         .headers = {{"Authorization", bearer}, {"Content-Type", "application/json"}},
                                         .body = body});
        // Several threads may get here together, hence the atomic counter. A 200 alone is not
        // enough, since a failed call can also come back with that status.
        if (answer.status == 200 && answer.body.find(R"("running":true)") != std::string::npos) ++answered;
      });
    // The threads refer to `body` and `answered` by reference, so all of them must have ended
    // before the function returns.
    for (auto& caller : callers) caller.join();
    return answered.load();
  };
  // The pool's links opened first: they are part of the idle figure.
  ASSERT_EQ(burst(R"({"id":1,"method":"get_web_server_status","params":{}})"), kCalls);
  // Measured after a burst of small calls with the same 8 callers, so that links opened for them
  // are not later taken for memory left behind by the large ones.
  const std::size_t idle = resident_kib(daemon->process->pid());
  ASSERT_GT(idle, 0u);
  // Each body carries 16 MiB of padding, so 8 at once bring 128 MiB to the daemon. The method
  // ignores the padding and answers as it does for the small call.
  const std::string large =
      R"({"id":2,"method":"get_web_server_status","params":{"pad":")" + std::string(16 * 1024 * 1024, 'x') + R"("}})";
  ASSERT_EQ(burst(large), kCalls);
  // 10240 KiB of slack is less than one body of 16384 KiB, so holding on to even a single one of
  // the eight would be noticed.
  constexpr std::size_t kSlackKib = 10 * 1024;
  std::size_t now = 0;
  // Memory may go back a little after the answers, so the figure is polled. `now` lives outside
  // the lambda so that the failure message can show the last reading.
  EXPECT_TRUE(tolvex::testing::eventually([&] {
    now = resident_kib(daemon->process->pid());
    return now <= idle + kSlackKib;
  })) << "idle " << idle << " KiB, now " << now << " KiB";
}

// Most of the test is a table of requests and expected answers, followed by raw exchanges for what
// an ordinary client would not send: missing bodies, odd codings and broken lengths.
TEST(WebServiceHttp, RoutesMethodsAndTokens) {
  auto daemon = WebDaemon::start();
  ASSERT_TRUE(daemon);
  auto port = daemon->start_web(kToken);
  ASSERT_NE(port, 0);
  // The name and port under which the service is reached here. Host, Origin and Referer are
  // compared with it, so the rows need the port chosen at run time.
  const std::string self = "127.0.0.1:" + std::to_string(port);
  const std::string bearer = "Bearer " + kToken;
  const std::string unauthorized = R"({"error":"unauthorized","message":"missing or invalid web access token"})";
  using Headers = std::vector<std::pair<std::string, std::string>>;
  const Headers json_type = {{"Content-Type", "application/json"}};
  // The front end's entry script, by the hashed name its document gives.
  auto index = web_request(port, {.target = "/app"}).body;
  // Finds the first script under `/assets/`. Adding 5 steps over `src="`, and the name then runs
  // up to the closing quote, so `src="/assets/a.js"` gives `/assets/a.js`.
  auto src_at = index.find("src=\"/assets/");
  ASSERT_NE(src_at, std::string::npos) << index;
  src_at += 5;
  const std::string entry = index.substr(src_at, index.find('"', src_at) - src_at);
  // Served as built (the daemon holds the same asset table as this program).
  const std::string entry_bytes = app_context::EmbeddedAssetTable::embedded().read(entry).value_or("<absent>");
  struct Case {
    std::string method;
    std::string target;
    Headers headers;
    std::string body;
    // The status is compared for every row. The two body fields are optional, and an empty one
    // means that nothing is checked, not that the body must be empty.
    int status;
    std::string body_is;   // exact, when not empty
    std::string body_has;  // a part, when not empty
  };
  // Some rows differ in one detail: a token with `%20` after it is a different token, since a
  // client's token is not trimmed as the configured one is; a wrong header beside the right token
  // in the address still passes; the scheme `Bearer` is read in any case and with several blanks.
  // Wrong tokens earn a 429 after ten, so rows expecting 401 have to stay few; there are four.
  const Case cases[] = {
      // The pages: no token needed.
      {"GET", "/", {}, "", 200, "", "Redirecting..."},
      {"HEAD", "/", {}, "", 200, "", ""},
      {"POST", "/", json_type, "{}", 405, "", ""},
      {"GET", "/login", {}, "", 200, "", "Access Token"},
      {"GET", "//login", {}, "", 200, "", "Access Token"},
      {"GET", "/welcome", {}, "", 200, "", "Redirecting..."},
      {"GET", "/app", {}, "", 200, "", "__RAVIK_WEB_SERVICE__"},
      {"GET", "/app/deep/route", {}, "", 200, "", "__RAVIK_WEB_SERVICE__"},
      {"GET", "/some/client/route", {}, "", 200, "", "__RAVIK_WEB_SERVICE__"},
      {"GET", entry, {}, "", 200, entry_bytes, ""},
      {"GET", "/." + entry, {}, "", 200, entry_bytes, ""},
      {"GET", "/assets/missing.js", {}, "", 404, "not found", ""},
      {"GET", "/assets/../index.html", {}, "", 400, "invalid path", ""},
      {"DELETE", entry, {}, "", 405, "", ""},
      // Health and ping.
      {"GET", "/api/health", {{"Authorization", bearer}}, "", 405, "", ""},
      {"POST", "/api/health", json_type, "{}", 401, unauthorized, ""},
      {"POST", "/api/health", {{"Authorization", bearer}}, "anything", 200, R"({"ok":true,"service":"tolvex-web"})", ""},
      {"GET", "/api/ping?token=" + kToken, {}, "", 200, R"({"ok":true})", ""},
      {"HEAD", "/api/ping?token=" + kToken, {}, "", 200, "", ""},
      {"POST", "/api/ping?token=" + kToken, json_type, "{}", 405, "", ""},
      {"GET", "/api/ping?token=" + kToken + "%20", {}, "", 401, unauthorized, ""},
      {"GET", "/api/ping?token=" + kToken, {{"Authorization", "Bearer wrong"}}, "", 200, "", ""},
      {"GET", "/api/ping", {{"Authorization", "bEaReR     " + kToken}}, "", 200, "", ""},
      {"GET", "/api/ping", {{"Authorization", "BEARER " + kToken}}, "", 200, "", ""},
      {"GET", "/api/ping", {{"Authorization", "Token " + kToken}}, "", 401, "", ""},
      {"GET", "/api/ping", {{"Authorization", bearer + "\xc3\xa9"}}, "", 401, "", ""},
      {"GET", "/api/ping?token=" + kToken + "&token=" + kToken, {}, "", 400, "", ""},
      {"GET", "/api/ping", {{"Authorization", bearer}, {"Origin", "http://" + self}}, "", 200, "", ""},
      {"GET", "/api/ping", {{"Authorization", bearer}, {"Origin", "http://127.0.0.1:1"}}, "", 403, "", ""},
      // Another page's requests, refused whatever token they carry.
      {"GET", "/api/ping?token=" + kToken, {{"Sec-Fetch-Site", "cross-site"}}, "", 403, R"({"error":"forbidden_origin"})", ""},
      {"GET", "/api/ping?token=" + kToken, {{"Sec-Fetch-Site", "same-site"}}, "", 403, "", ""},
      {"GET", "/api/ping?token=" + kToken, {{"Referer", "http://127.0.0.1:1/page"}}, "", 403, "", ""},
      {"GET", "/api/ping?token=" + kToken, {{"Sec-Fetch-Site", "same-origin"}, {"Referer", "http://" + self + "/app"}},
       "", 200, "", ""},
      // A name rebound to this machine: not answered, pages included.
      {"GET", "/api/ping", {{"Host", "evil.example:" + std::to_string(port)}, {"Origin", "http://evil.example:" + std::to_string(port)}, {"Authorization", bearer}}, "", 421, "", "misdirected"},
      {"GET", "/app", {{"Host", "evil.example:" + std::to_string(port)}}, "", 421, "", ""},
      {"GET", "/login", {{"Host", "localhost:" + std::to_string(port)}}, "", 200, "", "Access Token"},
      // Two Host fields leave the name open, whichever comes first.
      {"GET", "/api/ping", {{"Host", self}, {"Host", "evil.example"}, {"Authorization", bearer}}, "", 400, "",
       "more than one Host header"},
      {"GET", "/login", {{"Host", "evil.example"}, {"Host", self}}, "", 400, "", ""},
      {"GET", "/login", {{"Host", self}, {"Host", self}}, "", 400, "", ""},
      {"GET", "/login", {{"Accept-Language", "zh-CN,zh;q=0.9"}}, "", 200, "", ">连接</button>"},
      // The RPC bridge.
      {"POST", "/api/rpc", {{"Authorization", bearer}, {"Content-Type", "text/plain"}}, R"({"method":"ping"})", 415, "", ""},
      {"POST", "/api/rpc", {{"Authorization", bearer}, {"Content-Type", "application/json"}}, "{oops", 400, "", ""},
      {"POST", "/api/rpc", {{"Authorization", bearer}, {"Content-Type", "application/json; charset=utf-8"}}, "{}", 200,
       R"({"error":"invalid rpc payload: missing field `method` at line 1 column 2"})", ""},
      {"POST", "/api/rpc", {{"Authorization", bearer}, {"Content-Type", "application/json"}},
       R"({"method":"ping","method":"ping"})", 200, "", "invalid rpc payload: duplicate field `method`"},
      {"POST", "/api/rpc", {{"Authorization", bearer}, {"Content-Type", "application/json"}}, R"({"method":"ping"})",
       200, R"({"id":null,"result":{"ok":true}})", ""},
      {"POST", "/api/rpc", {{"Authorization", bearer}, {"Content-Type", "application/json"}},
       R"({"id":7,"method":"get_web_server_status"})", 200, "", R"("id":7,"result":{"addresses")"},
      {"POST", "/api/rpc", {{"Authorization", bearer}, {"Content-Type", "application/json"}},
       R"({"id":18446744073709551615,"method":"no_such_method"})", 200,
       R"({"error":{"message":"unknown method: no_such_method"},"id":18446744073709551615})", ""},
      {"GET", "/api/rpc", {{"Authorization", bearer}}, "", 405, "", ""},
      {"GET", "/ws", {{"Authorization", bearer}}, "", 426, "", ""},
  };
  // The browser's id is any JSON value and comes back as it was written,
  // also on ping (the daemon's own port keeps its narrower rule).
  for (const std::string id : {R"({"a":1})", "[1]", "true", "\"text\"", "-1", "1.5", "18446744073709551616",
                               "123456789012345678901234567890"}) {
    // The id is pasted in as text and must come back letter for letter. 18446744073709551616 is
    // one more than an unsigned 64-bit integer can hold, so reading it into a number and printing
    // it again would change it.
    auto answer = web_request(port, {.method = "POST", .target = "/api/rpc",
                                     .headers = {{"Authorization", bearer}, {"Content-Type", "application/json"}},
                                     .body = R"({"id":)" + id + R"(,"method":"ping"})"});
    EXPECT_EQ(answer.status, 200) << id;
    EXPECT_EQ(answer.body, R"({"id":)" + id + R"(,"result":{"ok":true}})") << id;
  }
  for (const auto& c : cases) {
    auto answer = web_request(port, {.method = c.method, .target = c.target, .headers = c.headers, .body = c.body});
    std::string label = c.method + " " + c.target;
    // Bodies are cut to 300 characters in the messages, as a failing row may have fetched a whole
    // page or script.
    EXPECT_EQ(answer.status, c.status) << label << ": " << answer.body.substr(0, 300);
    if (!c.body_is.empty()) {
      EXPECT_EQ(answer.body, c.body_is) << label;
    }
    if (!c.body_has.empty()) {
      EXPECT_NE(answer.body.find(c.body_has), std::string::npos) << label << ": " << answer.body.substr(0, 300);
    }
    // A HEAD answer must have no body even where the same GET has one; the empty fields in the
    // table cannot express that.
    if (c.method == "HEAD") {
      EXPECT_EQ(answer.body, "") << label;
    }
    // From here on the checks hold for all rows, whatever their status: refusals need the same
    // protective headers as successes.
    EXPECT_TRUE(answer.set_cookies.empty()) << label;
    EXPECT_EQ(answer.header("referrer-policy"), "no-referrer") << label;
    if (answer.header("content-type").starts_with("text/html")) {
      EXPECT_EQ(answer.header("x-content-type-options"), "nosniff") << label;
      // The first list has to be in the policy and the second must not be: `https:` and `wss:`
      // would admit any host of that scheme, and `:*` any port.
      auto policy = answer.header("content-security-policy");
      for (std::string_view directive : {"frame-ancestors 'none'", "object-src 'none'", "base-uri 'none'",
                                         "form-action 'none'"})
        EXPECT_NE(policy.find(directive), std::string::npos) << label << ": " << directive;
      for (std::string_view broad : {"'unsafe-eval'", "https:", "wss:", ":*"})
        EXPECT_EQ(policy.find(broad), std::string::npos) << label << ": " << broad;
    }
    // Limited to JSON answers under `/api/`; the assets have caching rules of their own, which
    // another test covers.
    if (c.target.starts_with("/api/") && answer.header("content-type") == "application/json") {
      EXPECT_EQ(answer.header("cache-control"), "no-store") << label;
    }
    if (answer.header("content-type") == "application/json" || answer.header("content-type").starts_with("text/plain")) {
      EXPECT_EQ(answer.header("x-content-type-options"), "nosniff") << label;
    }
    if (answer.header("content-type").starts_with("text/html")) {
      EXPECT_EQ(answer.body.find(kToken), std::string::npos) << label << ": the token is never written into a page";
    }
  }

  // Large bodies: taken with the token (64 MiB is the cap, not Beast's 1
  // MiB), answered 401 before the body is read without it.
  std::string padding(2 * 1024 * 1024, 'x');
  auto big = web_request(port, {.method = "POST", .target = "/api/rpc",
                                .headers = {{"Authorization", bearer}, {"Content-Type", "application/json"}},
                                .body = R"({"id":1,"method":"get_web_server_status","params":{"pad":")" + padding + R"("}})"});
  EXPECT_EQ(big.status, 200);
  EXPECT_EQ(json_of(big.body)["result"]["running"], true) << big.body.substr(0, 200);
  // Announces 2097152 bytes and sends none. A server that read the body before looking at the
  // token would wait here, and the 401 would not come.
  auto unread = tolvex::testing::web_raw_exchange(port, "POST /api/rpc HTTP/1.1\r\nHost: " + self +
                                                    "\r\nContent-Type: application/json\r\nContent-Length: " +
                                                    std::to_string(padding.size()) + "\r\n\r\n");
  EXPECT_EQ(unread.status, 401) << "answered with no byte of the body sent";
  // A body in a coding the server does not decode is not read as chunked.
  for (const std::string& coding : {std::string("gzip, chunked"), std::string("chunked, chunked"), std::string("deflate")}) {
    auto coded = tolvex::testing::web_raw_exchange(
        port, "POST /api/rpc HTTP/1.1\r\nHost: " + self + "\r\nAuthorization: " + bearer +
                  "\r\nContent-Type: application/json\r\nTransfer-Encoding: " + coding +
                  "\r\n\r\n11\r\n{\"method\":\"ping\"}\r\n0\r\n\r\n");
    EXPECT_EQ(coded.status, 501) << coding << ": " << coded.body;
    // Without decoding the body the server cannot tell where it ends, so the bytes after the
    // headers could be taken for a new request if the connection went on.
    EXPECT_EQ(coded.header("connection"), "close") << coding;
  }
  // The same bytes with plain chunked coding are accepted, which shows that the rows above fail
  // for their coding alone. The capital letter checks that the name is compared without regard to
  // case.
  auto chunked = tolvex::testing::web_raw_exchange(
      port, "POST /api/rpc HTTP/1.1\r\nHost: " + self + "\r\nAuthorization: " + bearer +
                "\r\nContent-Type: application/json\r\nTransfer-Encoding: Chunked\r\n\r\n11\r\n{\"method\":\"ping\"}\r\n0\r\n\r\n");
  EXPECT_EQ(chunked.status, 200) << chunked.body;
  EXPECT_NE(chunked.body.find(R"("result":{"ok":true})"), std::string::npos) << chunked.body;
  // The single field of 9000 characters already exceeds 8192 bytes. There is no token either, but
  // the size is what gets answered.
  auto oversized = tolvex::testing::web_raw_exchange(port, "GET /api/ping HTTP/1.1\r\nHost: " + self + "\r\nX-Big: " +
                                                       std::string(9000, 'y') + "\r\n\r\n");
  EXPECT_EQ(oversized.status, 431) << "headers are capped at 8 KiB";
  // A body over the cap is refused by its announced length, with or without
  // the token, before any byte of it.
  for (const std::string& auth : std::vector<std::string>{"", "Authorization: " + bearer + "\r\n"}) {
    auto too_large = tolvex::testing::web_raw_exchange(
        port, "POST /api/rpc HTTP/1.1\r\nHost: " + self + "\r\n" + auth +
                  "Content-Type: application/json\r\nContent-Length: " + std::to_string(64 * 1024 * 1024 + 1) +
                  "\r\n\r\n");
    EXPECT_EQ(too_large.status, 413) << auth;
  }
  // A length that is no length is answered 400 and the connection ends,
  // whichever route and whether or not the token came with it.
  const char* bad_lengths[] = {
      "Content-Length: 100000000000000000000\r\n", "Content-Length: -1\r\n",
      "Content-Length: 2\r\nContent-Length: 3\r\n", "Content-Length: 2, 3\r\n", "Content-Length: 0x10\r\n",
  };
  // In turn: a number too large for 64 bits, a negative one, two fields that disagree, a list with
  // two values, and hexadecimal notation. Each leaves open where the body ends.
  for (const char* length : bad_lengths) {
    // The login page needs neither token nor body, so its 400 shows that the length is checked
    // before the route is looked at.
    for (const std::string& start : {std::string("POST /api/rpc"), std::string("GET /login")}) {
      auto answer = tolvex::testing::web_raw_exchange(
          port, start + " HTTP/1.1\r\nHost: " + self + "\r\nAuthorization: " + bearer +
                    "\r\nContent-Type: application/json\r\n" + length + "\r\n{}");
      EXPECT_EQ(answer.status, 400) << start << " " << length;
      // The two bytes `{}` still follow the headers and cannot be assigned to any request, so the
      // connection must not be used again.
      EXPECT_EQ(answer.header("connection"), "close") << start << " " << length;
    }
  }
}

// The front end's files: the stored brotli stream as it is to a client that
// takes it, the same bytes decompressed to one that does not; hashed files
// cached for a year, the page and the other files revalidated (304 for
// what the client holds), so a reload fetches nothing unchanged.
TEST(WebServiceHttp, StoredBrotliImmutableAssetsAndARevalidatedPage) {
  auto daemon = WebDaemon::start();
  ASSERT_TRUE(daemon);
  auto port = daemon->start_web(kToken);
  ASSERT_NE(port, 0);
  // The table linked into the test program serves as the reference for the bytes the daemon sends.
  const auto& table = app_context::EmbeddedAssetTable::embedded();
  auto get = [&](const std::string& target, std::vector<std::pair<std::string, std::string>> headers = {}) {
    return web_request(port, {.target = target, .headers = std::move(headers)});
  };
  // A body that does not decompress becomes a fixed text, so the comparison fails with something
  // readable.
  auto decompressed = [](const std::string& body) {
    return app_context::brotli_decompress(
               std::span(reinterpret_cast<const std::uint8_t*>(body.data()), body.size()))
        .value_or("<not brotli>");
  };

  // The page's policy admits the bridge script by its hash and the files by
  // 'self'; the window's hash of every script file stays out of it (it made
  // each answer of the page, a 304 too, some 16 KB of header).
  const std::string bridge_hash = web::script_hash_source(web::web_bridge_script());
  auto file_hashes = table.hashes("/index.html");
  // Guards the loop below: with no hashes in the table the check that they stay out of the policy
  // would pass without testing anything.
  ASSERT_GT(file_hashes.size(), 10u);
  // Three addresses for the same document: the plain one, a client-side route below it, and the
  // file's own name, which must not skip the policy either.
  for (const std::string& page : {std::string("/app"), std::string("/app/some/route"), std::string("/index.html")}) {
    auto first = get(page, {{"Accept-Encoding", "gzip, deflate, br"}});
    ASSERT_EQ(first.status, 200) << page;
    auto policy = first.header("content-security-policy");
    // Cuts out the single directive up to its semicolon, so that a `'self'` belonging to another
    // directive cannot satisfy the check.
    auto script_src = policy.substr(policy.find("script-src "));
    script_src = script_src.substr(0, script_src.find(';'));
    EXPECT_NE(script_src.find("'self'"), std::string::npos) << page << ": " << script_src;
    EXPECT_NE(script_src.find(bridge_hash), std::string::npos) << page << ": " << script_src;
    // Scripts written inside the document itself need their hashes in the policy, as `'self'` does
    // not admit inline code. They are taken out of the check, which concerns the separate files.
    auto own = table.document_hashes("/index.html");
    for (const auto& hash : file_hashes) {
      bool inline_script = std::any_of(own.begin(), own.end(), [&](const auto& o) { return o.value == hash.value; });
      if (!inline_script) { EXPECT_EQ(policy.find(hash.value), std::string::npos) << page << ": " << hash.value; }
    }
    EXPECT_LT(policy.size(), 1024u) << page;
    EXPECT_EQ(first.header("cache-control"), "no-cache") << page;
    EXPECT_EQ(first.header("content-encoding"), "br") << page << ": built per request, compressed then";
    auto etag = first.header("etag");
    ASSERT_FALSE(etag.empty()) << page;
    auto again = get(page, {{"Accept-Encoding", "gzip, deflate, br"}, {"If-None-Match", etag}});
    EXPECT_EQ(again.status, 304) << page;
    EXPECT_EQ(again.body, "") << page;
    EXPECT_EQ(again.header("etag"), etag) << page;
    // A validator that does not match must bring the full page, so the 304 above is not simply
    // given to any request with that header.
    EXPECT_EQ(get(page, {{"Accept-Encoding", "gzip, deflate, br"}, {"If-None-Match", "\"other\""}}).status, 200) << page;
  }

  auto index = get("/app").body;  // as it is: no Accept-Encoding
  auto src_at = index.find("src=\"/assets/");
  ASSERT_NE(src_at, std::string::npos);
  src_at += 5;
  const std::string entry = index.substr(src_at, index.find('"', src_at) - src_at);
  const std::string stored_entry = table.read(entry).value_or("<absent>");
  struct Case {
    std::string target;
    std::string accept_encoding;
    bool brotli;
    bool hashed;
    std::string stored;
  };
  // Its name carries no hash, so the same address may hold other contents after an update; it
  // stands for the files that must be revalidated.
  const std::string manifest = table.read("/build-manifest.json").value_or("<absent>");
  // `*` includes brotli, and `br;q=0` expressly refuses it. A client that takes gzip alone gets
  // the file uncoded, since brotli is the one stored form.
  const Case cases[] = {
      {entry, "gzip, deflate, br", true, true, stored_entry},
      {entry, "br;q=1.0", true, true, stored_entry},
      {entry, "*", true, true, stored_entry},
      {entry, "", false, true, stored_entry},
      {entry, "gzip", false, true, stored_entry},
      {entry, "br;q=0, gzip", false, true, stored_entry},
      {"/build-manifest.json", "br", true, false, manifest},
      {"/build-manifest.json", "", false, false, manifest},
  };
  std::set<std::string> etags;
  for (const auto& c : cases) {
    auto answer = get(c.target, {{"Accept-Encoding", c.accept_encoding}});
    std::string label = c.target + " with " + c.accept_encoding;
    ASSERT_EQ(answer.status, 200) << label;
    EXPECT_EQ(answer.header("content-encoding"), c.brotli ? "br" : "") << label;
    // Either way the comparison is with the plain contents, so both forms must stand for the same
    // file.
    EXPECT_EQ(c.brotli ? decompressed(answer.body) : answer.body, c.stored) << label;
    EXPECT_EQ(answer.header("content-length"), std::to_string(answer.body.size())) << label;
    EXPECT_EQ(answer.header("vary"), "Accept-Encoding") << label;
    if (c.hashed) {
      // 31536000 seconds are 365 days. That is sound because the hashed name changes with the
      // contents; the checks on validators below are skipped for these files.
      EXPECT_EQ(answer.header("cache-control"), "public, max-age=31536000, immutable") << label;
      continue;
    }
    EXPECT_EQ(answer.header("cache-control"), "no-cache") << label;
    auto etag = answer.header("etag");
    etags.insert(etag);
    // The header may list several validators; the matching one stands second here, so the whole
    // list has to be read.
    auto held = get(c.target, {{"Accept-Encoding", c.accept_encoding}, {"If-None-Match", "\"x\", " + etag}});
    EXPECT_EQ(held.status, 304) << label;
    EXPECT_EQ(held.body, "") << label;
  }
  // Only the two manifest rows get this far, one with brotli and one without, and their validators
  // must differ. Otherwise a client could keep one form on the strength of the other's.
  EXPECT_EQ(etags.size(), 2u) << "each form of a file has its own validator";

  // Which answers skip the blocking pool: only a hashed file's stored stream
  // to a client that takes it (the answers above are the same either way).
  const web::WebAssets embedded{.table = &table};
  const web::AssetConditions br{.accepts_brotli = true};
  const std::string file_name = entry.substr(entry.rfind('/') + 1);
  // Only the first two rows are true, the second with a doubled slash that is normalised. The rest
  // each miss one condition: no brotli, no hashed name, a name not in the table, a path with `..`,
  // a file outside `/assets/`, or assets taken from a folder.
  const std::tuple<web::WebAssets, std::string, web::AssetConditions, bool> routes[] = {
      {embedded, entry, br, true},
      {embedded, "//" + entry.substr(1), br, true},
      {embedded, entry, {}, false},
      {embedded, "/build-manifest.json", br, false},
      {embedded, "/index.html", br, false},
      {embedded, "/assets/missing-Dg767_wm.js", br, false},
      {embedded, "/assets/x/../" + file_name, br, false},
      {embedded, "/" + file_name, br, false},
      {web::WebAssets{.folder = std::filesystem::path("/nonexistent")}, entry, br, false},
  };
  for (const auto& [assets, target, conditions, inline_answer] : routes)
    EXPECT_EQ(web::answers_from_stored_stream(assets, target, conditions), inline_answer) << target;
}

// The answers built per request (the pages, /api/rpc) go out compressed in
// the best coding the client takes, the same bytes once decoded; each form
// of a page has its own validator, so a reload is answered 304 only for the
// very form the client holds.
TEST(WebServiceHttp, PagesAndRpcAnswersCompressedForTheClient) {
  auto daemon = WebDaemon::start();
  ASSERT_TRUE(daemon);
  auto port = daemon->start_web(kToken);
  ASSERT_NE(port, 0);
  const std::string bearer = "Bearer " + kToken;
  // Undoes whatever the answer says it is coded in, so the text can be compared with the plain
  // body; a wrong label shows as a fixed text instead of a match.
  auto decoded = [](const WebAnswer& answer) -> std::string {
    auto coding = answer.header("content-encoding");
    if (coding == "br")
      return app_context::brotli_decompress(
                 std::span(reinterpret_cast<const std::uint8_t*>(answer.body.data()), answer.body.size()))
          .value_or("<not brotli>");
    if (coding == "gzip") return gunzip(answer.body).value_or("<not gzip>");
    return answer.body;
  };
  struct Target {
    std::string method, target;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
  };
  const Target targets[] = {
      {"GET", "/app", {}, ""},
      {"GET", "/login", {}, ""},
      {"POST", "/api/rpc", {{"Authorization", bearer}, {"Content-Type", "application/json"}},
       R"({"id":3,"method":"get_app_settings"})"},
  };
  struct Case {
    std::string accept_encoding;
    std::string coding;
  };
  // Brotli wins over gzip where both are taken. Deflate is not offered, so `deflate, gzip;q=0.5`
  // gives gzip; a quality of 0, also written `0.0`, rules a coding out; and in `*, br;q=0` the
  // named entry overrides the star, leaving gzip.
  const Case cases[] = {
      {"", ""},
      {"br", "br"},
      {"gzip, deflate, br", "br"},
      {"gzip", "gzip"},
      {"deflate, gzip;q=0.5", "gzip"},
      {"br;q=0, gzip", "gzip"},
      {"br;q=0, gzip;q=0.0", ""},
      {"*", "br"},
      {"*, br;q=0", "gzip"},
      {"identity", ""},
  };
  for (const auto& t : targets) {
    // An empty argument leaves its header out altogether, so the first row of the table is a
    // client that says nothing about codings, not one that sends an empty value.
    auto send = [&](const std::string& accept_encoding, const std::string& if_none_match = "") {
      auto headers = t.headers;
      if (!accept_encoding.empty()) headers.emplace_back("Accept-Encoding", accept_encoding);
      if (!if_none_match.empty()) headers.emplace_back("If-None-Match", if_none_match);
      return web_request(port, {.method = t.method, .target = t.target, .headers = headers, .body = t.body});
    };
    auto plain = send("");
    ASSERT_EQ(plain.status, 200) << t.target;
    // Below this size an answer goes out uncoded, and the expectations of the table would not
    // hold.
    ASSERT_GE(plain.body.size(), web::kMinCompressedBody) << t.target << ": large enough to be compressed";
    const bool page = t.method == "GET";
    std::map<std::string, std::string> etag_by_coding;
    for (const auto& c : cases) {
      std::string label = t.target + " with \"" + c.accept_encoding + "\"";
      auto answer = send(c.accept_encoding);
      ASSERT_EQ(answer.status, 200) << label;
      EXPECT_EQ(answer.header("content-encoding"), c.coding) << label;
      // Needed on the uncoded form as well: without it a cache could give one client's form to
      // another that does not accept it.
      EXPECT_EQ(answer.header("vary"), "Accept-Encoding") << label;
      EXPECT_EQ(answer.header("content-length"), std::to_string(answer.body.size())) << label;
      if (!c.coding.empty()) {
        // Compared with the plain answer to the same request, so a coding that makes the body
        // longer is noticed.
        EXPECT_LT(answer.body.size(), plain.body.size()) << label;
      }
      auto text = decoded(answer);
      if (page) {
        EXPECT_EQ(text, plain.body) << label;
      } else {
        // The same answer; only the daemon's own fields could differ.
        EXPECT_EQ(json_of(text)["id"], 3) << label;
        EXPECT_EQ(json_of(text)["result"].is_object(), true) << label << ": " << text.substr(0, 200);
        // The settings are compared by id, kind and length, not byte by byte. RPC answers carry no
        // validator to check, so the rest of the loop is left to the pages.
        EXPECT_EQ(text.size(), plain.body.size()) << label;
        continue;
      }
      auto etag = answer.header("etag");
      ASSERT_FALSE(etag.empty()) << label;
      // `emplace` keeps the first validator seen for a coding, and later rows with the same coding
      // are compared with it. `br` and `gzip, deflate, br`, for example, must both give the
      // validator of the brotli form.
      auto [known, fresh] = etag_by_coding.emplace(c.coding, etag);
      EXPECT_EQ(known->second, etag) << label << ": one validator per form";
      auto held = send(c.accept_encoding, etag);
      EXPECT_EQ(held.status, 304) << label;
      EXPECT_EQ(held.body, "") << label;
      EXPECT_EQ(held.header("vary"), "Accept-Encoding") << label;
      EXPECT_EQ(held.header("etag"), etag) << label;
    }
    if (!page) continue;
    // The three forms are uncoded, brotli and gzip. Fewer entries would mean that the cross-check
    // below leaves out a pair.
    ASSERT_EQ(etag_by_coding.size(), 3u) << t.target;
    // A validator of another form is stale: its bytes are not what this
    // client would be sent.
    for (const auto& c : cases) {
      // A client that takes `br` but holds the gzip form's validator gets a full 200, for
      // instance. Pairs of the same coding are skipped, as they were answered 304 above.
      for (const auto& [coding, etag] : etag_by_coding) {
        if (coding == c.coding) continue;
        auto other = send(c.accept_encoding, etag);
        EXPECT_EQ(other.status, 200) << t.target << " with \"" << c.accept_encoding << "\" holding the " << coding
                                     << " form";
        EXPECT_EQ(decoded(other), plain.body) << t.target;
      }
    }
  }
  // A large answer (a file of a workspace read) is compressed off the
  // socket thread: the same bytes in each form.
  std::string filler;
  // Numbers that jump about, 0, 7919, 15838 and so on, with the remainder first wrapping at the
  // 13th step from 102947 to 2944, so the text is not one repeated pattern. Twice the limit leaves
  // a clear margin.
  for (int i = 0; filler.size() < 2 * web::kLargeCompressedBody; ++i) filler += std::to_string(i * 7919 % 100003) + " ";
  tolvex::testing::TempDir folder;
  folder.write("large.txt", filler);
  // A workspace is added with an agent program to hand.
  tolvex::testing::FakeBin bin;
  // Stands in for the agent program and just prints a version line. Its path has to be in the
  // settings before the workspace is added.
  auto claude = bin.add("claude", "echo '2.1.0 (Claude Code)'");
  ASSERT_TRUE(daemon->call("update_app_settings", json_text(nlohmann::json{{"settings", {{"claudeBin", claude.string()}}}}))
                  .contains("result"));
  auto added = daemon->call("add_workspace", json_text(nlohmann::json{{"path", folder.path().string()}}));
  ASSERT_TRUE(added.contains("result")) << json_text(added).substr(0, 300);
  auto rpc = [&](const std::string& body, const std::string& accept_encoding) {
    std::vector<std::pair<std::string, std::string>> headers{{"Authorization", bearer},
                                                             {"Content-Type", "application/json"}};
    if (!accept_encoding.empty()) headers.emplace_back("Accept-Encoding", accept_encoding);
    return web_request(port, {.method = "POST", .target = "/api/rpc", .headers = headers, .body = body});
  };
  // The workspace's id is taken from the answer that added it, which is why that answer is
  // asserted first.
  const std::string read_back = json_text(nlohmann::json{
      {"id", 9},
      {"method", "read_workspace_file"},
      {"params", {{"workspaceId", added["result"]["id"]}, {"path", "large.txt"}}}});
  std::string large_plain;
  // The order matters: the uncoded answer comes first and fills `large_plain`, against which the
  // two coded ones are measured.
  for (const std::string accept_encoding : {"", "br", "gzip"}) {
    auto answer = rpc(read_back, accept_encoding);
    ASSERT_EQ(answer.status, 200) << accept_encoding;
    EXPECT_EQ(answer.header("content-encoding"), accept_encoding);
    if (accept_encoding.empty()) {
      large_plain = answer.body;
      // Makes sure that the answer is truly past the limit for large bodies; an error text would
      // be far shorter and would show up here.
      ASSERT_GE(large_plain.size(), web::kLargeCompressedBody) << large_plain.substr(0, 300);
      EXPECT_TRUE(json_of(large_plain).contains("result")) << large_plain.substr(0, 300);
    } else {
      EXPECT_LT(answer.body.size(), large_plain.size()) << accept_encoding;
      EXPECT_EQ(decoded(answer), large_plain) << accept_encoding;
    }
  }
  // A small answer goes out as it is, still marked as varying.
  auto small = web_request(port, {.method = "POST", .target = "/api/rpc",
                                  .headers = {{"Authorization", bearer}, {"Content-Type", "application/json"},
                                              {"Accept-Encoding", "br, gzip"}},
                                  .body = R"({"id":1,"method":"get_web_server_status"})"});
  ASSERT_EQ(small.status, 200);
  // A precondition of the next check: if the status grew past this size it would be compressed,
  // and the test would need a smaller answer.
  ASSERT_LT(small.body.size(), web::kMinCompressedBody);
  EXPECT_EQ(small.header("content-encoding"), "");
  EXPECT_EQ(json_of(small.body)["result"]["running"], true) << small.body;
}

// Every local client is 127.0.0.1, so another page's guesses come from the
// user's own address: those a browser marks as another site's are refused
// without counting, and no failure ever keeps the right token out.
TEST(WebServiceHttp, WrongTokensAreThrottledTheRightOneNeverIs) {
  auto daemon = WebDaemon::start();
  ASSERT_TRUE(daemon);
  auto port = daemon->start_web(kToken);
  ASSERT_NE(port, 0);
  // Each guess uses another token, as real guessing would, and `marks` holds the headers by which
  // a browser tells where the request comes from.
  auto guess = [&](int i, std::vector<std::pair<std::string, std::string>> marks) {
    return web_request(port, {.target = "/api/ping?token=guess" + std::to_string(i), .headers = std::move(marks)});
  };
  // Twelve images of another page: refused before the token is looked at.
  for (int i = 0; i < 12; ++i) {
    // Odd rounds carry the cross-site mark alone; even ones carry the same-site mark with a
    // Referer on another port of this machine.
    auto answer = guess(i, i % 2 ? std::vector<std::pair<std::string, std::string>>{{"Sec-Fetch-Site", "cross-site"}}
                                 : std::vector<std::pair<std::string, std::string>>{
                                       {"Sec-Fetch-Site", "same-site"}, {"Referer", "http://127.0.0.1:1/"}});
    EXPECT_EQ(answer.status, 403) << i;
  }
  EXPECT_EQ(ping(port, kToken).status, 200);
  // Unmarked wrong tokens are counted and held off after ten...
  for (int i = 0; i < 10; ++i) EXPECT_EQ(ping(port, "wrong-" + std::to_string(i)).status, 401) << i << ": none counted before";
  // The eleventh unmarked failure is the first to be held off, after the tokens `wrong-0` to
  // `wrong-9` each got a plain 401.
  auto refused = ping(port, "wrong");
  EXPECT_EQ(refused.status, 429);
  EXPECT_EQ(refused.body, R"({"error":"too_many_attempts"})");
  // ...while the right token passes, by header or in the address, and the
  // relay opens with it.
  EXPECT_EQ(ping(port, kToken).status, 200);
  EXPECT_EQ(web_request(port, {.target = "/api/ping?token=" + kToken}).status, 200);
  int refused_relay = 0;
  // The upgrade to a relay checks the token on its own path, so it is tried separately; on failure
  // the message shows the status it was refused with.
  auto relay = WsClient::connect(port, "/ws?token=" + kToken, {}, &refused_relay);
  EXPECT_TRUE(relay) << refused_relay;
  // The successes in between do not wipe out the count: a wrong token is still held off after the
  // right one has passed several times.
  EXPECT_EQ(ping(port, "wrong").status, 429);
  EXPECT_EQ(web_request(port, {.target = "/login"}).status, 200) << "the pages stay open";
  // A restart is a new service with nothing held against anyone.
  daemon->call("stop_web_server");
  // Same daemon, same port, same token: the 401 that follows instead of 429 can come only from the
  // count having ended with the stopped service.
  ASSERT_TRUE(daemon->call("start_web_server", start_params(port, kToken)).contains("result"));
  EXPECT_EQ(ping(port, "wrong").status, 401);
}

}  // namespace
}  // namespace tolvex::daemon::web_service_tests
