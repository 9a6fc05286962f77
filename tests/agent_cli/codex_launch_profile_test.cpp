#include "agent_cli/codex_launch_profile.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "agent_cli/codex_launch.h"
#include "core/env.h"
#include "support/json_text.h"
#include "support/temp_dir.h"
#include "types/app_settings.h"
#include "types/json_io.h"
#include "types/workspace.h"

namespace tolvex::agent_cli {
namespace {

using ordered_json = nlohmann::json;
using types::WorkspaceEntry;

// The preview as the page receives it.
ordered_json written(const LaunchProfilePreview& preview) {
  return testing::json_of(types::to_answer_form(preview));
}
ordered_json written(const Result<LaunchProfilePreview>& preview) {
  EXPECT_TRUE(preview) << preview.error();
  return preview ? written(*preview) : ordered_json();
}
using types::WorkspaceKind;

struct LaunchProfileTest : ::testing::Test {
  testing::TempHome home;
  types::AppSettings settings;
  WorkspaceTable table;

  LaunchProfileTest() {
    env::set_override("NPM_CONFIG_PREFIX", "/opt/npm");
    env::set_override("PATH", "/usr/bin:/bin");
    WorkspaceEntry parent{.id = "p", .name = "p", .path = "/p"};
    parent.settings.codex_args = "--parent-arg";
    parent.codex_bin = "/parent/codex";
    table["p"] = parent;
    table["t"] = WorkspaceEntry{.id = "t", .name = "t", .path = "/t", .kind = WorkspaceKind::Worktree, .parent_id = "p"};
    table["orphan"] =
        WorkspaceEntry{.id = "orphan", .name = "o", .path = "/o", .kind = WorkspaceKind::Worktree, .parent_id = "gone"};
    table["m"] = WorkspaceEntry{.id = "m", .name = "m", .path = "/m", .parent_id = "p"};
  }

  ordered_json workspace(const std::string& id, std::optional<std::string> bin = std::nullopt,
                         std::optional<std::string> args = std::nullopt, bool use_draft = false) {
    return written(preview_workspace_codex_launch_profile(id, bin, args, use_draft, table, settings));
  }
};

TEST_F(LaunchProfileTest, GlobalWithEmptySettings) {
  auto text = types::to_answer_form(preview_global_codex_launch_profile(std::nullopt, std::nullopt, settings).value());
  auto p = testing::json_of(text);
  std::size_t at = 0;
  for (std::string key : {"ok", "scope", "workspaceId", "executableSource", "argumentsSource", "codexBin", "codexArgs",
                          "resolvedExecutable", "wrapperKind", "userArguments", "injectedArguments", "launchArguments",
                          "pathEnvUsed", "warnings", "details", "nextLaunchOnly"}) {
    auto found = text.find("\"" + key + "\":", at);
    EXPECT_NE(found, std::string::npos) << key << " missing or out of order in " << text;
    if (found != std::string::npos) at = found;
  }
  EXPECT_EQ(p.size(), 16u);
  EXPECT_EQ(p["ok"], true);
  EXPECT_EQ(p["scope"], "global");
  EXPECT_TRUE(p["workspaceId"].is_null());
  EXPECT_EQ(p["executableSource"], "path");
  EXPECT_EQ(p["argumentsSource"], "default");
  EXPECT_TRUE(p["codexBin"].is_null() && p["codexArgs"].is_null());
  EXPECT_EQ(p["resolvedExecutable"], "codex");
  EXPECT_EQ(p["userArguments"], ordered_json::array());
  EXPECT_EQ(p["launchArguments"].back(), "app-server");
  EXPECT_EQ(p["injectedArguments"], p["launchArguments"]);
  EXPECT_TRUE(p["details"].is_null());
  EXPECT_EQ(p["warnings"], ordered_json::array());
  EXPECT_EQ(p["nextLaunchOnly"], true);
}

TEST_F(LaunchProfileTest, GlobalDrafts) {
  settings.codex_bin = "/usr/local/bin/codex";
  settings.codex_args = "  --model o3  ";
  auto p = written(preview_global_codex_launch_profile(std::string("   "), std::nullopt, settings));
  EXPECT_EQ(p["executableSource"], "draft");
  EXPECT_TRUE(p["codexBin"].is_null());
  EXPECT_EQ(p["argumentsSource"], "global");
  EXPECT_EQ(p["codexArgs"], "--model o3");
  EXPECT_EQ(p["userArguments"], ordered_json::array({"--model", "o3"}));
  EXPECT_EQ(p["injectedArguments"].size(), 3u);
  EXPECT_EQ(p["injectedArguments"][0], "-c");

  p = written(preview_global_codex_launch_profile(std::string(" /x/codex.exe "), std::string("--a \"open"), settings));
  EXPECT_EQ(p["executableSource"], "draft");
  EXPECT_EQ(p["codexBin"], "/x/codex.exe");
  EXPECT_EQ(p["resolvedExecutable"], "/x/codex.exe");
  EXPECT_EQ(p["wrapperKind"], "exe-binary");
  EXPECT_EQ(p["ok"], false);
  EXPECT_EQ(p["details"], "Invalid Codex args: missing closing quote");
  EXPECT_EQ(p["userArguments"], ordered_json::array());
  EXPECT_EQ(p["launchArguments"], ordered_json::array());
}

TEST_F(LaunchProfileTest, WorkspaceSourcesAndDrafts) {
  settings.codex_bin = "/global/codex";
  settings.codex_args = "--global-arg";
  settings.codex_unified_exec_policy = types::CodexUnifiedExecPolicy::ForceEnabled;

  auto p = workspace("t", std::string("/draft/codex"), std::string("--draft"), false);
  EXPECT_EQ(p["scope"], "workspace");
  EXPECT_EQ(p["workspaceId"], "t");
  EXPECT_EQ(p["executableSource"], "global") << "a worktree never shows its parent's executable";
  EXPECT_EQ(p["codexBin"], "/global/codex");
  EXPECT_EQ(p["argumentsSource"], "parent-workspace");
  EXPECT_EQ(p["codexArgs"], "--parent-arg -c features.unified_exec=true");

  p = workspace("t", std::string("/draft/codex"), std::string(" --draft \"a b\""), true);
  EXPECT_EQ(p["executableSource"], "workspace");
  EXPECT_EQ(p["codexBin"], "/draft/codex");
  EXPECT_EQ(p["argumentsSource"], "workspace");
  EXPECT_EQ(p["codexArgs"], "--draft 'a b' -c features.unified_exec=true");
  EXPECT_EQ(p["userArguments"],
            ordered_json::array({"--draft", "a b", "-c", "features.unified_exec=true"}));

  table["t"].settings.codex_args = "--own";
  p = workspace("t", std::nullopt, std::nullopt, true);
  EXPECT_EQ(p["argumentsSource"], "parent-workspace") << "the draft flag with no draft clears the own text";

  EXPECT_EQ(workspace("m")["argumentsSource"], "global") << "a main workspace never inherits";
  EXPECT_EQ(workspace("orphan")["argumentsSource"], "global");
  settings.codex_args.reset();
  settings.codex_bin = " ";
  p = workspace("orphan");
  EXPECT_EQ(p["argumentsSource"], "default");
  EXPECT_EQ(p["executableSource"], "path");
  EXPECT_TRUE(p["codexArgs"].is_null());

  EXPECT_EQ(preview_workspace_codex_launch_profile("nope", std::nullopt, std::nullopt, false, table, settings),
            std::unexpected(std::string("workspace not found: nope")));
}

TEST(LaunchProfileDrafts, Normalisation) {
  EXPECT_EQ(normalize_optional_draft(std::nullopt), (std::pair<bool, std::optional<std::string>>{false, std::nullopt}));
  EXPECT_EQ(normalize_optional_draft(std::string(" ")), (std::pair<bool, std::optional<std::string>>{true, std::nullopt}));
  EXPECT_EQ(normalize_optional_draft(std::string(" x ")), (std::pair<bool, std::optional<std::string>>{true, "x"}));
  EXPECT_EQ(normalize_optional_string(std::string("\t")), std::nullopt);
}

}  // namespace
}  // namespace tolvex::agent_cli
