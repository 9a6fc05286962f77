/*
 * Feeds captured or made-up opencode output to the parsing helpers and compares the values they
 * return. The texts cover terminal escapes, session tables, agent, command and MCP listings,
 * provider pickers and credentials. No child process is started: a manual clock and a pinned time
 * zone stand in for the surroundings, and tests of local times need both set before they parse a
 * label. Many inputs mix valid rows with noise, since the helpers are expected to skip lines they
 * do not know and carry on.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include <nlohmann/json.hpp>

#include "core/deadline.h"
#include "engine/opencode/parse_helpers.h"
#include "engine/opencode/provider_helpers.h"
#include "support/json_text.h"
#include "types/json_io.h"

namespace tolvex::engine::opencode {
namespace {

using tolvex::testing::json_of;
using tolvex::testing::json_text;

// Pins the local zone for the label tests and restores it after.
class PinnedZone {
 public:
  explicit PinnedZone(const char* zone) {
    // getenv's text may be overwritten by the setenv that follows, so the old value is copied into
    // saved_ first.
    if (const char* old = std::getenv("TZ")) saved_ = old;
    ::setenv("TZ", zone, 1);  // NOLINT: test-only, before any reader runs
    ::tzset();
  }
  // Puts back the old value, or removes the variable if there was none. tzset has to follow either
  // change, or the C library may go on using the pinned zone in later tests.
  ~PinnedZone() {
    if (saved_)
      ::setenv("TZ", saved_->c_str(), 1);
    else
      ::unsetenv("TZ");
    ::tzset();
  }

 private:
  // Empty means that TZ was not set at all, which is not the same as set to an empty string.
  std::optional<std::string> saved_;
};

// 2026-12-17 18:47:00 UTC
constexpr std::int64_t kNowMs = 1797533220000;

// Sets the clock from milliseconds since the epoch, the unit the parsed timestamps are compared
// in.
void set_clock(core::ManualClock& clock, std::int64_t ms) {
  clock.set_system(std::chrono::system_clock::time_point(std::chrono::milliseconds(ms)));
}

TEST(OpenCodeOutputHelpers, AnsiAndJson) {
  EXPECT_EQ(strip_ansi_codes("\x1b[31mword\x1b[0m"), "word");
  EXPECT_EQ(strip_ansi_codes("\x1b[2K\x1b[1Gword"), "word");
  // Only an escape followed by "[" starts a sequence to remove. A lone escape is kept, whether it
  // stands before a letter or at the very end.
  EXPECT_EQ(strip_ansi_codes("a\x1b" "b"), "a\x1b" "b");
  EXPECT_EQ(strip_ansi_codes("end\x1b"), "end\x1b");
  // A sequence cut off before its final letter is dropped up to the end of the text, so "[12" does
  // not leak into the word.
  EXPECT_EQ(strip_ansi_codes("word\x1b[12"), "word");
  EXPECT_EQ(strip_ansi_codes("\x1b]0;t\x07x"), "\x1b]0;t\x07x");
  // The first escape is followed by another escape and not by "[", so it stays. The second one
  // starts a proper sequence and goes.
  EXPECT_EQ(strip_ansi_codes("\x1b\x1b[1mx"), "\x1bx");

  EXPECT_FALSE(parse_json_value("  \n"));
  // The whole text has to be one JSON value. Text after a complete value makes the parse fail;
  // finding JSON inside a log line is the job of the next helper.
  EXPECT_FALSE(parse_json_value("{} more"));
  EXPECT_EQ(parse_json_value("\x1b[1m[1,2]\x1b[0m\n"), json_of("[1,2]"));
  EXPECT_EQ(extract_json_object_from_text("log: {\"a\":{\"b\":1}} done"), "{\"a\":{\"b\":1}}");
  // The cut runs from the first "{" to the last "}" without pairing braces, so two objects come
  // back as one string that is not valid JSON. Callers still have to parse the result.
  EXPECT_EQ(extract_json_object_from_text("{\"a\":1} {\"b\":2}"), "{\"a\":1} {\"b\":2}");
  // Here the last "}" comes before the first "{", so there is no span to return.
  EXPECT_FALSE(extract_json_object_from_text("} {"));
  EXPECT_FALSE(extract_json_object_from_text("none"));
}

TEST(OpenCodeOutputHelpers, SessionTableAndLabels) {
  // Labels carry local time, so the zone has to be fixed. New York is five hours behind UTC in
  // December, which turns 18:47 into 13:47.
  PinnedZone zone("America/New_York");
  core::ManualClock clock;
  set_clock(clock, kNowMs);  // 13:47 local
  // As 1.19.5 prints it (the same under LANG=de_DE.UTF-8).
  auto table = parse_opencode_session_list(
      "Session ID                      Title                                   Updated\n"
      "\u2500\u2500\u2500\u2500\u2500\u2500\u2500\n"
      "ses_a1  New session - 2026-12-17T18:47:35.440Z  1:33 PM\r\n"
      "ses_b2  Fake title                              11:34 PM \u00b7 12/13/2026\n"
      "xyz_c3  Not a session                           1:00 PM\n"
      "ses_d4\n",
      clock);
  // Two of the six lines are sessions. The heading and the rule are skipped, xyz_c3 lacks the
  // "ses_" prefix, and ses_d4 has an id but no further columns.
  ASSERT_EQ(table.size(), 2u);
  EXPECT_EQ(table[0].title, "New session - 2026-12-17T18:47:35.440Z");
  EXPECT_EQ(table[0].updated_label, "1:33 PM");
  // 1:33 PM is 14 minutes before the clock's 1:47 PM. The time inside the title plays no part in
  // this.
  EXPECT_EQ(table[0].updated_at, kNowMs - 14 * 60 * 1000);
  EXPECT_EQ(table[1].updated_at, 1797222840000);  // 2026-12-13 23:34 EST

  struct Label {
    const char* label;
    std::optional<std::int64_t> ms;
  };
  // A bare time carries no date, so one a little ahead of the clock is read as today and one
  // further ahead as yesterday: 2:00 PM is 13 minutes ahead and so loses 86400000 ms. Ages are
  // subtracted from now, with a month counted as 30 days, and "5m" is minutes while "5 mo" is
  // months. Words before the number, a missing unit or a number too large for 64 bits give no
  // time.
  const Label labels[] = {
      {"11:34 PM \u2022 12/13/2026", 1797222840000},
      {"1:50 PM", kNowMs + 3 * 60 * 1000},             // within 5 minutes: today
      {"2:00 PM", kNowMs + 13 * 60 * 1000 - 86400000}, // later than that: yesterday
      {"12/13/2026", 1797138000000},                   // local midnight
      {"2026-12-17T10:00:00Z", 1797501600000},
      {"5m", kNowMs - 300000},
      {"5 min ago", kNowMs - 300000},
      {"2h", kNowMs - 7200000},
      {"3 days ago", kNowMs - 3 * 86400000LL},
      {"1w", kNowMs - 604800000},
      {"30s", kNowMs - 30000},
      {"5 mo", kNowMs - 5 * 30 * 86400000LL},
      {"2 months ago", kNowMs - 2 * 30 * 86400000LL},
      {"3小时前", kNowMs - 3 * 3600000},
      {"just now", kNowMs},
      {"yesterday", std::nullopt},
      {"about 5 minutes ago", std::nullopt},
      {"5", std::nullopt},
      {"99999999999999999999d", std::nullopt},
  };
  for (const auto& l : labels) EXPECT_EQ(parse_updated_label_millis(l.label, clock), l.ms) << l.label;

  // The JSON listing writes its labels in the table's form.
  auto rows = parse_opencode_session_list_json(
      R"([{"id":"ses_a","title":"T","updated":1797532380000,"created":1,"projectId":"p","directory":"/w/a"},
          {"id":"ses_b","title":"U","updated":1797222840000,"directory":"/w/b"},{"id":"bad"}])",
      clock);
  // The entry with only an id of "bad" is dropped without failing the other two.
  ASSERT_EQ(rows.size(), 2u);
  // A time on the clock's own day is written without a date: 1797532380000 is 14 minutes before
  // now. The second row is four days old, so its date is added after a middle dot.
  EXPECT_EQ(rows[0].updated_label, "1:33 PM");
  EXPECT_EQ(rows[0].directory, "/w/a");
  EXPECT_EQ(rows[1].updated_label, "11:34 PM \u00b7 12/13/2026");
  // The folder is parsed for use inside the program but does not appear in the answer sent out.
  EXPECT_EQ(types::to_answer_form(rows[0]),
            R"({"sessionId":"ses_a","title":"T","updatedLabel":"1:33 PM","updatedAt":1797532380000})");
}

TEST(OpenCodeOutputHelpers, ImportShareAndIds) {
  EXPECT_EQ(parse_imported_session_id("noise\n\x1b[1mImported session: ses_new \x1b[0m\n"), "ses_new");
  EXPECT_FALSE(parse_imported_session_id("nothing here"));
  // Closing punctuation after the address belongs to the sentence and is cut, here both ")" and
  // ".".
  EXPECT_EQ(extract_first_url("see https://x.example/s/1)."), "https://x.example/s/1");
  // An address counts only at the start of a word. With "[" in front it is passed over, while the
  // same address after a blank is found and loses its "],".
  EXPECT_EQ(extract_first_url("[http://a.b/c], more"), std::nullopt);
  EXPECT_EQ(extract_first_url("a http://a.b/c], more"), "http://a.b/c");
  EXPECT_FALSE(extract_first_url("Session sharing has been discontinued"));
  // The prefix is required and blanks around both parts are trimmed. A bare "ses_1" is not taken
  // as an opencode thread, and a prefix with nothing after it gives no id.
  EXPECT_EQ(resolve_session_id_from_thread(std::string(" opencode: ses_1 ")), "ses_1");
  EXPECT_FALSE(resolve_session_id_from_thread(std::string("opencode:   ")));
  EXPECT_FALSE(resolve_session_id_from_thread(std::string("ses_1")));
  // The refused ids are empty, start with a dot or a dash, or contain a slash or a blank.
  for (auto bad : {".", "-x", "", "a/b", "ses 1", "..x"}) EXPECT_FALSE(is_safe_session_id(bad)) << bad;
  EXPECT_TRUE(is_safe_session_id("ses_d7aab8458ffe0967xg7Grjdvyv"));
}

TEST(OpenCodeOutputHelpers, AgentsAndCommands) {
  // `agent list` follows each agent with indented JSON.
  auto listed = parse_opencode_agent_list(
      "build (primary)\n  [\n  {\n    \"permission\": \"*\",\n  }\n]\nplan\ngeneral (subagent)\nAgents: 3\n");
  // The result is sorted by id, so general comes before plan. Only "(primary)" sets the flag,
  // another mode becomes the description, and the indented JSON and the "Agents: 3" line add no
  // entries.
  EXPECT_EQ(types::to_answer_form(listed),
            R"([{"id":"build","description":null,"isPrimary":true},)"
            R"({"id":"general","description":"subagent","isPrimary":false},)"
            R"({"id":"plan","description":null,"isPrimary":false}])");
  // The mode is compared without regard to case or blanks, so "Primary " makes review a primary
  // agent.
  auto configured = parse_opencode_debug_config_agents(
      R"({"agent":{"review":{"mode":"Primary ","description":"Reviews code"},"build":{"description":"Builds"},"x":3}})");
  auto merged = merge_opencode_agents(listed, configured);
  // Three listed agents plus review and x make five. The value of x is a number and not an object,
  // yet its key still counts as an agent, while build is in both lists and is merged into one
  // entry.
  ASSERT_EQ(merged.size(), 5u);
  // build had no description in the listing and takes the one from the configuration.
  EXPECT_EQ(merged[0].description, "Builds");
  EXPECT_EQ(merged[3], (OpenCodeAgentEntry{"review", "Reviews code", true}));
  EXPECT_TRUE(parse_opencode_debug_config_agents("not json").empty());

  // The head of `opencode --help` of 1.19.5 (written to stderr).
  auto commands = parse_opencode_help_commands(
      "\u2580\u2580\n\nCommands:\n"
      "  opencode completion          generate shell completion script\n"
      "  opencode [project]           start opencode tui      [default]\n"
      "  opencode run [message..]     run opencode with a message\n"
      "  opencode auth login [url]  log in to a provider\n"
      "  opencode export [sessionID]  export session data as JSON\n"
      "\nPositionals:\n  opencode later  not read\n");
  std::vector<std::string> names;
  for (const auto& c : commands) names.push_back(c.name + "=" + c.description.value_or("-"));
  // The names are sorted, and the words of a command are joined by a colon, so "auth login [url]"
  // becomes "auth:login". Placeholders are left out, the "[project]" line names no command, and
  // reading stops at the next section.
  EXPECT_EQ(names, (std::vector<std::string>{"auth:login=log in to a provider",
                                             "completion=generate shell completion script",
                                             "export=export session data as JSON", "run=run opencode with a message"}));
  EXPECT_TRUE(parse_opencode_help_commands("").empty());
}

TEST(OpenCodeOutputHelpers, McpList) {
  // As 1.19.5 prints it: status marks before the names.
  auto servers = parse_opencode_mcp_servers(
      "\u250c  MCP Servers\n\u2502\n"
      "\u25cf  \u2713 notes \x1b[90mconnected\n\u2502      \x1b[90mpython3 /tmp/mcp.py\n"
      "\u25cf  \u2717 fs \x1b[90mfailed\n"
      "\u25cf  \u25cb github \x1b[90mdisabled\n"
      "- Web auth error\n*fs duplicate\n\u25cf\u25cf\n\u2514  3 server(s)\n");
  std::vector<std::string> got;
  for (const auto& s : servers)
    got.push_back(s.name + ":" + s.status.value_or("-") + ":" + s.permission_hint.value_or("-") + ":" +
                  (s.enabled ? "on" : "off"));
  // Sorted by name, with the first row of a name kept: the later "*fs duplicate" does not replace
  // the failed fs. "disabled" turns the server off and leaves its status unknown, and a row of
  // marks alone gives no server.
  EXPECT_EQ(got, (std::vector<std::string>{"Web:auth-required:network:on", "fs:error:-:on", "github:unknown:git:off",
                                           "notes:connected:-:on"}));
  // The notice that nothing is configured settles the answer, so even the "x connected" line after
  // it is not taken as a server.
  EXPECT_TRUE(parse_opencode_mcp_servers("\u25b2  No MCP servers configured\nx connected").empty());
}

TEST(OpenCodeProviders, PickerModelsAndCatalog) {
  auto option = parse_provider_option_line("\u2502  \u25cf OpenCode Zen (recommended)", "popular");
  ASSERT_TRUE(option);
  // The id is a slug of the label. The text in brackets becomes the description, and the word
  // "recommended" there also sets the flag.
  EXPECT_EQ(*option, (OpenCodeProviderOption{"opencode-zen", "OpenCode Zen", "recommended", "popular", true}));
  // Lines the picker draws around its rows must not become providers: the search box, the
  // ellipsis, the key hints and the frame corners. The OpenAI row is refused because a corner
  // stands before it.
  for (auto noise : {"\u2502  Search: ope", "\u2502  ...", "Select provider",
                     "\u2502  \u2191/\u2193 to select \u2022 Enter: confirm \u2022 Type: to search",
                     "\u2514\u2502  \u25cb OpenAI", " \u250c  Add credential"})
    EXPECT_FALSE(parse_provider_option_line(noise, "popular")) << noise;
  EXPECT_EQ(slugify_provider_label("  GitHub  Copilot!! "), "github-copilot");
  EXPECT_EQ(slugify_provider_label("Z.AI"), "z-ai");

  // The picker redraws its rows, so a provider can turn up twice. Anthropic stays one entry and
  // ends up with the description from its second row, while the "Other" heading changes the
  // category of what follows and is no entry itself.
  auto listing = read_picker_listing(
      "\u2502  \u25cb Anthropic\n\u2502  \u25cf Anthropic (Claude Max or API key)\nOther\n\u2502  \u25cb Zed Cloud\n", true);
  ASSERT_EQ(listing.size(), 2u);
  EXPECT_EQ(listing[0].description, "Claude Max or API key");
  EXPECT_EQ(listing[1].category, "other");

  // Only the part before the slash is kept, sorted and without repeats. Lines with braces, a web
  // address or no slash name no provider.
  EXPECT_EQ(parse_opencode_models_provider_ids("fake/fake-model\nanthropic/claude-sonnet-4\n{x}\nhttps://a/b\nnone\n"),
            (std::vector<std::string>{"anthropic", "fake"}));
  EXPECT_EQ(provider_label_from_id("amazon-bedrock"), "Amazon Bedrock");

  std::vector<std::string> labels;
  // With no picker rows and no model providers the catalogue is the built-in 13. The popular ones
  // come first, and iFlow is last among the others, where byte order puts a lower-case letter.
  for (const auto& o : build_provider_catalog({}, {})) labels.push_back(o.label);
  EXPECT_EQ(labels, (std::vector<std::string>{"OpenCode Zen", "Anthropic", "GitHub Copilot", "Google", "OpenAI",
                                              "FastRouter", "IO.NET", "Llama", "ModelScope", "Nvidia", "Z.AI",
                                              "ZenMux", "iFlow"}));
  // deepseek is known only from the model listing, so its label is made from its id, and it goes
  // under "other" without a description.
  auto with_models = build_provider_catalog(listing, {"deepseek"});
  auto deepseek = std::find_if(with_models.begin(), with_models.end(), [](auto& o) { return o.id == "deepseek"; });
  ASSERT_NE(deepseek, with_models.end());
  EXPECT_EQ(*deepseek, (OpenCodeProviderOption{"deepseek", "Deepseek", std::nullopt, "other", false}));
}

TEST(OpenCodeProviders, CredentialsAndMatching) {
  // `auth list` of 1.19.5: stored credentials, then keys from the environment.
  auto providers = parse_opencode_auth_providers(
      "\u250c  Credentials \x1b[90m~/.local/share/opencode/auth.json\n\u2502\n"
      "\u25cf  Anthropic \x1b[90mapi\n\u2502\n\u25cf  GitHub Copilot \x1b[90moauth\n\u2514  2 credentials\n\n"
      "\u250c  Environment\n\u2502\n\u25cf  OpenAI \x1b[90mOPENAI_API_KEY\n\u2514  1 environment variable\n");
  // The names are lower-cased but keep their blanks, unlike the hyphenated ids. The dimmed text
  // after a name is dropped, and both sections are read into one list.
  EXPECT_EQ(providers, (std::vector<std::string>{"anthropic", "github copilot", "openai"}));

  // Matching ignores the hyphen, the order of words and an extra word on one side, as "eu" in the
  // next line. This links a hyphenated id to a credential name written with blanks.
  EXPECT_TRUE(provider_keys_match("github-copilot", "github copilot"));
  EXPECT_TRUE(provider_keys_match("google-vertex-eu", "vertex google"));
  EXPECT_TRUE(provider_keys_match("zhipuai", "zhipu ai coding plan"));
  EXPECT_FALSE(provider_keys_match("openai", "anthropic"));
  EXPECT_FALSE(provider_keys_match("eu", "global"));

  struct Model {
    const char* model;
    std::optional<std::string> provider;
  };
  // A part before the slash is taken as the provider. Without one the family is read from the
  // start of the name regardless of case, so "GPT-4o" gives openai. An unknown family, an empty
  // part before the slash or a blank text gives none.
  for (const auto& m : std::vector<Model>{{"anthropic/claude-x", "anthropic"},
                                          {"GPT-4o", "openai"},
                                          {"o3-mini", "openai"},
                                          {"gemini-2.5-pro", "google"},
                                          {"MiniMax-M2", "minimax-cn-coding-plan"},
                                          {"llama3", std::nullopt},
                                          {"/x", std::nullopt},
                                          {"  ", std::nullopt}})
    EXPECT_EQ(derive_provider_from_model(std::string(m.model)), m.provider) << m.model;

  // The search text can differ from the label. Input with no letters or digits leaves nothing to
  // search for, so there is none.
  EXPECT_EQ(build_provider_prefill_query("Z.AI"), "zhipu");
  EXPECT_FALSE(build_provider_prefill_query("!!!"));
  // A single quote cannot be escaped inside single quotes, so the quoting is closed, the quote is
  // given in double quotes, and the quoting is opened again.
  EXPECT_EQ(shell_quote("it's"), "'it'\"'\"'s'");
}

}  // namespace
}  // namespace tolvex::engine::opencode
