/*
 * Starts the program, plants fake tools and a complete plugin tree under its home folder, then
 * sends page commands one after another and checks the JSON answers. The tree is written before
 * the status call, which has to report its paths. The marker file ties the calls together: its
 * absence at the end covers every command sent before that check.
 */
#include <gtest/gtest.h>

#include "desktop/program_fixture.h"
#include "support/fake_bin.h"

namespace tolvex::testing {
namespace {

namespace fs = std::filesystem;

// The page's four computer-use commands in the real program on this Linux
// build: detection still reads the Codex home, and every command answers as
// an unsupported platform without starting codesign, spctl or codex.
TEST(ComputerUsePage, LinuxBuildAnswersUnsupported) {
  ProgramFixture f;
  ASSERT_TRUE(f.program);
  ASSERT_TRUE(f.wait_for_page());
  FakeBin bin;
  // Each fake tool appends its own name here, so a failing last check prints which tools were
  // started.
  auto marker = f.home.root() / "started";
  for (auto name : {"codesign", "spctl", "codex"}) bin.add(name, "echo " + std::string(name) + " >> '" + marker.string() + "'\n");
  auto codex_home = f.home.home() / ".codex";
  write_file(codex_home / "config.toml", "[plugins.\"computer-use@openai-bundled\"]\nenabled = true\n");
  auto version = codex_home / "plugins" / "cache" / "openai-bundled" / "computer-use" / "1.2.0";
  write_file(version / ".codex-plugin" / "plugin.json", "{}");
  // The command is relative; the helperPath expected below is version/bin/helper, so it resolves
  // against the folder of this descriptor.
  write_file(version / ".mcp.json", R"({"mcpServers":{"computer-use":{"command":"bin/helper","args":["mcp"]}}})");
  write_file(version / "bin" / "helper", "#!/bin/sh\n");

  auto status = f.page_call("get_computer_use_bridge_status", nlohmann::json::object());
  EXPECT_EQ(status["status"], "unsupported");
  EXPECT_EQ(status["platform"], "linux");
  EXPECT_EQ(status["blockedReasons"], nlohmann::json::array({"platform_unsupported"}));
  EXPECT_EQ(status["guidanceCodes"], nlohmann::json::array({"unsupported_platform"}));
  EXPECT_EQ(status["pluginEnabled"], true);
  EXPECT_EQ(status["codexConfigPath"], (codex_home / "config.toml").string());
  EXPECT_EQ(status["pluginManifestPath"], (version / ".codex-plugin" / "plugin.json").string());
  EXPECT_EQ(status["helperPath"], (version / "bin" / "helper").string());
  EXPECT_EQ(status["helperDescriptorPath"], (version / ".mcp.json").string());
  // The test writes no marketplace file, and the answer carries null rather than an empty string.
  EXPECT_EQ(status["marketplacePath"], nullptr);
  EXPECT_EQ(status["authorizationContinuity"]["kind"], "no_successful_host");
  // Only the prefix is pinned, because the rest is operating system error text.
  auto summary = status["authorizationContinuity"]["currentHost"]["signingSummary"];
  EXPECT_TRUE(summary.is_string() && summary.get<std::string>().starts_with("codesign unavailable: ")) << summary;

  auto probe = f.page_call("run_computer_use_activation_probe", nlohmann::json::object());
  EXPECT_EQ(probe["outcome"], "failed");
  EXPECT_EQ(probe["failureKind"], "unsupported_platform");
  EXPECT_EQ(probe["diagnosticMessage"], "Computer Use activation probe is only available on macOS.");
  EXPECT_EQ(probe["bridgeStatus"]["platform"], "linux");

  auto diagnostics = f.page_call("run_computer_use_host_contract_diagnostics", nlohmann::json::object());
  EXPECT_EQ(diagnostics["kind"], "unknown");
  EXPECT_EQ(diagnostics["evidence"]["handoffMethod"], "not_applicable");
  EXPECT_EQ(diagnostics["evidence"]["officialParentHandoff"]["methods"][0]["method"], "mcp_descriptor");

  // The test sets up no workspace called "none". Getting unsupported_platform instead of a missing
  // workspace shows that the platform is checked before the workspace.
  auto broker = f.page_call("run_computer_use_codex_broker",
                            {{"request", {{"workspaceId", "none"}, {"instruction", "open the calculator"}}}});
  EXPECT_EQ(broker["outcome"], "blocked");
  EXPECT_EQ(broker["failureKind"], "unsupported_platform");
  EXPECT_EQ(broker["diagnosticMessage"], "Computer Use broker is only available on macOS.");
  EXPECT_EQ(broker["text"], nullptr);

  // The instruction is left out, so the request fails while its arguments are read and comes back
  // as an error envelope, not as a broker result.
  auto refused = f.raw_call("run_computer_use_codex_broker", R"({"request":{"workspaceId":"w"}})");
  EXPECT_TRUE(refused.starts_with(R"({"ok":false,"error":"invalid args `request` for command `run_computer_use_codex_broker`)"))
      << refused;
  // This has to stay after the last command, or a tool started by a later one would go unnoticed.
  EXPECT_FALSE(fs::exists(marker)) << read_file(marker);
}

}  // namespace
}  // namespace tolvex::testing
