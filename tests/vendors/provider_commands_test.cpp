/*
 * Exercises the commands that manage Claude and Codex providers, watching two files in a temporary
 * home: the application's store and Claude's settings.json. Adding, updating and deleting are
 * checked in the store, while switching a Claude provider also merges its settings into
 * settings.json. The tests call commands by name, then read the files again to see what was
 * changed and, as often, what was left alone. Commands in a test build on each other, since a
 * provider must be added before it can be switched to.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/stat.h>

#include "support/json_text.h"
#include "support/temp_dir.h"
#include "vendors/program_dispatcher.h"

namespace tolvex::vendors {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// The reserved id under which the user's own settings.json appears in the Claude provider list. It
// cannot be added, updated or deleted, only switched to.
constexpr const char* kLocal = "__local_settings_json__";

// The home comes first because the paths and the dispatcher are built from it. A new home has no
// settings.json, which some tests rely on.
struct ProviderCommandsTest : ::testing::Test {
  testing::TempHome home;
  fs::path store = home.home() / ".tolvex" / "config.json";
  fs::path settings = home.home() / ".claude" / "settings.json";
  testing::ProgramDispatcher program{home};



  // Expects success and returns the answer's value, or null if the command failed or its answer
  // holds no value. The failure is recorded without stopping the test.
  json ok(const std::string& command, json args = json::object()) {
    auto answer = program.call(command, args);
    EXPECT_TRUE(answer) << command << ": " << (answer ? "" : answer.error());
    return answer ? answer->to_value().value_or(json()) : json();
  }
  // The counterpart of ok: expects a failure and returns its text. An unexpected success is
  // recorded and gives an empty string.
  std::string error(const std::string& command, json args = json::object()) {
    auto answer = program.call(command, args);
    EXPECT_FALSE(answer) << command;
    return answer ? std::string() : answer.error();
  }
  // Parsed anew from disk on each call, so it shows the result of the latest command.
  json settings_value() { return testing::json_of(testing::read_file(settings)); }
  json store_value() { return testing::json_of(testing::read_file(store)); }
};

// What a user's Claude Code settings look like before the app touches them.
constexpr const char* kUserSettings = R"js({
  "permissions": {"allow": ["Bash(ls:*)"], "deny": []},
  "hooks": {"Stop": [{"hooks": [{"type": "command", "command": "notify-send done"}]}]},
  "mcpServers": {"mine": {"command": "x"}},
  "model": "opus",
  "env": {"ANTHROPIC_MODEL": "m-local", "ANTHROPIC_API_KEY": "k-local", "OTHER": "1"}
})js";

TEST_F(ProviderCommandsTest, ClaudeSwitchCopiesOnlyAllowedKeysAndKeepsTheRest) {
  home.write("home/.claude/settings.json", kUserSettings);
  // The provider's config mixes keys with different fates: env and model are taken over, the null
  // setting is not written, permissions and mcpServers stay the user's, and plugins is not copied.
  ok("vendor_add_claude_provider",
     {{"provider",
       {{"id", "p1"},
        {"name", "Relay"},
        {"settingsConfig",
         {{"env", {{"ANTHROPIC_BASE_URL", "http://127.0.0.1:9"}, {"ANTHROPIC_AUTH_TOKEN", "tok"}}},
          {"model", "sonnet"},
          {"alwaysThinkingEnabled", nullptr},
          {"permissions", {{"allow", json::array()}}},
          {"mcpServers", {{"theirs", {{"command", "y"}}}}},
          {"plugins", {{"p", true}}}}}}}});

  auto listed = ok("vendor_get_claude_providers");
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[0]["id"], kLocal);
  // The local entry shows only the model from the user's env. The API key, the unrelated variable
  // and the other top-level settings are left out of the answer.
  EXPECT_EQ(listed[0]["settingsConfig"], testing::json_of(R"({"env": {"ANTHROPIC_MODEL": "m-local"}})"));
  EXPECT_EQ(listed[1]["id"], "p1");
  EXPECT_EQ(listed[1]["isActive"], false);
  EXPECT_TRUE(listed[1]["createdAt"].is_number_integer());

  ok("vendor_switch_claude_provider", {{"id", "p1"}});
  auto after = settings_value();
  auto before = testing::json_of(kUserSettings);
  // The env object is replaced, not merged: the user's ANTHROPIC_MODEL, ANTHROPIC_API_KEY and
  // OTHER are gone, and one variable is added that the provider did not supply.
  EXPECT_EQ(after["env"], testing::json_of(R"({"ANTHROPIC_BASE_URL": "http://127.0.0.1:9", "ANTHROPIC_AUTH_TOKEN": "tok",
                                               "CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC": "1"})"));
  EXPECT_EQ(after["model"], "sonnet");
  EXPECT_EQ(after["permissions"], before["permissions"]);
  EXPECT_EQ(after["hooks"], before["hooks"]);
  EXPECT_EQ(after["mcpServers"], before["mcpServers"]);
  EXPECT_FALSE(after.contains("plugins"));
  EXPECT_FALSE(after.contains("alwaysThinkingEnabled"));
  // The settings file itself also records which provider was applied.
  EXPECT_EQ(after["tovarineProviderId"], "p1");
  struct stat st {};
  ASSERT_EQ(::stat(settings.c_str(), &st), 0);
  // The mask keeps the permission bits only. The file now holds a token, so no one but its owner
  // may read or write it.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(store_value()["claude"]["current"], "p1");

  auto current = program.call("vendor_get_current_claude_config");
  ASSERT_TRUE(current);
  // Here the key comes from ANTHROPIC_AUTH_TOKEN, which is why authType says auth_token. The text
  // is compared exactly, field order included.
  EXPECT_EQ(current->text(),
            R"({"apiKey":"tok","baseUrl":"http://127.0.0.1:9","authType":"auth_token","providerId":"p1","providerName":"Relay"})");
}

TEST_F(ProviderCommandsTest, ClaudeCommandErrorsChangeNothing) {
  ok("vendor_add_claude_provider", {{"provider", {{"id", "a"}, {"name", "A"}}}});
  // Taken after "a" was added; the cases run one after another on this store, and it must equal
  // this snapshot at the end.
  auto stored = testing::read_file(store);
  struct Case {
    const char* command;
    json args;
    std::string error;
  };
  // The reserved id and duplicates are refused on add, and unknown ids on update, delete and
  // switch. The last case depends on settings.json not existing, since the local switch needs a
  // file to read.
  const Case cases[] = {
      {"vendor_add_claude_provider", {{"provider", {{"id", kLocal}, {"name", "x"}}}}, "Reserved provider id"},
      {"vendor_add_claude_provider", {{"provider", {{"id", "a"}, {"name", "x"}}}}, "Provider with id a already exists"},
      {"vendor_update_claude_provider", {{"id", "zz"}, {"updates", {{"id", "zz"}, {"name", "x"}}}}, "Provider zz not found"},
      {"vendor_update_claude_provider", {{"id", kLocal}, {"updates", {{"id", "x"}, {"name", "x"}}}},
       "Local settings provider cannot be updated"},
      {"vendor_delete_claude_provider", {{"id", "zz"}}, "Provider zz not found"},
      {"vendor_delete_claude_provider", {{"id", kLocal}}, "Local settings provider cannot be deleted"},
      {"vendor_switch_claude_provider", {{"id", "zz"}}, "Provider zz not found"},
      {"vendor_switch_claude_provider", {{"id", kLocal}}, "~/.claude/settings.json does not exist. Please create it first."},
  };
  for (const auto& c : cases) EXPECT_EQ(error(c.command, c.args), c.error) << c.command;
  EXPECT_EQ(testing::read_file(store), stored);
  // A provider without a name is turned away while the arguments are read. Only the start of the
  // message is fixed, because detail follows it.
  EXPECT_TRUE(error("vendor_add_claude_provider", {{"provider", {{"id", "b"}}}}).starts_with("invalid args `provider`"));
}

TEST_F(ProviderCommandsTest, ANonObjectSettingsFileIsNeverOverwritten) {
  // Valid JSON, but an array has no keys to merge into, so writing settings would mean throwing
  // the user's content away.
  home.write("home/.claude/settings.json", "[1]");
  ok("vendor_add_claude_provider",
     {{"provider", {{"id", "a"}, {"name", "A"}, {"settingsConfig", {{"model", "m"}}}}}});
  EXPECT_EQ(error("vendor_switch_claude_provider", {{"id", kLocal}}), "~/.claude/settings.json must contain a JSON object.");
  auto refused = error("vendor_switch_claude_provider", {{"id", "a"}});
  // The wording is left open, but the message must name the full path of the file.
  EXPECT_NE(refused.find(settings.string()), std::string::npos) << refused;
  // This command writes the same file, so it has to refuse as well.
  EXPECT_FALSE(error("vendor_set_claude_always_thinking_enabled", {{"enabled", true}}).empty());
  EXPECT_EQ(testing::read_file(settings), "[1]");
  // Claude did not take the provider, so it is not current either.
  EXPECT_TRUE(store_value()["claude"]["current"].is_null());

  // Invalid JSON: the same, with the parser's text.
  home.write("home/.claude/settings.json", "{oops");
  EXPECT_TRUE(error("vendor_switch_claude_provider", {{"id", "a"}}).starts_with("Failed to parse claude settings: "));
  EXPECT_EQ(testing::read_file(settings), "{oops");
}

TEST_F(ProviderCommandsTest, LocalSwitchReorderUpdateAndDelete) {
  home.write("home/.claude/settings.json", R"({"model": "x"})");
  // The creation time and sort order are given here so that the reorder and update below can show
  // which of them survives.
  ok("vendor_add_claude_provider", {{"provider", {{"id", "A"}, {"name", "A"}, {"createdAt", 7}, {"sortOrder", 9}}}});
  ok("vendor_add_claude_provider", {{"provider", {{"id", "B"}, {"name", "B"}}}});
  ok("vendor_switch_claude_provider", {{"id", kLocal}});
  EXPECT_EQ(testing::read_file(settings), R"({"model": "x"})");  // the local switch only reads it
  // The new sort order is the position in this list, and ids that match no stored provider still
  // use up a place: local 0, B 1, missing 2, A 3. A's earlier 9 is replaced by 3.
  ok("vendor_reorder_claude_providers", {{"orderedIds", {kLocal, "B", "missing", "A"}}});
  auto listed = ok("vendor_get_claude_providers");
  ASSERT_EQ(listed.size(), 3u);
  EXPECT_EQ(listed[0]["isActive"], true);
  EXPECT_EQ(listed[1]["id"], "B");
  EXPECT_EQ(listed[1]["sortOrder"], 1);
  EXPECT_EQ(listed[2]["sortOrder"], 3);

  // The stored createdAt wins; what the update leaves out (sortOrder) goes.
  ok("vendor_update_claude_provider", {{"id", "A"}, {"updates", {{"id", "other"}, {"name", "A2"}, {"createdAt", 1}}}});
  // The entry stays under the key A although the update carried another id, because the id
  // argument says which entry is replaced.
  auto a = store_value()["claude"]["providers"]["A"];
  EXPECT_EQ(a["createdAt"], 7);
  EXPECT_EQ(a["name"], "A2");
  EXPECT_FALSE(a.contains("sortOrder"));

  ok("vendor_switch_claude_provider", {{"id", "B"}});  // no settingsConfig: settings untouched
  EXPECT_EQ(testing::read_file(settings), R"({"model": "x"})");
  // B was current, so deleting it also clears current; otherwise the store would point to a
  // provider that no longer exists.
  ok("vendor_delete_claude_provider", {{"id", "B"}});
  EXPECT_TRUE(store_value()["claude"]["current"].is_null());
}

// Without a settings file the answer is false. Setting the flag creates the file, and the env
// variable added on a provider switch is written here too.
TEST_F(ProviderCommandsTest, AlwaysThinking) {
  EXPECT_EQ(ok("vendor_get_claude_always_thinking_enabled"), false);
  ok("vendor_set_claude_always_thinking_enabled", {{"enabled", true}});
  EXPECT_EQ(settings_value(), testing::json_of(R"({"alwaysThinkingEnabled": true,
                                                   "env": {"CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC": "1"}})"));
  EXPECT_EQ(ok("vendor_get_claude_always_thinking_enabled"), true);
}

TEST_F(ProviderCommandsTest, CodexProviders) {
  // Codex has no local entry, so its list starts out empty.
  EXPECT_EQ(ok("vendor_get_codex_providers"), json::array());
  ok("vendor_add_codex_provider", {{"provider", {{"id", "a"}, {"name", "A"}, {"createdAt", 3}}}});
  // The empty model list is given on purpose: it must come back as an empty list, not disappear.
  ok("vendor_add_codex_provider",
     {{"provider", {{"id", "b"}, {"name", "B"}, {"configToml", "model = \"m\"\n"}, {"customModels", json::array()}}}});
  EXPECT_EQ(error("vendor_add_codex_provider", {{"provider", {{"id", "a"}, {"name", "x"}}}}),
            "Codex provider with id a already exists");
  ok("vendor_switch_codex_provider", {{"id", "a"}});
  EXPECT_EQ(error("vendor_switch_codex_provider", {{"id", "zz"}}), "Codex provider zz not found");
  EXPECT_EQ(error("vendor_update_codex_provider", {{"id", "zz"}, {"updates", {{"id", "zz"}, {"name", "x"}}}}),
            "Codex provider zz not found");
  EXPECT_EQ(error("vendor_delete_codex_provider", {{"id", "zz"}}), "Codex provider zz not found");

  auto listed = ok("vendor_get_codex_providers");
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[0]["id"], "a");
  EXPECT_EQ(listed[0]["isActive"], true);
  EXPECT_EQ(listed[1]["customModels"], json::array());

  ok("vendor_update_codex_provider", {{"id", "a"}, {"updates", {{"id", "x"}, {"name", "A2"}, {"createdAt", 99}}}});
  // As with Claude, the stored creation time 3 wins over 99. The id field takes the new "x", but
  // the entry keeps its key "a".
  EXPECT_EQ(store_value()["codex"]["providers"]["a"], testing::json_of(R"({"createdAt": 3, "id": "x", "name": "A2"})"));
  // Deletion goes by the key, so "a" still finds the entry whose id field now reads "x". It was
  // current, so current becomes null.
  ok("vendor_delete_codex_provider", {{"id", "a"}});
  EXPECT_TRUE(store_value()["codex"]["current"].is_null());
  EXPECT_FALSE(fs::exists(home.home() / ".claude"));  // the Codex commands touch only the store
}

}  // namespace
}  // namespace tolvex::vendors
