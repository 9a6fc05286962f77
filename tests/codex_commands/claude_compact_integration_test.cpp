// Compacting a Claude thread from the page: a "/compact" turn of the real
// claude on the thread's session, told to the page before and after.

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <utility>

#include <nlohmann/json.hpp>

#include "core/deadline.h"
#include "core/env.h"
#include "engine/claude/engine.h"
#include "engine/claude/session.h"
#include "engine/manager.h"
#include "event_sink/recording_emitter.h"
#include "backend/app_server_fixtures.h"
#include "support/agents.h"
#include "support/json_text.h"
#include "support/model_service.h"
#include "support/peers.h"
#include "vendors/program_dispatcher.h"

namespace tolvex::codex_commands {
namespace {

using nlohmann::json;

// The program with the real claude as its Claude engine and one workspace
// "w", whose session a first turn has made.
struct CompactBench {
  testing::TempHome home;
  testing::ModelService model;
  testing::AgentSetup setup;
  env::ScopedOverrides overrides;
  std::shared_ptr<event_sink::RecordingEmitter> emitter = std::make_shared<event_sink::RecordingEmitter>();
  std::optional<testing::ProgramDispatcher> program;
  std::string thread_id;

  explicit CompactBench(const std::filesystem::path& claude) : setup(testing::claude_setup(home, model, claude)) {
    for (const auto& [k, v] : setup.env) env::set_override(k, v);
    env::set_override("IS_SANDBOX", "1");
    program.emplace(home, [&](testing::ProgramDispatcher::Wiring& wiring) {
      wiring.emitter = emitter;
      engine::CliEngines engines;
      engines[engine::engine_index(engine::EngineType::Claude)] = engine::claude::make_claude_engine();
      wiring.state->engine_manager = std::make_shared<engine::EngineManager>(std::move(engines));
      engine::EngineConfig config;
      config.bin_path = claude.string();
      wiring.state->engine_manager->set_engine_config(engine::EngineType::Claude, config);
      types::WorkspaceEntry entry;
      entry.id = "w";
      entry.name = "w";
      entry.path = setup.work.string();
      wiring.state->workspaces.with([&](storage::WorkspaceMap& map) { map["w"] = entry; });
    });
  }

  // A first turn makes the Claude session the thread names.
  bool first_turn() {
    auto* engine = program->state->engine_manager->engine(engine::EngineType::Claude);
    auto session = std::dynamic_pointer_cast<engine::claude::ClaudeSession>(engine->session_for("w", setup.work));
    if (!session) return false;
    engine::SendMessageParams first;
    first.text = "hello";
    if (!session->send_message(first, "turn-1")) return false;
    auto session_id = session->get_session_id();
    if (!session_id) return false;
    thread_id = "claude:" + *session_id;
    return true;
  }

  // The methods told to the page, and the reason of a failed compaction.
  std::pair<std::vector<std::string>, std::string> told() const {
    std::vector<std::string> methods;
    std::string reason;
    for (const auto& m : testing::emitted_messages(*emitter)) {
      methods.push_back(m.value("method", ""));
      if (methods.back() == "thread/compactionFailed") reason = m["params"].value("reason", "");
    }
    return {methods, reason};
  }
};

TEST(CodexCommandsClaude, CompactsAClaudeThread) {
  TOLVEX_REQUIRE_PEER(claude, "claude");
  CompactBench b(claude);
  ASSERT_TRUE(b.first_turn());

  auto answer = b.program->call("thread_compact", {{"workspaceId", "w"}, {"threadId", b.thread_id}});
  ASSERT_TRUE(answer) << answer.error();
  auto value = answer->to_value().value();
  EXPECT_EQ(value["engine"], "claude");
  EXPECT_EQ(value["status"], "completed");
  EXPECT_TRUE(value["turnId"].get<std::string>().starts_with("claude-compact-"));
  EXPECT_EQ(b.told().first, (std::vector<std::string>{"thread/compacting", "thread/compacted"}));
  EXPECT_EQ(b.program->call("thread_compact", {{"workspaceId", "nope"}, {"threadId", "claude:x"}}).error(),
            "Workspace not found");
}

// A "/compact" turn that outlives its time-out is stopped, the command fails
// with the time-out's text, and the page is told the compaction failed with
// that text, so it does not stay "compacting".
TEST(CodexCommandsClaude, ACompactionPastItsTimeOutIsStoppedAndTold) {
  TOLVEX_REQUIRE_PEER(claude, "claude");
  CompactBench b(claude);
  ASSERT_TRUE(b.first_turn());

  // The summary the compaction asks for trickles for minutes.
  b.model.set_fallback(testing::ModelReply::say(std::vector<std::string>(600, "x")).slow(std::chrono::milliseconds(200)));
  core::ScopedTimeoutOverride limit("codex_commands.claude_compact", std::chrono::seconds(2));
  auto answer = b.program->call("thread_compact", {{"workspaceId", "w"}, {"threadId", b.thread_id}});
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), "Claude /compact timed out after 2 seconds");
  auto [methods, reason] = b.told();
  EXPECT_EQ(methods, (std::vector<std::string>{"thread/compacting", "thread/compactionFailed"}));
  EXPECT_EQ(reason, "Claude /compact timed out after 2 seconds");
}

}  // namespace
}  // namespace tolvex::codex_commands
