// The settings record: key table, file and answer layouts, defaults, shortcuts.

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/json_text.h"
#include "types/app_settings.h"
#include "types/json_io.h"

namespace tolvex::types {
namespace {

using json = nlohmann::json;
using testing::json_of;
using testing::json_text;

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
  // Only top-level keys match: nested members are indented by at least four spaces, so a space
  // stands where the pattern wants the quote. A line break inside a JSON string is escaped and
  // cannot match either. Adding 4 steps over the line break, two spaces and the opening quote, so
  // the next quote found ends the key.
  std::vector<std::string> keys;
  std::size_t pos = 0;
  while ((pos = text.find("\n  \"", pos)) != std::string::npos) {
    pos += 4;
    keys.push_back(text.substr(pos, text.find('"', pos) - pos));
  }
  return keys;
}

// The order is part of the format: it sets the layout of the file and the meaning of each position
// in the array form. A field added, removed or moved in the schema must be changed in
// kSettingsKeys too, and the indexes used in these tests checked again.
TEST(AppSettingsRecord, TableHasHundredKeysInOrder) {
  std::vector<std::string> keys;
  for (const auto& f : RecordTraits<AppSettings>::schema().fields()) keys.emplace_back(f.key);
  EXPECT_EQ(keys, kSettingsKeys);
  EXPECT_EQ(keys[67], "experimentalUnifiedExecEnabled");
}

TEST(AppSettingsRecord, DefaultFileFormLayout) {
  const std::string text = to_file_form(AppSettings{});
  // The expected start is exactly 22 characters long, so the compared piece must be changed in
  // length along with its text.
  EXPECT_EQ(text.substr(0, 22), "{\n  \"codexBin\": null,\n");
  EXPECT_TRUE(text.ends_with("true,\n  \"defaultEngine\": null\n}"));

  std::vector<std::string> written = kSettingsKeys;
  // Index 67 is experimentalUnifiedExecEnabled, which is read but not written, so 99 keys remain.
  // Comparing whole lists catches a missing, an extra and a misplaced key alike.
  written.erase(written.begin() + 67);
  EXPECT_EQ(top_level_keys(text), written);

  // Each piece includes its line breaks and indentation, so it pins the layout as well as the
  // value. For openAppTargets only the first and the last entry are pinned here.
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
  // The lengths count the strings in memory, where a quote is one character. The code font list
  // has 53 characters here but 57 between its quotes in the file, because its four inner quotes
  // each gain a backslash.
  EXPECT_EQ(AppSettings{}.ui_font_family.size(), 84u);
  EXPECT_EQ(AppSettings{}.code_font_family.size(), 53u);
}

TEST(AppSettingsRecord, DefaultFileIsPinnedByteForByte) {
  // What a new installation writes; a changed default must change this file on
  // purpose. The access mode is pinned as a user whom claude allows full
  // access gets it (as root it is Accept edits).
  AppSettings fresh;
  fresh.default_access_mode = default_access_mode_for(false);
  // Binary mode keeps line endings as they are stored, which a comparison byte for byte needs. The
  // file form ends at its closing brace, so the data file must not end with a line break, such as
  // one an editor adds.
  std::ifstream in(std::filesystem::path(TOLVEX_SOURCE_DIR) / "tests/types/data/default_settings.json",
                   std::ios::binary);
  ASSERT_TRUE(in);
  const std::string golden{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  EXPECT_EQ(to_file_form(fresh), golden);
}

TEST(AppSettingsRecord, AnswerFormHasSameMembersWithoutWhiteSpace) {
  // The file form writes tokens as null and the answer form writes their values, so the two texts
  // can agree only for a record that holds no tokens.
  AppSettings settings;
  const std::string answer = to_answer_form(settings);
  EXPECT_EQ(answer.find('\n'), std::string::npos);
  // The file form with every blank and line break outside strings removed.
  std::string squeezed;
  bool in_string = false;
  const std::string file = to_file_form(settings);
  for (std::size_t i = 0; i < file.size(); ++i) {
    char c = file[i];
    // A backslash and the character after it are copied together, so an escaped quote does not
    // flip in_string. In \"SF Mono\" the scan thus stays inside the string and keeps the blank
    // between the words.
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
  EXPECT_EQ(json_of(answer), json_of(to_file_form(settings)));
}

TEST(AppSettingsRecord, EmptyInputsReadAsDefaults) {
  // An empty array is the array form with every position missing, so it reads as defaults just
  // like an empty object. Key names must match exactly: "Theme", "codex_bin" and "CodexBin" count
  // as unknown keys and set nothing.
  for (const char* text : {"{}", "[]", " [ ] ", R"({"Theme": "dark", "codex_bin": "x", "CodexBin": "y"})"}) {
    auto got = record_from_json_text<AppSettings>(text);
    ASSERT_TRUE(got) << text << ": " << got.error();
    EXPECT_EQ(*got, AppSettings{}) << text;
    auto value = record_from_json_value<AppSettings>(json_of(text));
    ASSERT_TRUE(value) << text;
    EXPECT_EQ(*value, AppSettings{}) << text;
  }
}

// An unknown key may come twice and hold nested values. The reader has to step over the whole
// value to find "theme" after it.
TEST(AppSettingsRecord, UnknownKeysAreSkippedWithTheirValues) {
  auto got = record_from_json_text<AppSettings>(R"({"extra": {"a": [1, {"b": null}]}, "theme": "dark", "extra": 5})");
  ASSERT_TRUE(got) << got.error();
  AppSettings expected;
  expected.theme = "dark";
  EXPECT_EQ(*got, expected);
}

// For these shortcuts null means the user has none, while a missing key means the default. The two
// must stay distinct in the object form and in the array form.
TEST(AppSettingsRecord, ShortcutsWithDefaultsKeepExplicitNull) {
  auto absent = MUST(record_from_json_text<AppSettings>("{}"));
  EXPECT_EQ(absent.composer_model_shortcut, "cmd+shift+m");
  auto null = MUST(record_from_json_text<AppSettings>(R"({"composerModelShortcut": null, "cycleWorkspacePrevShortcut": null})"));
  EXPECT_EQ(null.composer_model_shortcut, std::nullopt);
  EXPECT_EQ(null.cycle_workspace_prev_shortcut, std::nullopt);
  EXPECT_EQ(null.cycle_workspace_next_shortcut, "cmd+shift+down");

  // None survives a write and a read, in both forms.
  auto reread = MUST(record_from_json_text<AppSettings>(to_file_form(null)));
  // This works only because none is written as an explicit null. If the key were left out, the
  // reread would bring back "cmd+shift+m".
  EXPECT_EQ(reread, null);
  EXPECT_EQ(MUST(record_from_json_value<AppSettings>(json_of(to_answer_form(null)))), null);

  // The array form: null in the 16th position is none, a missing position the default.
  auto settings_json = to_parsed_value(AppSettings{});
  json array = json::array();
  // Indexes 0 to 14 get their real default values, because members such as geminiEnabled refuse
  // null. The null then lands at index 15, composerModelShortcut, and the array ends before index
  // 16, composerAccessShortcut, which falls back to its default.
  for (int i = 0; i < 15; ++i) array.push_back(settings_json[kSettingsKeys[static_cast<std::size_t>(i)]]);
  array.push_back(nullptr);
  auto from_array = MUST(record_from_json_text<AppSettings>(json_text(array)));
  EXPECT_EQ(from_array.composer_model_shortcut, std::nullopt);
  EXPECT_EQ(from_array.composer_access_shortcut, "cmd+shift+a");
}

TEST(AppSettingsRecord, ParsedValueArrayLengths) {
  json array = json::array();
  // The codex paths, arguments and shell path in the first four positions accept null, so the
  // reader gets as far as the fifth.
  for (int i = 0; i < 101; ++i) array.push_back(nullptr);
  auto got = record_from_json_value<AppSettings>(array);
  ASSERT_FALSE(got);
  // Position 5 (geminiEnabled) fails before the length is looked at.
  EXPECT_EQ(got.error(), "invalid type: null, expected a boolean");

  json settings = to_parsed_value(AppSettings{});
  array = json::array();
  // The parsed value has no experimentalUnifiedExecEnabled member, so null fills its place.
  // Skipping it would shift each later value one position forward and end in a type error, or in a
  // length of 100, instead of the error wanted here.
  for (const auto& key : kSettingsKeys) array.push_back(settings.contains(key) ? settings[key] : json());
  // With 100 readable positions filled, this element is the 101st, and the length is the only
  // thing left to refuse.
  array.push_back(0);
  got = record_from_json_value<AppSettings>(array);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error(), "invalid length 101, expected fewer elements in array");
}

}  // namespace
}  // namespace tolvex::types
