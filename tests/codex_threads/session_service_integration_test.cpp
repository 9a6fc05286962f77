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
#include "codex_threads/start_thread_retry.h"
#include "codex_threads/model_selection.h"
#include "codex_threads/provider_fork.h"
#include "codex_threads/rewind.h"
#include "local_usage/codex_rewind.h"
#include "codex_threads/thread_ops.h"
#include "codex_threads/turn_start.h"
#include "event_sink/recording_emitter.h"
#include "core/file_io.h"
#include "core/process.h"
#include "runtime/runtime_manager.h"
#include "support/json_text.h"
#include "support/process_state.h"
#include "support/peers.h"
#include "support/waits.h"
#include "vendors/program_dispatcher.h"

namespace tolvex::codex_threads {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::CodexBed;
using testing::eventually;

// The session service over a loaded state, its children's events going to
// the bed's recording front end; provider profiles as the store has them
// unless given.
std::unique_ptr<CodexSessionService> service_over(const std::shared_ptr<state::AppState>& state, CodexBed& bed,
                                                  const ProviderHomes& homes = {}) {
  // The table, session and settings pointers share ownership of the whole state, so the service
  // keeps it alive. The spawner only refers to the bed, which therefore has to outlive the
  // service.
  return std::make_unique<CodexSessionService>(CodexSessionServiceDeps{
      .workspaces = std::shared_ptr<const WorkspaceTable>(state, &state->workspaces),
      .sessions = std::shared_ptr<SessionMap>(state, &state->sessions),
      .settings = std::shared_ptr<core::Synchronized<types::AppSettings>>(state, &state->app_settings),
      .pool = state->runtime_manager,
      .spawn = codex_spawner([&bed] { return std::static_pointer_cast<event_sink::EventSink>(bed.sink); }),
      .resolve_profile = homes.resolve,
      .materialize = homes.materialize,
  });
}

// The service over a state the way the program builds it: registered
// workspace, codexBin setting, the pool, and sessions whose events reach the
// bed's recording front end.
struct ServiceBed {
  // The pool is set before service_over runs, because the service is handed the runtime manager
  // pointer as it is at that moment.
  explicit ServiceBed(const fs::path& codex) : bed(codex, model) {
    state = state::AppState::load(bed.home.data());
    state->runtime_manager = std::make_shared<runtime::RuntimeManager>(bed.home.data() / "pool");
    state->app_settings.with([&](types::AppSettings& s) { s.codex_bin = bed.program.string(); });
    register_workspace("w", bed.setup.work);
    service = service_over(state, bed);
  }
  // The map is emptied under its lock and the sessions pass to the bed, which is still alive here
  // because members are destroyed after this body.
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

  // Gives null for a key with no session, so tests can check absence without changing the map.
  SessionPtr stored(const std::string& key) {
    return state->sessions.with([&](auto& map) -> SessionPtr {
      auto it = map.find(key);
      return it == map.end() ? nullptr : it->second;
    });
  }

  // The order of these members matters: the bed is built from the model, and destruction runs
  // backwards, so the service goes before the bed its spawner refers to.
  testing::ModelService model;
  CodexBed bed;
  std::shared_ptr<state::AppState> state;
  std::unique_ptr<CodexSessionService> service;
};

// A negative pid addresses the whole process group and signal 0 only asks whether it exists, so a
// nonzero result means nothing is left to signal. It is polled because processes end some time
// after they are told to.
bool group_gone(pid_t pid) {
  return eventually([&] { return ::kill(-pid, 0) != 0; });
}

using testing::group_stopped;

// Linux shows here the environment a process was started with. A file that cannot be read gives an
// empty string, in which no variable is found.
std::string environ_of(std::uint32_t pid) {
  auto text = core::read_file_bytes(fs::path("/proc") / std::to_string(pid) / "environ");
  return text ? *text : std::string();
}

TEST(CodexSessionService, OneChildPerRuntimeReusedWhileHealthyReplacedWhenStopped) {
  TOLVEX_REQUIRE_PEER(codex, "codex");
  ServiceBed s(codex);

  // Two callers at once start one child and share it.
  Result<SessionPtr> a = Err(""), b = Err("");
  // Each thread writes its own result, and both are joined before the results are read, so the
  // test itself needs no lock.
  std::thread t1([&] { a = s.service->ensure_codex_session("w"); });
  std::thread t2([&] { b = s.service->ensure_codex_session("w"); });
  t1.join();
  t2.join();
  ASSERT_TRUE(a) << a.error();
  ASSERT_TRUE(b) << b.error();
  EXPECT_EQ(*a, *b);
  EXPECT_EQ(s.stored("w"), *a);
  auto first = *a;
  // An ordinary start must not carry the variable that marks a hook-safe child; the next test
  // looks for its presence.
  EXPECT_EQ(environ_of(*first->process_id()).find("CODEX_NON_INTERACTIVE=1"), std::string::npos);
  // The gate that lets one caller start a child has to be free again once both callers have
  // returned.
  EXPECT_FALSE(s.state->runtime_manager->acquire_in_flight("codex"));

  auto again = s.service->ensure_codex_session("w");
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(*again, first) << "a healthy session is reused";

  // A child that no longer answers fails the probe and is replaced.
  auto pid = static_cast<pid_t>(*first->process_id());
  // SIGSTOP freezes the whole group without ending it: the process still exists but cannot reply,
  // so checking that it is alive would not be enough to notice.
  ASSERT_EQ(::kill(-pid, SIGSTOP), 0);
  // The signal takes effect asynchronously; without this wait the probe could still get an answer
  // and the old session would be reused.
  ASSERT_TRUE(eventually([&] { return group_stopped(pid); }));
  auto replaced = s.service->ensure_codex_session("w");
  ASSERT_TRUE(replaced) << replaced.error();
  EXPECT_NE(*replaced, first);
  EXPECT_NE((*replaced)->process_id(), first->process_id());
  // Replacing a session also has to end the frozen group, or each replacement would leave
  // processes behind.
  EXPECT_TRUE(group_gone(pid));
  // The pool's row for this workspace must follow the replacement, since a row with the old pid
  // would describe a process that is gone.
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
  // The hook-safe road always wants a child of its own kind, so a healthy normal one would be
  // replaced here were it not for the pending turn.
  auto refused = s.service->ensure_codex_session_without_session_hooks_for_provider("w", std::nullopt);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(),
            "Hook-safe fallback cannot replace the existing Codex runtime for workspace w while it has active work. "
            "Wait for the current turn to finish, then retry creating the session.");
  // A refusal leaves the stored session as it was, so the running turn keeps its child.
  EXPECT_EQ(s.stored("w"), *normal);

  // With the pending turn cleared, the same call goes through and the normal child is ended.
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
  // The failing lookup must release the start gate on its way out; a gate left held would block
  // later starts.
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
  // The callback fills in the pool, the program setting and the workspace, all of which the
  // command needs in order to start a child.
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
  // The lookup throws if the command stored no session under the workspace id, which ends the test
  // at this point.
  auto session = program.state->sessions.with([](auto& map) { return map.at("w"); });
  // The bed takes the session over before the map is cleared below, so a reference remains after
  // the map lets go of its own.
  bed.sessions.push_back(session);
  EXPECT_TRUE(session->probe_health(testing::kHangBound.get()));
  auto row = program.state->runtime_manager->entry("codex", "w");
  ASSERT_TRUE(row);
  EXPECT_EQ(row->pid, session->process_id());
  program.state->sessions.with([](auto& map) { map.clear(); });
}

// The program's command table over a state with a pool, the codex setting and
// two workspaces sharing the bed's Codex home; a second service over the same
// state for the cores.
struct ProgramBed {
  // The wiring callback uses the emitter, the bed and the second work folder, so those members are
  // declared ahead of the program and exist when it is built.
  explicit ProgramBed(const fs::path& codex)
      : bed(codex, model), program(bed.home, [this](testing::ProgramDispatcher::Wiring& wiring) {
          wiring.emitter = emitter;
          prepare(*wiring.state);
        }) {
    state = program.state;
    service = service_over(state, bed);
  }
  // Sessions from both services end up in the same map, so one sweep hands over every session
  // still stored; a session a test has replaced must be handed over by that test.
  ~ProgramBed() {
    auto sessions = state->sessions.with([](auto& map) { return std::exchange(map, {}); });
    for (auto& [key, session] : sessions) bed.sessions.push_back(session);
  }

  void prepare(state::AppState& s) {
    s.runtime_manager = std::make_shared<runtime::RuntimeManager>(bed.home.data() / "pool");
    s.app_settings.with([&](types::AppSettings& settings) { settings.codex_bin = bed.program.string(); });
    // The second workspace needs a real folder, because a child is started for it as well.
    fs::create_directories(other);
    for (auto [id, path] : {std::pair{"w", bed.setup.work}, std::pair{"w2", other}}) {
      types::WorkspaceEntry entry;
      entry.id = id;
      entry.name = id;
      entry.path = path.string();
      s.workspaces.with([&](storage::WorkspaceMap& map) { map[id] = entry; });
    }
  }

  // A thread with one answered turn, so its rollout is on disk.
  std::string thread_with_turn(const std::string& workspace) {
    auto started = start_thread_with_runtime_retry_for_provider(*service, std::nullopt, std::nullopt, workspace);
    EXPECT_TRUE(started) << started.error();
    // A gtest ASSERT cannot be used in a function that returns a value, so a failed start is
    // recorded and an empty id returned for the caller to check.
    if (!started) return {};
    auto thread = extract_thread_id_from_response(*started).value_or("");
    auto session = get_session_clone(state->sessions, workspace);
    EXPECT_TRUE(session);
    // The number of messages already seen is noted before the turn is sent, so a completion from
    // an earlier turn cannot satisfy the wait below.
    auto completed = bed.messages().size();
    auto turn = (*session)->send_request(
        "turn/start", {{"threadId", thread}, {"input", json::array({{{"type", "text"}, {"text", "hello"}}})}});
    // The request can fail in two ways: the call itself returns an error, or the server answers
    // with an error member. Both are checked.
    EXPECT_TRUE(turn && !turn->contains("error")) << (turn ? testing::json_text(*turn) : turn.error());
    // The answer to turn/start does not mean that the turn has finished; the completion
    // notification does, and it arrives separately.
    EXPECT_TRUE(eventually([&] {
      auto messages = bed.messages();
      for (std::size_t i = completed; i < messages.size(); ++i)
        if (messages[i].value("method", "") == "turn/completed") return true;
      return false;
    }));
    return thread;
  }

  SessionPtr stored(const std::string& key) {
    return state->sessions.with([&](auto& map) -> SessionPtr {
      auto it = map.find(key);
      return it == map.end() ? nullptr : it->second;
    });
  }

  // Goes through the program's command instead of calling the core, so the merged answer is seen
  // as the front end gets it. A failed call gives an empty list and leaves answer_out unchanged.
  std::vector<std::string> listed_ids(const std::string& workspace, json* answer_out = nullptr) {
    auto answer = program.call("list_threads", {{"workspaceId", workspace}});
    EXPECT_TRUE(answer) << answer.error();
    std::vector<std::string> ids;
    if (!answer) return ids;
    auto value = answer->to_value().value();
    for (const auto& e : value["result"]["data"]) ids.push_back(e["id"].get<std::string>());
    if (answer_out) *answer_out = value;
    return ids;
  }

  // The program is built after the members its callback uses, and the service comes last so that
  // it is destroyed first.
  testing::ModelService model;
  CodexBed bed;
  fs::path other = bed.home.root() / "other-work";
  std::shared_ptr<event_sink::RecordingEmitter> emitter = std::make_shared<event_sink::RecordingEmitter>();
  testing::ProgramDispatcher program;
  std::shared_ptr<state::AppState> state;
  std::unique_ptr<CodexSessionService> service;
};

TEST(CodexThreadsLive, ThreadOperationsKeepModesInStep) {
  TOLVEX_REQUIRE_PEER(codex, "codex");
  ProgramBed p(codex);
  auto thread = p.thread_with_turn("w");
  ASSERT_FALSE(thread.empty());
  auto session = *get_session_clone(p.state->sessions, "w");
  // The mode is set by hand, without a turn, so the value found on the fork below can only have
  // come from this thread.
  session->thread_mode_state().set(thread, "plan");

  auto resumed = resume_thread_core(p.state->sessions, "w", thread, std::nullopt);
  ASSERT_TRUE(resumed) << resumed.error();
  EXPECT_EQ(extract_thread_id_from_response(*resumed), thread);

  auto forked = fork_thread_core(p.state->sessions, "w", thread, std::nullopt, std::nullopt);
  ASSERT_TRUE(forked) << forked.error();
  auto child = extract_thread_id_from_response(*forked);
  ASSERT_TRUE(child);
  EXPECT_NE(*child, thread);
  EXPECT_EQ(session->get_thread_effective_mode(*child), "plan") << "a fork inherits its source's mode";

  auto archived = archive_thread_core(p.state->sessions, "w", *child, std::nullopt);
  ASSERT_TRUE(archived) << archived.error();
  EXPECT_FALSE(archived->contains("error")) << testing::json_text(*archived);
  // Archiving forgets the mode of the archived thread alone; its source keeps "plan".
  EXPECT_FALSE(session->get_thread_effective_mode(*child));
  EXPECT_EQ(session->get_thread_effective_mode(thread), "plan");

  auto models = model_list_core(p.state->sessions, "w");
  ASSERT_TRUE(models) << models.error();
  EXPECT_TRUE((*models)["result"].contains("data")) << testing::json_text(*models);
}

// The front end's road: list_threads pages the live child's threads merged
// with the disk, without the threads of a workspace sharing the Codex home;
// with the child stopped, the disk alone, marked.
TEST(CodexThreadsLive, ListThreadsMergesTheLiveChildWithTheDisk) {
  TOLVEX_REQUIRE_PEER(codex, "codex");
  ProgramBed p(codex);
  // Both workspaces share one Codex home, so both rollouts lie in the same folders and only the
  // working folder tells them apart.
  auto mine = p.thread_with_turn("w");
  auto theirs = p.thread_with_turn("w2");
  auto fresh = start_thread_with_runtime_retry_for_provider(*p.service, std::nullopt, std::nullopt, "w");
  ASSERT_TRUE(fresh) << fresh.error();

  json answer;
  auto ids = p.listed_ids("w", &answer);
  // The count must be exactly one: the thread is known to the live child and is also on disk, and
  // the merge has to fold the two into a single entry.
  EXPECT_EQ(std::count(ids.begin(), ids.end(), mine), 1) << testing::json_text(answer);
  EXPECT_EQ(std::count(ids.begin(), ids.end(), theirs), 0) << testing::json_text(answer);
  EXPECT_FALSE(answer["result"].contains("partialSource")) << testing::json_text(answer);
  for (const auto& e : answer["result"]["data"])
    if (e["id"] == mine) {
      EXPECT_EQ(e["cwd"], p.bed.setup.work.string());
      EXPECT_FALSE(e.contains("localFallback")) << "the live entry holds the disk's data: " << testing::json_text(e);
      // The size shows that the live entry was completed from the file on disk and did not simply
      // push the disk's entry aside.
      EXPECT_TRUE(e["sizeBytes"].is_number()) << testing::json_text(e);
    }
  auto other_ids = p.listed_ids("w2");
  EXPECT_EQ(std::count(other_ids.begin(), other_ids.end(), theirs), 1);
  EXPECT_EQ(std::count(other_ids.begin(), other_ids.end(), mine), 0);

  auto session = *get_session_clone(p.state->sessions, "w");
  auto pid = static_cast<pid_t>(*session->process_id());
  // A frozen child keeps its session in the map but cannot answer, which is the case where the
  // listing has to fall back to the disk.
  ASSERT_EQ(::kill(-pid, SIGSTOP), 0);
  ASSERT_TRUE(eventually([&] { return group_stopped(pid); }));
  json stopped;
  // This call has to return although the child is frozen. The group is continued right after it,
  // ahead of the checks, so a failed check cannot leave it stopped.
  auto from_disk = p.listed_ids("w", &stopped);
  ::kill(-pid, SIGCONT);
  // The mark tells the front end that the list came without the live child, so a thread known only
  // to that child may be absent.
  EXPECT_EQ(stopped["result"]["partialSource"], "live-thread-list-unavailable") << testing::json_text(stopped);
  EXPECT_EQ(std::count(from_disk.begin(), from_disk.end(), mine), 1);
}

// A turn under a collaboration mode needs a model: the workspace's fallback
// resolves one. After the child is replaced, the new one does not know the
// thread: the turn start resumes it and the turn runs.
TEST(CodexThreadsLive, TurnsRunUnderTheCollaborationModeAndSurviveAChildReplacement) {
  TOLVEX_REQUIRE_PEER(codex, "codex");
  ProgramBed p(codex);
  auto thread = p.thread_with_turn("w");
  // The resolver gets the model list through a callback, which here asks the workspace's running
  // child.
  auto model = resolve_workspace_fallback_model(p.state->workspaces, "w", [&](std::string_view id) {
    return model_list_core(p.state->sessions, id);
  });
  ASSERT_TRUE(model);
  // Sends one message and waits for its completion. The message count is taken before sending, so
  // the second call does not mistake the first turn's completion for its own.
  auto turn = [&](const std::string& text) {
    TurnStartRequest r;
    r.workspace_id = "w";
    r.thread_id = thread;
    r.text = text;
    r.model = model;
    r.collaboration_mode = json{{"mode", "default"}};
    auto before = p.bed.messages().size();
    auto answer = send_user_message_core(p.state->sessions, r);
    EXPECT_TRUE(answer) << answer.error();
    // The lambda returns nothing, so on a failed send it leaves early and does not wait for a
    // completion that will not come.
    if (!answer) return;
    EXPECT_FALSE(answer->contains("error")) << testing::json_text(*answer);
    EXPECT_TRUE(eventually([&] {
      auto messages = p.bed.messages();
      for (std::size_t i = before; i < messages.size(); ++i)
        if (messages[i].value("method", "") == "turn/completed") return true;
      return false;
    }));
  };
  turn("second message");
  // This reference keeps the old session after the stop takes it out of the map, both for the
  // comparison below and for handing it to the bed.
  auto old = *get_session_clone(p.state->sessions, "w");
  ASSERT_TRUE(old->collaboration_mode_supported.load());
  ASSERT_TRUE(runtime::session_lifecycle::stop_workspace_session_with_source(
      p.state->sessions, "w", backend::app_server::RuntimeShutdownSource::user_manual_shutdown,
      p.state->runtime_manager.get()));
  p.bed.sessions.push_back(old);
  // A new child must be stored before the next turn, because send_user_message_core works on the
  // sessions map and has no service with which to start one.
  auto fresh = p.service->ensure_codex_session("w");
  ASSERT_TRUE(fresh) << fresh.error();
  ASSERT_NE(*fresh, old);
  turn("after the replacement");
  // The new session began with no mode for this thread, so the value comes from the turn just
  // sent; the request's "default" reads back as "code".
  EXPECT_EQ((*fresh)->get_thread_effective_mode(thread), "code");
}

// A managed provider "p" whose Codex home is a folder of its own, set up like
// the disk's (same loopback model service).
struct ManagedProvider {
  // The materialize callback holds a pointer to this object and reads home through it, so the
  // object must stay in place for as long as its service is used.
  explicit ManagedProvider(ProgramBed& p) : home(p.bed.home.root() / "managed-home") {
    fs::create_directories(home);
    // Copying the disk's config gives the managed child the same model settings, which keeps its
    // turns on the loopback service.
    fs::copy_file(p.bed.codex_home() / "config.toml", home / "config.toml");
    homes.resolve = [](const std::optional<std::string>& id)
        -> Result<vendors::provider_profile::CodexProviderProfile> {
      if (!id || *id == "__disk__") return vendors::provider_profile::DiskProfile{};
      return vendors::provider_profile::ManagedProfile{.id = *id, .name = "Managed", .config_toml = "x"};
    };
    homes.materialize = [this](const vendors::provider_profile::CodexProviderProfile& profile)
        -> Result<std::optional<vendors::provider_profile::MaterializedCodexProviderProfile>> {
      // The disk profile has nothing to materialize, so an empty value is returned and the
      // workspace's usual home applies.
      if (std::holds_alternative<vendors::provider_profile::DiskProfile>(profile)) return std::nullopt;
      return vendors::provider_profile::MaterializedCodexProviderProfile{.codex_home = home, .extra_args = std::nullopt};
    };
    // This service works on the same state as the bed's own, so sessions it starts land in the
    // shared map and are visible to the cores and the program.
    service = service_over(p.state, p.bed, homes);
  }
  fs::path home;
  ProviderHomes homes;
  std::unique_ptr<CodexSessionService> service;
};

// The disk profile and a managed one get children of their own; a thread
// forked on the disk and copied over with its lineage is resumed whole by the
// managed provider's app-server.
TEST(CodexThreadsLive, ForkOntoAManagedProviderResumesThereWithItsTurns) {
  TOLVEX_REQUIRE_PEER(codex, "codex");
  ProgramBed p(codex);
  ManagedProvider managed(p);
  auto thread = p.thread_with_turn("w");
  auto forked = fork_thread_core(p.state->sessions, "w", thread, std::nullopt, std::nullopt);
  ASSERT_TRUE(forked) << forked.error();
  auto child = extract_thread_id_from_response(*forked);
  ASSERT_TRUE(child);
  // The copy comes before the managed provider's first child is started, so the files are in its
  // home when that child begins to read.
  auto copied = copy_native_fork_history_to_selected_provider(p.state->workspaces, "w", *child, "__disk__", "p",
                                                             managed.homes);
  ASSERT_TRUE(copied) << copied.error();
  // The lineage holds the source thread only; the child itself is not part of it.
  EXPECT_EQ(*copied, std::vector<std::string>{thread});
  auto marked = enrich_native_provider_fork_response(*forked, *child, thread, "__disk__", "p");
  EXPECT_EQ(marked["forkMode"], "native-provider-rebind");

  auto disk = managed.service->ensure_codex_session("w");
  auto other = managed.service->ensure_codex_session_for_provider("w", "p");
  ASSERT_TRUE(disk) << disk.error();
  ASSERT_TRUE(other) << other.error();
  // One workspace holds two sessions at once, one for each provider, and starting the second must
  // not replace the first.
  EXPECT_NE(*disk, *other);
  // The disk profile's session is stored under the plain workspace id, while a managed one has the
  // provider id in its key: workspace "w" and provider "p" give "codex::w::p".
  EXPECT_EQ((*other)->runtime_key(), "codex::w::p");
  EXPECT_EQ(p.stored("codex::w::p") , *other);
  // The variable in the child's own environment proves that it runs on the managed home and not on
  // the disk's.
  EXPECT_NE(environ_of(*(*other)->process_id()).find("CODEX_HOME=" + managed.home.string()), std::string::npos);
  EXPECT_TRUE(p.state->runtime_manager->entry("codex", "codex::w::p"));

  // Loaded once, the lineage holds across a restart of the provider's child.
  ASSERT_TRUE(prime_provider_fork_lineage(*managed.service, "w", "p", *copied));
  {
    // The reference is taken before the stop removes the session, so it can still be handed to the
    // bed.
    auto old = *get_session_clone(p.state->sessions, "codex::w::p");
    ASSERT_TRUE(runtime::session_lifecycle::stop_workspace_session_with_source(
        p.state->sessions, "codex::w::p", backend::app_server::RuntimeShutdownSource::user_manual_shutdown,
        p.state->runtime_manager.get()));
    p.bed.sessions.push_back(old);
    ASSERT_TRUE(managed.service->ensure_codex_session_for_provider("w", "p"));
  }
  // Passing the provider id makes the core pick the managed session; without it the disk profile's
  // child would be asked.
  auto resumed = resume_thread_core(p.state->sessions, "w", *child, "p");
  ASSERT_TRUE(resumed) << resumed.error();
  ASSERT_FALSE(resumed->contains("error")) << testing::json_text(*resumed);
  auto messages = collect_user_messages_from_thread(*resumed);
  // One message is expected because the source had one answered turn before the fork; an
  // incomplete copy would show here as a missing message.
  ASSERT_EQ(messages.size(), 1u) << testing::json_text(*resumed);
  EXPECT_EQ(messages[0].text, "hello");
}

// A reload restarts the disk profile's child and stops the managed one, which
// its next use starts again with the new settings.
TEST(CodexThreadsLive, ReloadReachesTheManagedProvidersChild) {
  TOLVEX_REQUIRE_PEER(codex, "codex");
  ProgramBed p(codex);
  ManagedProvider managed(p);
  auto disk = managed.service->ensure_codex_session("w");
  auto other = managed.service->ensure_codex_session_for_provider("w", "p");
  ASSERT_TRUE(disk && other);
  auto reloaded = p.program.call("reload_codex_runtime_config");
  ASSERT_TRUE(reloaded) << reloaded.error();
  // Only the disk profile's child counts as restarted; the managed one is stopped and not counted,
  // so two running sessions give 1.
  EXPECT_EQ(reloaded->to_value().value()["restartedSessions"], 1);
  EXPECT_FALSE(p.stored("codex::w::p"));
  EXPECT_TRUE(group_gone(static_cast<pid_t>(*(*other)->process_id())));
  // The stopped child comes back on demand, as a new session under the same key.
  auto again = managed.service->ensure_codex_session_for_provider("w", "p");
  ASSERT_TRUE(again) << again.error();
  EXPECT_NE(*again, *other);
  // Both sessions have left the map by now, so the bed's destructor would not find them there and
  // they are handed over here.
  p.bed.sessions.push_back(*disk);
  p.bed.sessions.push_back(*other);
}

// A rewind at the second user message: the child's history holds only the
// first exchange.
TEST(CodexThreadsLive, RewindCutsTheHistoryAtTheTarget) {
  TOLVEX_REQUIRE_PEER(codex, "codex");
  ProgramBed p(codex);
  auto thread = p.thread_with_turn("w");
  // The second turn names its model explicitly, taken from the list the running child offers.
  auto model = resolve_workspace_fallback_model(p.state->workspaces, "w", [&](std::string_view id) {
    return model_list_core(p.state->sessions, id);
  });
  TurnStartRequest second;
  second.workspace_id = "w";
  second.thread_id = thread;
  second.text = "second";
  second.model = model;
  // Counted before sending, so that the completion of the "hello" turn is not taken for this
  // one's.
  auto before = p.bed.messages().size();
  ASSERT_TRUE(send_user_message_core(p.state->sessions, second));
  ASSERT_TRUE(eventually([&] {
    auto all = p.bed.messages();
    for (std::size_t i = before; i < all.size(); ++i)
      if (all[i].value("method", "") == "turn/completed") return true;
    return false;
  }));
  // The rewind leaves the cutting of files to this callback, which gets the source, the child, the
  // index, the message id and the local count. It returns the number of deleted entries, and TRY
  // passes a failure straight on.
  RewindCommit commit = [&](const std::string& source, const std::string& child, std::uint32_t index,
                            const std::string& message, std::optional<std::uint32_t> local) -> Result<std::uint64_t> {
    auto done = TRY(local_usage::codex_rewind::commit_codex_rewind_for_workspace(
        p.state->workspaces, "w", {source, child, index, message, local}));
    return done.deleted_count;
  };
  // The index counts from zero: "hello" is 0 and "second" is 1, so the cut falls before "second".
  auto rewound =
      rewind_thread_from_message(p.state->sessions, "w", thread, std::nullopt, {.user_turn_index = 1}, commit);
  ASSERT_TRUE(rewound) << rewound.error();
  EXPECT_EQ((*rewound)["truncated"], true);
  // The cut removed the source's history, so its archive comes after and fails:
  // a warning, not a failed rewind.
  EXPECT_EQ((*rewound)["archivedBeforeDelete"], false) << testing::json_text(*rewound);
  EXPECT_TRUE((*rewound)["archiveWarning"].is_string()) << testing::json_text(*rewound);
  auto child = (*rewound)["thread"]["id"].get<std::string>();

  // The child's history on disk holds the first exchange only.
  auto file = find_codex_history_file(p.bed.codex_home(), child);
  ASSERT_TRUE(file);
  auto text = testing::read_file(*file);
  // The quotes are part of the search, so the text has to stand as a complete JSON string and not
  // inside a longer one.
  EXPECT_NE(text.find(R"("hello")"), std::string::npos);
  EXPECT_EQ(text.find(R"("second")"), std::string::npos) << file->string();
}

TEST(CodexThreadsLive, StartReviewThroughTheProgram) {
  TOLVEX_REQUIRE_PEER(codex, "codex");
  ProgramBed p(codex);
  auto thread = p.thread_with_turn("w");
  auto review = p.program.call("start_review", {{"workspaceId", "w"},
                                               {"threadId", thread},
                                               {"target", {{"type", "uncommittedChanges"}}}});
  ASSERT_TRUE(review) << review.error();
  auto value = review->to_value().value();
  // A command can succeed while the server's reply inside it carries an error, so the reply is
  // checked as well as the call.
  EXPECT_TRUE(value.contains("result")) << testing::json_text(value);
  EXPECT_FALSE(value.contains("error")) << testing::json_text(value);
}

}  // namespace
}  // namespace tolvex::codex_threads

namespace tolvex::codex_threads {
namespace {

// A binding that waited too long for the catalog's lock is tried once more;
// other failures are not.
TEST(CodexProviderBindingWrite, RetriedOnceAfterALockTimeOut) {
  int calls = 0;
  std::vector<Error> answers;
  CodexSessionServiceDeps deps;
  // Each call takes the next scripted answer, and an empty error stands for success. A call beyond
  // the script makes at() throw, so an unexpected extra try cannot go unnoticed.
  deps.record_provider_binding = [&](std::string_view, std::string_view, std::string_view) -> Status {
    auto answer = answers.at(static_cast<std::size_t>(calls++));
    if (answer.empty()) return {};
    return std::unexpected(answer);
  };
  // The callback holds calls and answers by reference, so the script can be changed below without
  // building another service.
  CodexSessionService service(std::move(deps));

  // The first try times out and the second succeeds, so the caller sees success after two calls.
  answers = {Error(ErrorKind::TimedOut, "Timed out waiting for storage file lock: x"), Error()};
  EXPECT_TRUE(service.record_provider_binding("w", "t", "p"));
  EXPECT_EQ(calls, 2);

  // The counter is also the position in the script, so it goes back to zero along with the new
  // answers.
  calls = 0;
  // The second answer would succeed, so a retry would hide the error; getting "disk full" back
  // after one call shows that none was made.
  answers = {Error("disk full"), Error()};
  EXPECT_EQ(service.record_provider_binding("w", "t", "p"), Err("disk full"));
  EXPECT_EQ(calls, 1);
}

}  // namespace
}  // namespace tolvex::codex_threads
