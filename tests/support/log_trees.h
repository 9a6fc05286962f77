#pragma once
// Agent log trees written by the real agent programs, for the readers of
// agent history and usage.
//
//   auto trees = agent_log_trees(core::Deadline::after(kLogTreesTimeout.get()));
//   ASSERT_TRUE(trees) << trees.error();
//   const auto& codex = trees->agent("codex");
//   ... read codex.home / ".codex" / "sessions" and compare with codex.input ...
//
// Each agent runs against a ModelService in two workspaces, two sessions per
// workspace: the first with two turns (a shell command, approved, then text;
// then text), the second with one text turn. Every model reply carries its
// own usage (reply k of an agent: 100*k input, 10*k output tokens, nothing
// cached), so the totals are known. What the agents wrote stays as they wrote
// it: claude's projects/, codex's sessions/YYYY/MM/DD/, gemini's tmp/<alias>/chats,
// opencode's opencode.db.
//
// The trees are made once into the build folder, under a key of the pinned
// versions, and reused while that key holds and for a month at most (a lock
// keeps parallel test processes from making them twice). Tests read them and
// never change them.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/deadline.h"
#include "core/result.h"

namespace tolvex::testing {

// Making the trees runs a dozen agent processes per agent.
inline constexpr core::NamedTimeout kLogTreesTimeout{"testbed.log_trees", std::chrono::seconds(420)};

struct GeneratedSession {
  std::string id;                   // the agent's own session / thread id
  std::filesystem::path workspace;  // the folder it worked in
  int turns = 0;
  int replies = 0;                  // model replies it got
  long long input = 0;              // scripted tokens of those replies
  long long output = 0;
};

struct GeneratedAgentTree {
  std::string agent;    // codex, claude, gemini, opencode
  std::string version;  // the pinned version that wrote it
  // The agent's home folder ($HOME): .codex, .claude, .gemini below it; for
  // opencode, its data folder (with opencode/opencode.db) is `data`.
  std::filesystem::path home;
  std::filesystem::path data;
  std::vector<GeneratedSession> sessions;
  long long input = 0;
  long long output = 0;
};

struct AgentLogTrees {
  std::filesystem::path root;
  std::vector<std::filesystem::path> workspaces;
  std::vector<GeneratedAgentTree> agents;

  const GeneratedAgentTree& agent(std::string_view name) const;
};

// The trees of all four agents, made now when missing. Needs TOLVEX_PEERS_DIR.
Result<AgentLogTrees> agent_log_trees(core::Deadline deadline);

// The same, made once per test process within kLogTreesTimeout; a failure to
// make them fails the test and ends the process.
const AgentLogTrees& shared_agent_log_trees();

}  // namespace tolvex::testing
