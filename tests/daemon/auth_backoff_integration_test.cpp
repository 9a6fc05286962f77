// A token guesser on the desktop's own address (every local process is
// 127.0.0.1) against the real tolvex_daemon: the back-off holds the answers
// to its wrong tokens and keeps no client with the right one out.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <thread>

#include "bin/tolvex_daemon/server/rpc_server.h"
#include "support/line_client.h"

namespace tolvex::daemon {
namespace {

using namespace std::chrono_literals;
using tolvex::testing::DaemonProcess;
using tolvex::testing::LineClient;
using LoginClock = std::chrono::steady_clock;

constexpr const char* kDaemonToken = "test-token";
constexpr std::string_view kWrongTokenLine = R"({"id":1,"method":"auth","params":"guess"})";

// Opens a connection, sends a wrong token on it and never reads it.
void send_guess(std::uint16_t port, std::vector<std::unique_ptr<LineClient>>& held) {
  auto c = LineClient::connect(port);
  if (c && c->send_line(kWrongTokenLine)) held.push_back(std::move(c));
}

// A burst of wrong tokens, then one every 0.2 s for 30 s, each on a
// connection never read, while a client logs in every 5 s. The pacing is the
// scenario; each login is measured against the daemon's own answer, which
// must come before its auth deadline would close the connection.
TEST(DaemonAuthBackOff, AGuesserOnTheSameAddressKeepsNoClientOut) {
  auto daemon = DaemonProcess::start({.token = kDaemonToken});
  ASSERT_TRUE(daemon);
  const std::string good = std::string(R"({"id":2,"method":"auth","params":")") + kDaemonToken + "\"}";

  std::vector<std::unique_ptr<LineClient>> burst;
  for (int round = 0; round < 2; ++round) {
    std::vector<std::unique_ptr<LineClient>> batch;
    for (int i = 0; i < 64; ++i)
      if (auto c = LineClient::connect(daemon->port())) batch.push_back(std::move(c));
    for (auto& c : batch)
      if (c->send_line(kWrongTokenLine)) burst.push_back(std::move(c));
  }

  const auto start = LoginClock::now();
  std::atomic<bool> done{false};
  std::thread guesser([&] {
    std::vector<std::unique_ptr<LineClient>> held;
    for (auto at = start; at < start + 30s && !done; at += 200ms) {
      std::this_thread::sleep_until(at);
      send_guess(daemon->port(), held);
    }
  });

  struct Login {
    std::optional<std::string> answer;
    LoginClock::duration took{};
  };
  std::vector<Login> logins;
  for (auto at = start; at <= start + 30s; at += 5s) {
    std::this_thread::sleep_until(at);
    auto sent = LoginClock::now();
    auto c = LineClient::connect(daemon->port());
    Login login;
    if (c) login.answer = c->call(good);
    login.took = LoginClock::now() - sent;
    logins.push_back(login);
  }
  done = true;
  guesser.join();

  LoginClock::duration slowest{};
  for (std::size_t i = 0; i < logins.size(); ++i) {
    SCOPED_TRACE("login " + std::to_string(i));
    EXPECT_EQ(logins[i].answer, R"({"id":2,"result":{"channel":"control","ok":true}})");
    EXPECT_LT(logins[i].took, kAuthDeadline.get());
    slowest = std::max(slowest, logins[i].took);
  }
  auto micros = [](LoginClock::duration d) { return std::chrono::duration_cast<std::chrono::microseconds>(d).count(); };
  RecordProperty("logins", static_cast<int>(logins.size()));
  RecordProperty("slowest_login_us", static_cast<int>(micros(slowest)));
  std::string figures;
  for (const auto& login : logins) figures += std::to_string(micros(login.took)) + " ";
  RecordProperty("login_latencies_us", figures);
  std::printf("login latencies (us): %s\n", figures.c_str());
}

}  // namespace
}  // namespace tolvex::daemon
