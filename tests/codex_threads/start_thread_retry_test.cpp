// Creating a thread through the session service with scripted children: the
// hook-safe fallback on a child started without session hooks, and the
// retry after a runtime that was stopping.
#include "codex_threads/start_thread_retry.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>

#include "codex_threads/scripted_app_server.h"
#include "runtime/runtime_manager.h"
#include "support/json_text.h"

namespace tolvex::codex_threads {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::json_of;

// A usable thread/start answer: the new thread's id sits at result.thread.id, which is where
// validation looks for it.
const json kStarted = json_of(R"({"result":{"thread":{"id":"t-new"}}})");

// The service over one workspace; each spawn starts a scripted child with the
// answers of its mode (normal or hook-safe).
struct RetryBed {
  // Both answer sets are fixed up front because the spawn callback picks between them later, at
  // the moment a child is launched.
  RetryBed(testing::ScriptedAnswers normal, testing::ScriptedAnswers hook_safe)
      : normal_answers(std::move(normal)), hook_safe_answers(std::move(hook_safe)) {
    types::WorkspaceEntry entry;
    entry.id = "ws";
    entry.name = "ws";
    entry.path = dir.path().string();
    // The service shares this table, so the entry must be in place before a test asks it to create
    // a thread in "ws".
    workspaces->with([&](storage::WorkspaceMap& map) { map["ws"] = entry; });
    // The spawn callback captures this bed by pointer, so the bed has to stay where it was built
    // for as long as the service can launch children.
    service = std::make_unique<CodexSessionService>(CodexSessionServiceDeps{
        .workspaces = workspaces,
        .sessions = sessions,
        .settings = settings,
        .pool = pool,
        .spawn = [this](const types::WorkspaceEntry& e, const CodexLaunch& launch) -> Result<SessionPtr> {
          // The counter is read before it is raised, so the first child gets "child-0" and the
          // next "child-1". Separate folders keep the requests received by each child apart, which
          // lets a test ask what one particular child was sent.
          auto n = spawns++;
          auto folder = dir.path() / ("child-" + std::to_string(n));
          // A non-interactive launch is how the service asks for a child without session hooks.
          // Only those folders are recorded, so the size of the list is the number of fallback
          // launches.
          if (launch.non_interactive) hook_safe_folders.push_back(folder);
          auto session = testing::scripted_session(launch.non_interactive ? hook_safe_answers : normal_answers,
                                                   folder, e, sink);
          // The bed keeps its own pointer because the fallback replaces the session in the map.
          // Without this list the destructor could not reach the replaced child to stop it.
          started.push_back(session);
          return session;
        },
    });
  }
  // Runs before any member is destroyed, so the children are stopped while their folders' parent
  // directory object still exists. The map is emptied first, so no stopped session can be looked
  // up in it.
  ~RetryBed() {
    sessions->with([](auto& map) { map.clear(); });
    for (auto& s : started) testing::stop_session(s);
  }

  // Declared first because the pool's initializer and the constructor use its path. Members are
  // destroyed in reverse order, so it also outlives everything that works inside it.
  testing::TempDir dir;
  testing::ScriptedAnswers normal_answers, hook_safe_answers;
  std::shared_ptr<WorkspaceTable> workspaces = std::make_shared<WorkspaceTable>();
  std::shared_ptr<SessionMap> sessions = std::make_shared<SessionMap>();
  std::shared_ptr<core::Synchronized<types::AppSettings>> settings =
      std::make_shared<core::Synchronized<types::AppSettings>>();
  std::shared_ptr<runtime::RuntimeManager> pool = std::make_shared<runtime::RuntimeManager>(dir.path() / "pool");
  std::shared_ptr<testing::CollectingSink> sink = std::make_shared<testing::CollectingSink>();
  std::atomic<int> spawns{0};
  std::vector<fs::path> hook_safe_folders;
  std::vector<SessionPtr> started;
  // Declared last and therefore destroyed first, while the tables, the pool and the answers its
  // spawn callback reads are still alive.
  std::unique_ptr<CodexSessionService> service;
};

// The normal child answers with a hook error, which the retry code classifies as a fallback
// trigger. It then launches a hook-safe child, sends thread/start again and attaches the record of
// the first failure to the second child's answer.
TEST(StartThreadRetry, HookFailureFallsBackToAChildWithoutSessionHooks) {
  json hook_failure = json_of(R"({"error":{"message":"SessionStart hook failed: exit status 2"}})");
  RetryBed bed({{"thread/start", {hook_failure}}}, {{"thread/start", {kStarted}}});
  // The model is passed with spaces around it to check that the request of the fallback child
  // carries the trimmed "gpt-x".
  auto answer = start_thread_with_runtime_retry_for_provider(*bed.service, std::string(" gpt-x "), std::nullopt, "ws");
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ((*answer)["result"]["thread"]["id"], "t-new");
  const auto& record = (*answer)["tolvexHookSafeFallback"];
  EXPECT_EQ(record["reason"], "sessionstart_hook_failure");
  EXPECT_EQ(record["primaryFailureSummary"], "thread/start failed: SessionStart hook failed: exit status 2");
  ASSERT_EQ(bed.hook_safe_folders.size(), 1u);
  // Read from the hook-safe child's own folder, so the single request counted here cannot be the
  // one that went to the first child.
  auto sent = testing::scripted_received(bed.hook_safe_folders[0], "thread/start");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0]["params"]["model"], "gpt-x");
  EXPECT_EQ(sent[0]["params"]["approvalPolicy"], "on-request");
  // The hook-safe child replaced the first one, and no placeholder is left.
  EXPECT_EQ(get_session_clone(*bed.sessions, "ws").value(), bed.started.back());
  auto row = bed.pool->entry("codex", "ws");
  ASSERT_TRUE(row);
  EXPECT_FALSE(row->foreground_work.thread_id.has_value());
}

// The first answer holds no error but also no thread id, so it fails validation, and that failure
// is itself a fallback trigger. When the second attempt fails too, the caller gets both messages,
// joined by a newline with the primary one first.
TEST(StartThreadRetry, BothAttemptsFailing) {
  RetryBed bed({{"thread/start", {json_of(R"({"id":1,"result":{}})")}}},
               {{"thread/start", {json_of(R"({"error":"hook denied"})")}}});
  auto answer = start_thread_with_runtime_retry_for_provider(*bed.service, std::nullopt, std::nullopt, "ws");
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(),
            "Primary create-session failed: invalid_thread_start_response: root_keys=[\"id\", \"result\"]; "
            "result_keys=[]; has_error=false\nHook-safe fallback thread/start failed: thread/start failed: hook denied");
}

// A refusal that mentions neither a hook nor a stopping runtime is returned as it is. The spawn
// count of 1 proves that no fallback child was launched.
TEST(StartThreadRetry, OrdinaryErrorsAreNotRetried) {
  RetryBed bed({{"thread/start", {json_of(R"({"error":{"message":"model not allowed"}})")}}}, {});
  auto answer = start_thread_with_runtime_retry_for_provider(*bed.service, std::nullopt, std::nullopt, "ws");
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), "thread/start failed: model not allowed");
  EXPECT_EQ(bed.spawns.load(), 1);
}

// The message is recognised by "manual shutdown" in any letter case. It leads to another
// acquisition of the runtime, not to the hook-safe path.
TEST(StartThreadRetry, AStoppingRuntimeIsAcquiredAgainOnce) {
  json race = json_of(R"({"error":{"message":"runtime is in Manual Shutdown"}})");
  {
    // The race is answered first and the started thread second, so success here means that
    // thread/start was sent a second time.
    RetryBed bed({{"thread/start", {race, kStarted}}}, {});
    auto answer = start_thread_with_runtime_retry_for_provider(*bed.service, std::nullopt, std::nullopt, "ws");
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ((*answer)["result"]["thread"]["id"], "t-new");
    EXPECT_FALSE(answer->contains("tolvexHookSafeFallback"));
  }
  {
    RetryBed bed({{"thread/start", {race}}}, {});
    auto answer = start_thread_with_runtime_retry_for_provider(*bed.service, std::nullopt, std::nullopt, "ws");
    ASSERT_FALSE(answer);
    EXPECT_TRUE(answer.error().starts_with("[SESSION_CREATE_RUNTIME_RECOVERING] Managed runtime was restarting"))
        << answer.error();
    // The healthy child was acquired again and asked once more; no fallback.
    EXPECT_EQ(bed.spawns.load(), 1);
    // Two requests are the first attempt plus exactly one retry; a loop that kept retrying would
    // show a higher count.
    EXPECT_EQ(testing::scripted_received(bed.dir.path() / "child-0", "thread/start").size(), 2u);
  }
}

}  // namespace
}  // namespace tolvex::codex_threads
