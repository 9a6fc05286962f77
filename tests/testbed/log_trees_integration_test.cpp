// The generated agent log trees hold what each agent wrote, with the
// scripted token totals.
#include <gtest/gtest.h>

#include <map>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>

#include "core/process.h"

#include "support/agents.h"
#include "support/log_trees.h"
#include "support/peers.h"
#include "support/sqlite_read.h"
#include "support/temp_dir.h"

namespace tolvex::testing {
namespace {
namespace fs = std::filesystem;
using nlohmann::json;

// Starts at zero, so a reader that finds nothing returns {0, 0}, which then differs from the
// scripted totals. The defaulted == is what EXPECT_EQ uses.
struct Tokens {
  long long input = 0;
  long long output = 0;
  bool operator==(const Tokens&) const = default;
};

// gtest finds this by argument-dependent lookup and prints both counts on a mismatch; it has to
// stay in the namespace of Tokens.
std::ostream& operator<<(std::ostream& out, const Tokens& t) {
  return out << "{input " << t.input << ", output " << t.output << "}";
}

std::vector<json> json_lines(const fs::path& file) {
  std::vector<json> lines;
  std::istringstream in(read_file(file));
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) lines.push_back(json::parse(line));
  return lines;
}

// Each reader sums a session's usage the way its agent's log records it.
Tokens codex_tokens(const GeneratedAgentTree& tree, const GeneratedSession& s) {
  auto files = files_below(tree.home / ".codex" / "sessions", s.id + ".jsonl");
  EXPECT_EQ(files.size(), 1u) << s.id;
  // The failed EXPECT above does not stop the function, so this keeps files[0] from being read on
  // an empty list.
  if (files.empty()) return {};
  auto rel = fs::relative(files[0], tree.home / ".codex").string();
  // regex_match has to cover the whole relative path, so the year, month and day folders are
  // checked along with the file name.
  EXPECT_TRUE(std::regex_match(rel, std::regex(R"(sessions/\d{4}/\d{2}/\d{2}/rollout-.*\.jsonl)"))) << rel;
  Tokens t;  // token_count holds running totals: the last one counts
  for (const auto& l : json_lines(files[0]))
    if (l["payload"].value("type", "") == "token_count" && l["payload"]["info"].is_object()) {
      const auto& total = l["payload"]["info"]["total_token_usage"];
      // Overwrites instead of adding. If a session used 100 and then 200 input tokens, the entries
      // read 100 and 300; adding them up would give 400.
      t = {total.value("input_tokens", 0LL), total.value("output_tokens", 0LL)};
    }
  return t;
}

Tokens claude_tokens(const GeneratedAgentTree& tree, const GeneratedSession& s) {
  auto files = files_below(tree.home / ".claude" / "projects", "/" + s.id + ".jsonl");
  EXPECT_EQ(files.size(), 1u) << s.id;
  std::map<std::string, Tokens> by_message;  // one line per block, each with the reply's usage
  for (const auto& f : files)
    for (const auto& l : json_lines(f))
      if (l.value("type", "") == "assistant") {
        const auto& u = l["message"]["usage"];
        // Keyed by message id: a reply with two blocks has two lines with the same usage, and
        // assigning keeps it once where += would double it.
        by_message[l["message"]["id"]] = {u.value("input_tokens", 0LL), u.value("output_tokens", 0LL)};
      }
  Tokens t;
  for (const auto& [id, u] : by_message) t.input += u.input, t.output += u.output;
  return t;
}

Tokens gemini_tokens(const GeneratedAgentTree& tree, const GeneratedSession& s) {
  std::map<std::string, Tokens> by_message;  // a message may be written several times
  int chats = 0;
  // Here the session is not looked up by file name: each chat is opened and matched by the
  // sessionId in its first line.
  for (const auto& f : files_below(tree.home / ".gemini" / "tmp", ".jsonl")) {
    auto lines = json_lines(f);
    // The empty check must come first, since lines[0] needs a line.
    if (lines.empty() || lines[0].value("sessionId", "") != s.id) continue;
    ++chats;
    // A later copy of a message replaces the earlier one, so its last written counts are the ones
    // summed.
    for (const auto& l : lines)
      if (l.value("type", "") == "gemini")
        by_message[l["id"]] = {l["tokens"].value("input", 0LL), l["tokens"].value("output", 0LL)};
  }
  EXPECT_EQ(chats, 1) << s.id;
  Tokens t;
  for (const auto& [id, u] : by_message) t.input += u.input, t.output += u.output;
  return t;
}

Tokens opencode_tokens(const GeneratedAgentTree& tree, const GeneratedSession& s) {
  auto rows = sqlite_rows(tree.data / "opencode" / "opencode.db",
                          "select data from message where session_id = '" + s.id + "'");
  EXPECT_TRUE(rows) << rows.error();
  Tokens t;
  // After a failed query, already reported above, this loops over no rows. A NULL cell is read as
  // "{}", which has no role and is skipped.
  for (const auto& row : rows.value_or(decltype(rows)::value_type{})) {
    auto m = json::parse(row.at(0).value_or("{}"));
    if (m.value("role", "") != "assistant") continue;
    t.input += m["tokens"].value("input", 0LL);
    t.output += m["tokens"].value("output", 0LL);
  }
  return t;
}

TEST(AgentLogTrees, EachAgentsTreeHoldsItsSessionsWithTheScriptedTotals) {
  // All four programs are required before the trees are made, as the checks below expect a tree
  // from each.
  for (const char* agent : {"codex", "claude", "gemini", "opencode"}) {
    TOLVEX_REQUIRE_PEER(program, agent);
  }
  auto trees = agent_log_trees(core::Deadline::after(kLogTreesTimeout.get()));
  ASSERT_TRUE(trees) << trees.error();
  ASSERT_EQ(trees->agents.size(), 4u);
  // One reader per agent, all with one signature. The lookup below uses at(), which throws for an
  // unknown agent name, where [] would insert a null function pointer.
  std::map<std::string, Tokens (*)(const GeneratedAgentTree&, const GeneratedSession&)> readers = {
      {"codex", codex_tokens}, {"claude", claude_tokens}, {"gemini", gemini_tokens}, {"opencode", opencode_tokens}};
  for (const auto& tree : trees->agents) {
    SCOPED_TRACE(tree.agent);
    ASSERT_EQ(tree.sessions.size(), 4u);
    // Summed from the logs, not from the generator's own figures. 1+2+...+8 is 36, so the agent's
    // total must be 36*100 = 3600 input and 36*10 = 360 output tokens.
    Tokens sum;
    for (const auto& session : tree.sessions) {
      SCOPED_TRACE(session.id);
      auto written = readers.at(tree.agent)(tree, session);
      EXPECT_EQ(written, (Tokens{session.input, session.output}));
      sum.input += written.input;
      sum.output += written.output;
    }
    // Replies 1..8 at 100*k input and 10*k output tokens.
    EXPECT_EQ(sum, (Tokens{3600, 360}));
    // The generator's own totals are checked apart, so they cannot drift from the logs unnoticed.
    EXPECT_EQ((Tokens{tree.input, tree.output}), (Tokens{3600, 360}));
    // Each agent leaves one file in each workspace, named after both: in a workspace folder named
    // a, codex leaves codex_a.txt.
    for (const auto& w : trees->workspaces)
      EXPECT_TRUE(fs::exists(w / (tree.agent + "_" + w.filename().string() + ".txt")))
          << "the approved command did not run in " << w;
  }
}

// The benchmark scaler copies the tree with new ids, spread over months.
TEST(AgentLogTrees, ScalerCopiesSessionsWithNewIdsAndDatedCodexFolders) {
  for (const char* agent : {"codex", "claude", "gemini", "opencode"}) {
    TOLVEX_REQUIRE_PEER(program, agent);
  }
  // One deadline covers both making the trees and the scaling script.
  auto deadline = core::Deadline::after(kLogTreesTimeout.get());
  auto trees = agent_log_trees(deadline);
  ASSERT_TRUE(trees) << trees.error();
  TempDir out;
  fs::path dest = out / "scaled";
  auto run = process::run({.argv = {"python3", std::string(TOLVEX_SOURCE_DIR) + "/bench/scale_agent_logs.py",
                                    trees->root.string(), dest.string(), "--sessions", "12", "--months", "6"}},
                          deadline);
  ASSERT_TRUE(run) << run.error();
  // Having a result says only that the process ran; its exit status is a separate check, with
  // stderr as the message.
  ASSERT_TRUE(run->status.success()) << run->stderr_text;

  // Codex: each rollout sits in the folder of the local date it starts on.
  auto rollouts = files_below(dest / "codex/home/.codex/sessions", ".jsonl");
  ASSERT_EQ(rollouts.size(), 12u);
  // Sets drop duplicates, so their sizes tell how many different values were seen.
  std::set<std::string> ids, days;
  for (const auto& file : rollouts) {
    std::smatch m;
    // The name needs a variable of its own: m keeps iterators into the string, which a temporary
    // would leave dangling.
    std::string name = file.filename().string();
    // Groups 1 to 3 are the date and group 4 the id. The id's fixed length of 36 keeps the greedy
    // .* from taking part of it, though it contains hyphens.
    ASSERT_TRUE(std::regex_match(name, m, std::regex(R"(rollout-(\d{4})-(\d{2})-(\d{2})T.*-([0-9a-f-]{36})\.jsonl)")))
        << name;
    auto folder = fs::relative(file.parent_path(), dest / "codex/home/.codex/sessions").string();
    EXPECT_EQ(folder, m[1].str() + "/" + m[2].str() + "/" + m[3].str());
    auto meta = json_lines(file).at(0);
    EXPECT_EQ(meta["payload"].value("id", ""), m[4].str()) << "the file name and the rollout disagree";
    ids.insert(m[4].str());
    // The first seven characters are the year and month (YYYY/MM), so this set counts months.
    days.insert(folder.substr(0, 7));
  }
  // Twelve files with twelve different ids: no copy kept the id of another.
  EXPECT_EQ(ids.size(), 12u);
  EXPECT_GT(days.size(), 1u) << "copies should spread over several months";

  std::set<std::string> claude_ids;
  // The file name without its extension is the session id.
  for (const auto& f : files_below(dest / "claude/home/.claude/projects", ".jsonl")) claude_ids.insert(f.stem());
  EXPECT_EQ(claude_ids.size(), 12u);
  std::set<std::string> gemini_ids;
  for (const auto& f : files_below(dest / "gemini/home/.gemini/tmp", ".jsonl"))
    gemini_ids.insert(json_lines(f).at(0).value("sessionId", ""));
  EXPECT_EQ(gemini_ids.size(), 12u);
  auto sessions = sqlite_rows(dest / "opencode/data/opencode/opencode.db", "select count(distinct id) from session");
  ASSERT_TRUE(sessions) << sessions.error();
  // sqlite_rows gives cells as text, hence the comparison with a string.
  EXPECT_EQ(sessions->at(0).at(0), "12");
  // Every copied row belongs to a copied session.
  auto orphans = sqlite_rows(dest / "opencode/data/opencode/opencode.db",
                             "select count(*) from part where session_id not in (select id from session) or "
                             "message_id not in (select id from message)");
  // A part must point to both an existing session and an existing message; a copy that renamed
  // just one of the ids would be counted here.
  ASSERT_TRUE(orphans) << orphans.error();
  EXPECT_EQ(orphans->at(0).at(0), "0");
}

}  // namespace
}  // namespace tolvex::testing
