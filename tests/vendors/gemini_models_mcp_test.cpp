/*
 * Runs the vendor commands by name through a dispatcher over a temporary home, and calls the
 * preflight and model-list helpers directly. A typical test writes config files under the home,
 * sends a command, then compares the answer text or the stored config. Shell scripts stand in for
 * probed programs and a loopback server for the model endpoints. Each test gets its own home and
 * dispatcher, but calls within one test share the store, so their order matters there.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <csignal>

#include "core/deadline.h"
#include "core/process.h"
#include "support/fake_bin.h"
#include "support/json_text.h"
#include "support/loopback_http.h"
#include "support/temp_dir.h"
#include "vendors/program_dispatcher.h"
#include "vendors/gemini_settings.h"
#include "vendors/model_list.h"

namespace tolvex::vendors {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// The home must stay the first member: the store path and the dispatcher are both built from it,
// and members are initialized in the order they are declared.
struct VendorCommandsTest : ::testing::Test {
  testing::TempHome home;
  fs::path store = home.home() / ".tolvex" / "config.json";
  testing::ProgramDispatcher program{home};


  command_registry::CommandAnswer call(const std::string& command, json args = json::object()) {
    return program.call(command, args);
  }
};

TEST_F(VendorCommandsTest, GeminiSettingsAreCleanedBeforeTheyAreStored) {
  auto fresh = call("vendor_get_gemini_settings");
  ASSERT_TRUE(fresh) << fresh.error();
  EXPECT_EQ(fresh->text(), R"({"enabled":true,"env":{},"authMode":"login_google"})");

  // Keys and values are trimmed, and a key that is blank after trimming is dropped, while an empty
  // value is kept. A json object holds its keys sorted, so " A" comes before "A"; both trim to A
  // and "second", the later one, is what remains.
  ASSERT_TRUE(call("vendor_save_gemini_settings",
                   {{"settings",
                     {{"enabled", false},
                      {"env", {{" KEY ", " v "}, {"  ", "x"}, {"EMPTY", ""}, {" A", "first"}, {"A", "second"}}},
                      {"authMode", " Vertex_ADC "}}}}));
  auto stored = testing::json_of(testing::read_file(store))["gemini"];
  // Compared as parsed JSON, so key order in the file is free. The store spells the field
  // auth_mode, the answer authMode.
  EXPECT_EQ(stored, testing::json_of(R"({"enabled": false, "env": {"KEY": "v", "EMPTY": "", "A": "second"},
                                         "auth_mode": "vertex_adc"})"));
  auto read = call("vendor_get_gemini_settings");
  ASSERT_TRUE(read);
  EXPECT_EQ(read->text(), R"({"enabled":false,"env":{"A":"second","EMPTY":"","KEY":"v"},"authMode":"vertex_adc"})");

  struct Case {
    json settings;
    const char* mode;
    bool enabled;
  };
  // An auth mode that is not known falls back to login_google. An array is read by position as
  // enabled, env, authMode, so [false] sets only enabled and leaves the other two at their
  // defaults.
  const Case cases[] = {{json::object(), "login_google", true},
                        {{{"authMode", "oauth"}}, "login_google", true},
                        {{{"authMode", "vertex"}}, "login_google", true},
                        {json::array({false, json::object(), "custom"}), "custom", false},
                        {json::array({false}), "login_google", false}};
  for (const auto& c : cases) {
    // The cases share one store, and a save replaces the former settings whole: after "custom" was
    // stored, [false] brings login_google back.
    ASSERT_TRUE(call("vendor_save_gemini_settings", {{"settings", c.settings}})) << testing::json_text(c.settings);
    auto gemini = testing::json_of(testing::read_file(store))["gemini"];
    EXPECT_EQ(gemini["auth_mode"], c.mode);
    EXPECT_EQ(gemini["enabled"], c.enabled);
  }
  // A refused save must leave the file byte for byte as it was. The first call fails because an
  // env value is a number, the second because the settings argument is absent.
  auto before = testing::read_file(store);
  EXPECT_FALSE(call("vendor_save_gemini_settings", {{"settings", {{"env", {{"A", 1}}}}}}));
  EXPECT_FALSE(call("vendor_save_gemini_settings", json::object()));
  EXPECT_EQ(testing::read_file(store), before);
}

// A probe takes several names for one program and passes with the first that works. The table also
// fixes which failure is reported when none does.
TEST_F(VendorCommandsTest, PreflightProbes) {
  testing::FakeBin bin;
  testing::TempDir scratch;
  // The version may arrive on stderr; with exit status 0 it still becomes the pass message. A
  // silent success, as in fk-quiet, gives "ok".
  bin.add("fk-stderr", "echo 'gemini 0.9' >&2");
  bin.add("fk-quiet", "exit 0");
  bin.add("fk-fail", "echo boom >&2; exit 3");
  bin.add("fk-silent", "exit 4");
  // Leaves a grandchild in its group, which must go with it.
  bin.add("fk-hang", "sleep 300 & echo $! > '" + (scratch / "pid").string() + "'; wait");
  // Holds until the end of the test. The limit must leave fk-hang enough time to write its pid
  // file, which is read further down.
  core::ScopedTimeoutOverride shorter(commands::kPreflightProbeTimeout.name(), std::chrono::milliseconds(500));

  struct Case {
    std::vector<std::string> names;
    std::string expected;  // "pass: ..." or "fail: ..."
  };
  const Case cases[] = {
      {{"fk-stderr"}, "pass: gemini 0.9"},
      {{"fk-missing", "fk-quiet"}, "pass: ok"},
      {{"fk-fail"}, "fail: fk-fail failed: boom"},
      {{"fk-silent"}, "fail: fk-silent exited with status exit status: 4"},
      {{"fk-quiet", "fk-fail"}, "pass: ok"},
      // Why the one that ran failed, not that the names after it are missing.
      {{"fk-fail", "fk-missing-1", "fk-missing-2"}, "fail: fk-fail failed: boom"},
      {{"fk-hang"}, "fail: fk-hang timed out"},
      {{}, "fail: command probe failed"},
  };
  for (const auto& c : cases) {
    auto check = commands::build_preflight_check("id", "label", commands::run_preflight_probe(c.names, {"--version"}));
    EXPECT_EQ(check.status + ": " + check.message, c.expected);
  }
  // When no name can be started, the error speaks of the last one tried.
  auto missing = commands::run_preflight_probe({"fk-missing-1", "fk-missing-2"}, {});
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().starts_with("fk-missing-2 execution failed: ")) << missing.error();
  // The pid is that of the background sleep, not of the shell. Killing the shell alone would leave
  // the sleep running for 300 seconds, so its absence shows that the timeout ended the whole
  // group.
  pid_t grandchild = std::stoi(scratch.read("pid"));
  EXPECT_FALSE(process::pid_alive(grandchild));

  auto answer = call("vendor_gemini_preflight");
  ASSERT_TRUE(answer) << answer.error();
  // Statuses are not compared, since this test supplies no scripts for the programs behind these
  // three checks.
  auto checks = answer->to_value().value()["checks"];
  ASSERT_EQ(checks.size(), 3u);
  EXPECT_EQ(checks[0]["id"], "gemini_version");
  EXPECT_EQ(checks[1]["label"], "Node.js");
  EXPECT_EQ(checks[2]["id"], "npm");
}

TEST(ModelList, CandidatesAndIds) {
  struct Case {
    const char* base;
    std::vector<std::string> expected;
  };
  // Spaces and trailing slashes are stripped first, and nothing left means no candidates. Then
  // comes the base plus /v1/models, followed by scheme and host plus /v1/models. The origin drops
  // a default port, so https with :443 loses it while http with :8080 keeps it. Without a scheme
  // there is no origin and only the first candidate remains.
  const Case cases[] = {
      {" /// ", {}},
      {"https://h.example/v1/", {"https://h.example/v1/v1/models", "https://h.example/v1/models"}},
      {"https://h.example/anthropic/", {"https://h.example/anthropic/v1/models", "https://h.example/v1/models"}},
      {"http://h.example:8080/a/b", {"http://h.example:8080/a/b/v1/models", "http://h.example:8080/v1/models"}},
      {"https://h.example:443/x", {"https://h.example:443/x/v1/models", "https://h.example/v1/models"}},
      {"no-scheme/path", {"no-scheme/path/v1/models"}},
  };
  for (const auto& c : cases) EXPECT_EQ(commands::derive_model_list_candidates(c.base), c.expected) << c.base;

  // A data list decides even when it is empty; models is then not consulted.
  EXPECT_EQ(commands::extract_vendor_model_ids(testing::json_of(R"({"data": [], "models": ["x"]})")),
            std::vector<std::string>{});
  // Strings are trimmed before duplicates are removed, so " m1 " and "m1" count once. Objects
  // contribute a string id; the numeric id, the bare 7 and the empty string are skipped.
  EXPECT_EQ(commands::extract_vendor_model_ids(testing::json_of(R"([" m1 ", "m1", {"id": "m2"}, {"id": 3}, 7, ""])")),
            (std::vector<std::string>{"m1", "m2"}));
  EXPECT_EQ(commands::extract_vendor_model_ids(testing::json_of(R"({"models": [{"id": "a"}]})")),
            std::vector<std::string>{"a"});
}

TEST_F(VendorCommandsTest, ModelListTriesCandidatesInOrder) {
  testing::LoopbackHttpServer server;
  server.route("/v1/v1/models", {.status = 401, .body = "no"});
  server.route("/v1/models", {.body = R"({"data": [{"id": "claude-a"}, {"id": "claude-b"}, {"id": "claude-a"}]})",
                              .headers = {{"Content-Type", "application/json"}}});
  // The base trims to the server's /v1, so the first candidate is /v1/v1/models, which answers
  // 401, and the second is /v1/models, which succeeds.
  auto answer = call("vendor_fetch_claude_models", {{"baseUrl", " " + server.url("/v1") + "/ "}, {"apiKey", " sk-1 "}});
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(answer->text(), R"({"models":["claude-a","claude-b"],"endpoint":")" + server.url("/v1/models") + "\"}");
  // Two requests prove that the 401 led on to the next candidate. Both carry the trimmed key, in
  // the two header forms.
  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].path, "/v1/v1/models");
  for (const auto& r : requests) {
    EXPECT_EQ(r.method, "GET");
    EXPECT_EQ(r.header("authorization"), "Bearer sk-1");
    EXPECT_EQ(r.header("x-api-key"), "sk-1");
  }

  // Every candidate failing reports the last one's text.
  testing::LoopbackHttpServer failing;
  // The base /x has no route for its own candidate, so the origin's /v1/models is tried last and
  // its parse error is the one reported.
  failing.route("/v1/models", {.status = 200, .body = "not json"});
  auto failed = call("vendor_fetch_claude_models", {{"baseUrl", failing.url("/x")}, {"apiKey", ""}});
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().starts_with("Failed to fetch models: " + failing.url("/v1/models") +
                                         ": failed to parse JSON response: "))
      << failed.error();
  failing.route("/v1/models", {.status = 503, .body = "down"});
  failed = call("vendor_fetch_claude_models", {{"baseUrl", failing.url("/only")}, {"apiKey", "k"}});
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().starts_with("Failed to fetch models: " + failing.url("/v1/models") + " returned HTTP 503"))
      << failed.error();

  // A blank base is refused at once. "//" is not blank, but stripping its slashes leaves no
  // candidate, hence the general message.
  EXPECT_EQ(call("vendor_fetch_claude_models", {{"baseUrl", "  "}, {"apiKey", "k"}}).error(), "API URL is required");
  EXPECT_EQ(call("vendor_fetch_claude_models", {{"baseUrl", "//"}, {"apiKey", "k"}}).error(),
            "Failed to fetch models: no candidate endpoint succeeded");
}

TEST_F(VendorCommandsTest, GlobalMcpServers) {
  // .claude.json without servers falls through to the application's file.
  home.write("home/.claude.json", R"({"mcpServers": {}})");
  // The name falls back to the id, as for "s". An enabled value that is not a boolean counts as
  // true, args are counted whatever their type, and an entry with a blank id is left out even
  // though it has a name.
  home.write("home/.tolvex/config.json", R"({"mcpServers": [{"id": "s", "server": {"command": "run", "args": [1, "a"]}},
                                                           {"name": "n", "enabled": "yes"}, {"id": " ", "name": "skip"}]})");
  auto answer = call("list_global_mcp_servers");
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(answer->text(),
            R"([{"name":"n","enabled":true,"transport":null,"command":null,"url":null,"argsCount":0,"source":"tolvex_config"},)"
            R"({"name":"s","enabled":true,"transport":null,"command":"run","url":null,"argsCount":2,"source":"tolvex_config"}])");

  // Names in the disabled list and the type are trimmed, so " b " disables b. The entry whose
  // value is a string is skipped, and the answer is sorted by name.
  home.write("home/.claude.json", R"({"disabledMcpServers": [" b "], "mcpServers": {
      "b": {"command": "cmd"}, "A": {"url": "http://x", "type": " http "}, "bad": "string"}})");
  answer = call("list_global_mcp_servers");
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->text(),
            R"([{"name":"A","enabled":true,"transport":"http","command":null,"url":"http://x","argsCount":0,"source":"claude_json"},)"
            R"({"name":"b","enabled":false,"transport":null,"command":"cmd","url":null,"argsCount":0,"source":"claude_json"}])");

  // A Claude with its own config folder keeps .claude.json there.
  auto account = home.root() / "account";
  home.write("account/.claude.json", R"({"mcpServers": {"acct": {}}})");
  env::set_override("CLAUDE_HOME", account.string());
  env::set_override("CLAUDE_CONFIG_DIR", account.string());
  answer = call("list_global_mcp_servers");
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->to_value().value()[0]["name"], "acct");

  // Broken files are skipped, not reported.
  home.write("account/.claude.json", "{nope");
  // This file parses, but an array is not a config object, so it counts as having no servers.
  home.write("home/.tolvex/config.json", "[]");
  answer = call("list_global_mcp_servers");
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->text(), "[]");
}

}  // namespace
}  // namespace tolvex::vendors
