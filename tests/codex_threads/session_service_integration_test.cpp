// The Codex session service and the thread commands against the real
// `codex app-server`, driven offline by the loopback model service.

#include <signal.h>
#include <sys/types.h>

#include <filesystem>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "backend/app_server/session.h"
#include "backend/codex_bed.h"
#include "codex_threads/session_runtime.h"
#include "codex_threads/thread_ops.h"
#include "core/file_io.h"
#include "runtime/runtime_manager.h"
#include "support/json_text.h"
#include "support/peers.h"
#include "support/waits.h"
#include "vendors/program_dispatcher.h"

namespace tolvex::codex_threads {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::CodexBed;
using testing::eventually;

// The service over a state the way the program builds it: registered
// workspace, codexBin setting, the pool, and sessions whose events reach the
// bed's recording front end.
struct ServiceBed {
  explicit ServiceBed(const fs::path& codex) : bed(codex, model) {
    state = state::AppState::load(bed.home.data());
    state->runtime_manager = std::make_shared<runtime::RuntimeManager>(bed.home.data() / "pool");
    state->app_settings.with([&](types::AppSettings& s) { s.codex_bin = bed.program.string(); });
    register_workspace("w", bed.setup.work);
    service = std::make_unique<CodexSessionService>(CodexSessionServiceDeps{
        .workspaces = std::shared_ptr<const WorkspaceTable>(state, &state->workspaces),
        .sessions = std::shared_ptr<SessionMap>(state, &state->sessions),
        .settings = std::shared_ptr<core::Synchronized<types::AppSettings>>(state, &state->app_settings),
        .pool = state->runtime_manager,
        .spawn = codex_spawner([this] { return std::static_pointer_cast<event_sink::EventSink>(bed.sink); }),
    });
  }
  ~ServiceBed() {
    auto sessions = state->sessions.with([](auto& map) { return std::exchange(map, {}); });
    for (auto& [key, session] : sessions) bed.sessions.push_back(session);
  }

  void register_workspace(const std::string& id, const fs::path& path) {
    types::WorkspaceEntry entry;
    entry.id = id;
    entry.name = id;
    entry.path = path.string();
    state->workspaces.with([&](storage::WorkspaceMap& map) { map[id] = entry; });
  }

  SessionPtr stored(const std::string& key) {
    return state->sessions.with([&](auto& map) -> SessionPtr {
      auto it = map.find(key);
      return it == map.end() ? nullptr : it->second;
    });
  }

  testing::ModelService model;
  CodexBed bed;
  std::shared_ptr<state::AppState> state;
  std::unique_ptr<CodexSessionService> service;
};

bool group_gone(pid_t pid) {
  return eventually([&] { return ::kill(-pid, 0) != 0; });
}

std::string environ_of(std::uint32_t pid) {
  auto text = core::read_file_bytes(fs::path("/proc") / std::to_string(pid) / "environ");
  return text ? *text : std::string();
}

TEST(CodexSessionService, OneChildPerRuntimeReusedWhileHealthyReplacedWhenStopped) {
  TOLVEX_REQUIRE_PEER(codex, "codex");
  ServiceBed s(codex);

  // Two callers at once start one child and share it.
  Result<SessionPtr> a = Err(""), b = Err("");
  std::thread t1([&] { a = s.service->ensure_codex_session("w"); });
  std::thread t2([&] { b = s.service->ensure_codex_session("w"); });
  t1.join();
  t2.join();
  ASSERT_TRUE(a) << a.error();
  ASSERT_TRUE(b) << b.error();
  EXPECT_EQ(*a, *b);
  EXPECT_EQ(s.stored("w"), *a);
  auto first = *a;
  EXPECT_EQ(environ_of(*first->process_id()).find("CODEX_NON_INTERACTIVE=1"), std::string::npos);
  EXPECT_FALSE(s.state->runtime_manager->acquire_in_flight("codex"));

  auto again = s.service->ensure_codex_session("w");
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(*again, first) << "a healthy session is reused";

  // A child that no longer answers fails the probe and is replaced.
  auto pid = static_cast<pid_t>(*first->process_id());
  ASSERT_EQ(::kill(-pid, SIGSTOP), 0);
  auto replaced = s.service->ensure_codex_session("w");
  ASSERT_TRUE(replaced) << replaced.error();
  EXPECT_NE(*replaced, first);
  EXPECT_NE((*replaced)->process_id(), first->process_id());
  EXPECT_TRUE(group_gone(pid));
  auto row = s.state->runtime_manager->entry("codex", "w");
  ASSERT_TRUE(row);
  EXPECT_EQ(row->pid, (*replaced)->process_id());
  EXPECT_TRUE((*replaced)->probe_health(testing::kHangBound.get()));
}

TEST(CodexSessionService, HookSafeModeStartsANonInteractiveChildAndSparesABusyOne) {
  TOLVEX_REQUIRE_PEER(codex, "codex");
  ServiceBed s(codex);
  auto normal = s.service->ensure_codex_session("w");
  ASSERT_TRUE(normal) << normal.error();

  // Busy: a turn is being started on it.
  s.state->runtime_manager->note_foreground_turn_start_pending((*normal)->pool_entry(), "codex", "thread-1", 60000);
  auto refused = s.service->ensure_codex_session_without_session_hooks_for_provider("w", std::nullopt);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(),
            "Hook-safe fallback cannot replace the existing Codex runtime for workspace w while it has active work. "
            "Wait for the current turn to finish, then retry creating the session.");
  EXPECT_EQ(s.stored("w"), *normal);

  s.state->runtime_manager->clear_foreground_work("w", "codex", std::nullopt, std::nullopt);
  auto safe = s.service->ensure_codex_session_without_session_hooks_for_provider("w", std::nullopt);
  ASSERT_TRUE(safe) << safe.error();
  EXPECT_NE(*safe, *normal);
  EXPECT_NE(environ_of(*(*safe)->process_id()).find("CODEX_NON_INTERACTIVE=1"), std::string::npos);
  EXPECT_TRUE(group_gone(static_cast<pid_t>(*(*normal)->process_id())));
}

TEST(CodexSessionService, UnknownWorkspaceLeavesNoGateHeld) {
  TOLVEX_REQUIRE_PEER(codex, "codex");
  ServiceBed s(codex);
  auto missing = s.service->ensure_codex_session("nope");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "workspace not found");
  EXPECT_FALSE(s.state->runtime_manager->acquire_in_flight("codex"));
}

// The front end's road: ensure_runtime_ready starts the workspace's child
// through the program's command table.
TEST(CodexSessionService, EnsureRuntimeReadyStartsTheChildThroughTheProgram) {
  TOLVEX_REQUIRE_PEER(codex, "codex");
  testing::ModelService model;
  CodexBed bed(codex, model);
  testing::ProgramDispatcher program(bed.home, [&](testing::ProgramDispatcher::Wiring& wiring) {
    wiring.emitter = std::make_shared<event_sink::RecordingEmitter>();
    wiring.state->runtime_manager = std::make_shared<runtime::RuntimeManager>(bed.home.data() / "pool");
    wiring.state->app_settings.with([&](types::AppSettings& s) { s.codex_bin = bed.program.string(); });
    types::WorkspaceEntry entry;
    entry.id = "w";
    entry.name = "w";
    entry.path = bed.setup.work.string();
    wiring.state->workspaces.with([&](storage::WorkspaceMap& map) { map["w"] = entry; });
  });
  auto ready = program.call("ensure_runtime_ready", {{"workspaceId", "w"}});
  ASSERT_TRUE(ready) << ready.error();
  auto session = program.state->sessions.with([](auto& map) { return map.at("w"); });
  bed.sessions.push_back(session);
  EXPECT_TRUE(session->probe_health(testing::kHangBound.get()));
  auto row = program.state->runtime_manager->entry("codex", "w");
  ASSERT_TRUE(row);
  EXPECT_EQ(row->pid, session->process_id());
  program.state->sessions.with([](auto& map) { map.clear(); });
}

}  // namespace
}  // namespace tolvex::codex_threads
