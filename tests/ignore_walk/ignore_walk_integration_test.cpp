/*
 * Holds the walker and the single-path check against git and ripgrep, run as child processes over
 * the same trees, and then tests the walker's own controls and its handling of unusual ignore
 * files. The peer tests plant rules and files, take the tool's output as the expected set and
 * compare it with what the walk yields. They therefore need both tools installed. Paths are
 * compared relative to the walked root, as sets or sorted lists, because the walks here do not ask
 * for an order.
 */
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <iterator>
#include <thread>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/fd.h"
#include "core/process.h"
#include "ignore_walk/walker.h"
#include "support/git_repo.h"
#include "support/temp_dir.h"
#include "support/waits.h"

namespace tolvex::ignore_walk {
namespace {

// Returns what the tool printed. A run that fails is recorded as a test failure and gives an empty
// string, and no exit status is looked at here, which is why callers also assert that the parsed
// output is not empty.
std::string run_tool(std::vector<std::string> argv, const std::filesystem::path& cwd,
                     std::optional<std::string> input = std::nullopt) {
  auto env = env::snapshot();
  // Keeps the machine's system-wide git configuration out of the result.
  env["GIT_CONFIG_NOSYSTEM"] = "1";
  auto out = process::run(
      {.argv = std::move(argv), .env = std::move(env), .cwd = cwd.string(), .stdin_data = std::move(input)},
      testing::hang_deadline());
  EXPECT_TRUE(out.has_value()) << (out ? "" : out.error());
  return out ? out->stdout_text : std::string();
}

std::set<std::string> lines_of(const std::string& text) {
  std::set<std::string> out;
  std::size_t start = 0;
  while (start < text.size()) {
    auto eol = text.find('\n', start);
    // Text without a final newline still yields its last line; start then passes the end and the
    // loop stops. Empty lines are dropped, so "a\n\nb" gives a and b.
    if (eol == std::string::npos) eol = text.size();
    if (eol > start) out.insert(text.substr(start, eol - start));
    start = eol + 1;
  }
  return out;
}

// Every file and folder under the root but .git, folders with a trailing "/".
std::vector<std::string> every_path(const std::filesystem::path& root) {
  std::vector<std::string> out;
  WalkOptions options{.root = root};
  // Every ignore source is off, since the list must hold the ignored paths too: they are half of
  // what the comparison is about.
  options.sources = {.gitignore = false, .dot_ignore = false, .git_exclude = false, .global_excludes = false,
                     .parents = false};
  // The filter looks at the name alone, so leaving out what .git holds relies on a refused folder
  // not being entered.
  options.keep = [](const WalkEntry& e) { return e.name != ".git"; };
  walk(options, [&](const WalkEntry& e) {
    out.push_back(std::string(e.relative) + (e.kind == EntryKind::Directory ? "/" : ""));
    return WalkStep::Continue;
  });
  std::sort(out.begin(), out.end());
  return out;
}

TEST(IgnoreWalkPeers, ClassifiesEveryPathLikeGitCheckIgnore) {
  testing::TempHome home;
  home.write("home/.gitconfig", "[user]\n\tname = x\n[core]\n\texcludesFile = ~/global_ignore ; comment\n");
  home.write("home/global_ignore", "*.swp\nglobaldir/\n");
  testing::GitRepo repo;
  repo.write(".gitignore",
             "*.log\n!keep.log\n/root_only.txt\nbuild/\ndocs/**/generated\n**/cache\na/**/z.txt\n\\#hash\n"
             "trailing\\ \n[Tt]mp*\nlogs/*\n!logs/important/\n!build/re.txt\n");
  // Rules here are relative to nested/: "/anchored.md" hides nested/anchored.md but not
  // nested/deeper/anchored.md, while "*.txt" reaches every depth below.
  repo.write("nested/.gitignore", "*.txt\n!important.txt\nsub/\n/anchored.md\ncrlf.md\r\n");
  repo.write(".git/info/exclude", "secret*\n!secret.pub\n");
  for (const char* rel :
       {"app.log", "keep.log", "sub/keep.log", "root_only.txt", "nested/root_only.txt", "build/out.o", "build/re.txt",
        "lib/build/x.o", "docs/a/b/generated/f.html", "docs/generated/g.html", "docs/x/generated", "cache/c1",
        "deep/cache/c2", "a/z.txt", "a/b/c/z.txt", "b/a/z.txt", "#hash", "trailing ", "Tmp1", "tmpx", "xtmp",
        "logs/debug.txt", "logs/important/keep.txt", "nested/a.txt", "nested/important.txt", "nested/sub/f.md",
        "nested/deeper/b.txt", "nested/deeper/important.txt", "nested/anchored.md", "nested/deeper/anchored.md", "nested/crlf.md",
        "secret.key", "secret.pub", "dir/secret2", "notes.swp", "globaldir/f", "src/globaldir", "normal.md",
        "src/main.c", "sp ace.md", "\xC3\xBCn\xC3\xAF.txt", "[br].txt"})
    repo.write(rel, "x");
  std::vector<std::string> paths = every_path(repo.path());
  // A walk that listed too little would make the comparisons below pass with hardly anything
  // tested.
  ASSERT_GT(paths.size(), 40u);

  // Folders go without their trailing "/": git reads their type from the
  // disk, while "logs/" would be matched as text by "logs/*".
  std::string input;
  for (const auto& p : paths) input += (p.ends_with('/') ? p.substr(0, p.size() - 1) : p) + "\n";
  // With --no-index git judges by the rules alone and ignores what is tracked. By default it
  // prints names with non-ASCII bytes in quoted form, so a planted name of that kind has to match
  // no rule or the sets would differ.
  std::set<std::string> expected =
      lines_of(run_tool({"git", "check-ignore", "--no-index", "--stdin"}, repo.path(), input));
  ASSERT_FALSE(expected.empty());
  std::set<std::string> actual;
  for (const auto& p : paths) {
    bool is_dir = p.ends_with('/');
    std::string rel = is_dir ? p.substr(0, p.size() - 1) : p;
    if (is_path_ignored(repo.path(), rel, is_dir)) actual.insert(rel);
  }
  EXPECT_EQ(actual, expected);

  // The walk finds each folder's ignore files from its own listing: it yields
  // exactly the files git neither ignores nor hides in an ignored folder.
  std::set<std::string> kept_by_git;
  for (const auto& p : paths) {
    if (p.ends_with('/')) continue;
    bool ignored = expected.contains(p);
    // Tries the parents from the top down. For "docs/a/b/generated/f.html" these are "docs",
    // "docs/a", "docs/a/b" and "docs/a/b/generated", the last of which is ignored and so hides the
    // file.
    for (auto slash = p.find('/'); !ignored && slash != std::string::npos; slash = p.find('/', slash + 1))
      ignored = expected.contains(p.substr(0, slash));
    if (!ignored) kept_by_git.insert(p);
  }
  std::set<std::string> walked;
  WalkOptions options{.root = repo.path()};
  options.keep = [](const WalkEntry& e) { return e.name != ".git"; };
  walk(options, [&](const WalkEntry& e) {
    if (e.kind == EntryKind::File) walked.insert(std::string(e.relative));
    return WalkStep::Continue;
  });
  EXPECT_EQ(walked, kept_by_git);
}

TEST(IgnoreWalkPeers, WalksTheSameFilesAsRipgrepOutsideARepository) {
  testing::TempHome home;
  home.write("home/.gitconfig", "[core]\n\texcludesfile = ~/global_ignore\n");
  home.write("home/global_ignore", "*.swp\n");
  testing::TempDir outer("tolvex-walk");
  outer.write(".gitignore", "*.tmp\n/tree/top_only.txt\n");
  // A .ignore file outranks .gitignore: "!wanted.tmp" beats the outer "*.tmp", and "*.bak" holds
  // against "!keep.bak" in the .gitignore beside it. "!gen/" in sub/ reopens only sub/gen.
  outer.write("tree/.ignore", "ignored_by_dot_ignore/\n*.bak\n!wanted.tmp\n");
  outer.write("tree/.gitignore", "gen/\n!keep.bak\n");
  outer.write("tree/sub/.ignore", "!gen/\n");
  for (const char* rel :
       {"tree/a.txt", "tree/x.tmp", "tree/wanted.tmp", "tree/top_only.txt", "tree/sub/top_only.txt",
        "tree/ignored_by_dot_ignore/f", "tree/c.bak", "tree/keep.bak", "tree/gen/g.c", "tree/sub/gen/g.c",
        "tree/.hidden/h.txt", "tree/.env", "tree/n.swp", "tree/deep/er/f.rs"})
    outer.write(rel, "x");
  std::filesystem::path root = outer.path() / "tree";

  // --no-require-git makes ripgrep honour .gitignore files although no repository surrounds the
  // tree, and --hidden lists names such as .env, which the walk yields by default.
  std::set<std::string> expected =
      lines_of(run_tool({"rg", "--files", "--hidden", "--no-require-git", "-g", "!.git"}, root));
  ASSERT_FALSE(expected.empty());
  std::set<std::string> actual;
  WalkOptions options{.root = root};
  options.keep = [](const WalkEntry& e) { return !(e.kind == EntryKind::Directory && e.name == ".git"); };
  walk(options, [&](const WalkEntry& e) {
    if (e.kind == EntryKind::File) actual.insert(std::string(e.relative));
    return WalkStep::Continue;
  });
  EXPECT_EQ(actual, expected);
}

TEST(IgnoreWalk, StopsSkipsAndLimitsDepth) {
  testing::TempDir dir("tolvex-walk");
  for (const char* rel : {"a/b/c/d.txt", "a/e.txt", "f.txt", ".hidden/g.txt"}) dir.write(rel, "x");
  std::filesystem::create_directory_symlink(dir.path() / "a", dir.path() / "link");

  // Records an entry before asking step about it, so the entry that is answered with Stop or
  // SkipChildren is still in the list. The flag is walk's own result, false when a step stopped
  // it.
  auto collect = [&](WalkOptions options, std::function<WalkStep(const WalkEntry&)> step) {
    std::vector<std::string> seen;
    bool finished = walk(options, [&](const WalkEntry& e) {
      seen.emplace_back(e.relative);
      return step(e);
    });
    std::sort(seen.begin(), seen.end());
    return std::make_pair(finished, seen);
  };
  auto keep_on = [](const WalkEntry&) { return WalkStep::Continue; };

  auto [all_done, all] = collect({.root = dir.path()}, keep_on);
  EXPECT_TRUE(all_done);
  // The link itself is listed, but without follow_links nothing below it is.
  EXPECT_EQ(all, (std::vector<std::string>{".hidden", ".hidden/g.txt", "a", "a/b", "a/b/c", "a/b/c/d.txt", "a/e.txt",
                                           "f.txt", "link"}));

  // Children of the root are at depth 1, so a limit of 2 keeps "a/b" and drops "a/b/c".
  auto [shallow_done, shallow] = collect({.root = dir.path(), .max_depth = 2, .hidden = false}, keep_on);
  EXPECT_EQ(shallow, (std::vector<std::string>{"a", "a/b", "a/e.txt", "f.txt", "link"}));

  auto [skip_done, skipped] =
      collect({.root = dir.path()}, [](const WalkEntry& e) { return e.name == "b" ? WalkStep::SkipChildren : WalkStep::Continue; });
  EXPECT_EQ(std::count(skipped.begin(), skipped.end(), "a/b/c"), 0);

  auto [stop_done, stopped] = collect({.root = dir.path()}, [](const WalkEntry&) { return WalkStep::Stop; });
  EXPECT_FALSE(stop_done);
  // Which entry comes first is up to the file system; only the count is fixed.
  EXPECT_EQ(stopped.size(), 1u);

  WalkOptions follow{.root = dir.path(), .follow_links = true};
  auto [follow_done, followed] = collect(follow, keep_on);
  // Followed entries are named through the link, not through the folder it points to.
  EXPECT_EQ(std::count(followed.begin(), followed.end(), "link/b/c/d.txt"), 1);
}

// Ignore files that git would not read, or that no read may open blocking:
// links (their rules do not apply), pipes (the walk ends all the same) and a
// file beyond the size bound. Each walk runs on a thread of its own, so one
// that waits on a pipe fails at the hang bound; the pipes are then opened for
// writing, which lets it end.
TEST(IgnoreWalk, ReadsIgnoreFilesOnlyAsRegularFilesWithinTheBound) {
  namespace fs = std::filesystem;
  enum class Plant { Regular, Link, Pipe, Large };
  struct Case {
    const char* name;
    const char* file;  // below the repository, or "global" for core.excludesFile
    Plant plant;
    bool applies;      // whether its "*.log" hides a.log and sub/a.log
  };
  const Case cases[] = {
      {"a regular .gitignore", ".gitignore", Plant::Regular, true},
      {"a regular sub/.gitignore", "sub/.gitignore", Plant::Regular, true},
      {"a linked .gitignore", ".gitignore", Plant::Link, false},
      {"a linked sub/.gitignore", "sub/.gitignore", Plant::Link, false},
      {"a .gitignore beyond the bound", ".gitignore", Plant::Large, false},
      {"a pipe as .gitignore", ".gitignore", Plant::Pipe, false},
      {"a pipe as sub/.gitignore", "sub/.gitignore", Plant::Pipe, false},
      {"a pipe as .git/info/exclude", ".git/info/exclude", Plant::Pipe, false},
      {"a pipe as core.excludesFile", "global", Plant::Pipe, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempHome home;
    testing::GitRepo repo;
    repo.write("a.log", "x");
    repo.write("sub/a.log", "x");
    repo.write("sub/kept.txt", "x");
    const std::string file = c.file;
    fs::path target = file == "global" ? home.root() / "excludes" : repo.path() / file;
    if (file == "global") home.write("home/.gitconfig", "[core]\n\texcludesFile = " + target.string() + "\n");
    fs::create_directories(target.parent_path());
    // A new repository may already have an exclude file, and neither a link nor a pipe can be
    // created over an existing name.
    fs::remove(target);
    const std::string rules = "*.log\n";
    switch (c.plant) {
      case Plant::Regular: testing::write_file(target, rules); break;
      case Plant::Link:
        testing::write_file(home.root() / "rules", rules);
        fs::create_symlink(home.root() / "rules", target);
        break;
      case Plant::Large:
        testing::write_file(target, rules);
        // The rule stays at the start and the file grows one byte past the bound. A reader that
        // merely cut the file off at the bound would still apply "*.log" and fail this case.
        fs::resize_file(target, kMaxIgnoreFileBytes + 1);
        break;
      // A fatal assertion leaves the test, so it has to come before the thread starts.
      case Plant::Pipe: ASSERT_EQ(::mkfifo(target.c_str(), 0600), 0); break;
    }
    // The only state both threads touch while the walk runs; seen belongs to the walker until the
    // join.
    std::atomic<bool> done{false};
    std::vector<std::string> seen;
    std::thread walker([&] {
      WalkOptions options{.root = repo.path()};
      // Ignore files in folders above the temporary repository must not decide the result.
      options.sources.parents = false;
      options.keep = [](const WalkEntry& e) { return e.name != ".git"; };
      walk(options, [&](const WalkEntry& e) {
        if (e.kind == EntryKind::File) seen.emplace_back(e.relative);
        return WalkStep::Continue;
      });
      done = true;
    });
    auto release = [&] {
      // Opening a pipe for writing without blocking fails while nobody reads it, so this cannot
      // hang. Once a reader waits, the open succeeds and the immediate close gives that reader end
      // of file. It is repeated because the walk may reach the pipe later.
      if (c.plant == Plant::Pipe) core::UniqueFd(::open(target.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC));
      return done.load();
    };
    // These checks must not be fatal: returning with the thread still joinable would terminate the
    // whole program.
    EXPECT_TRUE(testing::eventually([&] { return done.load(); })) << "the walk waits on the pipe";
    EXPECT_TRUE(testing::eventually(release));
    walker.join();
    std::sort(seen.begin(), seen.end());
    std::vector<std::string> logs;
    std::copy_if(seen.begin(), seen.end(), std::back_inserter(logs), [](const std::string& f) { return f.ends_with(".log"); });
    // A rule file in sub/ hides only sub/a.log.
    std::vector<std::string> expected{"a.log", "sub/a.log"};
    if (c.applies) expected = file.starts_with("sub/") ? std::vector<std::string>{"a.log"} : std::vector<std::string>{};
    EXPECT_EQ(logs, expected);
    // Shows that the walk really went into sub/, so missing logs mean a rule and not a walk cut
    // short.
    EXPECT_NE(std::find(seen.begin(), seen.end(), "sub/kept.txt"), seen.end());
  }
}

}  // namespace
}  // namespace tolvex::ignore_walk
