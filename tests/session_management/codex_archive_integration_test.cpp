// Archiving Codex sessions from the catalog reaches a running app-server too:
// the real `codex app-server` archives the thread and brings it back on
// unarchive, a silent one fails nothing,
// and no more than eight archives are asked for at once.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <set>
#include <thread>

#include <fmt/format.h>

#include "backend/codex_bed.h"
#include "codex_threads/scripted_app_server.h"
#include "codex_threads/thread_ops.h"
#include "event_sink/recording_emitter.h"
#include "runtime/runtime_manager.h"
#include "session_logs/log_scan.h"
#include "session_management/catalog_build.h"
#include "session_management/metadata_store.h"
#include "session_management/mutations.h"
#include "support/json_text.h"
#include "support/log_trees.h"
#include "support/peers.h"
#include "vendors/program_dispatcher.h"

namespace tolvex {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Finds the first entry at any depth below root whose file name contains id. The error_code forms
// of the iterator keep a missing root from throwing: the walk ends and an empty path comes back,
// the same answer as for no match, so callers take empty() to mean "not there".
fs::path file_below_naming(const fs::path& root, std::string_view id) {
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec))
    if (it->path().filename().string().find(id) != std::string::npos) return it->path();
  return {};
}

// A workspace "w" whose Codex sessions run in the real app-server.
struct LiveCodex {
  // The wiring callback reads emitter and bed, so both must be built before program. The
  // declaration order of the fields decides that, not the order of this initializer list.
  explicit LiveCodex(const fs::path& codex)
      : bed(codex, model), program(bed.home, [this](testing::ProgramDispatcher::Wiring& wiring) {
          wiring.emitter = emitter;
          wiring.state->runtime_manager = std::make_shared<runtime::RuntimeManager>(bed.home.data() / "pool");
          wiring.state->app_settings.with([&](types::AppSettings& s) { s.codex_bin = bed.program.string(); });
          wiring.state->workspaces.with([&](storage::WorkspaceMap& map) {
            map["w"] = types::WorkspaceEntry{.id = "w", .name = "w", .path = bed.setup.work.string()};
          });
        }) {}
  // The body runs before any member is destroyed, so bed can still take the sessions over. They
  // leave the program's map first, since program is destroyed ahead of bed.
  ~LiveCodex() {
    // The bed stops what the program started.
    auto sessions = program.state->sessions.with([](auto& map) { return std::exchange(map, {}); });
    for (auto& [key, session] : sessions) bed.sessions.push_back(session);
  }

  // A failed command is recorded without ending the test and gives a null json, on which the later
  // checks fail in turn: "results" of a null json has size 0, not the expected 1.
  json call(const std::string& command, const json& args) {
    auto answer = program.call(command, args);
    EXPECT_TRUE(answer) << command << ": " << (answer ? "" : answer.error());
    return answer ? testing::json_of(answer->text()) : json();
  }

  // Looks at everything emitted since the program began, so it tells only that some turn has
  // completed. That is enough for a first turn; after a second message it would be true at once,
  // which is why the unarchive test counts the messages instead.
  bool turn_completed() {
    return testing::eventually([&] {
      for (const auto& m : testing::emitted_messages(*emitter))
        if (m.value("method", "") == "turn/completed") return true;
      return false;
    });
  }

  // Fields are built in this order and destroyed in reverse. bed takes model, and program's wiring
  // uses bed and emitter, so program must stay last.
  testing::ModelService model;
  testing::CodexBed bed;
  std::shared_ptr<event_sink::RecordingEmitter> emitter = std::make_shared<event_sink::RecordingEmitter>();
  testing::ProgramDispatcher program;
};

TEST(CatalogCodexArchive, TheLiveAppServerArchivesTheThreadToo) {
  TOLVEX_REQUIRE_PEER(codex, "codex");
  LiveCodex c(codex);
  // A thread with a turn, so that its rollout is on disk and in the catalog.
  auto thread = codex_threads::extract_thread_id_from_response(c.call("start_thread", {{"workspaceId", "w"}}));
  ASSERT_TRUE(thread);
  c.call("send_user_message", {{"workspaceId", "w"}, {"threadId", *thread}, {"text", "hello"}});
  ASSERT_TRUE(c.turn_completed());
  auto listed = c.call("list_workspace_sessions", {{"workspaceId", "w"}});
  ASSERT_EQ(listed["data"].size(), 1u) << listed;
  EXPECT_EQ(listed["data"][0]["sessionId"], *thread);

  auto archived = c.call("archive_workspace_sessions", {{"workspaceId", "w"}, {"sessionIds", {*thread}}});
  ASSERT_EQ(archived["results"].size(), 1u);
  EXPECT_EQ(archived["results"][0]["ok"], true) << archived;
  // The app-server moves an archived thread's rollout aside.
  auto codex_home = c.bed.codex_home();
  // The command's answer is not taken as proof that the file has moved, so the folder is polled.
  // The check of "sessions" has to come after it: together they show a move and not a copy.
  EXPECT_TRUE(testing::eventually([&] { return !file_below_naming(codex_home / "archived_sessions", *thread).empty(); }));
  EXPECT_TRUE(file_below_naming(codex_home / "sessions", *thread).empty());
  auto marks = session_management::read_catalog_metadata(c.program.state->storage_path, "w");
  ASSERT_TRUE(marks) << marks.error();
  // The key joins the engine, the workspace and the thread id with colons: thread T of workspace w
  // is marked under "codex:w:T".
  EXPECT_TRUE(marks->archived_at_by_session_id.contains("codex:w:" + *thread));
}

// Unarchived from the catalog, the thread comes back from Codex's archive
// too, whether its app-server still runs or has gone since (one is started
// for it), and its next message is answered.
TEST(CatalogCodexArchive, UnarchiveBringsTheThreadBackInCodex) {
  TOLVEX_REQUIRE_PEER(codex, "codex");
  LiveCodex c(codex);
  auto thread = codex_threads::extract_thread_id_from_response(c.call("start_thread", {{"workspaceId", "w"}}));
  ASSERT_TRUE(thread);
  c.call("send_user_message", {{"workspaceId", "w"}, {"threadId", *thread}, {"text", "hello"}});
  ASSERT_TRUE(c.turn_completed());
  auto codex_home = c.bed.codex_home();
  auto archived_in_codex = [&] { return !file_below_naming(codex_home / "archived_sessions", *thread).empty(); };
  auto turns_completed = [&] {
    std::size_t n = 0;
    for (const auto& m : testing::emitted_messages(*c.emitter))
      if (m.value("method", "") == "turn/completed") ++n;
    return n;
  };
  // Both rounds use the same thread, so the second archive depends on the first round having
  // brought it back and finished its turn. The round that stops the app-server comes last, so the
  // first still has the one that start_thread brought up.
  for (bool app_server_gone : {false, true}) {
    SCOPED_TRACE(app_server_gone ? "the app-server gone before the unarchive" : "the app-server still running");
    auto archived = c.call("archive_workspace_sessions", {{"workspaceId", "w"}, {"sessionIds", {*thread}}});
    ASSERT_EQ(archived["results"][0]["ok"], true) << archived;
    ASSERT_TRUE(testing::eventually(archived_in_codex));
    if (app_server_gone) {
      auto sessions = c.program.state->sessions.with([](auto& map) { return std::exchange(map, {}); });
      for (auto& [key, session] : sessions) testing::stop_session(session);
    }
    auto unarchived = c.call("unarchive_workspace_sessions", {{"workspaceId", "w"}, {"sessionIds", {*thread}}});
    ASSERT_EQ(unarchived["results"].size(), 1u);
    EXPECT_EQ(unarchived["results"][0]["ok"], true) << unarchived;
    // Answered once Codex has it back among its sessions.
    EXPECT_FALSE(archived_in_codex());
    EXPECT_FALSE(file_below_naming(codex_home / "sessions", *thread).empty());
    // Counted before the message is sent, since a quick turn could otherwise be included already
    // and the wait would fail. With one message per turn, before is 1 in the first round and 2 in
    // the second, so the waits end at 2 and 3.
    auto before = turns_completed();
    auto sent = c.call("send_user_message", {{"workspaceId", "w"}, {"threadId", *thread}, {"text", "again"}});
    // call() checks only that the command succeeded; an "error" member inside the returned JSON
    // has to be looked for here.
    EXPECT_FALSE(sent.contains("error")) << sent;
    EXPECT_TRUE(testing::eventually([&] { return turns_completed() > before; }));
  }
}

// The real Codex holding a thread in its archive while no app-server can be
// started for the unarchive (a Codex path that does not exist): the session
// stays archived and says so; once Codex runs again it comes back.
TEST(CatalogCodexArchive, AnUnarchiveCodexCannotMakeLeavesTheSessionArchived) {
  TOLVEX_REQUIRE_PEER(codex, "codex");
  LiveCodex c(codex);
  auto thread = codex_threads::extract_thread_id_from_response(c.call("start_thread", {{"workspaceId", "w"}}));
  ASSERT_TRUE(thread);
  c.call("send_user_message", {{"workspaceId", "w"}, {"threadId", *thread}, {"text", "hello"}});
  ASSERT_TRUE(c.turn_completed());
  auto codex_home = c.bed.codex_home();
  auto archived_in_codex = [&] { return !file_below_naming(codex_home / "archived_sessions", *thread).empty(); };
  auto archived = c.call("archive_workspace_sessions", {{"workspaceId", "w"}, {"sessionIds", {*thread}}});
  ASSERT_EQ(archived["results"][0]["ok"], true) << archived;
  // The move must be over before the app-server is stopped below, or the thread might not reach
  // Codex's archive and there would be nothing to refuse.
  ASSERT_TRUE(testing::eventually(archived_in_codex));

  // The refusal needs two things: no session left in the map that could do the unarchive, and a
  // codex_bin from which none can be started. The sessions are stopped here, so the bed no longer
  // has to.
  auto sessions = c.program.state->sessions.with([](auto& map) { return std::exchange(map, {}); });
  for (auto& [key, session] : sessions) testing::stop_session(session);
  c.program.state->app_settings.with(
      [&](types::AppSettings& s) { s.codex_bin = (c.bed.home.root() / "no-such-codex").string(); });
  auto refused = c.call("unarchive_workspace_sessions", {{"workspaceId", "w"}, {"sessionIds", {*thread}}});
  ASSERT_EQ(refused["results"].size(), 1u) << refused;
  // The refusal is reported per session: the command itself succeeds, as call() expects, and the
  // session's entry carries ok false with a code.
  EXPECT_EQ(refused["results"][0]["ok"], false) << refused;
  EXPECT_EQ(refused["results"][0]["code"], "CODEX_STILL_ARCHIVED") << refused;
  EXPECT_TRUE(archived_in_codex());
  auto marks = session_management::read_catalog_metadata(c.program.state->storage_path, "w");
  ASSERT_TRUE(marks) << marks.error();
  EXPECT_TRUE(marks->archived_at_by_session_id.contains("codex:w:" + *thread));

  // The map still holds no session, so this unarchive depends on an app-server being started from
  // the restored path.
  c.program.state->app_settings.with([&](types::AppSettings& s) { s.codex_bin = c.bed.program.string(); });
  auto unarchived = c.call("unarchive_workspace_sessions", {{"workspaceId", "w"}, {"sessionIds", {*thread}}});
  EXPECT_EQ(unarchived["results"][0]["ok"], true) << unarchived;
  EXPECT_FALSE(archived_in_codex());
  EXPECT_FALSE(file_below_naming(codex_home / "sessions", *thread).empty());
}

// Eleven Codex sessions of workspace "alpha": the tree's own and clones of
// one of them under other ids.
struct ManyCodexSessions : ::testing::Test {
  testing::TempHome home;
  fs::path codex_home = home.root() / "codex";
  fs::path alpha = testing::shared_agent_log_trees().workspaces.at(0);
  std::vector<std::string> ids;

  // Works on a copy of the sessions folder, because clones are added and a test may move rollouts,
  // while the log tree is shared. A failed ASSERT here keeps the test body from running.
  void SetUp() override {
    const auto& tree = testing::shared_agent_log_trees().agent("codex");
    fs::create_directories(codex_home);
    fs::copy(tree.home / ".codex" / "sessions", codex_home / "sessions", fs::copy_options::recursive);
    std::string model_id;
    for (const auto& s : tree.sessions)
      if (s.workspace == alpha) {
        ids.push_back(s.id);
        model_id = s.id;
      }
    auto model = file_below_naming(codex_home / "sessions", model_id);
    ASSERT_FALSE(model.empty());
    auto text = testing::read_file(model);
    while (ids.size() < 11) {
      // The last four characters of the model's id give way to the current count, so the clones
      // differ from each other and the length stays the same: with ids.size() at 3, an id ending
      // in "9abc" becomes one ending in "0003".
      std::string id = model_id.substr(0, model_id.size() - 4) + fmt::format("{:04d}", ids.size());
      std::string copy = text;
      // The rollout's text names the id too, so each occurrence is rewritten, or the clone would
      // still speak of the model. The search goes on behind the text just put in and so moves
      // forward.
      for (auto at = copy.find(model_id); at != std::string::npos; at = copy.find(model_id, at + id.size()))
        copy.replace(at, model_id.size(), id);
      std::string name = model.filename().string();
      name.replace(name.find(model_id), model_id.size(), id);
      testing::write_file(model.parent_path() / name, copy);
      ids.push_back(id);
    }
    // The caches outlive a single test, so they are emptied once the new CODEX_HOME is set;
    // otherwise sessions of an earlier home could be answered for this one.
    env::set_override("CODEX_HOME", codex_home.string());
    session_logs::clear_scan_caches();
    session_management::clear_catalog_caches();
  }
};

TEST_F(ManyCodexSessions, AnAppServerThatNeverAnswersFailsNothing) {
  testing::ProgramDispatcher program(home, [&](testing::ProgramDispatcher::Wiring& wiring) {
    wiring.state->workspaces.with([&](storage::WorkspaceMap& map) {
      map["alpha"] = types::WorkspaceEntry{.id = "alpha", .name = "alpha", .path = alpha.string()};
    });
  });
  testing::TempDir server_dir;
  auto silent = testing::scripted_session({{"thread/archive", {"hang"}}}, server_dir.path(),
                                          testing::workspace_entry("alpha", alpha.string()),
                                          std::make_shared<testing::CollectingSink>());
  program.state->sessions.with([&](auto& map) { map["alpha"] = silent; });

  auto answer = program.call("archive_workspace_sessions", {{"workspaceId", "alpha"}, {"sessionIds", ids}});
  ASSERT_TRUE(answer) << answer.error();
  auto results = testing::json_of(answer->text())["results"];
  ASSERT_EQ(results.size(), ids.size()) << results;
  for (const auto& r : results) {
    EXPECT_EQ(r["ok"], true) << r;
    // One time holds for the whole batch: every entry must carry the same archivedAt as the first.
    EXPECT_EQ(r["archivedAt"], results[0]["archivedAt"]);
  }
  auto marks = session_management::read_catalog_metadata(program.state->storage_path, "alpha");
  ASSERT_TRUE(marks) << marks.error();
  EXPECT_EQ(marks->archived_at_by_session_id.size(), ids.size());
  // Every thread was asked for, though none was answered.
  std::set<std::string> asked;
  // The answer may come while requests are still on their way, so the server's record is polled.
  // Each poll rebuilds the set from nothing; being a set, it does not let a thread asked for twice
  // stand in for a missing one.
  ASSERT_TRUE(testing::eventually([&] {
    asked.clear();
    for (const auto& request : testing::scripted_received(server_dir.path(), "thread/archive"))
      asked.insert(request["params"]["threadId"].get<std::string>());
    return asked.size() == ids.size();
  }));
  EXPECT_EQ(asked, std::set<std::string>(ids.begin(), ids.end()));

  // The session leaves the map before it is stopped, and is stopped while server_dir, which was
  // handed to the scripted server, still exists.
  program.state->sessions.with([](auto& map) { map.clear(); });
  testing::stop_session(silent);
}

// Codex failing to bring a thread back from its own archive (no Codex to
// start, a refusal, no answer in time): a thread whose rollout Codex still
// holds under archived_sessions stays archived, answered as a failure with
// Codex's reason; one archived only here (its rollout among the sessions,
// its app-server not running at the archive) is unarchived.
TEST_F(ManyCodexSessions, AThreadCodexKeepsArchivedStaysArchived) {
  // Moving the rollout by hand puts ids[0] in Codex's archive without Codex, while ids[1] stays
  // among the sessions. asked keeps that order, and the checks by index below rely on it. The
  // target folder is made first because rename does not create it.
  auto held = file_below_naming(codex_home / "sessions", ids[0]);
  ASSERT_FALSE(held.empty());
  fs::create_directories(codex_home / "archived_sessions");
  fs::rename(held, codex_home / "archived_sessions" / held.filename());
  const std::vector<std::string> asked{ids[0], ids[1]};
  // Bounds the wait in the "hang" case. The figure returns in that case's expected reason, "within
  // 1 s", so the two must change together.
  core::ScopedTimeoutOverride short_wait("session_management.codex_unarchive", std::chrono::seconds(1));
  struct Case {
    const char* label;
    std::optional<testing::ScriptedAnswers> server;  // none: Codex cannot be started
    std::string reason;                              // "" for any
  };
  const Case cases[] = {
      {"no Codex to start", std::nullopt, ""},
      {"a refusal", testing::ScriptedAnswers{{"thread/unarchive", {json{{"error", {{"message", "no rollout found"}}}}}}},
       "no rollout found"},
      {"no answer in time", testing::ScriptedAnswers{{"thread/unarchive", {"hang"}}}, "Codex gave no answer within 1 s"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    session_logs::clear_scan_caches();
    session_management::clear_catalog_caches();
    // Each case gets a new program on the same home, where ids[0] is still under
    // archived_sessions. codex_bin leads nowhere in all three, so nothing but a scripted session
    // can answer the unarchive.
    testing::ProgramDispatcher program(home, [&](testing::ProgramDispatcher::Wiring& wiring) {
      wiring.state->app_settings.with([&](types::AppSettings& s) { s.codex_bin = (home.root() / "no-such-codex").string(); });
      wiring.state->workspaces.with([&](storage::WorkspaceMap& map) {
        map["alpha"] = types::WorkspaceEntry{.id = "alpha", .name = "alpha", .path = alpha.string()};
      });
    });
    // Done before a scripted session is put in the map, so no app-server hears of this archive and
    // ids[1] is archived in the catalog alone.
    auto archived = program.call("archive_workspace_sessions", {{"workspaceId", "alpha"}, {"sessionIds", asked}});
    ASSERT_TRUE(archived) << archived.error();
    const auto archive_results = testing::json_of(archived->text())["results"];
    for (const auto& r : archive_results) EXPECT_EQ(r["ok"], true) << r;
    testing::TempDir server_dir;
    std::shared_ptr<backend::app_server::WorkspaceSession> server;
    if (c.server) {
      server = testing::scripted_session(*c.server, server_dir.path(), testing::workspace_entry("alpha", alpha.string()),
                                         std::make_shared<testing::CollectingSink>());
      program.state->sessions.with([&](auto& map) { map["alpha"] = server; });
    }

    auto answer = program.call("unarchive_workspace_sessions", {{"workspaceId", "alpha"}, {"sessionIds", asked}});
    ASSERT_TRUE(answer) << answer.error();
    auto results = testing::json_of(answer->text())["results"];
    ASSERT_EQ(results.size(), 2u) << results;
    EXPECT_EQ(results[0]["sessionId"], ids[0]);
    EXPECT_EQ(results[0]["ok"], false) << results[0];
    EXPECT_EQ(results[0]["code"], "CODEX_STILL_ARCHIVED") << results[0];
    const std::string error = results[0].value("error", "");
    EXPECT_TRUE(error.starts_with("Codex still keeps this session archived: ")) << error;
    // Some reason must follow the prefix even in the case that does not say which.
    EXPECT_GT(error.size(), std::string_view("Codex still keeps this session archived: ").size()) << error;
    if (!c.reason.empty()) {
      EXPECT_TRUE(error.ends_with(c.reason)) << error;
    }
    EXPECT_EQ(results[1]["sessionId"], ids[1]);
    EXPECT_EQ(results[1]["ok"], true) << results[1];
    // The catalog keeps the first archived, as Codex does.
    auto marks = session_management::read_catalog_metadata(program.state->storage_path, "alpha");
    ASSERT_TRUE(marks) << marks.error();
    EXPECT_TRUE(marks->archived_at_by_session_id.contains("codex:alpha:" + ids[0]));
    EXPECT_FALSE(marks->archived_at_by_session_id.contains("codex:alpha:" + ids[1]));
    if (server) {
      EXPECT_FALSE(testing::scripted_received(server_dir.path(), "thread/unarchive").empty());
      program.state->sessions.with([](auto& map) { map.clear(); });
      testing::stop_session(server);
    }
  }
}

TEST_F(ManyCodexSessions, AtMostEightArchivesAtOnce) {
  // Archives that last until released: the request's own wait is made long,
  // so only the bound can hold the ninth back.
  core::ScopedTimeoutOverride long_wait("session_management.codex_archive", testing::kHangLimit);
  // Guards released, the three counters and archived_threads, which the archive calls share with
  // the test's own thread.
  std::mutex mutex;
  std::condition_variable cv;
  bool released = false;
  std::size_t started = 0, running = 0, most = 0;
  session_management::WorkspaceRegistry registry;
  registry.with([&](storage::WorkspaceMap& map) {
    map["alpha"] = types::WorkspaceEntry{.id = "alpha", .name = "alpha", .path = alpha.string()};
  });
  session_management::CatalogContext context{.workspaces = &registry, .storage_path = home.data() / "workspaces.json"};
  std::set<std::string> archived_threads;
  context.sources.archive_codex_thread = [&](const std::string& workspace, const std::string& thread,
                                             const std::optional<std::string>&) {
    std::unique_lock lock(mutex);
    EXPECT_EQ(workspace, "alpha");
    archived_threads.insert(thread);
    ++started;
    most = std::max(most, ++running);
    cv.notify_all();
    // Waiting gives up the mutex, so further calls can get in and be counted while this one is
    // held. running drops only after the release, so most records how many were inside together.
    cv.wait(lock, [&] { return released; });
    --running;
  };
  Result<session_management::BatchResults> results = Err("not run");
  std::thread request([&] { results = session_management::archive_workspace_sessions_core(context, "alpha", ids); });
  bool eight_started = false;
  {
    std::unique_lock lock(mutex);
    // The calls are released whether or not eight were reached, or the join could wait on held
    // ones. The outcome is asserted only after the join, because destroying a joinable std::thread
    // ends the process.
    eight_started = core::wait_until(lock, cv, testing::hang_deadline(), [&] { return started >= 8; });
    released = true;
  }
  cv.notify_all();
  request.join();
  ASSERT_TRUE(eight_started);
  ASSERT_TRUE(results) << results.error();
  EXPECT_EQ(results->size(), ids.size());
  // Of the eleven, eight are held and three have to wait. Those start only as earlier calls leave,
  // so running stays at 8 or below; a higher bound could show up here as a larger peak, and a
  // lower one would already fail the wait for eight.
  EXPECT_EQ(most, 8u);
  EXPECT_EQ(archived_threads, std::set<std::string>(ids.begin(), ids.end()));
}

}  // namespace
}  // namespace tolvex
