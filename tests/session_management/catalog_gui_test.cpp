// The real desktop program lists a workspace's sessions of all four agents
// through its page's bridge, over logs the real agents wrote.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include <nlohmann/json.hpp>

#include "core/env.h"
#include "desktop/program_fixture.h"
#include "engine/engine_types.h"
#include "engine/manager.h"
#include "session_logs/log_scan.h"
#include "session_management/catalog_build.h"
#include "state/app_state.h"
#include "support/json_text.h"
#include "support/log_trees.h"
#include "support/peers.h"

namespace tolvex::testing {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

TEST(CatalogThroughThePage, ListsTheSessionsOfAllFourAgents) {
  TOLVEX_REQUIRE_PEER(opencode, "opencode");
  // Getting the trees can fail or run out of time, so the result is checked before anything is
  // read from it.
  auto trees = agent_log_trees(core::Deadline::after(kLogTreesTimeout.get()));
  ASSERT_TRUE(trees) << trees.error();
  ProgramFixture f;
  ASSERT_TRUE(f.program);
  // The opencode program is run over this data, so it gets a copy below the test's home, and
  // XDG_DATA_HOME names the copy.
  fs::copy(trees->agent("opencode").data, f.home.root() / "opencode-data", fs::copy_options::recursive);
  env::set_override("CODEX_HOME", (trees->agent("codex").home / ".codex").string());
  env::set_override("CLAUDE_HOME", (trees->agent("claude").home / ".claude").string());
  env::set_override("GEMINI_CLI_HOME", trees->agent("gemini").home.string());
  env::set_override("XDG_DATA_HOME", (f.home.root() / "opencode-data").string());
  // These caches belong to the process, not to the fixture. They are cleared once the overrides
  // are set, so nothing read under other homes can answer.
  session_logs::clear_scan_caches();
  session_management::clear_catalog_caches();
  auto& state = *f.program->state();
  // The program may already have a manager; one is made only if not, since the configuration below
  // needs it.
  if (!state.engine_manager) state.engine_manager = std::make_shared<engine::EngineManager>();
  state.app_settings.with([](auto& s) { s.opencode_enabled = true; });
  state.engine_manager->set_engine_config(engine::EngineType::OpenCode,
                                          engine::EngineConfig{.bin_path = opencode.string()});
  fs::path alpha = trees->workspaces.at(0);
  state.workspaces.with([&](storage::WorkspaceMap& map) {
    map["alpha"] = types::WorkspaceEntry{.id = "alpha", .name = "Alpha", .path = alpha.string()};
  });
  // The command goes through the page's bridge, so the page has to be up first.
  ASSERT_TRUE(f.wait_for_page());

  auto answer = json_of(f.raw_call("list_workspace_sessions", R"({"workspaceId":"alpha","limit":20})"));
  ASSERT_TRUE(answer["ok"].get<bool>()) << answer;
  std::set<std::string> engines, ids;
  for (const auto& e : answer["value"]["data"]) {
    engines.insert(e["engine"].get<std::string>());
    ids.insert(e["sessionId"].get<std::string>());
  }
  // Set equality: an engine missing fails the test, and so does an unexpected one.
  EXPECT_EQ(engines, (std::set<std::string>{"claude", "codex", "gemini", "opencode"})) << answer;
  for (const auto& agent : trees->agents) {
    for (const auto& s : agent.sessions) {
      if (s.workspace != alpha) continue;
      // Codex sessions are listed under their bare id, the others as "claude:<id>" and so on. This
      // looks one way only: an extra session in the listing would not fail here.
      EXPECT_TRUE(ids.contains(agent.agent == "codex" ? s.id : agent.agent + ":" + s.id)) << agent.agent << " " << s.id;
    }
  }
}

}  // namespace
}  // namespace tolvex::testing
