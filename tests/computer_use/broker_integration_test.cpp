#include <gtest/gtest.h>

#include "computer_use/broker.h"
#include "computer_use/tree.h"
#include "core/env.h"
#include "support/agents.h"
#include "support/model_service.h"
#include "support/peers.h"

namespace tolvex::testing {
namespace {

namespace fs = std::filesystem;
using namespace computer_use;

constexpr std::string_view kPluginTable = "\n[plugins.\"computer-use@openai-bundled\"]\nenabled = true\n";

// The real codex exec behind a bridge that passes the gate (a macOS host
// described on this machine): the workspace's own Codex home holds the fake
// provider's configuration with the plug-in switched on, as codex accepts it.
struct RealCodexBed {
  ComputerUseTree t;
  ModelService model;
  env::ScopedOverrides saved;
  fs::path workspace = t.home.root() / "project";
  fs::path workspace_home = t.home.root() / "ws-codex";
  types::AppSettings settings;
  storage::WorkspaceMap workspaces;
  ComputerUseSession session = t.session();

  explicit RealCodexBed(const fs::path& codex) {
    auto setup = codex_setup(t.home, model, codex);
    std::vector<std::pair<std::string, std::optional<std::string>>> changes;
    for (const auto& [k, v] : env::snapshot())
      if (!setup.env.contains(k)) changes.emplace_back(k, std::nullopt);
    for (const auto& [k, v] : setup.env) changes.emplace_back(k, v);
    env::apply_overrides(changes);
    auto config = read_file(t.codex_home() / "config.toml") + std::string(kPluginTable);
    write_file(t.codex_home() / "config.toml", config);
    write_file(workspace_home / "config.toml", config);
    t.add_cached_helper();
    fs::create_directories(workspace);
    settings.codex_bin = codex.string();
    types::WorkspaceEntry entry{.id = "ws", .name = "Project", .path = workspace.string()};
    entry.settings.codex_home = workspace_home.string();
    workspaces["ws"] = entry;
    auto first = session.detect("join").value();
    session.slot->with([&](auto& slot) { slot = ComputerUseActivationVerification::from_snapshot(first.snapshot); });
  }
  ComputerUseBrokerResult run(std::string instruction) {
    BrokerDeps deps{.workspaces = [this] { return Result<storage::WorkspaceMap>(workspaces); },
                    .settings = [this] { return Result<types::AppSettings>(settings); }};
    auto result = run_computer_use_codex_broker(session, deps, {.workspace_id = "ws", .instruction = instruction});
    EXPECT_TRUE(result) << (result ? "" : result.error());
    return result ? *result : ComputerUseBrokerResult{};
  }
};

TEST(ComputerUseBrokerCodex, ScriptedReplyCompletes) {
  TOLVEX_REQUIRE_PEER(codex, "codex");
  RealCodexBed bed(codex);
  bed.model.enqueue(ModelReply::say({"Opened the calculator; ", "2+2 shows 4."}));
  auto result = bed.run("Open the calculator and add 2+2");
  EXPECT_EQ(result.outcome, ComputerUseBrokerOutcome::Completed) << result.diagnostic_message.value_or("");
  EXPECT_EQ(result.text, "Opened the calculator; 2+2 shows 4.");
  auto requests = bed.model.model_requests();
  ASSERT_FALSE(requests.empty());
  EXPECT_NE(requests.front().user_text.find("Open the calculator and add 2+2"), std::string::npos);
  EXPECT_EQ(result.bridge_status.authorization_continuity.kind, ComputerUseAuthorizationContinuityKind::MatchingHost);
}

// A failed turn is reported on lines without an item; its message is the
// error, not codex's notice about stdin.
TEST(ComputerUseBrokerCodex, ServiceErrorFailsWithTheTurnsMessage) {
  TOLVEX_REQUIRE_PEER(codex, "codex");
  RealCodexBed bed(codex);
  bed.model.set_fallback(ModelReply::http_error(500, "scripted failure"));
  auto result = bed.run("Open the calculator");
  EXPECT_EQ(result.outcome, ComputerUseBrokerOutcome::Failed);
  ASSERT_TRUE(result.diagnostic_message);
  EXPECT_EQ(result.diagnostic_message->find("Reading additional input from stdin"), std::string::npos)
      << *result.diagnostic_message;
  // codex words a 500 as a passing overload.
  EXPECT_NE(result.diagnostic_message->find("demand"), std::string::npos) << *result.diagnostic_message;
  // The error line and the failed turn carry the same text: it is given once.
  EXPECT_EQ(result.diagnostic_message->find('\n'), std::string::npos) << *result.diagnostic_message;
  EXPECT_EQ(result.failure_kind, ComputerUseBrokerFailureKind::CodexError);
  EXPECT_FALSE(fs::exists(bed.t.continuity_path()));
}

}  // namespace
}  // namespace tolvex::testing
