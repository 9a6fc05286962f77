// A real `codex app-server` thread/fork: the child's rollout continues from
// its parent's running totals, and each token is counted once over both.
// And what the rewind, the deletion and the thread list rely on, shown with
// the real app-server: a fork resumes through its parent's rollout, a rollout
// under another name is no longer found, and thread/list names the threads
// of every folder that shares the Codex home.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <iostream>
#include <map>
#include <string>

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

// A fresh app-server (nothing of the thread in memory) asked to resume `id`.
Result<nlohmann::json> resume_in_new_server(const AgentSetup& setup, const std::string& id, core::Deadline deadline) {
  auto agent = AgentProcess::start(setup);
  if (!agent) return Err(agent.error());
  TRY((*agent)->call("initialize", {{"clientInfo", {{"name", "tolvex_tests"}, {"title", "t"}, {"version", "0.0.1"}}}},
                     deadline, false));
  TRY((*agent)->send({{"method", "initialized"}}));
  auto resumed = (*agent)->call("thread/resume", {{"threadId", id}}, deadline, false);
  (void)(*agent)->finish(deadline);
  return resumed;
}

fs::path rollout_of(const AgentSetup& setup, const std::string& id) {
  for (const auto& file : files_below(setup.logs, ".jsonl"))
    if (file.filename().string().find(id) != std::string::npos) return file;
  return {};
}

// The fork's rollout does not hold its parent's history: with the parent's
// file gone the fork cannot be resumed, so a parent is kept while forks of
// it remain.
TEST(CodexFork, AForkResumesThroughItsParentsRollout) {
  TOLVEX_REQUIRE_PEER(codex, "codex");
  TempHome home;
  ModelService model;
  auto deadline = core::Deadline::after(kAgentTurnTimeout.get());
  model.set_fallback(ModelReply::say({"ok"}));
  auto setup = codex_setup(home, model, codex);
  std::string parent, child;
  {
    auto agent = AgentProcess::start(setup);
    ASSERT_TRUE(agent) << agent.error();
    auto opened = codex_open_thread(**agent, setup.work, deadline);
    ASSERT_TRUE(opened) << opened.error();
    parent = *opened;
    ASSERT_TRUE(codex_turn(**agent, parent, "first", deadline));
    auto forked = (*agent)->call("thread/fork", {{"threadId", parent}}, deadline, false);
    ASSERT_TRUE(forked) << forked.error();
    child = (*forked)["thread"]["id"];
    ASSERT_TRUE(codex_turn(**agent, child, "second", deadline));
    ASSERT_TRUE((*agent)->finish(deadline));
  }
  auto parent_file = rollout_of(setup, parent);
  ASSERT_FALSE(parent_file.empty());
  ASSERT_FALSE(rollout_of(setup, child).empty());
  auto with_parent = resume_in_new_server(setup, child, deadline);
  ASSERT_TRUE(with_parent) << with_parent.error();

  auto parked = home.root() / "parked.jsonl";
  fs::rename(parent_file, parked);
  auto without_parent = resume_in_new_server(setup, child, deadline);
  EXPECT_FALSE(without_parent) << "the fork resumed without its parent's rollout";
  if (!without_parent) std::cout << "resume without the parent: " << without_parent.error().substr(0, 300) << "\n";
  fs::rename(parked, parent_file);
  EXPECT_TRUE(resume_in_new_server(setup, child, deadline));
}

// A thread is found by its rollout's own name: the same lines under another
// name in the same folder are not resumed, so a rewound thread keeps the file
// the app-server wrote for it.
TEST(CodexFork, ARolloutUnderAnotherNameIsNotFound) {
  TOLVEX_REQUIRE_PEER(codex, "codex");
  TempHome home;
  ModelService model;
  auto deadline = core::Deadline::after(kAgentTurnTimeout.get());
  model.set_fallback(ModelReply::say({"ok"}));
  auto setup = codex_setup(home, model, codex);
  std::string id;
  {
    auto agent = AgentProcess::start(setup);
    ASSERT_TRUE(agent) << agent.error();
    auto opened = codex_open_thread(**agent, setup.work, deadline);
    ASSERT_TRUE(opened) << opened.error();
    id = *opened;
    ASSERT_TRUE(codex_turn(**agent, id, "first", deadline));
    ASSERT_TRUE((*agent)->finish(deadline));
  }
  auto file = rollout_of(setup, id);
  ASSERT_FALSE(file.empty());
  auto as_written = resume_in_new_server(setup, id, deadline);
  ASSERT_TRUE(as_written) << as_written.error();

  auto renamed = file.parent_path() / ("rewind-" + id + ".jsonl");
  fs::rename(file, renamed);
  auto after_rename = resume_in_new_server(setup, id, deadline);
  EXPECT_FALSE(after_rename) << "the thread resumed from a renamed rollout";
  if (!after_rename) std::cout << "resume after the rename: " << after_rename.error().substr(0, 300) << "\n";
  fs::rename(renamed, file);
  EXPECT_TRUE(resume_in_new_server(setup, id, deadline));
}

// thread/list answers the threads of every folder under the Codex home, not
// only those of the folder asked from: a workspace's list must drop the rest.
TEST(CodexFork, ThreadListNamesTheThreadsOfEveryFolder) {
  TOLVEX_REQUIRE_PEER(codex, "codex");
  TempHome home;
  ModelService model;
  auto deadline = core::Deadline::after(kAgentTurnTimeout.get());
  model.set_fallback(ModelReply::say({"ok"}));
  auto setup = codex_setup(home, model, codex);
  auto other = home.root() / "other-project";
  fs::create_directories(other);
  auto agent = AgentProcess::start(setup);
  ASSERT_TRUE(agent) << agent.error();
  auto here = codex_open_thread(**agent, setup.work, deadline);
  ASSERT_TRUE(here) << here.error();
  ASSERT_TRUE(codex_turn(**agent, *here, "here", deadline));
  auto started = (*agent)->call("thread/start", {{"cwd", other.string()}}, deadline, false);
  ASSERT_TRUE(started) << started.error();
  std::string elsewhere = (*started)["thread"]["id"];
  ASSERT_TRUE(codex_turn(**agent, elsewhere, "elsewhere", deadline));
  auto listed = (*agent)->call("thread/list", nlohmann::json::object(), deadline, false);
  ASSERT_TRUE(listed) << listed.error();
  std::map<std::string, std::string> cwd_of;
  for (const auto& thread : (*listed)["data"]) cwd_of[thread.value("id", "")] = thread.value("cwd", "");
  ASSERT_TRUE(cwd_of.contains(*here)) << listed->dump();
  ASSERT_TRUE(cwd_of.contains(elsewhere)) << listed->dump();
  EXPECT_EQ(fs::path(cwd_of[elsewhere]), other);
  (void)(*agent)->finish(deadline);
}

}  // namespace
}  // namespace tolvex::local_usage
