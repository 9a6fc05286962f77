// A real `codex app-server` thread/fork: the child's rollout continues from
// its parent's running totals, and each token is counted once over both.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <map>

#include "local_usage/codex_sessions.h"
#include "session_logs/log_scan.h"
#include "support/agents.h"
#include "support/model_service.h"
#include "support/peers.h"
#include "support/temp_dir.h"

namespace tolvex::local_usage {
namespace {

namespace fs = std::filesystem;
using namespace session_logs;
using namespace tolvex::testing;

TEST(CodexFork, InheritedTotalsCountOnce) {
  TOLVEX_REQUIRE_PEER(codex, "codex");
  TempHome home;
  ModelService model;
  auto deadline = core::Deadline::after(kAgentTurnTimeout.get());
  model.enqueue(ModelReply::say({"parent", " reply"}, {.input = 300, .output = 30, .cache_read = 100}));
  model.enqueue(ModelReply::say({"fork", " reply"}, {.input = 700, .output = 70, .cache_read = 200}));
  auto setup = codex_setup(home, model, codex);
  auto agent = AgentProcess::start(setup);
  ASSERT_TRUE(agent) << agent.error();
  auto parent = codex_open_thread(**agent, setup.work, deadline);
  ASSERT_TRUE(parent) << parent.error();
  ASSERT_TRUE(codex_turn(**agent, *parent, "first", deadline));
  auto forked = (*agent)->call("thread/fork", {{"threadId", *parent}}, deadline, false);
  ASSERT_TRUE(forked) << forked.error();
  ASSERT_TRUE(forked->contains("thread")) << forked->dump();
  std::string child = (*forked)["thread"]["id"];
  ASSERT_NE(child, *parent);
  ASSERT_TRUE(codex_turn(**agent, child, "second", deadline));
  ASSERT_TRUE((*agent)->finish(deadline)) << "still running after its input ended";

  clear_scan_caches();
  auto sessions = scan_codex_session_summaries(std::nullopt, {setup.logs});
  ASSERT_EQ(sessions.size(), 2u);
  std::map<std::string, types::LocalUsageSessionSummary> by_id;
  for (const auto& s : sessions) by_id[s.session_id] = s;
  ASSERT_TRUE(by_id.contains(*parent) && by_id.contains(child));
  // The service counts prompt tokens without cache reads; codex adds them to
  // its input. Each reply's tokens count in its own thread's file only.
  const auto& p = by_id[*parent].usage;
  const auto& c = by_id[child].usage;
  EXPECT_EQ(p.cache_read_tokens, 100);
  EXPECT_EQ(p.total_tokens, 300 + 100 + 30);
  EXPECT_EQ(c.cache_read_tokens, 200);
  EXPECT_EQ(c.total_tokens, 700 + 200 + 70);
}

}  // namespace
}  // namespace tolvex::local_usage
