// The catalog commands over logs the real agents wrote (tests/support/log_trees.h),
// through the program's command table, with the real opencode listing its
// copy of the OpenCode database.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <map>
#include <set>

#include "engine/engine_types.h"
#include "engine/manager.h"
#include "session_logs/log_scan.h"
#include "session_management/catalog_build.h"
#include "support/fake_bin.h"
#include "support/json_text.h"
#include "support/log_trees.h"
#include "support/peers.h"
#include "vendors/program_dispatcher.h"

namespace tolvex {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// One set of trees serves all the tests here, so a test must not change it; whatever may be
// written to is copied first.
const testing::AgentLogTrees& trees() { return testing::shared_agent_log_trees(); }

// Gives each test a program with four workspaces: alpha and beta, where the agents ran, a worktree
// of alpha, and an unrelated folder. The last two hold no sessions. The agents' homes are pointed
// at the shared trees through environment overrides.
struct CatalogOverTrees : ::testing::Test {
  testing::TempHome home;
  std::unique_ptr<testing::ProgramDispatcher> program;
  // Field initialisers run before SetUp, so the trees are fetched as soon as the fixture is
  // constructed.
  fs::path alpha = trees().workspaces.at(0);
  fs::path beta = trees().workspaces.at(1);

  void SetUp() override {
    // Besides checking for the program, this declares `opencode`, the path used for the engine
    // configuration below.
    TOLVEX_REQUIRE_PEER(opencode, "opencode");
    env::set_override("CODEX_HOME", (trees().agent("codex").home / ".codex").string());
    env::set_override("CLAUDE_HOME", (trees().agent("claude").home / ".claude").string());
    env::set_override("GEMINI_CLI_HOME", trees().agent("gemini").home.string());
    // opencode may write to its database; it gets a copy.
    fs::copy(trees().agent("opencode").data, home.root() / "opencode-data", fs::copy_options::recursive);
    env::set_override("XDG_DATA_HOME", (home.root() / "opencode-data").string());
    // The caches outlive a fixture, so they are emptied after the homes have been switched and
    // before the program is asked anything.
    session_logs::clear_scan_caches();
    session_management::clear_catalog_caches();

    program = std::make_unique<testing::ProgramDispatcher>(home);
    auto& state = *program->state;
    state.app_settings.with([](auto& s) { s.opencode_enabled = true; });
    state.engine_manager = std::make_shared<engine::EngineManager>();
    state.engine_manager->set_engine_config(engine::EngineType::OpenCode,
                                            engine::EngineConfig{.bin_path = opencode.string()});
    fs::create_directories(home.root() / "elsewhere" / "one");
    fs::create_directories(home.root() / "alpha-wt");
    state.workspaces.with([&](storage::WorkspaceMap& map) {
      map["alpha"] = types::WorkspaceEntry{.id = "alpha", .name = "Alpha", .path = alpha.string()};
      map["beta"] = types::WorkspaceEntry{.id = "beta", .name = "Beta", .path = beta.string()};
      // The parent id ties this worktree to alpha: a summary of alpha counts both as owners, and a
      // related listing for the worktree finds alpha's sessions.
      map["alpha-wt"] = types::WorkspaceEntry{.id = "alpha-wt",
                                              .name = "Alpha worktree",
                                              .path = (home.root() / "alpha-wt").string(),
                                              .kind = types::WorkspaceKind::Worktree,
                                              .parent_id = "alpha"};
      map["other"] = types::WorkspaceEntry{.id = "other", .name = "Other", .path = (home.root() / "elsewhere" / "one").string()};
    });
  }

  json call(const std::string& command, const json& args) {
    auto answer = program->call(command, args);
    EXPECT_TRUE(answer) << command << ": " << (answer ? "" : answer.error());
    // A failed command is recorded as a test failure and gives a null value. Loops over its
    // members then run zero times, and the test carries on.
    return answer ? testing::json_of(answer->text()) : json();
  }

  // The agents' own ids of the sessions that ran in a folder, by engine.
  static std::map<std::string, std::set<std::string>> sessions_in(const fs::path& folder) {
    // Ids take the form the catalog lists them in: bare for codex, prefixed with the agent's name
    // for the rest. An agent with no session in the folder gets no key, which lets the result be
    // compared directly with a listing grouped by engine.
    std::map<std::string, std::set<std::string>> out;
    for (const auto& agent : trees().agents)
      for (const auto& s : agent.sessions)
        if (s.workspace == folder) out[agent.agent].insert(agent.agent == "codex" ? s.id : agent.agent + ":" + s.id);
    return out;
  }
};

// The limit of 200 is meant to hold each folder's sessions on one page, so the listing can be
// compared with the trees as a whole.
TEST_F(CatalogOverTrees, EachSessionOnceUnderTheWorkspaceWhereItRan) {
  for (const auto& [id, folder] : {std::pair{"alpha", alpha}, std::pair{"beta", beta}}) {
    auto page = call("list_workspace_sessions", {{"workspaceId", id}, {"limit", 200}});
    std::map<std::string, std::set<std::string>> listed;
    std::size_t rows = 0;
    for (const auto& e : page["data"]) {
      EXPECT_EQ(e["workspaceId"], id) << e;
      EXPECT_TRUE(e["existsOnDisk"].get<bool>());
      // The sets swallow duplicates, so the rows are counted as well; a session listed twice shows
      // up as a row count above the total.
      listed[e["engine"].get<std::string>()].insert(e["sessionId"].get<std::string>());
      ++rows;
    }
    auto expected = sessions_in(folder);
    EXPECT_EQ(listed, expected) << testing::json_text(page);
    std::size_t total = 0;
    for (const auto& [engine, ids] : expected) total += ids.size();
    EXPECT_EQ(rows, total);
    // Guards the comparison itself: all four agents must have sessions in the folder, or two sides
    // that both lack one would still be equal.
    EXPECT_EQ(expected.size(), 4u);
    EXPECT_FALSE(page.contains("nextCursor"));

    auto summary = call("get_workspace_session_projection_summary", {{"workspaceId", id}});
    EXPECT_EQ(summary["allTotal"], total);
    EXPECT_EQ(summary["activeTotal"], total);
    EXPECT_EQ(summary["scopeKind"], "project");
  }
  // A workspace whose folder no agent ran in lists nothing; sessions of the other workspaces do
  // not leak into it.
  auto outside = call("list_workspace_sessions", {{"workspaceId", "other"}});
  EXPECT_TRUE(outside["data"].empty()) << outside;
  auto worktree = call("get_workspace_session_projection_summary", {{"workspaceId", "alpha-wt"}});
  EXPECT_EQ(worktree["scopeKind"], "worktree");
  EXPECT_EQ(worktree["ownerWorkspaceIds"], json::array({"alpha-wt"}));
  EXPECT_EQ(worktree["allTotal"], 0);
  // Blanks around the workspace id are ignored. The parent owns its worktree's sessions too, while
  // the worktree above owns only its own.
  EXPECT_EQ(call("get_workspace_session_projection_summary", {{"workspaceId", " alpha "}})["ownerWorkspaceIds"],
            json::array({"alpha", "alpha-wt"}));
}

TEST_F(CatalogOverTrees, PagesOfOneAtATimeEqualTheWholeListAndWarmEqualsCold) {
  // No limit is given, so this is the whole list only as long as the sessions fit on a page of the
  // default size.
  auto whole = call("list_workspace_sessions", {{"workspaceId", "alpha"}, {"query", {{"status", "all"}}}});
  std::vector<json> paged;
  std::optional<std::string> cursor;
  // The bound ends the test if the cursors never run out. A chain cut short there has too few rows
  // and fails the comparison below.
  for (int i = 0; i < 20; ++i) {
    json args = {{"workspaceId", "alpha"}, {"limit", 1}, {"query", {{"status", "all"}}}};
    if (cursor) args["cursor"] = *cursor;
    auto page = call("list_workspace_sessions", args);
    for (const auto& e : page["data"]) paged.push_back(e);
    if (!page.contains("nextCursor")) break;
    cursor = page["nextCursor"].get<std::string>();
  }
  // Compares complete rows in order, not just ids, so a page may not change any field of a session
  // either.
  EXPECT_EQ(json(paged), whole["data"]);
  EXPECT_EQ(whole["partialSource"], "claude-uncertain-empty");  // the worktree has no transcripts
  // Nothing is cleared between the two reads, so this one may answer from what the earlier ones
  // kept and must still give the same rows.
  auto warm = call("list_workspace_sessions", {{"workspaceId", "alpha"}, {"query", {{"status", "all"}}}});
  EXPECT_EQ(warm["data"], whole["data"]);
}

TEST_F(CatalogOverTrees, GlobalAndProjectRelatedListings) {
  // Every workspace's sessions of all four agents, but no thread this
  // program started for itself (a title's helper thread).
  auto helper = *sessions_in(alpha)["codex"].begin();
  // One codex session of alpha, the first by id, is marked hidden here. From then on the listings
  // below are expected without it for as long as alpha is known.
  json hidden = {{"sessionPurpose", "title"}, {"visibility", "hidden"}, {"ownerFeature", "titles"}, {"createdBy", "system"}};
  ASSERT_TRUE(program->call("record_auto_session_metadata",
                            {{"workspaceId", "alpha"}, {"sessionId", helper}, {"metadata", hidden}}));
  auto global = call("list_global_codex_sessions", {{"limit", 100}});
  std::map<std::string, std::set<std::string>> by_workspace;
  // Collected from the global answer, which already lacks the helper, so it can be compared with
  // the related listing as it is.
  std::set<std::string> alpha_not_opencode;
  for (const auto& e : global["data"]) {
    by_workspace[e["workspaceId"]].insert(e["sessionId"].get<std::string>());
    if (e["workspaceId"] == "alpha" && e["engine"] != "opencode") alpha_not_opencode.insert(e["sessionId"].get<std::string>());
  }
  for (const auto& [id, folder] : {std::pair{"alpha", alpha}, std::pair{"beta", beta}}) {
    std::set<std::string> expected;
    for (const auto& [engine, ids] : sessions_in(folder)) expected.insert(ids.begin(), ids.end());
    // Only alpha's expectation loses the helper; beta has no hidden session.
    if (std::string(id) == "alpha") expected.erase(helper);
    EXPECT_EQ(by_workspace[id], expected) << id;
  }
  EXPECT_FALSE(global.contains("sourceStatuses"));

  // The question is asked for the worktree, but the sessions found ran in its parent: each row
  // names alpha as its workspace and the worktree as what it was matched to.
  auto related = call("list_project_related_sessions", {{"workspaceId", "alpha-wt"}, {"limit", 100}});
  std::set<std::string> related_ids;
  for (const auto& e : related["data"]) {
    EXPECT_EQ(e["workspaceId"], "alpha");
    EXPECT_EQ(e["matchedWorkspaceId"], "alpha-wt");
    EXPECT_EQ(e["attributionReason"], "shared-worktree-family");
    related_ids.insert(e["sessionId"].get<std::string>());
  }
  // The related listing reads no OpenCode sessions; the helper is hidden there too.
  EXPECT_EQ(related_ids, alpha_not_opencode);
  // The query asks for gemini on purpose: this command lists codex sessions whatever engine the
  // query names.
  auto codex_only = call("list_project_related_codex_sessions",
                         {{"workspaceId", "alpha-wt"}, {"query", {{"engine", "gemini"}}}});
  EXPECT_EQ(codex_only["data"].size(), sessions_in(alpha)["codex"].size() - 1);  // less the helper
  for (const auto& e : codex_only["data"]) EXPECT_EQ(e["engine"], "codex");
  // Alpha's own sessions do not count as related to it, and its worktree has none to offer.
  EXPECT_TRUE(call("list_project_related_sessions", {{"workspaceId", "alpha"}})["data"].empty());

  // With no workspace left to own them, the sessions fall under a placeholder id. The expected
  // count is the codex sessions of both folders alone, and it includes the helper, whose hidden
  // mark was recorded under alpha.
  program->state->workspaces.set({});
  auto unowned = call("list_global_codex_sessions", json::object());
  EXPECT_EQ(unowned["data"].size(), sessions_in(alpha)["codex"].size() + sessions_in(beta)["codex"].size());
  for (const auto& e : unowned["data"]) EXPECT_EQ(e["workspaceId"], "__global_unassigned__");
}

// OpenCode's listing failing is named as its siblings' failures are; the
// other agents' sessions are still listed.
TEST_F(CatalogOverTrees, AFailedOpenCodeListingIsNamedLikeItsSiblings) {
  testing::FakeBin bin;
  // The stub answers --version properly and fails on everything else, so the program looks usable
  // and it is the listing that breaks.
  auto broken = bin.add("opencode", "[ \"$1\" = --version ] && { echo 1.19.5; exit 0; }\necho 'database is locked' >&2\nexit 1");
  program->state->engine_manager->set_engine_config(engine::EngineType::OpenCode,
                                                    engine::EngineConfig{.bin_path = broken.string()});
  session_management::clear_catalog_caches();
  auto global = call("list_global_codex_sessions", {{"limit", 100}});
  EXPECT_NE(global.value("partialSource", "").find("opencode-history-unavailable"), std::string::npos)
      << testing::json_text(global);
  // The whole answer is searched, not just partialSource, so the other spelling may not appear in
  // a source status or a row either.
  EXPECT_EQ(testing::json_text(global).find("opencode-sessions-unavailable"), std::string::npos);
  bool codex_listed = false;
  for (const auto& e : global["data"]) codex_listed |= e["engine"] == "codex";
  EXPECT_TRUE(codex_listed);
}

// A page of one engine's sessions reads that engine's history alone: it
// starts no other agent's program (OpenCode's listing runs one), and it lists
// and counts what the whole read gives for that engine.
TEST_F(CatalogOverTrees, OneEnginesPageReadsThatEngineAlone) {
  // Read with the real opencode before the stub replaces it; the single-engine pages are measured
  // against these rows.
  auto whole = call("list_workspace_sessions", {{"workspaceId", "alpha"}, {"limit", 200}, {"query", {{"status", "all"}}}});
  testing::FakeBin bin;
  const fs::path starts = home.root() / "opencode-starts";
  // Every start appends its arguments before anything else happens, so even a mere version check
  // leaves the file behind.
  auto logging = bin.add("opencode", "echo \"$*\" >> '" + starts.string() + "'\n[ \"$1\" = --version ] && { echo 1.19.5; exit 0; }\necho '[]'");
  program->state->engine_manager->set_engine_config(engine::EngineType::OpenCode,
                                                    engine::EngineConfig{.bin_path = logging.string()});
  // The read above filled the caches. Without this, a missing start could mean just that
  // OpenCode's listing was still cached.
  session_management::clear_catalog_caches();
  for (const std::string engine : {"codex", "claude", "gemini"}) {
    SCOPED_TRACE(engine);
    json expected = json::array();
    // Filtering keeps the order of the full listing, so the page below must agree in order as well
    // as in content.
    for (const auto& e : whole["data"])
      if (e["engine"] == engine) expected.push_back(e);
    ASSERT_FALSE(expected.empty());
    auto page = call("list_workspace_sessions",
                     {{"workspaceId", "alpha"}, {"limit", 200}, {"query", {{"status", "all"}, {"engine", engine}}}});
    EXPECT_EQ(page["data"], expected);
    for (const auto& status : page["sourceStatuses"]) EXPECT_EQ(status["engine"], engine) << status;
    // By id, as a check whether one session is still there asks.
    const auto id = expected[0]["sessionId"].get<std::string>();
    // The blanks around the engine's name must not matter, and the keyword has to match a
    // session's id, not only its title.
    auto found = call("list_workspace_sessions", {{"workspaceId", "alpha"},
                                                  {"query", {{"status", "all"}, {"engine", " " + engine + " "}, {"keyword", id}}}});
    ASSERT_EQ(found["data"].size(), 1u) << testing::json_text(found);
    EXPECT_EQ(found["data"][0]["sessionId"], id);
    auto summary = call("get_workspace_session_projection_summary",
                        {{"workspaceId", "alpha"}, {"query", {{"status", "all"}, {"engine", engine}}}});
    EXPECT_EQ(summary["allTotal"], expected.size());
  }
  // Checked after all three engines: none of their pages, keyword searches or summaries may have
  // started the stub.
  EXPECT_FALSE(fs::exists(starts));
  // OpenCode's own page still runs it.
  auto opencode = call("list_workspace_sessions", {{"workspaceId", "alpha"}, {"query", {{"engine", "opencode"}}}});
  // Also proves that the stub does log its starts, without which the check above would pass for
  // nothing.
  EXPECT_TRUE(fs::exists(starts)) << testing::json_text(opencode);
}

// Takes the three newest sessions out of the active list, one by hiding and two by archiving, and
// then pages through what is left with limits no larger than that gap.
TEST_F(CatalogOverTrees, BoundedPageChainsEqualTheWholeReadWithHiddenAndArchivedAmongTheNewest) {
  auto newest = call("list_workspace_sessions", {{"workspaceId", "alpha"}, {"limit", 3}})["data"];
  ASSERT_EQ(newest.size(), 3u);
  json hidden = {{"sessionPurpose", "title"}, {"visibility", "hidden"}, {"ownerFeature", "titles"}, {"createdBy", "system"}};
  ASSERT_TRUE(program->call("record_auto_session_metadata",
                            {{"workspaceId", "alpha"}, {"sessionId", newest[0]["sessionId"]}, {"metadata", hidden}}));
  ASSERT_TRUE(program->call("archive_workspace_sessions",
                            {{"workspaceId", "alpha"}, {"sessionIds", {newest[1]["sessionId"], newest[2]["sessionId"]}}}));
  // One page of them all against chains of small bounded pages, whose first
  // reads stop at the hidden and archived sessions.
  auto whole_page = call("list_workspace_sessions", {{"workspaceId", "alpha"}, {"limit", 100}});
  std::vector<std::string> whole;
  for (const auto& e : whole_page["data"]) whole.push_back(e["sessionId"]);
  // A first page of limit 1 has a scan bound of 0 + 1 + 1 = 2, less than the three sessions taken
  // out. The chain must still lead past them and not end early.
  for (int limit : {1, 2, 3}) {
    // The rows' source states differ (a capped read is partial); the sessions and their order do not.
    std::vector<std::string> chain;
    std::optional<std::string> cursor;
    // Bounded so that a cursor that never advances fails the comparison instead of hanging the
    // test.
    for (int i = 0; i < 20; ++i) {
      json args = {{"workspaceId", "alpha"}, {"limit", limit}};
      if (cursor) args["cursor"] = *cursor;
      auto page = call("list_workspace_sessions", args);
      for (const auto& e : page["data"]) chain.push_back(e["sessionId"]);
      if (!page.contains("nextCursor")) break;
      cursor = page["nextCursor"].get<std::string>();
    }
    EXPECT_EQ(chain, whole) << "limit " << limit;
  }
  std::size_t total = 0;
  for (const auto& [engine, ids] : sessions_in(alpha)) total += ids.size();
  // The default status is active, so the hidden session and the two archived ones are gone and all
  // the others remain. This ties the reference list to the trees, since both sides above could
  // lack the same session.
  EXPECT_EQ(whole.size(), total - 3);
}

}  // namespace
}  // namespace tolvex
