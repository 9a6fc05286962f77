// Local daemon control with the real daemon program, lsof, ps and kill.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>

#include <nlohmann/json.hpp>

#include "core/env.h"
#include "core/deadline.h"
#include "core/fd.h"
#include "core/process.h"
#include "remote_backend/daemon_control.h"
#include "state/app_state.h"
#include "storage/instance_lock.h"
#include "support/line_client.h"
#include "support/temp_dir.h"

namespace tolvex::remote_backend {
namespace {

// Returns an empty string if the process is gone, as the stream then fails to open. Arguments in
// cmdline are separated by NUL bytes, which the string keeps, so a search finds text within one
// argument but not across two.
std::string read_proc(pid_t pid, const char* what) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/" + what, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

struct DaemonControlTest : ::testing::Test {
  tolvex::testing::TempHome home;
  env::ScopedOverrides restore_env;
  // A sanitizer build of the daemon on a busy machine may need longer than
  // 20 polls of 100 ms to start listening; the count stays, the interval grows.
  core::ScopedTimeoutOverride slower_polls{kDaemonPollInterval.name(), std::chrono::milliseconds(1500)};
  std::shared_ptr<state::AppState> state;

  // The daemon's folder goes in front of the old PATH, which stays in place so that system tools
  // such as lsof and ps are still found.
  DaemonControlTest() {
    state = state::AppState::load(home.data());
    // The built daemon is found on PATH.
    env::set_override("PATH", tolvex::testing::DaemonProcess::binary().parent_path().string() + ":" +
                                  env::get_or("PATH", "/usr/bin:/bin"));
  }
  // The client's view of the state, as the program builds it.
  RemoteState view() const {
    return RemoteState{.app_settings = state->app_settings,
                       .connect_lock = state->remote_backend_connect_lock,
                       .backend = state->remote_backend,
                       .data_dir = state->data_dir()};
  }
  void point_at(const std::string& host, std::optional<std::string> token) {
    state->app_settings.with([&](types::AppSettings& s) {
      s.remote_backend_host = host;
      s.remote_backend_token = std::move(token);
    });
  }
};

TEST_F(DaemonControlTest, StartStatusAndStopTheRealDaemon) {
  // An unusual text, so that finding it on the command line could not be a coincidence.
  const std::string token = "zq-secret-9317";
  std::uint16_t port = 0;
  std::string host;
  std::string cmdline;
  // "localhost:PORT" starts the daemon on 127.0.0.1 with that port; a port
  // some other program holds is given up for another.
  ASSERT_TRUE(tolvex::testing::with_fixed_port([&](std::uint16_t candidate) {
    port = candidate;
    host = "LOCALHOST:" + std::to_string(port);
    // The host is in capitals and the token has spaces around it, so the start must cope with
    // both.
    point_at(host, "  " + token + "  ");
    auto started = start_local_daemon_for_remote(view());
    auto pids = collect_listener_pids(port);
    // False gives this port up and tries another. Exactly one listener is wanted, as the checks
    // below speak of a single process.
    if (!started || !pids || pids->size() != 1) return false;
    // Read while the daemon runs, since the entry under /proc goes away with the process.
    cmdline = read_proc(static_cast<pid_t>(pids->front()), "cmdline");
    // The data folder is unique to this test, so finding it in the arguments proves that the
    // listener is the daemon started here and not another program on the port.
    if (cmdline.find(home.data().string()) == std::string::npos) return false;
    EXPECT_TRUE(started->running);
    // The host comes back as the settings spell it, capitals included, not as the address it
    // stands for.
    EXPECT_EQ(started->host, host);
    return true;
  }));
  EXPECT_TRUE(get_local_daemon_status(view()).running);
  // Already running: nothing more is spawned.
  ASSERT_TRUE(start_local_daemon_for_remote(view()));
  auto pids = collect_listener_pids(port);
  ASSERT_TRUE(pids) << pids.error();
  EXPECT_EQ(pids->size(), 1u);
  EXPECT_NE(cmdline.find("tolvex_daemon"), std::string::npos);
  EXPECT_EQ(cmdline.find(token), std::string::npos) << "the token must not be on the command line";
  EXPECT_NE(cmdline.find(home.data().string()), std::string::npos);

  auto stopped = stop_local_daemon_for_remote(view());
  ASSERT_TRUE(stopped) << stopped.error();
  EXPECT_FALSE(stopped->running);
  EXPECT_FALSE(get_local_daemon_status(view()).running);
  // Stopping again finds nothing to stop.
  auto again = stop_local_daemon_for_remote(view());
  ASSERT_TRUE(again);
  EXPECT_FALSE(again->running);
}

// The window holds its data folder; the daemon it starts there itself is let
// in (a daemon started by hand there is refused).
TEST_F(DaemonControlTest, TheDaemonTheWindowStartsSharesTheWindowsDataFolder) {
  auto lock_path = home.data() / storage::kInstanceLockName;
  auto window = storage::InstanceLock::try_claim(lock_path, storage::LockParts::Folder);
  // Two layers are checked: the attempt did not fail, and the claim was won rather than held by
  // someone else.
  ASSERT_TRUE(window && *window);
  // The record names this process as the holder, so the test itself plays the window.
  ASSERT_TRUE((*window)->record("pid=" + std::to_string(::getpid()) + "\nprogram=tolvex\n"));
  ASSERT_TRUE(tolvex::testing::with_fixed_port([&](std::uint16_t candidate) {
    point_at("127.0.0.1:" + std::to_string(candidate), "own-token");
    auto started = start_local_daemon_for_remote(view());
    return started && started->running;
  }));
  // The daemon holds a lock part of its own beside the window's folder part, which is how both can
  // use one folder.
  EXPECT_TRUE(storage::InstanceLock::held(lock_path, storage::LockParts::Daemon));
  auto stopped = stop_local_daemon_for_remote(view());
  ASSERT_TRUE(stopped) << stopped.error();
  EXPECT_FALSE(stopped->running);
}

TEST_F(DaemonControlTest, AForeignListenerIsNeverSignalled) {
  // The listener belongs to the test process, so its own pid is the one in the refusal below. A
  // signal sent by mistake would end the test run.
  auto listener = tolvex::testing::SilentListener::open();
  ASSERT_TRUE(listener);
  auto port = listener->port();
  point_at("127.0.0.1:" + std::to_string(port), "tok");
  auto stopped = stop_local_daemon_for_remote(view());
  ASSERT_FALSE(stopped);
  EXPECT_EQ(stopped.error(), "Refusing to stop port " + std::to_string(port) +
                                 ": no ravik daemon process matched listener PIDs [" + std::to_string(::getpid()) +
                                 "].");
  // The port still takes connections after the refusal.
  EXPECT_TRUE(tolvex::testing::LineClient::connect(port));
}

TEST_F(DaemonControlTest, RefusalsBeforeAnythingRuns) {
  point_at("10.1.2.3:4732", "tok");
  EXPECT_EQ(start_local_daemon_for_remote(view()).error(),
            "Only loopback remote host is supported for daemon control: 10.1.2.3:4732");
  EXPECT_EQ(stop_local_daemon_for_remote(view()).error(),
            "Only loopback remote host is supported for daemon control: 10.1.2.3:4732");
  // Asking for the status of a host that cannot be controlled is not an error: it reads as not
  // running, with the host given back.
  auto status = get_local_daemon_status(view());
  EXPECT_FALSE(status.running);
  EXPECT_EQ(types::to_answer_form(status), R"({"running":false,"host":"10.1.2.3:4732"})");

  // Nothing answers on this port, so the start cannot stop early at a daemon already running and
  // gets as far as the token.
  auto nothing = tolvex::testing::RefusingPort::open();
  ASSERT_TRUE(nothing);
  // A token of spaces only counts as none.
  point_at("127.0.0.1:" + std::to_string(nothing->port()), "   ");
  auto refused = start_local_daemon_for_remote(view());
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().find("access token"), std::string::npos);
}

TEST_F(DaemonControlTest, EachPidIsEndedOnceAndNeverOurOwn) {
  auto first = process::Child::spawn({.argv = {"sleep", "30"}});
  auto second = process::Child::spawn({.argv = {"sleep", "30"}});
  ASSERT_TRUE(first && second);
  auto a = static_cast<std::uint32_t>((*first)->pid());
  auto b = static_cast<std::uint32_t>((*second)->pid());
  auto own = static_cast<std::uint32_t>(::getpid());
  auto group = static_cast<std::uint32_t>(::getpgrp());
  // The list mixes repeats with pids that must be skipped. For kill, 0 means the caller's whole
  // process group and 1 is the init process, while own and group would hit the test itself.
  ASSERT_TRUE(terminate_pids({a, a, b, 0, 1, own, group, a}));
  for (auto* child : {first->get(), second->get()}) {
    // The wait is shorter than the 30 seconds of sleep, so a child that got no signal fails here
    // instead of ending by itself.
    auto status = child->wait(core::Deadline::after(std::chrono::seconds(10)));
    ASSERT_TRUE(status);
    EXPECT_EQ(status->signal, SIGTERM);
  }
}

TEST(DaemonControlRules, LoopbackHostsAndPorts) {
  const std::pair<std::string, bool> hosts[] = {
      {"127.0.0.1:4732", true}, {"LOCALHOST:4732", true}, {"[::1]:4732", true},    {"localhost", false},
      {"127.0.0.2:4732", false}, {"0.0.0.0:4732", false}, {"", false},
  };
  for (const auto& [host, loopback] : hosts) EXPECT_EQ(is_local_loopback_host(host), loopback) << host;
  // A plus sign before digits is accepted, but alone it is no number. 65536 is one more than a
  // 16-bit port can hold, and must be refused rather than wrap round to 0.
  const std::pair<std::string, std::optional<std::uint16_t>> ports[] = {
      {"127.0.0.1:4732", 4732}, {"[::1]:80", 80}, {"host:+8", 8}, {"host:+", std::nullopt},
      {"host:-1", std::nullopt}, {"host:65536", std::nullopt}, {"host", std::nullopt},
  };
  for (const auto& [host, port] : ports) EXPECT_EQ(parse_port_from_host(host), port) << host;
}

}  // namespace
}  // namespace tolvex::remote_backend
