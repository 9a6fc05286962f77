// The settings record: defaults, key table, secrets, shortcuts, enumerations,
// and both reading roads including command arguments.

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "types/app_settings.h"
#include "types/json_io.h"

namespace tolvex::types {
namespace {

using json = nlohmann::json;

// The 100 keys in declaration order.
const std::vector<std::string> kSettingsKeys = {
    "codexBin", "claudeBin", "codexArgs", "terminalShellPath", "geminiEnabled", "opencodeEnabled",
    "sessionAttributionMode", "backendMode", "remoteBackendHost", "remoteBackendToken", "webServicePort",
    "webServiceToken", "systemProxyEnabled", "systemProxyUrl", "defaultAccessMode", "composerModelShortcut",
    "composerAccessShortcut", "composerReasoningShortcut", "interruptShortcut", "composerCollaborationShortcut",
    "newAgentShortcut", "newWorktreeAgentShortcut", "newCloneAgentShortcut", "archiveThreadShortcut",
    "closeCurrentSessionShortcut", "toggleProjectsSidebarShortcut", "toggleGitSidebarShortcut",
    "toggleGlobalSearchShortcut", "toggleDebugPanelShortcut", "toggleTerminalShortcut", "cycleAgentNextShortcut",
    "cycleAgentPrevShortcut", "cycleWorkspaceNextShortcut", "cycleWorkspacePrevShortcut", "lastComposerModelId",
    "lastComposerReasoningEffort", "uiScale", "theme", "lightThemePresetId", "darkThemePresetId",
    "customThemePresetId", "customSkillDirectories", "userMsgColor", "usageShowRemaining", "showMessageAnchors",
    "showSidebarProviderLabels", "performanceCompatibilityModeEnabled", "canvasWidthMode", "layoutMode",
    "uiFontFamily", "codeFontFamily", "codeFontSize", "notificationSoundsEnabled", "notificationSoundId",
    "notificationSoundCustomPath", "systemNotificationEnabled", "emailSender", "emailInbound", "preloadGitDiffs",
    "detachedExternalChangeAwarenessEnabled", "detachedExternalChangeWatcherEnabled", "experimentalCollabEnabled",
    "experimentalCollaborationModesEnabled", "codexModeEnforcementEnabled", "experimentalSteerEnabled",
    "petEnabled", "codexUnifiedExecPolicy", "experimentalUnifiedExecEnabled", "chatCanvasUseNormalizedRealtime",
    "chatCanvasUseUnifiedHistoryLoader", "chatCanvasUsePresentationProfile", "dictationEnabled",
    "dictationModelId", "dictationPreferredLanguage", "dictationHoldKey", "composerEditorPreset",
    "composerSendShortcut", "composerFenceExpandOnSpace", "composerFenceExpandOnEnter",
    "composerFenceLanguageTags", "composerFenceWrapSelection", "composerFenceAutoWrapPasteMultiline",
    "composerFenceAutoWrapPasteCodeLike", "composerListContinuation", "composerCodeBlockCopyUseModifier",
    "workspaceGroups", "openAppTargets", "selectedOpenAppId", "runtimeRestoreThreadsOnlyOnLaunch",
    "runtimeForceCleanupOnExit", "runtimeOrphanSweepOnLaunch", "codexMaxHotRuntimes", "codexMaxWarmRuntimes",
    "codexWarmTtlSeconds", "codexAutoCompactionThresholdPercent", "codexAutoCompactionEnabled",
    "browserAgentEnabled", "browserAgentPreferBuiltIn", "browserAgentAllowExternalProviderFallback",
    "defaultEngine"};

// The top-level keys of a file-form text, in order (lines two spaces in).
std::vector<std::string> top_level_keys(const std::string& text) {
  std::vector<std::string> keys;
  std::size_t pos = 0;
  while ((pos = text.find("\n  \"", pos)) != std::string::npos) {
    pos += 4;
    keys.push_back(text.substr(pos, text.find('"', pos) - pos));
  }
  return keys;
}

TEST(AppSettingsRecord, TableHasHundredKeysInOrder) {
  std::vector<std::string> keys;
  for (const auto& f : RecordTraits<AppSettings>::spec().fields()) keys.emplace_back(f.key);
  EXPECT_EQ(keys, kSettingsKeys);
  EXPECT_EQ(keys[67], "experimentalUnifiedExecEnabled");
}

TEST(AppSettingsRecord, DefaultFileFormLayout) {
  const std::string text = to_file_form(AppSettings{});
  EXPECT_EQ(text.substr(0, 22), "{\n  \"codexBin\": null,\n");
  EXPECT_TRUE(text.ends_with("true,\n  \"defaultEngine\": null\n}"));

  std::vector<std::string> written = kSettingsKeys;
  written.erase(written.begin() + 67);
  EXPECT_EQ(top_level_keys(text), written);

  for (const char* line : {
           "\n  \"uiScale\": 1.0,\n",
           "\n  \"customSkillDirectories\": [],\n",
           "\n  \"workspaceGroups\": [],\n",
           "\n  \"emailSender\": {\n    \"enabled\": false,\n",
           "\n    \"recipientEmail\": \"\"\n  },\n",
           "\n  \"openAppTargets\": [\n    {\n      \"id\": \"vscode\",\n      \"label\": \"VS Code\",\n"
           "      \"kind\": \"app\",\n      \"appName\": \"Visual Studio Code\",\n      \"command\": null,\n"
           "      \"args\": []\n    },\n    {\n",
           "\n      \"id\": \"finder\",\n      \"label\": \"Finder\",\n      \"kind\": \"finder\",\n"
           "      \"appName\": null,\n      \"command\": null,\n      \"args\": []\n    }\n  ],\n",
           "\n  \"uiFontFamily\": \"Monaco, \\\"SF Pro Text\\\", \\\"SF Pro Display\\\", -apple-system, "
           "\\\"Helvetica Neue\\\", sans-serif\",\n",
           "\n  \"codeFontFamily\": \"Monaco, \\\"SF Mono\\\", \\\"SFMono-Regular\\\", Menlo, monospace\",\n",
       }) {
    EXPECT_NE(text.find(line), std::string::npos) << line;
  }
  EXPECT_EQ(AppSettings{}.ui_font_family.size(), 84u);
  EXPECT_EQ(AppSettings{}.code_font_family.size(), 53u);
}

TEST(AppSettingsRecord, AnswerFormHasSameMembersWithoutWhiteSpace) {
  AppSettings settings;
  const std::string answer = to_answer_form(settings);
  EXPECT_EQ(answer.find('\n'), std::string::npos);
  // The file form with every blank and line break outside strings removed.
  std::string squeezed;
  bool in_string = false;
  const std::string file = to_file_form(settings);
  for (std::size_t i = 0; i < file.size(); ++i) {
    char c = file[i];
    if (in_string && c == '\\') {
      squeezed += file.substr(i, 2);
      ++i;
      continue;
    }
    if (c == '"') in_string = !in_string;
    if (!in_string && (c == ' ' || c == '\n')) continue;
    squeezed.push_back(c);
  }
  EXPECT_EQ(answer, squeezed);
  EXPECT_EQ(json::parse(answer), json::parse(to_file_form(settings)));
}

TEST(AppSettingsRecord, EmptyInputsReadAsDefaults) {
  for (const char* text : {"{}", "[]", " [ ] ", R"({"Theme": "dark", "codex_bin": "x", "CodexBin": "y"})"}) {
    auto got = record_from_json_text<AppSettings>(text);
    ASSERT_TRUE(got) << text << ": " << got.error();
    EXPECT_EQ(*got, AppSettings{}) << text;
    auto value = record_from_json_value<AppSettings>(json::parse(text));
    ASSERT_TRUE(value) << text;
    EXPECT_EQ(*value, AppSettings{}) << text;
  }
}

TEST(AppSettingsRecord, UnknownKeysAreSkippedWithTheirValues) {
  auto got = record_from_json_text<AppSettings>(R"({"extra": {"a": [1, {"b": null}]}, "theme": "dark", "extra": 5})");
  ASSERT_TRUE(got) << got.error();
  AppSettings expected;
  expected.theme = "dark";
  EXPECT_EQ(*got, expected);
}

TEST(AppSettingsRecord, ShortcutsWithDefaultsKeepExplicitNull) {
  auto absent = MUST(record_from_json_text<AppSettings>("{}"));
  EXPECT_EQ(absent.composer_model_shortcut, "cmd+shift+m");
  auto null = MUST(record_from_json_text<AppSettings>(R"({"composerModelShortcut": null, "cycleWorkspacePrevShortcut": null})"));
  EXPECT_EQ(null.composer_model_shortcut, std::nullopt);
  EXPECT_EQ(null.cycle_workspace_prev_shortcut, std::nullopt);
  EXPECT_EQ(null.cycle_workspace_next_shortcut, "cmd+shift+down");

  // None survives a write and a read, in both forms.
  auto reread = MUST(record_from_json_text<AppSettings>(to_file_form(null)));
  EXPECT_EQ(reread, null);
  EXPECT_EQ(MUST(record_from_json_value<AppSettings>(json::parse(to_answer_form(null)))), null);

  // The array form: null in the 16th position is none, a missing position the default.
  auto settings_json = to_parsed_value(AppSettings{});
  json array = json::array();
  for (int i = 0; i < 15; ++i) array.push_back(settings_json[kSettingsKeys[static_cast<std::size_t>(i)]]);
  array.push_back(nullptr);
  auto from_array = MUST(record_from_json_text<AppSettings>(array.dump()));
  EXPECT_EQ(from_array.composer_model_shortcut, std::nullopt);
  EXPECT_EQ(from_array.composer_access_shortcut, "cmd+shift+a");
}

TEST(AppSettingsRecord, FieldKindsOnTheValueRoad) {
  struct Case {
    const char* member;
    json value;
    std::string error;  // empty: reads
  };
  const std::vector<Case> cases = {
      {"theme", nullptr, "invalid type: null, expected a string"},
      {"webServicePort", 70000, "invalid value: integer `70000`, expected u16"},
      {"webServicePort", -1, "invalid value: integer `-1`, expected u16"},
      {"webServicePort", 3080.0, "invalid type: floating point `3080.0`, expected u16"},
      {"webServicePort", "3080", "invalid type: string \"3080\", expected u16"},
      {"webServicePort", 65535, ""},
      {"webServicePort", 65536, "invalid value: integer `65536`, expected u16"},
      {"codeFontSize", 300, "invalid value: integer `300`, expected u8"},
      {"codexMaxHotRuntimes", -1, "invalid value: integer `-1`, expected u8"},
      {"codexWarmTtlSeconds", 1.5, "invalid type: floating point `1.5`, expected u16"},
      {"geminiEnabled", 1, "invalid type: integer `1`, expected a boolean"},
      {"customSkillDirectories", nullptr, "invalid type: null, expected a sequence"},
      {"customSkillDirectories", json::array({"a", 1}), "invalid type: integer `1`, expected a string"},
      {"emailSender", "x", "invalid type: string \"x\", expected struct EmailSenderSettings"},
      {"emailInbound", nullptr, "invalid type: null, expected struct EmailInboundSettings"},
      {"workspaceGroups", json::array({5}), "invalid type: integer `5`, expected struct WorkspaceGroup"},
      {"openAppTargets", nullptr, "invalid type: null, expected a sequence"},
      {"openAppTargets", json::array({json::object({{"id", "x"}, {"label", "y"}})}), "missing field `kind`"},
      {"uiScale", "1", "invalid type: string \"1\", expected f64"},
      {"theme", json::object(), "invalid type: map, expected a string"},
      {"theme", json::array(), "invalid type: sequence, expected a string"},
      {"theme", true, "invalid type: boolean `true`, expected a string"},
      {"experimentalUnifiedExecEnabled", "yes", "invalid type: string \"yes\", expected a boolean"},
  };
  for (const auto& c : cases) {
    json input = {{c.member, c.value}};
    auto got = record_from_json_value<AppSettings>(input);
    if (c.error.empty()) {
      EXPECT_TRUE(got) << c.member << ": " << got.error();
    } else {
      ASSERT_FALSE(got) << c.member << " " << c.value.dump();
      EXPECT_EQ(got.error(), c.error) << c.member;
    }
  }
}

TEST(AppSettingsRecord, ValueRoadReadsMembersInKeyOrder) {
  auto got = record_from_json_value<AppSettings>(json::parse(R"({"webServicePort": "a", "codeFontSize": "b"})"));
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error(), "invalid type: string \"b\", expected u8");
}

TEST(AppSettingsRecord, ValueRoadArrayLengths) {
  json array = json::array();
  for (int i = 0; i < 101; ++i) array.push_back(nullptr);
  auto got = record_from_json_value<AppSettings>(array);
  ASSERT_FALSE(got);
  // Position 5 (geminiEnabled) fails before the length is looked at.
  EXPECT_EQ(got.error(), "invalid type: null, expected a boolean");

  json settings = to_parsed_value(AppSettings{});
  array = json::array();
  for (const auto& key : kSettingsKeys) array.push_back(settings.contains(key) ? settings[key] : json());
  array.push_back(0);
  got = record_from_json_value<AppSettings>(array);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error(), "invalid length 101, expected fewer elements in array");
}

TEST(AppSettingsRecord, UnitFloatsAndIntegersConvert) {
  auto got = MUST(record_from_json_text<AppSettings>(R"({"uiScale": 2})"));
  EXPECT_EQ(got.ui_scale, 2.0);
  EXPECT_NE(to_answer_form(got).find(R"("uiScale":2.0)"), std::string::npos);
}

TEST(AppSettingsRecord, UnifiedExecFlagIsReadButNeverWritten) {
  auto got = MUST(record_from_json_text<AppSettings>(R"({"experimentalUnifiedExecEnabled": true})"));
  EXPECT_EQ(got.experimental_unified_exec_enabled, true);
  AppSettings copy = got;
  EXPECT_EQ(copy.experimental_unified_exec_enabled, true);
  for (const std::string& text : {to_file_form(got), to_answer_form(got), to_parsed_value(got).dump()}) {
    EXPECT_EQ(text.find("experimentalUnifiedExecEnabled"), std::string::npos);
  }
  EXPECT_EQ(MUST(record_from_json_text<AppSettings>(to_file_form(got))).experimental_unified_exec_enabled,
            std::nullopt);
}

TEST(AppSettingsRecord, TokensAreNullInTheFileOnly) {
  auto settings = MUST(record_from_json_text<AppSettings>(
      R"({"remoteBackendToken": "secret-1", "webServiceToken": "secret-2"})"));
  EXPECT_EQ(settings.remote_backend_token, "secret-1");
  const std::string file = to_file_form(settings);
  EXPECT_EQ(file.find("secret"), std::string::npos);
  EXPECT_NE(file.find("\n  \"remoteBackendToken\": null,\n"), std::string::npos);
  EXPECT_NE(file.find("\n  \"webServiceToken\": null,\n"), std::string::npos);
  const std::string answer = to_answer_form(settings);
  EXPECT_NE(answer.find(R"("remoteBackendToken":"secret-1")"), std::string::npos);
  EXPECT_NE(answer.find(R"("webServiceToken":"secret-2")"), std::string::npos);
  EXPECT_EQ(to_parsed_value(settings)["webServiceToken"], "secret-2");

  // The storage layer's seam: take the secrets out, put them back after a read.
  SettingsSecrets secrets = settings_secrets(settings);
  auto reloaded = MUST(record_from_json_text<AppSettings>(file));
  EXPECT_EQ(reloaded.remote_backend_token, std::nullopt);
  set_settings_secrets(reloaded, secrets);
  EXPECT_EQ(reloaded, settings);
}

TEST(AppSettingsRecord, WritingTwiceGivesTheSameBytesAndLeavesTheRecord) {
  AppSettings settings;
  settings.theme = "dark \"x\"";
  settings.ui_scale = 1.1;
  settings.workspace_groups.push_back(WorkspaceGroup{"g", "Group", 3, std::nullopt});
  const AppSettings before = settings;
  EXPECT_EQ(to_file_form(settings), to_file_form(settings));
  EXPECT_EQ(to_answer_form(settings), to_answer_form(settings));
  EXPECT_EQ(settings, before);
  EXPECT_EQ(MUST(record_from_json_text<AppSettings>(to_file_form(settings))), settings);
  EXPECT_EQ(MUST(record_from_json_value<AppSettings>(json::parse(to_answer_form(settings)))), settings);
}

TEST(SettingEnumerations, StrictAndLenientReading) {
  struct Case {
    const char* text;  // a settings object
    std::string error;
    BackendMode backend = BackendMode::Local;
    CodexUnifiedExecPolicy policy = CodexUnifiedExecPolicy::Inherit;
    WorkspaceSessionAttributionMode mode = WorkspaceSessionAttributionMode::Related;
  };
  using P = CodexUnifiedExecPolicy;
  using M = WorkspaceSessionAttributionMode;
  const std::vector<Case> cases = {
      {R"({"backendMode": "remote"})", "", BackendMode::Remote},
      {R"({"backendMode": "Remote"})", "unknown variant `Remote`, expected `local` or `remote`"},
      {R"({"backendMode": " remote"})", "unknown variant ` remote`, expected `local` or `remote`"},
      {R"({"backendMode": {"remote": null}})", "", BackendMode::Remote},
      {R"({"backendMode": {"remote": null, "local": null}})", "invalid value: map, expected map with a single key"},
      {R"({"backendMode": {}})", "invalid value: map, expected map with a single key"},
      {R"({"backendMode": {"remote": true}})", "invalid type: boolean `true`, expected unit"},
      {R"({"backendMode": null})", "invalid type: null, expected string or map"},
      {R"({"backendMode": 1})", "invalid type: integer `1`, expected string or map"},
      {R"({"codexUnifiedExecPolicy": "forceEnabled"})", "", BackendMode::Local, P::ForceEnabled},
      {R"({"codexUnifiedExecPolicy": "forceDisabled"})", "", BackendMode::Local, P::ForceDisabled},
      {R"({"codexUnifiedExecPolicy": "forceenabled"})",
       "unknown variant `forceenabled`, expected one of `inherit`, `forceEnabled`, `forceDisabled`"},
      {R"({"sessionAttributionMode": "workspace-only"})", "", BackendMode::Local, P::Inherit, M::WorkspaceOnly},
      {R"({"sessionAttributionMode": " \n workspace-only\t "})", "", BackendMode::Local, P::Inherit,
       M::WorkspaceOnly},
      {R"({"sessionAttributionMode": "\u00a0workspace-only\u2003"})", "", BackendMode::Local, P::Inherit,
       M::WorkspaceOnly},
      {R"({"sessionAttributionMode": "WORKSPACE-ONLY"})", ""},
      {R"({"sessionAttributionMode": null})", ""},
      {R"({"sessionAttributionMode": 1})", ""},
      {R"({"sessionAttributionMode": false})", ""},
      {R"({"sessionAttributionMode": []})", ""},
      {R"({"sessionAttributionMode": {"workspace-only": null}, "theme": "x"})", ""},
  };
  for (const auto& c : cases) {
    auto from_value = record_from_json_value<AppSettings>(json::parse(c.text));
    auto from_text = record_from_json_text<AppSettings>(c.text);
    if (!c.error.empty()) {
      ASSERT_FALSE(from_value) << c.text;
      EXPECT_EQ(from_value.error(), c.error) << c.text;
      EXPECT_FALSE(from_text) << c.text;
      continue;
    }
    for (auto* got : {&from_value, &from_text}) {
      ASSERT_TRUE(*got) << c.text << ": " << got->error();
      EXPECT_EQ((*got)->backend_mode, c.backend) << c.text;
      EXPECT_EQ((*got)->codex_unified_exec_policy, c.policy) << c.text;
      EXPECT_EQ((*got)->session_attribution_mode, c.mode) << c.text;
    }
  }
  // Written back as their strings.
  AppSettings s;
  s.backend_mode = BackendMode::Remote;
  s.codex_unified_exec_policy = P::ForceDisabled;
  s.session_attribution_mode = M::WorkspaceOnly;
  const std::string answer = to_answer_form(s);
  for (const char* member : {R"("backendMode":"remote")", R"("codexUnifiedExecPolicy":"forceDisabled")",
                             R"("sessionAttributionMode":"workspace-only")"}) {
    EXPECT_NE(answer.find(member), std::string::npos) << member;
  }
}

TEST(SettingEnumerations, UnifiedExecStatusAnswer) {
  CodexUnifiedExecExternalStatus status;
  EXPECT_EQ(to_answer_form(status),
            R"({"configPath":null,"hasExplicitUnifiedExec":false,"explicitUnifiedExecValue":null,)"
            R"("officialDefaultEnabled":false})");
  status.config_path = "/h/.codex/config.toml";
  status.explicit_unified_exec_value = true;
  EXPECT_NE(to_answer_form(status).find(R"("explicitUnifiedExecValue":true)"), std::string::npos);
}

TEST(CommandArguments, ArgumentErrorsNameKeyAndCommand) {
  const json null_settings = {{"settings", nullptr}};
  auto got = record_from_argument<AppSettings>("update_app_settings", "settings", null_settings);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error(),
            "invalid args `settings` for command `update_app_settings`: invalid type: null, expected struct "
            "AppSettings");

  for (const json& args : {json::object(), json::array(), json(5)}) {
    got = record_from_argument<AppSettings>("update_app_settings", "settings", args);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error(),
              "invalid args `settings` for command `update_app_settings`: command update_app_settings missing "
              "required key settings");
  }

  got = record_from_argument<AppSettings>("update_app_settings", "settings", CommandArgs::raw_bytes());
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error(),
            "invalid args `settings` for command `update_app_settings`: command update_app_settings expected a "
            "value for key settings but the IPC call used a bytes payload");

  const json good = {{"settings", {{"theme", "dark"}}}, {"other", 1}};
  EXPECT_EQ(MUST(record_from_argument<AppSettings>("update_app_settings", "settings", good)).theme, "dark");
}

TEST(CommandArguments, ScalarAndOptionalParameters) {
  const json args = {{"workspaceId", "w1"}, {"limit", 5}, {"dryRun", nullptr}, {"name", 7}};
  EXPECT_EQ(MUST(record_from_argument<std::string>("git_sync", "workspaceId", args)), "w1");
  auto missing = record_from_argument<std::string>("git_sync", "path", args);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "invalid args `path` for command `git_sync`: command git_sync missing required key path");
  auto wrong = record_from_argument<std::string>("rename", "name", args);
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error(), "invalid args `name` for command `rename`: invalid type: integer `7`, expected a string");

  EXPECT_EQ(MUST(optional_argument<bool>("c", "dryRun", args)), std::nullopt);
  EXPECT_EQ(MUST(optional_argument<bool>("c", "absent", args)), std::nullopt);
  EXPECT_EQ(MUST(optional_argument<std::uint32_t>("c", "limit", args)), 5u);
  EXPECT_FALSE(optional_argument<std::string>("c", "limit", args));
  EXPECT_EQ(MUST(record_from_argument<json>("c", "dryRun", args)), nullptr);
  EXPECT_FALSE(optional_argument<std::string>("c", "x", CommandArgs::raw_bytes()));
}

}  // namespace
}  // namespace tolvex::types

namespace tolvex::types {
namespace {

TEST(CommandArguments, OptionalTypesAndMaps) {
  const json args = {{"tags", {{"b", 1}, {"a", 2}}}, {"none", nullptr}};
  EXPECT_EQ(MUST(record_from_argument<std::optional<std::string>>("c", "missing", args)), std::nullopt);
  EXPECT_EQ(MUST(record_from_argument<std::optional<std::string>>("c", "none", args)), std::nullopt);
  using Tags = std::map<std::string, int>;
  auto tags = MUST(record_from_argument<Tags>("c", "tags", args));
  EXPECT_EQ(tags, (Tags{{"a", 2}, {"b", 1}}));
  EXPECT_EQ(to_answer_form(tags), R"({"a":2,"b":1})");
  auto wrong = record_from_argument<Tags>("c", "none", args);
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error(), "invalid args `none` for command `c`: invalid type: null, expected a map");

  auto from_text = record_from_json_text<std::map<std::string, std::vector<int>>>(R"({"x": [1], "x": [2, 3]})");
  ASSERT_TRUE(from_text) << from_text.error();
  EXPECT_EQ(from_text->at("x"), (std::vector<int>{2, 3}));
  auto bad = record_from_json_text<std::map<std::string, int>>(R"({"x": "1"})");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), "invalid type: string \"1\", expected i32 at line 1 column 9");
}

}  // namespace
}  // namespace tolvex::types
