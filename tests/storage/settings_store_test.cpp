/*
 * Checks how settings and the workspace list are read, repaired, merged and saved, mostly by
 * writing raw text to disk and comparing what the store functions make of it. An update receives
 * the settings as the caller loaded them and as changed, and applies the difference to what the
 * file holds now; if the file is unusable, it writes the held settings whole and keeps the bad
 * file aside. Tokens take a separate path into credentials.json and are joined again on read.
 * Workspace reads also repair: duplicates are merged and the shortened list is written back to
 * disk.
 */
#include "storage/settings_store.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/env.h"
#include "support/json_text.h"
#include "support/temp_dir.h"
#include "types/json_io.h"

namespace tolvex::storage {
namespace {
namespace fs = std::filesystem;
using nlohmann::json;
using testing::read_file;
using testing::TempDir;
using testing::write_file;
using types::AppSettings;
using types::WorkspaceEntry;
using types::WorkspaceKind;

// Tokens go to the private fallback file here, never to a desktop keyring.
class SettingsFiles : public ::testing::Test {
 protected:
  // Members are built before this body runs, so saved_ already exists when the variable is
  // removed.
  SettingsFiles() { env::remove_override("DBUS_SESSION_BUS_ADDRESS"); }
  env::ScopedOverrides saved_;
  // Must stay above the two paths, which are built from it in declaration order.
  TempDir dir_;
  fs::path settings_ = dir_ / "settings.json";
  fs::path workspaces_ = dir_ / "workspaces.json";
};

// Values outside their limits are corrected on read instead of failing it, so a hand-edited file
// still loads.
TEST_F(SettingsFiles, ReadRepairsLimits) {
  struct Case {
    json values;
    json expected;
  };
  // A lifetime of 0 becomes 7200, while one that is too large is cut to 14400. For the hot
  // runtimes 0 is a valid choice and stays, and 9 is lowered to 8.
  std::vector<Case> cases = {
      {{{"codexWarmTtlSeconds", 0}}, {{"codexWarmTtlSeconds", 7200}}},
      {{{"codexWarmTtlSeconds", 9000}}, {{"codexWarmTtlSeconds", 9000}}},
      {{{"codexWarmTtlSeconds", 20000}}, {{"codexWarmTtlSeconds", 14400}}},
      {{{"codexMaxHotRuntimes", 0}, {"codexMaxWarmRuntimes", 17}}, {{"codexMaxHotRuntimes", 0}, {"codexMaxWarmRuntimes", 16}}},
      {{{"codexMaxHotRuntimes", 9}}, {{"codexMaxHotRuntimes", 8}}},
      {{{"codexUnifiedExecPolicy", "forceDisabled"}}, {{"codexUnifiedExecPolicy", "inherit"}}},
  };
  for (int pct : {92, 100, 150, 200}) cases.push_back({{{"codexAutoCompactionThresholdPercent", pct}}, {{"codexAutoCompactionThresholdPercent", pct}}});
  // A threshold that is not accepted falls back to 92, not to the nearest accepted one: 210 gives
  // 92 although 200 is accepted.
  for (int pct : {0, 95, 99, 155, 210}) cases.push_back({{{"codexAutoCompactionThresholdPercent", pct}}, {{"codexAutoCompactionThresholdPercent", 92}}});
  for (const auto& c : cases) {
    write_file(settings_, testing::json_text(c.values));
    auto read = read_settings(settings_);
    ASSERT_TRUE(read) << testing::json_text(c.values) << ": " << read.error();
    json value = types::to_parsed_value(*read);
    // Looks only at the keys the case names; the other fields hold whatever the read filled in.
    for (auto it = c.expected.begin(); it != c.expected.end(); ++it) EXPECT_EQ(value[it.key()], it.value()) << testing::json_text(c.values);
  }
  // Unlike 9, which is lowered to 8, 300 makes the whole read fail.
  write_file(settings_, R"({"codexMaxHotRuntimes": 300})");
  EXPECT_FALSE(read_settings(settings_));
  // Reading and writing back drops the experimental key and stores the policy as inherit, so the
  // correction reaches the file and not only memory.
  write_file(settings_, R"({"experimentalUnifiedExecEnabled": true, "codexUnifiedExecPolicy": "forceEnabled"})");
  ASSERT_TRUE(write_settings(settings_, read_settings(settings_).value()));
  std::string text = read_file(settings_);
  EXPECT_EQ(text.find("experimentalUnifiedExecEnabled"), std::string::npos);
  EXPECT_NE(text.find("\"codexUnifiedExecPolicy\": \"inherit\""), std::string::npos);
  EXPECT_FALSE(text.ends_with("\n"));
}

// A missing file is a normal start, not an error. A read of the workspaces can write to disk when
// it repairs a list, so the test also makes sure that nothing appears here.
TEST_F(SettingsFiles, MissingFileGivesDefaultsAndCreatesNothing) {
  EXPECT_EQ(read_settings(settings_).value(), default_settings());
  EXPECT_TRUE(read_workspaces(workspaces_).value().empty());
  EXPECT_FALSE(fs::exists(settings_));
  EXPECT_FALSE(fs::exists(workspaces_));
}

// claude refuses full access to root (unless its own IS_SANDBOX=1), so a root
// user's new conversations start in Accept edits unless the file names a mode,
// and a change of another setting keeps it.
TEST_F(SettingsFiles, AsRootNewConversationsStartInAcceptEditsUnlessTheFileNamesAMode) {
  for (std::optional<std::string> sandbox : {std::optional<std::string>(), std::optional<std::string>("1")}) {
    if (sandbox) env::set_override("IS_SANDBOX", *sandbox);
    else env::remove_override("IS_SANDBOX");
    // Only root without the variable is refused; an ordinary user expects full-access in both
    // rounds.
    const bool refused = ::geteuid() == 0 && !sandbox;
    const std::string expected = refused ? "current" : "full-access";
    const std::string label = sandbox ? "IS_SANDBOX=1" : "IS_SANDBOX unset";
    // The second round would otherwise find the file left by the first. Three states follow: no
    // file, a file without a mode, and a file that names one.
    fs::remove(settings_);
    EXPECT_EQ(read_settings(settings_)->default_access_mode, expected) << label;
    write_file(settings_, R"({"theme": "dark"})");
    EXPECT_EQ(read_settings(settings_)->default_access_mode, expected) << label;
    // A mode named in the file wins even where the default would have been lowered.
    write_file(settings_, R"({"defaultAccessMode": "full-access"})");
    EXPECT_EQ(read_settings(settings_)->default_access_mode, "full-access") << label;

    write_file(settings_, R"({"theme": "dark"})");
    auto before = read_settings(settings_).value();
    auto after = before;
    // Both copies carry the same derived mode, so only the theme differs, and the save must not
    // turn the mode into something else.
    after.theme = "light";
    auto written = update_settings(settings_, before, after);
    ASSERT_TRUE(written) << written.error();
    EXPECT_EQ(written->default_access_mode, expected) << label;
    EXPECT_EQ(read_settings(settings_)->default_access_mode, expected) << label;
  }
}

TEST_F(SettingsFiles, TokensLeaveTheFileAndComeBack) {
  AppSettings s;
  s.remote_backend_token = "remote-secret";
  s.web_service_token = "web-secret";
  ASSERT_TRUE(write_settings(settings_, s));
  std::string text = read_file(settings_);
  // Both tokens contain this word, so one search covers them. The key itself stays in the file
  // with null as its value.
  EXPECT_EQ(text.find("secret"), std::string::npos);
  EXPECT_NE(text.find("\"remoteBackendToken\": null"), std::string::npos);
  struct stat st{};
  ASSERT_EQ(::stat((dir_ / "credentials.json").c_str(), &st), 0);
  // The mask removes the file type bits and leaves the permissions.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  auto back = read_settings(settings_).value();
  EXPECT_EQ(back.remote_backend_token, "remote-secret");
  EXPECT_EQ(back.web_service_token, "web-secret");
  // Clearing a token must also clear the stored copy, or the next read would bring the old one
  // back.
  s.web_service_token.reset();
  ASSERT_TRUE(write_settings(settings_, s));
  EXPECT_FALSE(read_settings(settings_)->web_service_token.has_value());
}

TEST_F(SettingsFiles, MalformedFileIsKeptBeforeItIsReplaced) {
  write_file(settings_, "{ not json");
  EXPECT_FALSE(read_settings(settings_));
  // Writing succeeds although reading failed. The broken text must survive unchanged in exactly
  // one file beside the new one.
  ASSERT_TRUE(write_settings(settings_, AppSettings{}));
  int kept = 0;
  for (auto& e : fs::directory_iterator(dir_.path())) {
    if (e.path().filename().string().starts_with("settings.json.corrupt-")) {
      ++kept;
      EXPECT_EQ(read_file(e.path()), "{ not json");
    }
  }
  EXPECT_EQ(kept, 1);
  EXPECT_TRUE(read_settings(settings_));
}

// A file broken while the program runs loses nothing: the held settings with
// the change are written whole, the bad file is kept aside once and the
// caller is told where.
// The default settings in the array form, every position filled in field
// order, and `extra` more positions past the record's end.
std::string record_as_array(std::size_t extra) {
  json object = types::to_parsed_value(AppSettings{});
  json array = json::array();
  // Follows the schema because a JSON object sorts its keys, which would put the values in the
  // wrong positions.
  for (const auto& field : types::RecordTraits<AppSettings>::schema().fields()) {
    auto value = object.find(std::string(field.key));
    // A field missing from the object still takes its place as null, so that later values do not
    // shift.
    array.push_back(value == object.end() ? json() : *value);
  }
  for (std::size_t i = 0; i < extra; ++i) array.push_back(nullptr);
  return testing::json_text(array);
}

// The array form is the record in field order: `[]` and every prefix read,
// with no notice, and are kept, not set aside, by the next save, which writes
// the object form.
TEST_F(SettingsFiles, TheArrayFormReadsAsTheRecordInFieldOrderAndIsSavedAsAnObject) {
  // Each with the object it stands for.
  const std::pair<std::string, std::string> files[] = {
      {"[]", "{}"},
      {R"(["dark"])", R"({"codexBin": "dark"})"},
      {R"([ "/opt/codex/bin/codex", null, "--verbose" ])", R"({"codexBin": "/opt/codex/bin/codex", "codexArgs": "--verbose"})"},
      {record_as_array(0), testing::json_text(types::to_parsed_value(AppSettings{}))},
  };
  // The object form is read first to get the expected result, then the array form replaces it on
  // disk. In the second pair "dark" ends up in codexBin, not in the theme, because only the
  // position counts.
  for (const auto& [text, as_object] : files) {
    SCOPED_TRACE(text.substr(0, 40));
    write_file(settings_, as_object);
    auto expected = read_settings(settings_);
    ASSERT_TRUE(expected) << expected.error();
    write_file(settings_, text);
    std::optional<std::string> notice;
    auto read = read_settings(settings_, &notice);
    ASSERT_TRUE(read) << read.error();
    EXPECT_FALSE(notice) << *notice;
    EXPECT_EQ(types::to_parsed_value(*read), types::to_parsed_value(*expected));

    AppSettings changed = *read;
    // Changes one field so that there is something to save; the value read from the array serves
    // as the state before the change.
    changed.ui_scale = 1.25;
    bool set_aside = false;
    auto saved = update_settings(settings_, *read, changed,
                                 [&](const fs::path&, const fs::path&, SetAsideReason) { set_aside = true; });
    ASSERT_TRUE(saved) << saved.error();
    EXPECT_FALSE(set_aside);
    json written = testing::json_of(read_file(settings_));
    // The save must turn the array into an object without setting the file aside, and must keep
    // the value that came from the first position.
    ASSERT_TRUE(written.is_object()) << written;
    EXPECT_EQ(written["codexBin"], types::to_parsed_value(*read)["codexBin"]);
    EXPECT_EQ(written["uiScale"], 1.25);
  }
}

TEST_F(SettingsFiles, AFileBrokenWhileHeldIsKeptAsideAndTheHeldSettingsWritten) {
  AppSettings held;
  held.claude_bin = "/opt/claude/bin/claude";
  held.ui_scale = 1.5;
  ASSERT_TRUE(write_settings(settings_, held));
  // An array is the record in field order: one of the wrong kinds, or longer
  // than the record, is no settings; nor is a JSON text of another kind.
  const std::pair<std::string, SetAsideReason> files[] = {
      {"{oops", SetAsideReason::Malformed},
      {"", SetAsideReason::Malformed},
      {"[1, 2]", SetAsideReason::Malformed},
      {record_as_array(1), SetAsideReason::Malformed},
      {"\"dark\"", SetAsideReason::Malformed},
      {"5", SetAsideReason::Malformed},
      {R"({"codexMaxHotRuntimes": 300})", SetAsideReason::Malformed},
      {R"({"claudeBin": "rel/claude"})", SetAsideReason::Unusable},
  };
  for (const auto& [broken, why] : files) {
    write_file(settings_, broken);
    AppSettings changed = held;
    // The addition yields an int, hence the cast back. The new size differs from the held one in
    // every round, which shows that the change itself was applied.
    changed.code_font_size = static_cast<std::uint8_t>(held.code_font_size + 1);
    std::vector<std::pair<fs::path, fs::path>> told;
    std::vector<SetAsideReason> reasons;
    auto saved = update_settings(settings_, held, changed,
                                 [&](const fs::path& file, const fs::path& kept, SetAsideReason reason) {
                                   told.emplace_back(file, kept);
                                   reasons.push_back(reason);
                                 });
    ASSERT_TRUE(saved) << broken << ": " << saved.error();
    auto on_disk = read_settings(settings_);
    ASSERT_TRUE(on_disk) << broken;
    // Checks both the returned settings and those on disk, since a caller goes on working with the
    // returned ones.
    for (const AppSettings* s : {&*saved, &*on_disk}) {
      EXPECT_EQ(s->claude_bin, held.claude_bin) << broken;
      EXPECT_EQ(s->ui_scale, 1.5) << broken;
      EXPECT_EQ(s->code_font_size, changed.code_font_size) << broken;
    }
    // The callback must run once per broken file, and the copy it names must hold the exact broken
    // text.
    ASSERT_EQ(told.size(), 1u) << broken;
    EXPECT_EQ(reasons[0], why) << broken;
    EXPECT_EQ(told[0].first, settings_);
    EXPECT_TRUE(told[0].second.filename().string().starts_with("settings.json.corrupt-")) << told[0].second;
    EXPECT_EQ(read_file(told[0].second), broken);
    fs::remove(told[0].second);
    // The next round starts from what was just saved, so the font size grows by one each time and
    // the held settings keep matching the file.
    held = *saved;
  }
  // A good file is merged as before and nobody is told.
  AppSettings next = held;
  // The last round left a valid file, so this update has nothing to set aside.
  next.theme = "dark";
  bool told = false;
  ASSERT_TRUE(
      update_settings(settings_, held, next, [&](const fs::path&, const fs::path&, SetAsideReason) { told = true; }));
  EXPECT_FALSE(told);
}

TEST_F(SettingsFiles, UpdatesOfTwoWritersDoNotUndoEachOther) {
  AppSettings base;
  ASSERT_TRUE(write_settings(settings_, base));
  // Both programs loaded `base`; each changes one field.
  AppSettings a = base, b = base;
  a.theme = "dark";
  b.ui_scale = 1.25;
  ASSERT_TRUE(update_settings(settings_, base, a));
  // The file already has the dark theme, but b still carries the old one. Since b.theme equals
  // base.theme it counts as unchanged, and the theme on disk stays; writing b whole would undo the
  // first change.
  auto result = update_settings(settings_, base, b);
  ASSERT_TRUE(result) << result.error();
  auto now = read_settings(settings_).value();
  EXPECT_EQ(now.theme, "dark");
  EXPECT_EQ(now.ui_scale, 1.25);
}

// Builds one workspace as JSON text, with the id doubling as the name. Without a parent the
// parentId key is left out, not set to null.
std::string entry(const std::string& id, const std::string& path, const std::string& kind = "main",
                  std::optional<std::string> parent = std::nullopt) {
  json e = {{"id", id}, {"name", id}, {"path", path}, {"kind", kind}};
  if (parent) e["parentId"] = *parent;
  return testing::json_text(e);
}

// Keeps the order of the list in the file, so tests can check positions as well as membership.
std::vector<std::string> ids_on_disk(const fs::path& file) {
  std::vector<std::string> ids;
  auto list = read_workspace_list(file).value();
  for (const auto& e : list) ids.push_back(e.id);
  return ids;
}

// A list that does not parse blocks no change: it is kept aside once, and the
// change lands on the list the program holds (none here).
TEST_F(SettingsFiles, MalformedWorkspaceListIsKeptAsideByTheNextChange) {
  struct Case {
    const char* text;
  };
  // Three ways to be unreadable: no JSON at all, an object where a list belongs, and an entry
  // whose id is a number.
  const Case cases[] = {{"{ not json"}, {"{\"id\":\"a\"}"}, {"[{\"id\":1}]"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // A folder of its own for each case, so that the kept copies counted at the end come from this
    // case alone.
    TempDir dir;
    fs::path file = dir / "workspaces.json";
    write_file(file, c.text);
    EXPECT_FALSE(read_workspace_list(file));
    // The second argument adds or replaces entries, and the third removes them by id.
    auto written = update_workspaces(file, {WorkspaceEntry{.id = "A", .name = "A", .path = "/a"}}, {});
    ASSERT_TRUE(written) << written.error();
    EXPECT_EQ(ids_on_disk(file), std::vector<std::string>{"A"});
    ASSERT_TRUE(written->kept_malformed);
    EXPECT_EQ(read_file(*written->kept_malformed), c.text);
    // The file is valid again by now, so A stays, B goes after it and no second copy is made.
    auto next = update_workspaces(file, {WorkspaceEntry{.id = "B", .name = "B", .path = "/b"}}, {});
    ASSERT_TRUE(next) << next.error();
    EXPECT_FALSE(next->kept_malformed);
    EXPECT_EQ(ids_on_disk(file), (std::vector<std::string>{"A", "B"}));
    std::vector<std::string> kept;
    for (auto& e : fs::directory_iterator(dir.path())) {
      if (e.path().filename().string().starts_with("workspaces.json.corrupt-")) kept.push_back(read_file(e.path()));
    }
    EXPECT_EQ(kept, std::vector<std::string>{c.text});
  }
}

TEST_F(SettingsFiles, WorkspaceDedupe) {
  // Spaces and the final slash are ignored when paths are compared, so a and b are the same folder
  // and the first one stays. Letter case counts, which keeps c. The worktree w shares the path but
  // is kept, and its parent moves from the dropped b to a.
  write_file(workspaces_, "[" + entry("a", " /Users/a/proj/ ") + "," + entry("b", "/Users/a/proj") + "," +
                              entry("c", "/Users/a/Proj") + "," + entry("w", "/Users/a/proj", "worktree", "b") + "]");
  auto map = read_workspaces(workspaces_).value();
  EXPECT_EQ(map.size(), 3u);
  EXPECT_FALSE(map.contains("b"));
  EXPECT_EQ(map.at("w").parent_id, "a");
  // Reading alone has already rewritten the file without b.
  EXPECT_EQ(ids_on_disk(workspaces_), (std::vector<std::string>{"a", "c", "w"}));

  // Default folders: the best priority wins; a worktree is never dropped and
  // its parent is re-pointed.
  write_file(workspaces_, "[" + entry("r", "/Users/a/.ravik/workspace") + "," + entry("t", "/Users/a/.tolvex/workspace") +
                              "," + entry("wt", "/Users/a/.tovarine/workspace", "worktree", "r") + "]");
  map = read_workspaces(workspaces_).value();
  EXPECT_EQ(ids_on_disk(workspaces_), (std::vector<std::string>{"t", "wt"}));
  EXPECT_EQ(map.at("wt").parent_id, "t");

  // Default folders under different roots still count as one workspace. These two have the same
  // rank, so the earlier entry stays.
  write_file(workspaces_, "[" + entry("x", "/a/.ravik/workspace") + "," + entry("y", "/b/.ravik/workspace/") + "]");
  EXPECT_EQ(read_workspaces(workspaces_).value().size(), 1u);
  EXPECT_EQ(ids_on_disk(workspaces_), std::vector<std::string>{"x"});
}

TEST_F(SettingsFiles, PathKeysAndPriorities) {
  // Outer spaces go, backslashes become slashes and the final slash is dropped. A path made only
  // of slashes keeps one, so the root does not turn into the empty key.
  EXPECT_EQ(workspace_path_key(" a\\b\\ "), "a/b");
  EXPECT_EQ(workspace_path_key("//"), "/");
  EXPECT_EQ(workspace_path_key(""), "");
  // Matching ignores letter case and a final slash. The folder name must be a whole path
  // component, so "my.tolvex" gets no rank at all, which is different from rank 0.
  EXPECT_EQ(default_workspace_path_priority("/Users/a/.TOLVEX/Workspace/"), 0);
  EXPECT_EQ(default_workspace_path_priority("/Users/a/my.tolvex/workspace"), std::nullopt);
  EXPECT_EQ(default_workspace_path_priority("/com.brelomquastiverdune.tovarine/workspace"), 5);
}

TEST_F(SettingsFiles, PreservingAndTargetedWrites) {
  write_file(workspaces_, "[" + entry("A", "/a") + "," + entry("B", "/b") + "]");
  WorkspaceEntry b2{.id = "B", .name = "B2", .path = "/b2"};
  WorkspaceEntry c{.id = "C", .name = "C", .path = "/c"};
  // A is missing from the list passed in and still stays. B is replaced at its old position, index
  // 1, and the unknown C goes to the end.
  auto merged = write_workspaces_preserving_existing(workspaces_, {b2, c}).value();
  EXPECT_EQ(ids_on_disk(workspaces_), (std::vector<std::string>{"A", "B", "C"}));
  EXPECT_EQ(merged[1].path, "/b2");
  // Removal has to be asked for by id; with nothing to add, B and C keep their order.
  ASSERT_TRUE(update_workspaces(workspaces_, {}, {"A"}));
  EXPECT_EQ(ids_on_disk(workspaces_), (std::vector<std::string>{"B", "C"}));
  std::string text = read_file(workspaces_);
  EXPECT_TRUE(text.starts_with("[\n  {\n    \"id\": \"B\""));
}

}  // namespace
}  // namespace tolvex::storage
