// The small text rules every git command shares: argument clean-up, branch
// and upstream names, review-push options, diff cutting, heavy paths, image
// names and remote URLs.

#include <git2.h>
#include <gtest/gtest.h>

#include "git/mod.h"
#include "git/reads.h"
#include "git_utils/diff_text.h"

namespace tolvex::git {
namespace {

using Opt = std::optional<std::string>;

TEST(GitTextRules, OptionalArgumentsAndCsv) {
  EXPECT_EQ(trim_optional(Opt("  a b ")), Opt("a b"));
  EXPECT_EQ(trim_optional(Opt(" \t ")), std::nullopt);
  EXPECT_EQ(trim_optional(std::nullopt), std::nullopt);
  EXPECT_EQ(trim_lowercase(Opt("  ÀbC ")), Opt("àbc"));
  EXPECT_EQ(split_csv_values(Opt(" rev-a , ,rev-b, ")), (std::vector<std::string>{"rev-a", "rev-b"}));
  EXPECT_TRUE(split_csv_values(Opt("   ")).empty());
  EXPECT_TRUE(split_csv_values(Opt(",,")).empty());
}

TEST(GitTextRules, BranchAndUpstreamNames) {
  using Pair = std::optional<std::pair<std::string, std::string>>;
  struct UpstreamCase {
    std::string name;
    Pair want;
  };
  for (const auto& c : std::vector<UpstreamCase>{
           {"refs/remotes/origin/main", Pair({"origin", "main"})},
           {"origin/main", Pair({"origin", "main"})},
           {"origin/feature/x", Pair({"origin", "feature/x"})},
           {"refs/heads/main", Pair({"refs", "heads/main"})},
           {"main", std::nullopt},
           {"origin/", std::nullopt},
           {"/main", std::nullopt},
       }) {
    EXPECT_EQ(parse_upstream_ref(c.name), c.want) << c.name;
  }
  EXPECT_EQ(normalize_local_branch_ref(" refs/heads/refs/heads/dev "), "dev");
  EXPECT_EQ(normalize_local_branch_ref("feature/refs/heads/x"), "feature/refs/heads/x");
  EXPECT_EQ(normalize_local_branch_ref("refs/heads/"), "");
  for (const char* branch : {"main", "origin/main", "remotes/origin/main", "refs/remotes/origin/main", " main "}) {
    EXPECT_EQ(normalize_remote_target_branch("origin", branch), "main") << branch;
  }
  EXPECT_EQ(normalize_remote_target_branch("origin", "upstream/main"), "upstream/main");
}

TEST(GitTextRules, ReviewPushSuffix) {
  EXPECT_EQ(build_gerrit_push_suffix(std::nullopt, std::nullopt, std::nullopt), "");
  EXPECT_EQ(build_gerrit_push_suffix(Opt(" fix-1 "), Opt("rev-a, rev-b,"), Opt("watcher-c")),
            "topic=fix-1,r=rev-a,r=rev-b,cc=watcher-c");
  EXPECT_EQ(build_gerrit_push_suffix(Opt("  "), Opt(",,"), std::nullopt), "");
}

TEST(GitTextRules, PullArguments) {
  struct PullCase {
    PullOptions options;
    std::vector<std::string> want;  // empty: refused
  };
  for (const auto& c : std::vector<PullCase>{
           {{}, {"pull"}},
           {{.remote = " ", .strategy = ""}, {"pull"}},
           {{.strategy = " --rebase "}, {"pull", "--rebase"}},
           {{.branch = "refs/heads/dev"}, {"pull", "--end-of-options", "origin", "dev"}},
           {{.remote = "upstream", .branch = "refs/heads/main", .strategy = "--rebase", .no_commit = true},
            {"pull", "--rebase", "--no-commit", "--end-of-options", "upstream", "main"}},
           {{.no_commit = true, .no_verify = true}, {"pull", "--no-commit", "--no-verify"}},
           {{.strategy = "--Rebase"}, {}},
           {{.strategy = "--ff"}, {}},
       }) {
    auto got = pull_arguments(c.options);
    if (c.want.empty()) {
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error(), "Unsupported pull strategy option.");
    } else {
      ASSERT_TRUE(got) << got.error();
      EXPECT_EQ(*got, c.want);
    }
  }
  EXPECT_EQ(check_not_option(Opt(" --upload-pack=touch F"), "remote name").error(),
            "Invalid remote name:  --upload-pack=touch F");
  EXPECT_TRUE(check_not_option(Opt("origin-2"), "remote name"));
}

TEST(GitTextRules, DiffCutting) {
  EXPECT_EQ(truncate_diff_lines("a\r\nb\n", 1), (TruncatedLines{"a", 2, true}));
  EXPECT_EQ(truncate_diff_lines("a\r\nb\n", 2), (TruncatedLines{"a\nb", 2, false}));
  EXPECT_EQ(truncate_diff_lines("a\nb", 0), (TruncatedLines{"", 0, false}));
  EXPECT_EQ(truncate_diff_lines("", 5), (TruncatedLines{"", 0, false}));
  EXPECT_EQ(truncate_diff_preview("a\r\nb\n", 1, 100), "a" + std::string(kDiffTruncatedMarker));
  EXPECT_EQ(truncate_diff_preview("a\r\nb\n", 2, 100), "a\nb");
  // Never ends inside a character: "é" is two bytes.
  EXPECT_EQ(truncate_diff_preview("aé", 5, 2), "a" + std::string(kDiffTruncatedMarker));
}

TEST(GitTextRules, HeavyPathsImagesAndScopeKeys) {
  for (const char* heavy : {"package-lock.json", "yarn.lock", "web/Dist/app.js", "lib/vendor.min.js",
                            "a\\node_modules\\x.js", "x.bundle.js", ".pnpm-store/y"}) {
    EXPECT_TRUE(is_heavy_diff_path(heavy)) << heavy;
  }
  for (const char* light : {"src/main.cpp", "distance.txt", "builder/x.c"}) EXPECT_FALSE(is_heavy_diff_path(light)) << light;
  EXPECT_EQ(git_utils::image_mime_type("logo.PNG"), Opt("image/png"));
  EXPECT_EQ(git_utils::image_mime_type("a/b.jpeg"), Opt("image/jpeg"));
  EXPECT_EQ(git_utils::image_mime_type(".png"), std::nullopt);
  EXPECT_EQ(git_utils::image_mime_type("a.tiff"), std::nullopt);
  EXPECT_EQ(normalize_commit_scope_path("\\src\\a.txt/"), "src/a.txt");
  EXPECT_EQ(normalize_commit_scope_path(" a.txt"), " a.txt");
  EXPECT_EQ(delta_status_letter(GIT_DELTA_COPIED), "M");
  EXPECT_EQ(delta_status_letter(GIT_DELTA_TYPECHANGE), "T");
  EXPECT_EQ(delta_status_letter(GIT_DELTA_RENAMED), "R");
}

TEST(GitTextRules, RemoteUrlsLoseCredentials) {
  struct UrlCase {
    std::string in;
    std::string want;
  };
  for (const auto& c : std::vector<UrlCase>{
           {"https://user:tok@host.example/o/r.git", "https://host.example/o/r.git"},
           {"http://tok@host.example/r", "http://host.example/r"},
           {"ssh://git:secret@host.example/r", "ssh://git@host.example/r"},
           {"ssh://git@host.example/r", "ssh://git@host.example/r"},
           {"git@host.example:o/r.git", "git@host.example:o/r.git"},
           {"/srv/bare.git", "/srv/bare.git"},
       }) {
    EXPECT_EQ(strip_url_credentials(c.in), c.want) << c.in;
  }
}

TEST(GitTextRules, HistoryPaging) {
  std::vector<types::GitHistoryCommit> ten(10);
  for (int i = 0; i < 10; ++i) ten[i].sha = std::to_string(i);
  struct PageCase {
    std::uint64_t offset, limit;
    std::size_t size;
    bool has_more;
  };
  for (const auto& c : std::vector<PageCase>{{0, 4, 4, true}, {8, 4, 2, false}, {12, 4, 0, false},
                                             {UINT64_MAX, 1, 0, false}}) {
    auto page = paginate_history_commits(ten, c.offset, c.limit);
    EXPECT_EQ(page.commits.size(), c.size) << c.offset;
    EXPECT_EQ(page.has_more, c.has_more) << c.offset;
    EXPECT_EQ(page.total, 10u);
  }
}

}  // namespace
}  // namespace tolvex::git
