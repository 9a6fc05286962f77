// Warm catalog answers against cold ones while the agents' files change under
// them: whatever the caches kept, a listing after a change must be the one a
// process that never read the files gives. Copies of logs the real agents
// wrote; OpenCode stays off (its listing is keyed on its database alone).
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <functional>

#include "session_logs/log_line.h"
#include "session_logs/log_scan.h"
#include "session_management/catalog_build.h"
#include "support/json_text.h"
#include "support/log_trees.h"
#include "vendors/program_dispatcher.h"

namespace tolvex {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

const testing::AgentLogTrees& trees_to_copy() { return testing::shared_agent_log_trees(); }

// The first file below root whose text holds `needle`.
fs::path file_holding(const fs::path& root, std::string_view needle) {
  std::vector<fs::path> files;
  for (const auto& e : fs::recursive_directory_iterator(root))
    if (e.is_regular_file() && (e.path().extension() == ".jsonl" || e.path().extension() == ".json"))
      files.push_back(e.path());
  std::ranges::sort(files);
  for (const auto& f : files)
    if (testing::read_file(f).find(needle) != std::string::npos) return f;
  ADD_FAILURE() << "no file below " << root << " holds " << needle;
  return {};
}

// Rewrites the file in place (same inode) with every `from` replaced by `to`
// of the same length; its mtime moves on by a second, or stays when `keep_mtime`.
void rewrite_same_size(const fs::path& file, std::string_view from, std::string_view to, bool keep_mtime) {
  ASSERT_EQ(from.size(), to.size());
  auto text = testing::read_file(file);
  std::size_t replaced = 0;
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()), ++replaced)
    text.replace(at, from.size(), to);
  ASSERT_GT(replaced, 0u) << file;
  auto mtime = fs::last_write_time(file);
  std::ofstream(file, std::ios::binary | std::ios::in | std::ios::out) << text;
  fs::last_write_time(file, keep_mtime ? mtime : mtime + std::chrono::seconds(1));
}

// The file's last line once more at its end, or as often as it takes to
// make the file `at_least` bytes long.
void append_last_line(const fs::path& file, std::size_t at_least = 0) {
  auto text = testing::read_file(file);
  auto line = text.substr(text.rfind('\n', text.size() - 2) + 1);
  std::string more = line;
  while (text.size() + more.size() < at_least) more += line;
  std::ofstream(file, std::ios::binary | std::ios::app) << more;
}

struct CatalogWarmCold : ::testing::Test {
  testing::TempHome home;
  std::unique_ptr<testing::ProgramDispatcher> program;
  fs::path copies = home.root() / "agents";
  fs::path codex_sessions = copies / "codex" / ".codex" / "sessions";
  fs::path claude_projects = copies / "claude" / ".claude" / "projects";
  fs::path gemini_tmp = copies / "gemini" / ".gemini" / "tmp";

  void SetUp() override {
    fs::create_directories(copies);
    for (const auto* agent : {"codex", "claude", "gemini"})
      fs::copy(trees_to_copy().agent(agent).home, copies / agent, fs::copy_options::recursive);
    env::set_override("CODEX_HOME", (copies / "codex" / ".codex").string());
    env::set_override("CLAUDE_HOME", (copies / "claude" / ".claude").string());
    env::set_override("GEMINI_CLI_HOME", (copies / "gemini").string());
    session_logs::clear_scan_caches();
    session_management::clear_catalog_caches();
    program = std::make_unique<testing::ProgramDispatcher>(home);
    program->state->workspaces.with([&](storage::WorkspaceMap& map) {
      for (const auto& [id, index] : {std::pair{"alpha", 0}, std::pair{"beta", 1}})
        map[id] = types::WorkspaceEntry{.id = id, .name = id, .path = trees_to_copy().workspaces.at(index).string()};
    });
  }

  json call(const std::string& command, const json& args) {
    auto answer = program->call(command, args);
    EXPECT_TRUE(answer) << command << ": " << (answer ? "" : answer.error());
    return answer ? testing::json_of(answer->text()) : json();
  }

  // Every listing whose caches a change could fool, in one value. The
  // counts of the Claude fact files' uses differ by design and are left out.
  json answers() {
    json all = {
        {"all", call("list_workspace_sessions", {{"workspaceId", "alpha"}, {"limit", 200}, {"query", {{"status", "all"}}}})},
        {"bounded", call("list_workspace_sessions", {{"workspaceId", "alpha"}, {"limit", 2}})},
        {"summary", call("get_workspace_session_projection_summary", {{"workspaceId", "alpha"}})},
        {"global", call("list_global_codex_sessions", {{"limit", 100}})},
    };
    for (auto& [name, answer] : all.items())
      if (answer.contains("sourceStatuses"))
        for (auto& status : answer["sourceStatuses"]) status.erase("cache");
    return all;
  }

  // As a process that never read anything would answer: no scan or catalog
  // cache, no source-fact cache files.
  json cold_answers() {
    session_logs::clear_scan_caches();
    session_management::clear_catalog_caches();
    fs::remove_all(home.data() / "session-management" / "source-fact-cache");
    return answers();
  }
};

TEST_F(CatalogWarmCold, WarmEqualsColdAfterEachChange) {
  auto codex = file_holding(codex_sessions, "write a file");
  auto claude = file_holding(claude_projects, "write a file");
  auto gemini = file_holding(gemini_tmp, "write a file");
  struct Change {
    const char* what;
    std::function<void()> apply;
  } changes[] = {
      {"codex rewritten, same size, new mtime", [&] { rewrite_same_size(codex, "write a file", "WRITE A FILE", false); }},
      {"claude rewritten, same size, new mtime", [&] { rewrite_same_size(claude, "write a file", "WRITE A FILE", false); }},
      {"gemini rewritten, same size, new mtime", [&] { rewrite_same_size(gemini, "write a file", "WRITE A FILE", false); }},
      {"codex rewritten, same size and mtime", [&] { rewrite_same_size(codex, "WRITE A FILE", "Write a File", true); }},
      // Not Claude: its per-transcript fact files tell such a rewrite only
      // when it comes a tick of the file clock after them (see the facts' own test).
      {"gemini rewritten, same size and mtime", [&] { rewrite_same_size(gemini, "WRITE A FILE", "Write a File", true); }},
      {"codex rollout renamed in its folder",
       [&] {
         auto renamed = codex.parent_path() / ("rollout-2026-01-02T03-04-05-" + codex.filename().string().substr(28));
         fs::rename(codex, renamed);
         codex = renamed;
       }},
      {"codex rollout moved to another day",
       [&] {
         auto moved = codex_sessions / "2025" / "06" / "07" / codex.filename();
         fs::create_directories(moved.parent_path());
         fs::rename(codex, moved);
         codex = moved;
       }},
      {"codex line appended", [&] { append_last_line(codex); }},
      {"codex rewritten near its start and grown",
       [&] {
         rewrite_same_size(codex, "Write a File", "write A FILE", false);
         append_last_line(codex);
       }},
      {"claude line appended", [&] { append_last_line(claude); }},
      {"gemini line appended", [&] { append_last_line(gemini); }},
      {"claude transcript deleted", [&] { fs::remove(claude); }},
      {"gemini chat deleted", [&] { fs::remove(gemini); }},
      {"codex rollout deleted", [&] { fs::remove(codex); }},
  };
  // The rollout is read on from where a read stopped once it is this large.
  append_last_line(codex, session_logs::kResumableBytes);
  ASSERT_GE(fs::file_size(codex), session_logs::kResumableBytes);
  // Each cold read leaves the caches holding what the files were.
  auto before = cold_answers();
  for (auto& change : changes) {
    SCOPED_TRACE(change.what);
    change.apply();
    auto warm = answers();
    auto cold = cold_answers();
    EXPECT_NE(testing::json_text(cold), testing::json_text(before)) << "the change does not show";
    EXPECT_EQ(testing::json_text(warm), testing::json_text(cold)) << testing::json_text(json::diff(warm, cold));
    before = std::move(cold);
  }
}

}  // namespace
}  // namespace tolvex
