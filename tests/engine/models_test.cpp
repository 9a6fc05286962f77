// The model catalogs: the fixed lists, the Gemini and Claude settings that
// change them, and the OpenCode listing parser.

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/env.h"
#include "engine/models.h"
#include "support/temp_dir.h"

namespace tolvex::engine::status {
namespace {

// Renders a model as its id, with "*" added when it is the default, so one vector comparison
// checks membership, order and the default mark together. Two defaults, or none, show up as a
// mismatch as well.
std::vector<std::string> ids(const std::vector<ModelInfo>& models) {
  std::vector<std::string> out;
  for (const auto& m : models) out.push_back(m.id + (m.is_default ? "*" : ""));
  return out;
}

TEST(EngineModels, CodexAndGeminiLists) {
  testing::TempHome home;
  EXPECT_EQ(ids(get_codex_models()), (std::vector<std::string>{"gpt-5.3-codex*", "gpt-5.2-codex", "gpt-5.4",
                                                               "gpt-5.1-codex-max", "gpt-5.1-codex-mini"}));
  EXPECT_EQ(get_codex_models()[0].provider, "openai");
  // A blank GEMINI_MODEL counts as unset: three spaces give the plain list, not a model with an
  // empty name.
  env::apply_overrides({{"GEMINI_MODEL", "   "}});
  EXPECT_EQ(ids(get_gemini_models()), (std::vector<std::string>{"gemini-2.5-pro*", "gemini-2.5-flash"}));

  struct Case {
    const char* store;  // the provider store's text, or nullptr for none
    const char* variable;
    std::vector<std::string> expected;
  };
  // The store's GEMINI_MODEL wins over the variable: with "custom-x" stored, "ignored" never
  // shows. A stored value that is blank, a number or inside an array falls through to the
  // variable. The chosen id is trimmed, then moved to the front if listed (two entries) or added
  // there if not (three entries).
  const std::vector<Case> cases = {
      {R"({"gemini":{"env":{"GEMINI_MODEL":" gemini-2.5-flash "}}})", nullptr, {"gemini-2.5-flash*", "gemini-2.5-pro"}},
      {R"({"gemini":{"env":{"GEMINI_MODEL":"   "}}})", "gemini-exp", {"gemini-exp*", "gemini-2.5-pro", "gemini-2.5-flash"}},
      {R"({"gemini":{"env":{"GEMINI_MODEL":7}}})", "gemini-2.5-flash", {"gemini-2.5-flash*", "gemini-2.5-pro"}},
      {"not json", nullptr, {"gemini-2.5-pro*", "gemini-2.5-flash"}},
      // Another field of the store that its reader refuses leaves the model in place.
      {R"({"claude":{"providers":"broken"},"gemini":{"enabled":"yes","env":{"GEMINI_MODEL":"gemini-2.5-flash","X":3}}})",
       nullptr, {"gemini-2.5-flash*", "gemini-2.5-pro"}},
      {R"({"gemini":{"env":["GEMINI_MODEL"]}})", "gemini-exp", {"gemini-exp*", "gemini-2.5-pro", "gemini-2.5-flash"}},
      {R"({"gemini":{"env":{"GEMINI_MODEL":"custom-x"}}})", "ignored", {"custom-x*", "gemini-2.5-pro", "gemini-2.5-flash"}},
  };
  // The passes share one home and rewrite the same file and variable, so these expectations hold
  // only while the list is worked out afresh on each call. A cached answer would carry one case
  // into the next.
  for (const auto& c : cases) {
    home.write("home/.tolvex/config.json", c.store);
    // A case without a variable passes nullopt, which clears the value the case before it set.
    // Otherwise the "not json" case would still see "gemini-2.5-flash" and not the fixed default.
    env::apply_overrides({{"GEMINI_MODEL", c.variable ? std::optional<std::string>(c.variable) : std::nullopt}});
    auto models = get_gemini_models();
    EXPECT_EQ(ids(models), c.expected) << c.store;
    // Only an id outside the two fixed ones is an added entry. A fixed model that was merely moved
    // to the front is not held to this description.
    if (models[0].id != "gemini-2.5-pro" && models[0].id != "gemini-2.5-flash") {
      EXPECT_EQ(models[0].description, "Configured in Gemini vendor settings");
      EXPECT_EQ(models[0].provider, "google");
    }
  }
}

// The model Codex's configuration names is the one a turn runs with, so it
// is the list's one default: moved first when listed, added first when not.
TEST(EngineModels, CodexConfiguredModelIsTheDefault) {
  struct Case {
    std::optional<std::string> configured;
    std::vector<std::string> expected;
  };
  // Unset and blank leave the list alone. " gpt-5.4 " is trimmed and goes from third place to
  // first while the others keep their order. "gpt-5.5" is not listed, so five entries become six.
  // In both changed lists gpt-5.3-codex loses its mark, which keeps the default single.
  const std::vector<Case> cases = {
      {std::nullopt, {"gpt-5.3-codex*", "gpt-5.2-codex", "gpt-5.4", "gpt-5.1-codex-max", "gpt-5.1-codex-mini"}},
      {"  ", {"gpt-5.3-codex*", "gpt-5.2-codex", "gpt-5.4", "gpt-5.1-codex-max", "gpt-5.1-codex-mini"}},
      {" gpt-5.4 ", {"gpt-5.4*", "gpt-5.3-codex", "gpt-5.2-codex", "gpt-5.1-codex-max", "gpt-5.1-codex-mini"}},
      {"gpt-5.5", {"gpt-5.5*", "gpt-5.3-codex", "gpt-5.2-codex", "gpt-5.4", "gpt-5.1-codex-max", "gpt-5.1-codex-mini"}},
  };
  for (const auto& c : cases) {
    auto models = with_configured_codex_model(get_codex_models(), c.configured);
    EXPECT_EQ(ids(models), c.expected) << c.configured.value_or("(none)");
    // Applied twice (a cached list asked again), the list is the same.
    EXPECT_EQ(ids(with_configured_codex_model(models, c.configured)), c.expected);
  }
  // An added entry has nothing but the configured id to go on, so that id serves as runtime model
  // and display name too.
  auto added = with_configured_codex_model(get_codex_models(), "gpt-5.5").front();
  EXPECT_EQ(added.model, "gpt-5.5");
  EXPECT_EQ(added.provider, "openai");
  EXPECT_EQ(added.display_name, "gpt-5.5");
}

TEST(EngineModels, GeminiHomeFolder) {
  testing::TempHome home;
  const std::vector<std::pair<std::optional<std::string>, std::filesystem::path>> cases = {
      // Unset: ~/.gemini. Set: the folder gemini keeps .gemini in, as given
      // apart from the two tilde forms.
      {std::nullopt, home.home() / ".gemini"}, {"", home.home() / ".gemini"}, {"~", home.home()},
      {"~/g", home.home() / "g"},             {"~\\g", home.home() / "g"},   {"~/", "~/"},
      {"rel/dir", "rel/dir"},                 {" /x ", " /x "},               {"/x/.gemini", "/x/.gemini"},
  };
  // The value is not trimmed, unlike the model settings: " /x " keeps its blanks. An empty value
  // counts as unset, "~" gives the home folder itself without .gemini, and "~/" with nothing after
  // it stays as written.
  for (const auto& [value, expected] : cases) {
    env::apply_overrides({{"GEMINI_CLI_HOME", value}});
    EXPECT_EQ(get_gemini_home_dir(), expected) << value.value_or("<unset>");
  }
}

TEST(EngineModels, ClaudeOverridesFromTheEnvironmentAndTheClaudeSettings) {
  testing::TempHome home;
  const auto claude_home = home.home() / ".claude";
  env::apply_overrides({{"ANTHROPIC_MODEL", "env-main"}, {"ANTHROPIC_DEFAULT_HAIKU_MODEL", " haiku-x "}});
  // The settings file overrides the environment key by key. Main is in both places and takes the
  // file's value, while haiku is only in the environment and survives, trimmed to "haiku-x".
  home.write("home/.claude/settings.json",
             R"({"env":{"ANTHROPIC_MODEL":"file-main","ANTHROPIC_DEFAULT_SONNET_MODEL":"file-main",
                 "ANTHROPIC_DEFAULT_OPUS_MODEL":"  ","ANTHROPIC_REASONING_MODEL":5}})");
  auto overrides = read_claude_model_overrides(claude_home);
  EXPECT_EQ(overrides.main, "file-main");
  EXPECT_EQ(overrides.sonnet, "file-main");
  // A blank string in the file sets no override, and neither does a value that is not a string,
  // such as the 5 given for the reasoning model.
  EXPECT_FALSE(overrides.opus);
  EXPECT_EQ(overrides.haiku, "haiku-x");
  EXPECT_FALSE(overrides.reasoning);

  // Start from a list that already has a default, to see that the main override takes the mark
  // over and that the old entry stays, now last and unmarked.
  std::vector<ModelInfo> models = {ModelInfo::make("old", "Old")};
  models[0].is_default = true;
  apply_claude_model_overrides(models, overrides);
  // Main and sonnet both resolve to "file-main" and still get an entry each here. Only the
  // separate dedupe step below, which compares runtime models and not ids, drops settings-sonnet.
  EXPECT_EQ(ids(models), (std::vector<std::string>{"settings-main*", "settings-sonnet", "settings-haiku", "old"}));
  EXPECT_EQ(models[0].model, "file-main");
  EXPECT_EQ(models[0].source, "settings-override");
  EXPECT_EQ(models[0].description, "Use the default model configured by ANTHROPIC_MODEL");
  // The same runtime model twice keeps the earlier variable's entry.
  EXPECT_EQ(ids(dedupe_models_preserve_order(models)),
            (std::vector<std::string>{"settings-main*", "settings-haiku", "old"}));

  // A file that does not parse counts as absent, so main goes back from "file-main" to the
  // environment's "env-main".
  home.write("home/.claude/settings.json", "{broken");
  EXPECT_EQ(read_claude_model_overrides(claude_home).main, "env-main");
}

TEST(EngineModels, OpenCodeListingAndNames) {
  // Colour codes, carriage returns, the heading and the words around an id are all dropped, and
  // only the provider/model token of a line is kept. "note: openai/gpt-4o-mini (fast)" therefore
  // still gives one model.
  auto models = parse_opencode_models_output(
      "\x1b[1mAvailable models\x1b[0m\r\n\n  \x1b[32mopencode/alpha-2\x1b[0m\r\nnote: openai/gpt-4o-mini (fast)\n");
  ASSERT_EQ(models.size(), 2u);
  EXPECT_EQ(models[0].id, "opencode/alpha-2");
  EXPECT_EQ(models[0].display_name, "OpenCode/Alpha-2");
  EXPECT_EQ(models[0].provider, "opencode");
  EXPECT_FALSE(models[0].is_default);
  EXPECT_EQ(models[1].id, "openai/gpt-4o-mini");
  EXPECT_EQ(models[1].display_name, "OpenAI/Gpt-4o-Mini");
  // The default is not simply the first entry. openai/gpt-4o-mini beats the earlier
  // opencode/alpha-2, and below openai/gpt-5.3-codex beats openai/y. With neither provider nor
  // name preferred, the first entry, a/x, is taken.
  EXPECT_TRUE(models[1].is_default);
  EXPECT_EQ(ids(parse_opencode_models_output("a/x\nopenai/y\nopenai/gpt-5.3-codex\n")),
            (std::vector<std::string>{"a/x", "openai/y", "openai/gpt-5.3-codex*"}));
  EXPECT_EQ(ids(parse_opencode_models_output("a/x\nb/y\n")), (std::vector<std::string>{"a/x*", "b/y"}));
  EXPECT_TRUE(parse_opencode_models_output("no models here\n\x1b(B\n").empty());
  // Capitalising works on characters and not bytes, so a two-byte é becomes É. An unknown provider
  // keeps its spelling, and the empty piece between two dashes is kept, so the dashes are not
  // merged.
  EXPECT_EQ(format_opencode_model_name("acme", "\xc3\xa9t\xc3\xa9--x"), "acme/\xc3\x89t\xc3\xa9--X");
  EXPECT_EQ(normalize_non_empty(" a "), "a");
  EXPECT_FALSE(normalize_non_empty("\t"));
}

}  // namespace
}  // namespace tolvex::engine::status
