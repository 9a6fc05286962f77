// The real agents on Debian 12's own Node.js 18, which is too old for
// gemini: detection, the Gemini preflight and a turn say so, naming the
// version found, where, and what gemini's package asks for; the other three
// agents answer. SetupNode runs these (--gtest_also_run_disabled_tests) in a
// private mount namespace where Debian's node 18 is /usr/bin/node; elsewhere
// the machine's node is new enough and there is nothing to see.
#include <gtest/gtest.h>

#include "core/env.h"
#include "engine/gemini/session.h"
#include "engine/status.h"
#include "support/peers.h"
#include "support/temp_dir.h"
#include "vendors/gemini_settings.h"

namespace tolvex {
namespace {

namespace fs = std::filesystem;

// What each road's text starts with: the Node.js found is /usr/bin/node, 18.
::testing::AssertionResult says_node_too_old(const std::string& text, std::string_view lead) {
  const std::string head = std::string(lead) + "AGENT_NODE_TOO_OLD: gemini needs Node.js >=20 and ran on Node.js v18.";
  const std::string where = " at /usr/bin/node. Put a Node.js that meets >=20 first on PATH";
  if (text.starts_with(head) && text.find(where) != std::string::npos &&
      text.ends_with("What gemini said: ReferenceError: File is not defined"))
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << text;
}

struct AgentsOnDebianNode18 : ::testing::Test {
  testing::TempHome home;
  // The agents' folder, then the system's: no other Node.js on the way.
  void plain_path(const fs::path& agent) {
    env::set_override("PATH", agent.parent_path().native() + ":/usr/sbin:/usr/bin:/sbin:/bin");
  }
};

TEST_F(AgentsOnDebianNode18, DISABLED_DetectionSaysGeminiNeedsANewerNodeAndTheOthersAnswer) {
  TOLVEX_REQUIRE_PEER(gemini, "gemini");
  TOLVEX_REQUIRE_PEER(codex, "codex");
  TOLVEX_REQUIRE_PEER(claude, "claude");
  TOLVEX_REQUIRE_PEER(opencode, "opencode");
  plain_path(gemini);
  auto all = engine::status::detect_all_engines(claude.native(), codex.native(), gemini.native(), opencode.native());
  for (const auto& status : all) {
    if (status.engine_type == engine::EngineType::Gemini) {
      EXPECT_FALSE(status.installed);
      EXPECT_TRUE(says_node_too_old(status.error.value_or(""), "gemini --version failed: "));
    } else {
      EXPECT_TRUE(status.installed) << engine::engine_wire_name(status.engine_type) << ": " << status.error.value_or("");
    }
  }
}

TEST_F(AgentsOnDebianNode18, DISABLED_PreflightAndTurnSayGeminiNeedsANewerNode) {
  TOLVEX_REQUIRE_PEER(gemini, "gemini");
  plain_path(gemini);
  auto preflight = vendors::commands::run_gemini_preflight();
  ASSERT_EQ(preflight.checks.size(), 3u);
  EXPECT_EQ(preflight.checks[0].status, "fail");
  EXPECT_TRUE(says_node_too_old(preflight.checks[0].message, "gemini failed: "));
  EXPECT_EQ(preflight.checks[1].status, "pass");
  EXPECT_TRUE(preflight.checks[1].message.starts_with("v18.")) << preflight.checks[1].message;

  testing::TempDir work;
  engine::EngineConfig config;
  config.bin_path = gemini.native();
  auto session = engine::gemini::GeminiSession::create("ws", work.path(), config);
  auto events = session->subscribe();
  auto turn = session->send_message({.text = "say hi", .model = "gemini-2.5-flash"}, "t1");
  ASSERT_FALSE(turn);
  EXPECT_TRUE(says_node_too_old(turn.error(), ""));
  std::optional<std::string> shown;
  while (auto e = events.receive(core::Deadline::zero()))
    if (const auto* error = e->event.get_if<engine::events::TurnError>()) shown = error->error;
  ASSERT_TRUE(shown);
  EXPECT_TRUE(says_node_too_old(*shown, ""));
}

}  // namespace
}  // namespace tolvex
