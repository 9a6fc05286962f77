// The daemon program's life: SIGTERM runs the exit steps (the managed runtimes
// ended, the ledger written), and its children end with it (its exit steps on
// SIGTERM, the kernel's parent-death signal when it is killed) holding none of
// what it holds: its listening port, its clients' connections, its files.
//
// The runtime cases run the daemon program in a helper process (this test
// program started again with a helper test), so a real signal reaches it.

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <variant>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "bin/tolvex_daemon/server/daemon_config.h"
#include "bin/tolvex_daemon/server/daemon_program.h"
#include "bin/tolvex_daemon/server/daemon_state.h"
#include "bin/tolvex_daemon/server/rpc_server.h"
#include "core/env.h"
#include "core/file_io.h"
#include "core/process.h"
#include "engine/manager.h"
#include "program/steps.h"
#include "runtime/ledger.h"
#include "runtime/pool_fixture.h"
#include "runtime/reconcile.h"
#include "runtime/runtime_manager.h"
#include "state/app_state.h"
#include "support/agents.h"
#include "support/daemon_client.h"
#include "support/fake_bin.h"
#include "support/git_repo.h"
#include "support/json_text.h"
#include "support/line_client.h"
#include "support/model_service.h"
#include "support/peers.h"
#include "support/temp_dir.h"
#include "support/waits.h"

namespace tolvex::daemon {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using tolvex::testing::json_of;
using tolvex::testing::json_text;
using tolvex::testing::ModelReply;

// The exit steps' own limit, plus the start of a process under a loaded machine.
core::Deadline exit_deadline() { return core::Deadline::after(program::kExitCleanupTimeout.get() * 5); }

std::optional<runtime::PersistedRuntimeLedger> ledger_in(const fs::path& dir) {
  auto read = runtime::ledger::read_ledger(dir / runtime::ledger::kDaemonLedgerFileName);
  if (!read) return std::nullopt;
  return *read;
}

// SIGHUP is what closing the terminal it runs in sends.
TEST(DaemonProgram, TheRealDaemonRunsItsExitStepsOnSigtermAndOnAHangUp) {
  for (int signal : {SIGTERM, SIGHUP}) {
    SCOPED_TRACE(strsignal(signal));
    testing::TempDir dir;
    auto daemon = testing::DaemonProcess::start({.data_dir = dir.path()});
    ASSERT_TRUE(daemon);
    auto before = ledger_in(dir.path());
    EXPECT_FALSE(before && before->diagnostics.last_shutdown_at_ms) << "no shutdown noted yet";
    auto status = daemon->signal_and_wait(signal, exit_deadline());
    ASSERT_TRUE(status) << "the daemon did not end after the signal";
    EXPECT_TRUE(status->success()) << status->describe();
    auto after = ledger_in(dir.path());
    ASSERT_TRUE(after) << "the ledger is on disk";
    EXPECT_TRUE(after->diagnostics.last_shutdown_at_ms) << "the managed runtimes' clean-up ran";
  }
}

// Runs this program again as a daemon program with one pooled runtime; it
// prints "ready <pid of the runtime>" and serves until a signal.
struct Helper {
  std::unique_ptr<process::Child> child;
  pid_t runtime_pid = 0;

  Helper(const std::string& mode, const fs::path& dir) {
    auto env = env::snapshot();
    env["TOLVEX_DAEMON_HELPER"] = mode;
    env["TOLVEX_DAEMON_HELPER_DIR"] = dir.string();
    auto spawned = process::Child::spawn({.argv = {fs::read_symlink("/proc/self/exe").string(),
                                                   "--gtest_also_run_disabled_tests",
                                                   "--gtest_filter=DaemonProgramHelper.DISABLED_Run"},
                                          .env = std::move(env),
                                          .stderr_mode = process::Stdio::Null});
    EXPECT_TRUE(spawned);
    if (!spawned) return;
    child = std::move(*spawned);
    process::LineReader out(child->take_stdout());
    while (auto line = out.next_line(tolvex::testing::hang_deadline())) {
      if (line->starts_with("ready ")) {
        runtime_pid = std::stoi(line->substr(6));
        break;
      }
    }
    EXPECT_NE(runtime_pid, 0) << "the helper did not get ready";
  }
  std::optional<process::ExitStatus> stop() {
    ::kill(child->pid(), SIGTERM);
    return child->wait(exit_deadline());
  }
};

bool gone(pid_t pid) { return !process::read_process_identity(pid); }

TEST(DaemonProgram, SigtermEndsTheManagedRuntimesAndWritesTheLedger) {
  testing::TempDir dir;
  Helper helper("serve", dir.path());
  ASSERT_NE(helper.runtime_pid, 0);
  EXPECT_FALSE(gone(helper.runtime_pid));
  auto status = helper.stop();
  ASSERT_TRUE(status);
  EXPECT_TRUE(status->success()) << status->describe();
  // Killed with the daemon, the child is reaped by whoever inherits it, a moment later.
  EXPECT_TRUE(runtime::testing::wait_until([&] { return gone(helper.runtime_pid); }))
      << "the runtime's child ended with the daemon";
  auto ledger = ledger_in(dir.path());
  ASSERT_TRUE(ledger);
  EXPECT_TRUE(ledger->rows.empty());
  EXPECT_TRUE(ledger->diagnostics.last_shutdown_at_ms);
}

// A saved update gives the web service its port (0: the default) and the
// daemon its active engine, when the default engine names one.
TEST(DaemonProgram, SavedSettingsReachTheWebServiceAndTheActiveEngine) {
  testing::TempDir dir;
  auto steps = program::default_program_steps();
  std::erase_if(steps.start, [](const auto& step) { return step.phase == program::StartPhase::BeforeState; });
  auto daemon = DaemonProgram::create(DaemonConfig{.listen = "127.0.0.1:0", .token = "t", .data_dir = dir.path()},
                                      std::move(steps));
  ASSERT_TRUE(daemon->setup());
  daemon->server().start();
  auto client = tolvex::testing::LineClient::connect(daemon->server().port());
  ASSERT_TRUE(client);
  ASSERT_EQ(client->call(R"({"id":0,"method":"auth","params":"t"})"), R"({"id":0,"result":{"channel":"control","ok":true}})");
  auto& state = *daemon->state();
  struct Case {
    const char* settings;
    std::uint16_t port;
    engine::EngineType active;
  };
  const Case cases[] = {
      {R"({"webServicePort":4100,"defaultEngine":" Gemini "})", 4100, engine::EngineType::Gemini},
      {R"({"webServicePort":0,"defaultEngine":"copilot"})", kDefaultWebServicePort, engine::EngineType::Gemini},
      {R"({"webServicePort":4200,"defaultEngine":"opencode"})", 4200, engine::EngineType::OpenCode},
  };
  int id = 1;
  for (const auto& c : cases) {
    auto answer = client->answer_to(std::string(R"({"id":)") + std::to_string(id++) +
                               R"(,"method":"update_app_settings","params":{"settings":)" + c.settings + "}}");
    ASSERT_TRUE(answer && answer->find(R"("result")") != std::string::npos) << c.settings << " " << answer.value_or("");
    EXPECT_EQ(state.web_service.get().configured_port, c.port) << c.settings;
    EXPECT_EQ(state.app().engine_manager->get_active_engine(), c.active) << c.settings;
  }
}

constexpr const char* kChildrenToken = "children-token";

// Reads on until turn `turn_id` ended; the method of its last event.
std::string until_turn_end(tolvex::testing::DaemonClient& control, const std::string& turn_id) {
  // Other notifications (terminal output, status) have other shapes.
  auto field = [](const json& j, const char* key) { return j.is_object() && j.contains(key) ? j[key] : json(); };
  auto method_of = [&](const json& note) {
    auto method = field(field(field(note, "params"), "message"), "method");
    return method.is_string() ? method.get<std::string>() : std::string();
  };
  auto end = control.wait_for_note([&](const json& note) {
    const auto method = method_of(note);
    return method == "turn/error" ||
           (method == "turn/completed" && field(field(field(field(note, "params"), "message"), "params"), "turnId") == turn_id);
  });
  return end ? method_of(*end) : "no end";
}

// The live processes that carry `marker` in their environment.
std::vector<pid_t> marked_processes(const std::string& marker) {
  std::vector<pid_t> out;
  for (const auto& p : process::list_processes())
    if (process::process_env_var(p.pid, "TOLVEX_TEST_MARKER") == marker) out.push_back(p.pid);
  return out;
}

// Ends what carries one of the markers when a test leaves, a failed
// assertion included: a killed daemon's children end by the parent-death
// signal, but what they started does not.
struct EndMarked {
  std::vector<std::string> markers;
  ~EndMarked() {
    for (const auto& marker : markers)
      for (pid_t pid : marked_processes(marker))
        if (auto id = process::read_process_identity(pid)) (void)process::terminate_recorded(*id, {});
  }
};

// Descriptor number -> what it names, from /proc/<pid>/fd.
std::map<int, std::string> fds_of(pid_t pid) {
  std::map<int, std::string> out;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(fmt::format("/proc/{}/fd", pid), ec)) {
    auto target = fs::read_symlink(entry.path(), ec);
    if (!ec) out[std::stoi(entry.path().filename().string())] = target.string();
  }
  return out;
}

// What a child holds above 2 that the daemon holds too (its sockets, its
// files, its ends of pipes), described; empty when nothing.
std::string held_alike(pid_t child, pid_t daemon) {
  std::set<std::string> held;
  for (const auto& [fd, target] : fds_of(daemon)) held.insert(target);
  std::string out;
  for (const auto& [fd, target] : fds_of(child))
    if (fd > 2 && held.contains(target)) out += fmt::format("fd {} -> {}\n", fd, target);
  return out;
}

// Once the child's exec is done its command line is the program's, and once
// its loader is done with the libraries (whose files it holds for a moment)
// it sleeps.
bool sleeping_in(pid_t pid, std::string_view program) {
  auto id = process::read_process_identity(pid);
  if (!id || id->argv.empty() || id->argv[0] != program) return false;
  auto stat = core::read_file_bytes(fmt::format("/proc/{}/stat", pid));
  auto paren = stat ? stat->rfind(')') : std::string::npos;
  return paren != std::string::npos && paren + 2 < stat->size() && (*stat)[paren + 2] == 'S';
}

std::set<int> fd_numbers_of(pid_t pid) {
  std::set<int> out;
  for (const auto& [fd, target] : fds_of(pid)) out.insert(fd);
  return out;
}

// The issue's reproduction: a Claude turn ends, its /context probe (a stand-in
// that does not end by itself) runs, and the daemon goes. On SIGTERM the exit
// steps end the probe's whole tree; on SIGKILL nothing of ours runs, and the
// parent-death signal ends the probe itself.
TEST(DaemonChildren, TheContextProbeEndsWithTheDaemon) {
  TOLVEX_REQUIRE_PEER(claude, "claude");
  struct Case {
    int signal;
    // What the stand-in's /context run does (exported marker first).
    const char* probe;
    std::size_t processes;
  };
  const Case cases[] = {
      {SIGTERM, "sleep 3600 &\nexec sleep 3600\n", 2},  // a grandchild in its group, too
      {SIGKILL, "exec sleep 3600\n", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(strsignal(c.signal));
    tolvex::testing::TempHome home;
    tolvex::testing::ModelService model;
    auto setup = tolvex::testing::claude_setup(home, model, claude);
    for (const auto& [k, v] : setup.env) env::set_override(k, v);
    env::set_override("IS_SANDBOX", "1");
    const std::string marker = fmt::format("probe-{}-{}", ::getpid(), c.signal);
    EndMarked end_marked{{marker}};
    tolvex::testing::FakeBin bin;
    auto stand_in = bin.add("claude", fmt::format("if [ \"$2\" = /context ]; then\n"
                                                  "  export TOLVEX_TEST_MARKER='{}'\n  {}fi\n"
                                                  "exec '{}' \"$@\"\n",
                                                  marker, c.probe, claude.string()));
    home.write("daemon/workspaces.json",
               json_text(json::array({{{"id", "ws"}, {"name", "ws"}, {"path", setup.work.string()}}})));
    home.write("daemon/settings.json", json_text(json{{"claudeBin", stand_in.string()}}));
    auto daemon = tolvex::testing::DaemonProcess::start({.token = kChildrenToken, .data_dir = home.root() / "daemon"});
    ASSERT_TRUE(daemon);
    auto control = tolvex::testing::DaemonClient::connect(*daemon, {.token = kChildrenToken});
    ASSERT_TRUE(control);

    model.enqueue(ModelReply::say({"done"}));
    auto answer = control->call("engine_send_message", {{"workspaceId", "ws"}, {"text", "hi"}, {"engine", "claude"}, {"continueSession", false}});
    ASSERT_TRUE(answer.contains("result")) << json_text(answer);
    ASSERT_EQ(until_turn_end(*control, answer["result"]["turn"]["id"]), "turn/completed");
    ASSERT_TRUE(tolvex::testing::eventually([&] {
      auto found = marked_processes(marker);
      if (found.size() != c.processes) return false;
      for (pid_t pid : found)
        if (!sleeping_in(pid, "sleep")) return false;
      return true;
    })) << "the probe did not start";

    // The probe (a `claude` the engine spawned) holds 0-2 only, and the
    // daemon alone holds its port.
    for (pid_t pid : marked_processes(marker)) {
      auto id = process::read_process_identity(pid);
      ASSERT_TRUE(id);
      if (id->ppid != daemon->pid()) continue;
      EXPECT_EQ(fd_numbers_of(pid), (std::set<int>{0, 1, 2}));
    }
    EXPECT_EQ(process::tcp_listener_pids(daemon->port()), std::vector<pid_t>{daemon->pid()});

    if (c.signal == SIGTERM) {
      auto status = daemon->signal_and_wait(SIGTERM, exit_deadline());
      ASSERT_TRUE(status) << "the daemon did not end after SIGTERM";
      EXPECT_TRUE(status->success()) << status->describe();
    } else {
      daemon->kill();
    }
    auto left = [&] { return marked_processes(marker).empty(); };
    EXPECT_TRUE(tolvex::testing::eventually(left, exit_deadline())) << "the probe outlived the daemon";
  }
}

// A git fetch held by its remote's upload-pack, and a Claude terminal (a
// stand-in `claude` on the pty), while the daemon holds its listening port, a
// client's connection and its files: no child holds any of them, the
// terminal's child has the pty alone, and the daemon's exit ends them all.
TEST(DaemonChildren, NoChildHoldsWhatTheDaemonHolds) {
  tolvex::testing::TempHome home;
  tolvex::testing::GitRepo work;
  tolvex::testing::TempDir remote{"tolvex-remote"};
  work.write("a.txt", "one\n");
  work.commit_all("base");
  auto bare = remote.path() / "origin.git";
  work.must_git({"clone", "-q", "--bare", work.path().string(), bare.string()});
  work.must_git({"remote", "add", "origin", bare.string()});
  const std::string upload_marker = fmt::format("upload-{}", ::getpid());
  const std::string pty_marker = fmt::format("pty-{}", ::getpid());
  EndMarked end_marked{{upload_marker, pty_marker}};
  auto upload = remote.path() / "upload-pack";
  tolvex::testing::write_file(upload,
                              fmt::format("#!/bin/sh\nexport TOLVEX_TEST_MARKER='{}'\nexec sleep 3600\n", upload_marker));
  fs::permissions(upload, fs::perms::owner_all);
  work.must_git({"config", "remote.origin.uploadpack", upload.string()});
  tolvex::testing::FakeBin bin;
  auto stand_in = bin.add("claude", fmt::format("export TOLVEX_TEST_MARKER='{}'\nexec sleep 3600\n", pty_marker));

  home.write("daemon/workspaces.json",
             json_text(json::array({{{"id", "ws"}, {"name", "ws"}, {"path", work.path().string()}}})));
  home.write("daemon/settings.json", json_text(json{{"claudeBin", stand_in.string()}}));
  auto daemon = tolvex::testing::DaemonProcess::start({.token = kChildrenToken, .data_dir = home.root() / "daemon"});
  ASSERT_TRUE(daemon);
  auto control = tolvex::testing::DaemonClient::connect(*daemon, {.token = kChildrenToken});
  ASSERT_TRUE(control);
  control->send("git_fetch", {{"workspaceId", "ws"}});
  auto terminals = tolvex::testing::DaemonClient::connect(*daemon, {.channel = "claude-pty", .token = kChildrenToken});
  ASSERT_TRUE(terminals);
  auto opened =
      terminals->call("claude_pty_open", {{"workspaceId", "ws"}, {"terminalId", "t1"}, {"cols", 80}, {"rows", 24}});
  ASSERT_TRUE(opened.contains("result")) << json_text(opened);

  pid_t git = 0, terminal = 0, helper = 0;
  ASSERT_TRUE(tolvex::testing::eventually([&] {
    for (const auto& p : process::list_descendants(daemon->pid()))
      if (p.ppid == daemon->pid() && std::ranges::find(p.argv, "fetch") != p.argv.end()) git = p.pid;
    for (const auto& [marker, pid] : {std::pair{&upload_marker, &helper}, std::pair{&pty_marker, &terminal}}) {
      auto found = marked_processes(*marker);
      if (!found.empty() && sleeping_in(found[0], "sleep")) *pid = found[0];
    }
    return git && terminal && helper;
  })) << "git " << git << ", terminal " << terminal << ", upload-pack " << helper;

  struct Spawned {
    const char* what;
    pid_t pid;
  };
  for (const auto& child :
       {Spawned{"git fetch", git}, Spawned{"its upload-pack", helper}, Spawned{"the terminal's child", terminal}}) {
    EXPECT_EQ(held_alike(child.pid, daemon->pid()), "") << child.what;
  }
  auto terminal_fds = fds_of(terminal);
  EXPECT_EQ(fd_numbers_of(terminal), (std::set<int>{0, 1, 2}));
  for (int fd : {0, 1, 2}) EXPECT_TRUE(terminal_fds[fd].starts_with("/dev/pts/")) << fd << " -> " << terminal_fds[fd];
  EXPECT_EQ(process::tcp_listener_pids(daemon->port()), std::vector<pid_t>{daemon->pid()});

  auto git_id = process::read_process_identity(git);
  ASSERT_TRUE(git_id);
  auto status = daemon->signal_and_wait(SIGTERM, exit_deadline());
  ASSERT_TRUE(status) << "the daemon did not end after SIGTERM";
  auto none_left = [&] {
    auto now = process::read_process_identity(git_id->pid);
    bool git_gone = !now || now->start_ticks != git_id->start_ticks;
    return git_gone && marked_processes(upload_marker).empty() && marked_processes(pty_marker).empty();
  };
  EXPECT_TRUE(tolvex::testing::eventually(none_left, exit_deadline())) << "a child outlived the daemon";
}

// The helper run: a daemon program on the folder, one runtime in its pool.
TEST(DaemonProgramHelper, DISABLED_Run) {
  block_exit_signals();
  fs::path dir = env::get_or("TOLVEX_DAEMON_HELPER_DIR", "");
  // Its scripts are written before the program's threads start children.
  runtime::testing::FakeCodex codex;
  auto steps = program::default_program_steps();
  std::erase_if(steps.start, [](const auto& step) { return step.phase == program::StartPhase::BeforeState; });
  auto daemon = DaemonProgram::create(DaemonConfig{.listen = "127.0.0.1:0", .token = "t", .data_dir = dir},
                                      std::move(steps));
  ASSERT_TRUE(daemon->setup());
  auto& app = daemon->state()->app();
  // Started under an acquire lease, as the program's own starts are.
  auto acquired = app.runtime_manager->begin_runtime_acquire_or_retry("codex", "w1", "start", "timed out", false);
  ASSERT_TRUE(acquired && std::holds_alternative<runtime::RuntimeAcquireLease>(*acquired));
  auto session = codex.session("w1", false, app.runtime_manager->now());
  session->attach_runtime_manager(app.runtime_manager);
  app.sessions.with([&](auto& map) { map["w1"] = session; });
  app.runtime_manager->record_ready(*session, "start");
  app.runtime_manager->finish_runtime_acquire(std::get<runtime::RuntimeAcquireLease>(*acquired));
  pid_t pid = session->with_child([](auto& child) { return child ? child->pid() : 0; });
  std::printf("ready %d\n", static_cast<int>(pid));
  std::fflush(stdout);
  EXPECT_EQ(daemon->run(), 0);
}

}  // namespace
}  // namespace tolvex::daemon
