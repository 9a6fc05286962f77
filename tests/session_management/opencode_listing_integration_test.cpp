// The catalog's cached OpenCode listing after this program changed the store
// where the listing's key does not look: a fallback delete of a session file,
// an import. A small stand-in for opencode keeps its sessions as files in the
// workspace (the real one keeps them in its database only, and its own delete
// succeeds, so the fallback cannot be reached with it).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "engine/opencode/cores.h"
#include "session_management/opencode_listing.h"
#include "support/fake_bin.h"
#include "support/temp_dir.h"

namespace tolvex::session_management {
namespace {

// Lists the files of .opencode/sessions, refuses its own delete (so the
// filesystem fallback runs) and imports a file as session ses_c.
constexpr std::string_view kFakeOpenCode = R"SH(
store=.opencode/sessions
case "$1 $2" in
  "session list")
    printf '['; sep=''
    for f in "$store"/*.json; do
      [ -e "$f" ] || continue
      printf '%s{"id":"%s","title":"t","updated":1700000000000,"directory":"%s"}' "$sep" "$(basename "$f" .json)" "$PWD"
      sep=','
    done
    printf ']\n';;
  "session delete") echo "no such command" >&2; exit 1;;
  import*) cp "$2" "$store/ses_c.json" && echo "Imported session: ses_c";;
esac
)SH";

TEST(OpenCodeListing, ADeleteOrAnImportOfOursIsSeenByTheNextListing) {
  testing::TempHome home;
  testing::FakeBin bin;
  auto program = bin.add("opencode", kFakeOpenCode);
  auto workspace = home.root() / "ws";
  home.write("ws/.opencode/sessions/ses_a.json", "{}");
  home.write("ws/.opencode/sessions/ses_b.json", "{}");
  home.write("export.json", "{}");
  engine::opencode::OpenCodeEnv env{
      .enabled = [] { return true; },
      .workspace_path = [workspace](const std::string&) -> std::optional<std::string> { return workspace.string(); },
      .config = [program] { return std::optional(engine::EngineConfig{.bin_path = program.string()}); }};
  clear_opencode_listing_cache();
  auto listed = [&] {
    std::vector<std::string> ids;
    auto rows = cached_opencode_sessions(env, "w");
    EXPECT_TRUE(rows && *rows) << (rows ? "" : rows.error());
    if (rows && *rows)
      for (const auto& row : **rows) ids.push_back(row.session_id);
    std::ranges::sort(ids);
    return ids;
  };
  ASSERT_EQ(listed(), (std::vector<std::string>{"ses_a", "ses_b"}));

  struct Case {
    const char* change;
    std::function<void()> make;
    std::vector<std::string> listed;
  };
  const Case cases[] = {
      {"a delete that fell back to the session file",
       [&] {
         auto deleted = engine::opencode::opencode_delete_session_core(env, "w", "ses_a");
         ASSERT_TRUE(deleted) << deleted.error();
         EXPECT_EQ(deleted->method, "filesystem");
       },
       {"ses_b"}},
      {"an import",
       [&] { ASSERT_TRUE(engine::opencode::opencode_import_session(env, "w", (home.root() / "export.json").string())); },
       {"ses_b", "ses_c"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.change);
    c.make();
    EXPECT_EQ(listed(), c.listed);
  }
}

// Like the real opencode, every run writes its database, a listing too.
TEST(OpenCodeListing, ListingsOfSeveralFoldersKeepEachOtherWhileOnlyOpenCodeWritesItsDatabase) {
  testing::TempHome home;
  testing::FakeBin bin;
  auto db = home.data() / "opencode" / "opencode.db";
  home.write("data/opencode/opencode.db", "db");
  auto runs = home.root() / "runs";
  auto program = bin.add("opencode", "echo \"$PWD\" >> '" + runs.string() + "'\ntouch '" + db.string() +
                                         "'\nprintf '[{\"id\":\"ses_1\",\"title\":\"t\",\"updated\":1,\"directory\":\"%s\"}]\\n' \"$PWD\"\n");
  home.write("a/.keep", "");
  home.write("b/.keep", "");
  engine::opencode::OpenCodeEnv env{
      .enabled = [] { return true; },
      .workspace_path = [&home](const std::string& id) -> std::optional<std::string> { return (home.root() / id).string(); },
      .config = [program] { return std::optional(engine::EngineConfig{.bin_path = program.string()}); }};
  clear_opencode_listing_cache();
  auto run_count = [&] {
    auto text = testing::read_file(runs);
    return std::ranges::count(text, '\n');
  };
  auto list = [&](const char* id) {
    auto rows = cached_opencode_sessions(env, id);
    ASSERT_TRUE(rows && *rows && (*rows)->size() == 1) << (rows ? "" : rows.error());
  };
  for (int round = 0; round < 3; ++round) {
    list("a");
    list("b");
  }
  EXPECT_EQ(run_count(), 2);
  // A write from outside (a turn that added a session) is seen by both.
  testing::write_file(db, "db with a new session");
  list("a");
  list("b");
  list("a");
  EXPECT_EQ(run_count(), 4);
}

}  // namespace
}  // namespace tolvex::session_management
