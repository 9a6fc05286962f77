/*
 * Pins the workspace listing on three levels: the uncached scan, the cached listings of the tree
 * and of one folder, and the two commands that serve them. The tests build a tree on disk, list it
 * and compare files, folders, ignore flags and the state of each folder of interest. The cache
 * test changes one tree step by step and reads from the answer whether it was a hit, a miss or an
 * invalidated entry, so its steps depend on their order. The cache is shared by the whole process,
 * which is why tests that expect a first miss clear it.
 */
#include <algorithm>

#include <gtest/gtest.h>

#include "support/git_repo.h"
#include "support/json_text.h"
#include "support/temp_dir.h"
#include "support/waits.h"
#include "types/json_io.h"
#include "vendors/program_dispatcher.h"
#include "workspace_files/workspace_listing.h"

namespace tolvex::workspace_files {
namespace {

using backend_budget::ScanCacheState;
using Strings = std::vector<std::string>;

// Finds an entry by its exact path and gives null when there is none, so callers assert before
// they read it. The pointer leads into r, which must outlive it; a temporary response must not be
// passed.
const WorkspaceDirectoryEntry* entry_of(const WorkspaceFilesResponse& r, std::string_view path) {
  for (const auto& e : r.directory_entries)
    if (e.path == path) return &e;
  return nullptr;
}

// Reads the budget without checking that it is there, so r must come from a local listing; an
// answer made from a remote reply can lack it.
ScanCacheState cache_state(const WorkspaceFilesResponse& r) { return r.listing_budget->cache_state; }

// Five digits with leading zeros make name order and number order the same: the 2000th file is
// f01999.txt, which the limit test relies on.
void write_many(const std::filesystem::path& dir, int count) {
  std::filesystem::create_directories(dir);
  for (int i = 0; i < count; ++i) testing::write_file(dir / fmt::format("f{:05}.txt", i), "");
}

TEST(WorkspaceListing, ListsFlagsAndCollapsesTheFirstTree) {
  testing::TempHome home;
  testing::GitRepo repo;
  const auto& root = repo.path();
  repo.write(".gitignore", "*.log\nbuilt/\n");
  // The exclude file works differently by depth. top_excl at the top stays in the list as a
  // gitignored folder without its contents, while deep/excluded_below does not appear at all.
  repo.write(".git/info/exclude", "top_excl/\nexcluded_below/\n");
  for (const char* rel : {"src/notes.txt", "node_modules/a/index.js", "packages/app/node_modules/x.js",
                          "services/api/target/t.o", "cmake-build-debug/f", "Build/f.txt", "Node_Modules/g.txt", ".env",
                          ".DS_Store", "src/.DS_Store", "ignored.log", "deep/excluded_below/f", "deep/ok.txt",
                          "deep/hidden_by_ignore.txt", "top_excl/inner.txt", "deep/sub.log", "deep/built/x.o"})
    repo.write(rel, "x");
  // A name in .ignore is left out altogether, whereas one in .gitignore is listed with a flag. The
  // .ignore file itself is listed.
  repo.write("deep/.ignore", "hidden_by_ignore.txt\n");
  std::filesystem::create_directory(root / "empty");
  // Links are neither listed nor followed: link_dir and link_file are missing from the expected
  // lists below.
  std::filesystem::create_directory_symlink(root / "src", root / "link_dir");
  std::filesystem::create_symlink(root / "src/notes.txt", root / "link_file");

  auto r = list_workspace_files_uncached(root, kInitialListingLimit);
  // Capitals sort before lower case. Build and Node_Modules are listed with their files because
  // the special names count in exact case only, and .DS_Store is left out both at the top and in
  // src.
  EXPECT_EQ(r.files, (Strings{".env", ".gitignore", "Build/f.txt", "Node_Modules/g.txt", "deep/.ignore",
                              "deep/built/x.o", "deep/ok.txt", "deep/sub.log", "ignored.log", "src/notes.txt"}));
  EXPECT_EQ(r.directories,
            (Strings{"Build", "Node_Modules", "cmake-build-debug", "deep", "deep/built", "empty", "node_modules", "packages",
                     "packages/app", "packages/app/node_modules", "services", "services/api", "services/api/target",
                     "src", "top_excl"}));
  // deep/sub.log falls to the *.log of the top file, and deep/built/x.o is flagged through its
  // folder.
  EXPECT_EQ(r.gitignored_files, (Strings{"deep/built/x.o", "deep/sub.log", "ignored.log"}));
  EXPECT_EQ(r.gitignored_directories, (Strings{"deep/built", "top_excl"}));
  EXPECT_EQ(r.scan_state, WorkspaceScanState::Complete);
  struct Expect {
    const char* path;
    WorkspaceDirectoryChildState state;
    std::optional<WorkspaceDirectorySpecialKind> kind;
  };
  // A special folder is named but not read, so its state is Unknown, at the top and deeper down
  // alike. top_excl does hold a file and still answers Empty, since what it holds is kept out of
  // the listing.
  const Expect expected[] = {
      {"node_modules", WorkspaceDirectoryChildState::Unknown, WorkspaceDirectorySpecialKind::Dependency},
      {"packages/app/node_modules", WorkspaceDirectoryChildState::Unknown, WorkspaceDirectorySpecialKind::Dependency},
      {"services/api/target", WorkspaceDirectoryChildState::Unknown, WorkspaceDirectorySpecialKind::BuildArtifact},
      {"cmake-build-debug", WorkspaceDirectoryChildState::Unknown, WorkspaceDirectorySpecialKind::BuildArtifact},
      {"src", WorkspaceDirectoryChildState::Loaded, std::nullopt},
      {"packages", WorkspaceDirectoryChildState::Loaded, std::nullopt},
      {"empty", WorkspaceDirectoryChildState::Empty, std::nullopt},
      {"top_excl", WorkspaceDirectoryChildState::Empty, std::nullopt},
  };
  for (const auto& e : expected) {
    const auto* entry = entry_of(r, e.path);
    ASSERT_NE(entry, nullptr) << e.path;
    EXPECT_EQ(entry->child_state, e.state) << e.path;
    EXPECT_EQ(entry->special_kind, e.kind) << e.path;
  }
  // Each directory counts twice: in the list and in the entries.
  EXPECT_EQ(r.listing_budget->returned_entries, 10u + 15u + 3u + 2u + 15u);
  // The second scan is uncached too, so equal versions show that the value follows from the tree
  // and not from the moment of the scan.
  EXPECT_EQ(r.source_version, list_workspace_files_uncached(root, kInitialListingLimit).source_version);
}

TEST(WorkspaceListing, CacheAnswersHitMissAndInvalidatedOnOneTree) {
  testing::TempHome home;
  testing::GitRepo repo;
  const auto& root = repo.path();
  // Entries left by earlier tests would otherwise still take up room in the cache.
  clear_workspace_listing_cache();
  repo.write("src/a.txt", "one");
  repo.write("node_modules/pkg/index.js", "x");
  // git's template may have put an exclude file here. It goes so that a later step can create it
  // and show that its appearance is noticed.
  std::filesystem::remove(root / ".git/info/exclude");
  // File times are coarse: folders start in the past so that every change
  // below moves their time, however fast the steps run.
  auto past = std::filesystem::file_time_type::clock::now() - std::chrono::hours(24);
  // The empty name is the root itself. This comes after the setup writes, because adding a file
  // would move its folder's time to the present again.
  for (const char* dir : {"", "src", "node_modules", "node_modules/pkg"}) std::filesystem::last_write_time(root / dir, past);

  // The last argument forces a refresh; false lets a cached answer serve.
  auto first = list_workspace_files_inner_with_refresh(root, kInitialListingLimit, false);
  EXPECT_EQ(cache_state(first), ScanCacheState::Miss);
  struct Step {
    const char* what;
    std::function<void()> change;
    ScanCacheState expected;
  };
  // Each step is judged against the listing before it. Rewriting a file leaves its folder's time
  // alone, so the names are still right and the entry holds. more.js moves the time of pkg, which
  // the listing never read, while new.js moves that of node_modules, which it shows. A changed
  // ignore or exclude file can alter flags anywhere, so it invalidates as well.
  const Step steps[] = {
      {"nothing changed", [] {}, ScanCacheState::Hit},
      {"content rewritten in place", [&] { repo.write("src/a.txt", "two"); }, ScanCacheState::Hit},
      {"file added", [&] { repo.write("src/b.txt", "x"); }, ScanCacheState::Invalidated},
      {"below a collapsed folder", [&] { repo.write("node_modules/pkg/more.js", "x"); }, ScanCacheState::Hit},
      {"directly in a collapsed folder", [&] { repo.write("node_modules/new.js", "x"); }, ScanCacheState::Invalidated},
      {"root .gitignore", [&] { repo.write(".gitignore", "*.tmp\n"); }, ScanCacheState::Invalidated},
      {"exclude created", [&] { repo.write(".git/info/exclude", "x\n"); }, ScanCacheState::Invalidated},
  };
  std::string version = *first.source_version;
  for (const auto& step : steps) {
    step.change();
    auto r = list_workspace_files_inner_with_refresh(root, kInitialListingLimit, false);
    EXPECT_EQ(cache_state(r), step.expected) << step.what;
    // A hit must carry the version of the listing it was stored from. After an invalidation the
    // new version becomes the one the next step is compared with.
    if (step.expected == ScanCacheState::Hit) {
      EXPECT_EQ(*r.source_version, version) << step.what;
    }
    version = *r.source_version;
  }
  // A forced refresh passes over a sound entry and is reported as a miss, not as invalidated.
  EXPECT_EQ(cache_state(list_workspace_files_inner_with_refresh(root, kInitialListingLimit, true)), ScanCacheState::Miss);
  // The limit is part of what an entry is found by: the same tree asked for with 100 has none yet.
  EXPECT_EQ(cache_state(list_workspace_files_inner_with_refresh(root, 100, false)), ScanCacheState::Miss);

  // One folder's listing has an entry of its own, so the first call misses although the whole tree
  // is cached.
  auto kids = list_workspace_directory_children_inner_with_refresh(root, "src", kChildrenListingLimit, false);
  ASSERT_TRUE(kids);
  EXPECT_EQ(cache_state(*kids), ScanCacheState::Miss);
  // New content under the same name changes nothing the listing shows, so the entry still serves.
  repo.write("src/a.txt", "three");
  EXPECT_EQ(cache_state(*list_workspace_directory_children_inner_with_refresh(root, "src", kChildrenListingLimit, false)),
            ScanCacheState::Hit);
  // An ignore file inside the listed folder counts too: the entry falls, and the new listing
  // applies the rule to a.txt.
  repo.write("src/.gitignore", "a.txt\n");
  auto changed = list_workspace_directory_children_inner_with_refresh(root, "src", kChildrenListingLimit, false);
  EXPECT_EQ(cache_state(*changed), ScanCacheState::Invalidated);
  EXPECT_EQ(changed->gitignored_files, (Strings{"src/a.txt"}));

  // The least recently used of more than the cache holds answers "miss" again.
  for (std::uint64_t limit = 1; limit <= kListingCacheCapacity; ++limit)
    list_workspace_directory_children_inner_with_refresh(root, "", limit, false);
  // The loop asked for the root with as many different limits as the cache has room for, and the
  // entry of src, unused meanwhile, was pushed out.
  EXPECT_EQ(cache_state(*list_workspace_directory_children_inner_with_refresh(root, "src", kChildrenListingLimit, false)),
            ScanCacheState::Miss);
}

TEST(WorkspaceListing, LimitsCutLargeTreesAndFolders) {
  // The count limits are under test, not the machine's speed.
  core::ScopedTimeoutOverride time(kListingTimeBudget.name(), testing::kHangBound.get());
  testing::TempDir dir("tolvex-listing");
  // One file more than the 12000 a first listing returns, so the cut falls inside this folder.
  write_many(dir.path() / "many", 12001);
  dir.write("z/after.txt", "x");

  auto r = list_workspace_files_uncached(dir.path(), kInitialListingLimit);
  EXPECT_EQ(r.files.size(), 12000u);
  EXPECT_EQ(r.scan_state, WorkspaceScanState::Partial);
  EXPECT_TRUE(r.limit_hit);
  // The cut is told in several places, the scan state, limit_hit and both budgets, and they must
  // agree.
  EXPECT_TRUE(r.listing_budget->partial);
  EXPECT_TRUE(r.payload_budget->truncated);
  const auto* many = entry_of(r, "many");
  ASSERT_NE(many, nullptr);
  // The folder in which the cut fell is marked itself, so it cannot be taken for one that was read
  // to its end.
  EXPECT_EQ(many->child_state, WorkspaceDirectoryChildState::Partial);
  EXPECT_TRUE(many->has_more);

  // The refresh is forced here, so the answer is read from disk. One folder has its own, lower
  // limit of 2000.
  auto kids = list_workspace_directory_children_inner_with_refresh(dir.path(), "many", kChildrenListingLimit, true);
  ASSERT_TRUE(kids);
  EXPECT_EQ(kids->files.size(), 2000u);
  // The cut keeps the first names in order, f00000 to f01999, and not whichever the file system
  // gives first.
  EXPECT_EQ(kids->files.front(), "many/f00000.txt");
  EXPECT_EQ(kids->files.back(), "many/f01999.txt");
  EXPECT_EQ(kids->scan_state, WorkspaceScanState::Partial);
  // The first entry is the folder asked for, and it bears the partial state of its own listing.
  EXPECT_EQ(kids->directory_entries.front().child_state, WorkspaceDirectoryChildState::Partial);
  EXPECT_TRUE(kids->directory_entries.front().has_more);
}

// A top level past the counted-entry limit answers what it read, not nothing.
TEST(WorkspaceListing, CrowdedTopLevelAnswersWhatItGathered) {
  testing::TempDir dir("tolvex-listing");
  for (int i = 0; i < 10; ++i) dir.write("f" + std::to_string(i) + ".txt", "");
  // Ten files cannot reach max_entries of 100, so the cut comes from max_counted alone: six of the
  // ten are answered.
  auto r = list_workspace_files_uncached(dir.path(), ScanLimits{.max_entries = 100, .max_counted = 6});
  EXPECT_EQ(r.files.size(), 6u);
  EXPECT_TRUE(r.limit_hit);
  EXPECT_EQ(r.scan_state, WorkspaceScanState::Partial);
}

TEST(WorkspaceListing, ChildrenListingChecksPathsAndListsOneFolder) {
  testing::TempHome home;
  testing::GitRepo repo;
  const auto& root = repo.path();
  testing::TempDir outside("tolvex-outside");
  repo.write(".gitignore", "ignored.txt\nout_dir/\n");
  repo.write("ignored.txt", "x");
  repo.write("out_dir/inner/a.txt", "x");
  repo.write("node_modules/pkg/index.js", "x");
  repo.write("node_modules/dist/x.js", "x");
  repo.write("node_modules/readme.md", "x");
  repo.write("file.txt", "x");
  std::filesystem::create_directory(root / "empty");
  // The link lies inside the workspace but leads out of it. It is a folder that exists, so the
  // refusal has to come from where it resolves to.
  std::filesystem::create_directory_symlink(outside.path(), root / "out");

  struct Case {
    const char* path;
    const char* error;
  };
  // "/" has nothing left once its slash is gone. .git is refused at any place in the path, and
  // before the disk is asked, since no folder a exists. The message for a missing folder goes on
  // after the prefix, so prefixes are compared.
  const Case errors[] = {
      {"/", "Directory path cannot be empty."},
      {"..", "Invalid directory path."},
      {"a/.git/x", "Cannot access .git directory."},
      {"out", "Invalid directory path."},
      {"file.txt", "Path is not a directory."},
      {"missing", "Failed to resolve directory path: "},
  };
  for (const auto& c : errors) {
    auto r = list_workspace_directory_children_inner_with_refresh(root, c.path, kChildrenListingLimit, false);
    ASSERT_FALSE(r) << c.path;
    EXPECT_TRUE(r.error().starts_with(c.error)) << c.path << ": " << r.error();
  }

  // The slash at the end is dropped, as the requested path reported below shows. A special folder
  // that is asked for by name is read, though the tree leaves it closed.
  auto modules = list_workspace_directory_children_inner_with_refresh(root, "node_modules/", kChildrenListingLimit, false);
  ASSERT_TRUE(modules) << modules.error();
  EXPECT_EQ(modules->files, (Strings{"node_modules/readme.md"}));
  // The folder itself comes first, then its children in name order: dist and pkg.
  ASSERT_EQ(modules->directory_entries.size(), 3u);
  EXPECT_EQ(modules->directory_entries[0].special_kind, WorkspaceDirectorySpecialKind::Dependency);
  EXPECT_EQ(modules->directory_entries[0].child_state, WorkspaceDirectoryChildState::Loaded);
  EXPECT_EQ(modules->directory_entries[1].path, "node_modules/dist");
  EXPECT_EQ(modules->directory_entries[1].special_kind, WorkspaceDirectorySpecialKind::BuildArtifact);
  // pkg is only named here, so whether it holds anything is not yet known.
  EXPECT_EQ(modules->directory_entries[2].child_state, WorkspaceDirectoryChildState::Unknown);
  EXPECT_EQ(modules->listing_budget->requested_path, "node_modules");

  // Even an empty folder answers with one entry, its own, which is where the state Empty can be
  // read.
  auto empty = list_workspace_directory_children_inner_with_refresh(root, "empty", kChildrenListingLimit, false);
  ASSERT_TRUE(empty);
  ASSERT_EQ(empty->directory_entries.size(), 1u);
  EXPECT_EQ(empty->directory_entries[0].child_state, WorkspaceDirectoryChildState::Empty);

  // The empty path asks for the root of the workspace.
  auto top = list_workspace_directory_children_inner_with_refresh(root, "", kChildrenListingLimit, false);
  ASSERT_TRUE(top);
  EXPECT_EQ(top->gitignored_files, (Strings{"ignored.txt"}));
  EXPECT_EQ(top->gitignored_directories, (Strings{"out_dir"}));
  // Everything below an ignored folder is ignored.
  auto inner = list_workspace_directory_children_inner_with_refresh(root, "out_dir/inner", kChildrenListingLimit, false);
  ASSERT_TRUE(inner);
  EXPECT_EQ(inner->gitignored_files, (Strings{"out_dir/inner/a.txt"}));
  // The root's own entry bears the empty path, the same form in which it was asked for.
  EXPECT_EQ(top->directory_entries[0].path, "");
}

TEST(WorkspaceListingCommands, ServeTheTreeThroughTheProgram) {
  testing::TempHome home;
  testing::GitRepo repo;
  repo.write("src/main.c", "int main;");
  // The first call below has to miss, so nothing may be left in the cache.
  clear_workspace_listing_cache();
  testing::ProgramDispatcher program(home);
  // The map's key and the entry's id are the same text, the one the commands receive as
  // workspaceId.
  program.state->workspaces.with([&](storage::WorkspaceMap& map) {
    map["ws"] = types::WorkspaceEntry{.id = "ws", .name = "ws", .path = repo.path().string()};
  });

  auto first = program.call("list_workspace_files", {{"workspaceId", "ws"}});
  ASSERT_TRUE(first) << first.error();
  auto value = testing::json_of(first->text());
  EXPECT_EQ(value["files"], testing::json_of(R"(["src/main.c"])"));
  // The listing and the payload budget both report the cache state and must say the same.
  EXPECT_EQ(value["listingBudget"]["cacheState"], "miss");
  EXPECT_EQ(value["payloadBudget"]["cacheState"], "miss");
  // forceRefresh was left out above and is false here; both allow a cached answer, so this call
  // finds what the first one stored.
  auto again = program.call("list_workspace_files", {{"workspaceId", "ws"}, {"forceRefresh", false}});
  EXPECT_EQ(testing::json_of(again->text())["listingBudget"]["cacheState"], "hit");

  auto kids = program.call("list_workspace_directory_children", {{"workspaceId", "ws"}, {"path", "src"}});
  ASSERT_TRUE(kids) << kids.error();
  EXPECT_EQ(testing::json_of(kids->text())["listingBudget"]["requestedPath"], "src");
  // The refusal reaches the caller with the same text the listing function gives.
  auto bad = program.call("list_workspace_directory_children", {{"workspaceId", "ws"}, {"path", ".git"}});
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), "Cannot access .git directory.");
  auto unknown = program.call("list_workspace_files", {{"workspaceId", "nope"}});
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error(), "workspace not found");
}

TEST(WorkspaceListingCommands, ForwardInRemoteModeAndReadTheReply) {
  testing::TempHome home;
  nlohmann::json sent;
  std::string method;
  // The hook changes the wiring while the program is built, so no daemon is needed. It keeps
  // references to sent and method, which are declared first and therefore outlive the program.
  testing::ProgramDispatcher program(home, [&](testing::ProgramDispatcher::Wiring& wiring) {
    wiring.remote.active = [] { return true; };
    wiring.remote.call = [&](std::string_view m, const nlohmann::json& params) -> Result<nlohmann::json> {
      method = m;
      sent = params;
      return testing::json_of(R"({"files":["a"],"directories":[]})");
    };
  });
  // "w" is not registered here, and the call still succeeds: in remote mode the request goes out
  // without a local lookup.
  auto answer = program.call("list_workspace_directory_children", {{"workspaceId", "w"}, {"path", " ./x "}});
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(method, "list_workspace_directory_children");
  // The path is sent as typed, blanks and "./" included, and the flag the caller left out goes as
  // false.
  EXPECT_EQ(testing::json_text(sent), R"({"forceRefresh":false,"path":" ./x ","workspaceId":"w"})");
  // The reply held two fields. The missing lists come out empty and the scan state as complete,
  // while the budgets it did not send stay out of the answer.
  EXPECT_EQ(answer->text(),
            R"({"files":["a"],"directories":[],"gitignored_files":[],"gitignored_directories":[],)"
            R"("scan_state":"complete","limit_hit":false,"directory_entries":[]})");
}

}  // namespace
}  // namespace tolvex::workspace_files
