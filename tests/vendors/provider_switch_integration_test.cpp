// The real agents after a provider change: claude after a Claude provider
// switch, and codex app-server in a managed provider's Codex home.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "codex/args.h"
#include "support/agents.h"
#include "support/json_text.h"
#include "support/model_service.h"
#include "support/peers.h"
#include "vendors/codex_provider_profile.h"
#include "vendors/program_dispatcher.h"

namespace tolvex::vendors {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Two model services run side by side, so the one that receives the requests shows which
// configuration the agent followed. Both tests also check that the other one received none.
struct ProviderSwitchTest : ::testing::Test {
  testing::TempHome home;
  testing::ModelService user_model;      // what the user's own configuration points at
  testing::ModelService provider_model;  // the provider's endpoint
  // The clock starts when the fixture is built, so setup, opening a thread and the turn all draw
  // on one time budget.
  core::Deadline deadline = core::Deadline::after(testing::kAgentTurnTimeout.get());
  testing::ProgramDispatcher program{home};


  // ASSERT_TRUE needs a function returning void and leaves only this helper: after a failed
  // command the test is marked failed, but its body goes on.
  void ok(const std::string& command, const json& args) {
    auto answer = program.call(command, args);
    ASSERT_TRUE(answer) << command << ": " << answer.error();
  }
};

TEST_F(ProviderSwitchTest, ClaudeTurnGoesToTheSwitchedProvider) {
  // The macro also introduces the variable claude, which the setup call below takes.
  TOLVEX_REQUIRE_PEER(claude, "claude");
  auto setup = testing::claude_setup(home, user_model, claude);
  // The endpoint and key come from settings.json alone, as for a user who
  // keeps them there.
  setup.env.erase("ANTHROPIC_BASE_URL");
  setup.env.erase("ANTHROPIC_API_KEY");
  // The js delimiter is needed because the text contains a parenthesis followed by a quote, after
  // ls:*, which would end a plain raw string. The permissions entry has no part in the turn; it is
  // there to be found intact at the end.
  home.write("home/.claude/settings.json",
             R"({"env": {"ANTHROPIC_BASE_URL": ")" + user_model.base_url() + R"js(", "ANTHROPIC_API_KEY": "user-key"},
                 "permissions": {"allow": ["Bash(ls:*)"]}})js");
  // The provider uses ANTHROPIC_AUTH_TOKEN where the user's settings have ANTHROPIC_API_KEY, so
  // the two credentials can be told apart in the request.
  ok("vendor_add_claude_provider",
     {{"provider",
       {{"id", "relay"},
        {"name", "Relay"},
        {"settingsConfig",
         {{"env", {{"ANTHROPIC_BASE_URL", provider_model.base_url()}, {"ANTHROPIC_AUTH_TOKEN", "provider-key"}}}}}}}});
  ok("vendor_switch_claude_provider", {{"id", "relay"}});

  // The reply has to be queued before the agent asks for it. Its two pieces come back joined as
  // "via relay".
  provider_model.enqueue(testing::ModelReply::say({"via ", "relay"}));
  auto agent = testing::AgentProcess::start(setup);
  ASSERT_TRUE(agent) << agent.error();
  auto result = testing::claude_turn(**agent, "hello", deadline);
  ASSERT_TRUE(result) << result.error() << (*agent)->stderr_text();
  EXPECT_EQ((*result)["result"], "via relay");
  auto requests = provider_model.model_requests();
  ASSERT_FALSE(requests.empty());
  // Claude sends an auth token as a bearer header, so this shows that the provider's key was used
  // and not "user-key".
  EXPECT_EQ(requests[0].http.header("authorization"), "Bearer provider-key");
  EXPECT_TRUE(user_model.model_requests().empty());
  auto settings = testing::json_of(testing::read_file(home.home() / ".claude" / "settings.json"));
  // Switching changes the env values but must carry the user's other settings over.
  EXPECT_EQ(settings["permissions"], testing::json_of(R"js({"allow": ["Bash(ls:*)"]})js"));
}

TEST_F(ProviderSwitchTest, CodexAppServerRunsInAManagedProfileHome) {
  TOLVEX_REQUIRE_PEER(codex, "codex");
  auto setup = testing::codex_setup(home, user_model, codex);
  // The provider's own config.toml, which names its endpoint. With both retry counts at zero a
  // failed request ends the turn at once instead of using up the deadline.
  std::string toml = "model = \"gpt-5.5\"\n"
                     "model_provider = \"relay\"\n"
                     "approval_policy = \"never\"\n"
                     "sandbox_mode = \"workspace-write\"\n\n"
                     "[model_providers.relay]\n"
                     "name = \"Relay\"\n"
                     "base_url = \"" + provider_model.base_url() + "/v1\"\n"
                     "wire_api = \"responses\"\n"
                     "env_key = \"FAKE_API_KEY\"\n"
                     "request_max_retries = 0\n"
                     "stream_max_retries = 0\n";
  // authJson is a JSON document passed as a string, not as a nested object. Its key is null, so
  // the credential comes from the variable named by env_key.
  ok("vendor_add_codex_provider",
     {{"provider", {{"id", "relay"}, {"name", "Relay"}, {"configToml", toml}, {"authJson", R"({"OPENAI_API_KEY": null})"}}}});
  auto profile = provider_profile::resolve_codex_provider_profile("relay");
  ASSERT_TRUE(profile) << profile.error();
  auto materialized = provider_profile::materialize_codex_provider_profile(*profile);
  ASSERT_TRUE(materialized) << materialized.error();
  // Success can still carry no profile, so the inner value needs its own check before the uses
  // below reach through it.
  ASSERT_TRUE(*materialized);
  // Replaces the home that Codex would otherwise use, so it must happen before the process starts.
  setup.env["CODEX_HOME"] = (*materialized)->codex_home.string();
  auto overrides = codex::args::parse_codex_args((*materialized)->extra_args);
  ASSERT_TRUE(overrides) << overrides.error();
  // extra_args is one piece of text; it is split into separate arguments, which go after those of
  // the setup.
  setup.argv.insert(setup.argv.end(), overrides->begin(), overrides->end());

  provider_model.enqueue(testing::ModelReply::say({"managed ", "profile"}));
  auto agent = testing::AgentProcess::start(setup);
  ASSERT_TRUE(agent) << agent.error();
  auto thread = testing::codex_open_thread(**agent, setup.work, deadline);
  ASSERT_TRUE(thread) << thread.error() << (*agent)->stderr_text();
  auto turn = testing::codex_turn(**agent, *thread, "hello", deadline);
  ASSERT_TRUE(turn) << turn.error() << (*agent)->stderr_text();
  ASSERT_FALSE(provider_model.model_requests().empty());
  // The configured base_url ends in /v1, and the responses wire API adds /responses.
  EXPECT_EQ(provider_model.model_requests()[0].http.path, "/v1/responses");
  EXPECT_TRUE(user_model.model_requests().empty());
  // Codex keeps its sessions under its home, so this folder shows that it really ran in the
  // managed one.
  EXPECT_TRUE(fs::exists((*materialized)->codex_home / "sessions"));
}

}  // namespace
}  // namespace tolvex::vendors
