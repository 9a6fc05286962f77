#include <gtest/gtest.h>

#include <sys/stat.h>

#include "core/env.h"
#include "engine/opencode/session.h"
#include "support/temp_dir.h"

namespace tolvex::engine::opencode {
namespace {

// The turn's command line, without running anything.
class OpenCodeTurnCommand : public ::testing::Test {
 public:
  void SetUp() override {
    bin = home.write("bin/opencode", "#!/bin/sh\n");
    ::chmod(bin.c_str(), 0755);
  }

  std::vector<std::string> argv(const SendMessageParams& p, std::optional<std::string> custom_args = std::nullopt) {
    auto session = OpenCodeSession::create(
        "ws", home.root(), EngineConfig{.bin_path = bin.string(), .home_dir = "/oc-home", .custom_args = custom_args});
    auto options = session->build_command(p);
    EXPECT_TRUE(options) << (options ? "" : options.error());
    if (!options) return {};
    EXPECT_EQ((*options->env)["OPENCODE_HOME"], "/oc-home");
    EXPECT_EQ((*options->env)["PWD"], home.root().string());
    EXPECT_EQ(options->stdin_mode, process::Stdio::Null);
    return {options->argv.begin() + 1, options->argv.end()};
  }

  tolvex::testing::TempHome home;
  std::filesystem::path bin;
};

using Args = std::vector<std::string>;

TEST_F(OpenCodeTurnCommand, ArgumentsInOrder) {
  SendMessageParams p{.text = "hi", .model = "fake/m", .continue_session = true, .session_id = "ses_1", .agent = "plan",
                      .variant = "high"};
  EXPECT_EQ(argv(p, " --thinking\t--x "), (Args{"run", "--format", "json", "--model", "fake/m", "--agent", "plan",
                                                "--variant", "high", "--session", "ses_1", "--thinking", "--x", "hi"}));
  EXPECT_EQ(argv({.text = "hi", .continue_session = true}), (Args{"run", "--format", "json", "--continue", "hi"}));
  EXPECT_EQ(argv({.text = "hi", .session_id = "ses_1"}), (Args{"run", "--format", "json", "hi"}));
  // A prompt that would read as an option gets a space in front.
  EXPECT_EQ(argv({.text = "-rf"}).back(), " -rf");
  EXPECT_EQ(argv({.text = ""}).back(), "");
}

TEST_F(OpenCodeTurnCommand, SpecRootPrefixAndProxyVariables) {
  EXPECT_EQ(OpenCodeSession::build_prompt({.text = "-go", .custom_spec_root = " /specs "}),
            "[External OpenSpec Root]\n- Path: /specs\n- Treat this as the active spec root when checking or reading "
            "project specs.\n[/External OpenSpec Root]\n\n-go");
  EXPECT_EQ(OpenCodeSession::build_prompt({.text = "x", .custom_spec_root = "specs"}), "x");
  EXPECT_EQ(OpenCodeSession::build_prompt({.text = "x", .custom_spec_root = "  "}), "x");

  env::ScopedOverrides saved;
  for (auto name : {"HTTPS_PROXY", "https_proxy", "HTTP_PROXY", "http_proxy", "ALL_PROXY", "all_proxy"})
    env::remove_override(name);
  EXPECT_FALSE(OpenCodeSession::has_proxy_env());
  env::set_override("all_proxy", "   ");
  EXPECT_FALSE(OpenCodeSession::has_proxy_env());
  env::set_override("HTTP_PROXY", "http://proxy:3128");
  EXPECT_TRUE(OpenCodeSession::has_proxy_env());
}

TEST_F(OpenCodeTurnCommand, UnsafeSessionIdsNeverReachTheProgram) {
  auto session = OpenCodeSession::create("ws", home.root(), EngineConfig{.bin_path = bin.string()});
  auto events = session->subscribe();
  for (const char* id : {"-x", ".", "a b"}) {
    auto result = session->send_message({.text = "hi", .continue_session = true, .session_id = id}, "t");
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), std::string("Invalid OpenCode session id: ") + id);
  }
  // Refused before the turn started: no event.
  EXPECT_FALSE(events.receive(core::Deadline::zero()));
  // A turn that is not running is not marked.
  EXPECT_TRUE(session->interrupt_turn("t"));
}

}  // namespace
}  // namespace tolvex::engine::opencode
