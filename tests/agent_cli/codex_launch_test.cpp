#include "agent_cli/codex_launch.h"

#include <gtest/gtest.h>

#include "core/env.h"
#include "support/temp_dir.h"

namespace tolvex::agent_cli {
namespace {

using Words = std::vector<std::string>;

std::string instructions_value() { return "developer_instructions=\"" + std::string(kDeveloperInstructions) + "\""; }

TEST(CodexAppServerArgs, InstructionsOverrideUnlessTheUserSetsOne) {
  EXPECT_EQ(kDeveloperInstructions.size(), 457u);
  CodexAppServerLaunchOptions first;
  CodexAppServerLaunchOptions plain{.inject_developer_instructions = false};
  EXPECT_EQ(build_codex_app_server_args(std::nullopt, first), (Words{"-c", instructions_value(), "app-server"}));
  EXPECT_EQ(build_codex_app_server_args(std::string("  "), plain), (Words{"app-server"}));

  const std::pair<std::string, Words> suppressing[] = {
      {"-c developer_instructions=mine", {"-c", "developer_instructions=mine"}},
      {"instructions=x", {"instructions=x"}},
      {"--config=instructions=x", {"--config=instructions=x"}},
      {"'--config= developer_instructions =x'", {"--config= developer_instructions =x"}},
      {"--config developer_instructions=x", {"--config", "developer_instructions=x"}},
  };
  for (const auto& [text, words] : suppressing) {
    Words expected = words;
    expected.push_back("app-server");
    EXPECT_EQ(build_codex_app_server_args(text, first), expected) << text;
  }
  EXPECT_EQ(build_codex_app_server_args(std::string("-c model=o3"), first),
            (Words{"-c", "model=o3", "-c", instructions_value(), "app-server"}));
  EXPECT_EQ(build_codex_app_server_args(std::string("-c 'Developer_instructions=x'"), first).value().size(), 5u)
      << "keys compare with case";
  EXPECT_EQ(build_codex_app_server_args(std::string("--model \"open"), first),
            std::unexpected(std::string("Invalid Codex args: missing closing quote")));
}

TEST(CodexAppServerArgs, RetryOptions) {
  env::ScopedOverrides saved;
  const std::pair<std::optional<std::string>, bool> cases[] = {
      {std::nullopt, true}, {"true", false}, {"1", false}, {"TRUE", true}, {"1 ", true}, {"0", true},
  };
  for (const auto& [value, hide] : cases) {
    if (value) env::set_override("TOVARINE_SHOW_CONSOLE", *value);
    else env::remove_override("TOVARINE_SHOW_CONSOLE");
    auto options = CodexAppServerLaunchOptions::wrapper_compatibility_retry_for_mode(true);
    EXPECT_EQ(options, (CodexAppServerLaunchOptions{.hide_console = hide,
                                                    .inject_developer_instructions = false,
                                                    .non_interactive = true}))
        << value.value_or("<unset>");
  }
}

TEST(CodexLaunchContext, ConfiguredFoundOrBareName) {
  testing::TempHome home;
  env::set_override("NPM_CONFIG_PREFIX", "/opt/npm");
  env::set_override("PATH", "/usr/bin:/bin");
  auto configured = home.write("tools/codex.cmd", "");
  auto context = resolve_codex_launch_context("  " + configured.native() + " ");
  EXPECT_EQ(context.resolved_bin, configured.native());
  EXPECT_EQ(context.wrapper_kind, "cmd-wrapper");
  // PATH is built from the value as passed, spaces and all.
  ASSERT_TRUE(context.path_env);
  EXPECT_TRUE(context.path_env->starts_with("  " + configured.parent_path().native() + ":/usr/bin:/bin"))
      << *context.path_env;

  context = resolve_codex_launch_context(configured.native());
  EXPECT_TRUE(context.path_env->starts_with(configured.parent_path().native() + ":/usr/bin")) << *context.path_env;

  EXPECT_EQ(resolve_codex_launch_context(std::string(" ")).resolved_bin, "codex");
  EXPECT_EQ(resolve_codex_launch_context(std::nullopt).wrapper_kind, "direct");
  auto found = home.write("home/.local/bin/codex", "");
  std::filesystem::permissions(found, std::filesystem::perms::owner_all);
  EXPECT_EQ(resolve_codex_launch_context(std::nullopt).resolved_bin, found.native());

  auto command = build_codex_command_with_bin(std::nullopt);
  EXPECT_EQ(command.argv, (Words{found.native()}));
  ASSERT_TRUE(command.env);
  EXPECT_EQ(command.env->at("PATH"), *resolve_codex_launch_context(std::nullopt).path_env);
}

TEST(CodexLaunchContext, EndpointFailureClasses) {
  const std::pair<std::optional<std::string>, std::string> cases[] = {
      {std::nullopt, "unknown"},
      {"", "unknown"},
      {"Proxy returned HTTP 407", "proxyUnreachable"},
      {"Request timed out after TLS handshake", "timeout"},
      {"certificate verify failed", "tlsFailure"},
      {"could not reach https://api.example", "httpStatus"},
      {"DNS error", "dnsFailure"},
      {"Could Not Resolve host", "dnsFailure"},
      {"connection refused", "unknown"},
  };
  for (const auto& [error, kind] : cases) EXPECT_EQ(classify_endpoint_failure(error), kind) << error.value_or("<none>");
}

}  // namespace
}  // namespace tolvex::agent_cli
