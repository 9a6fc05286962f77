/*
 * Pins the search function on small temporary trees: how queries match, how positions and previews
 * are counted, which files are skipped, where the caps fall and how globs filter. Searches meant
 * to succeed go through must_search, which reports a failure and hands back an empty response;
 * expected errors are read from the search function directly. Paths are sorted before they are
 * compared, so the order in which files are answered is not part of the contract tested here.
 */
#include <gtest/gtest.h>

#include "support/temp_dir.h"
#include "types/json_io.h"
#include "workspace_files/search.h"

namespace tolvex::workspace_files {
namespace {

// Uses EXPECT because a gtest ASSERT returns without a value and so does not compile in a function
// that returns one. After a failure the caller goes on with an empty response.
WorkspaceTextSearchResponse must_search(const std::filesystem::path& root, std::string_view query,
                                        WorkspaceTextSearchOptions options = {}) {
  auto r = search_workspace_text_inner(root, query, options);
  EXPECT_TRUE(r) << query << ": " << (r ? "" : r.error());
  return r ? *r : WorkspaceTextSearchResponse{};
}

TEST(WorkspaceSearch, MatchesQueriesWithTheirFlags) {
  testing::TempDir dir("tolvex-search");
  dir.write("words.txt", "x foo\nfoo.bar\nfoobar\nfoo_bar\nFOO\nfo\xCC\x81o foo\xCC\x81\naxb a.b\n");
  struct Case {
    const char* query;
    WorkspaceTextSearchOptions options;
    // One number per match, not per line, so a line with two matches stands here twice.
    std::vector<std::uint64_t> lines;
  };
  const Case cases[] = {
      {"  foo ", {.case_sensitive = true}, {1, 2, 3, 4, 6}},
      {"foo", {.case_sensitive = true, .whole_word = true}, {1, 2}},
      {"foo", {.whole_word = true}, {1, 2, 5}},
      {"a.b", {.case_sensitive = true}, {7}},
      {"a.b", {.case_sensitive = true, .is_regex = true}, {7, 7}},
      // A combining mark is part of the word: "foó" is not the word "foo".
      {"fo", {.case_sensitive = true, .whole_word = true}, {}},
  };
  for (const auto& c : cases) {
    auto r = must_search(dir.path(), c.query, c.options);
    std::vector<std::uint64_t> lines;
    for (const auto& f : r.files)
      for (const auto& m : f.matches) lines.push_back(m.line);
    EXPECT_EQ(lines, c.lines) << "'" << c.query << "'";
  }
  EXPECT_EQ(search_workspace_text_inner(dir.path(), " \t ", {}).error(), "Search query cannot be empty.");
  // The prefix is compared alone; the wording after it is left free.
  EXPECT_TRUE(search_workspace_text_inner(dir.path(), "(", {.is_regex = true}).error().starts_with("Invalid search pattern: "));
  auto eszett = must_search(dir.path(), "\xC3\x9F", {});
  EXPECT_TRUE(eszett.files.empty());
}

TEST(WorkspaceSearch, CountsColumnsLinesAndPreviews) {
  testing::TempDir dir("tolvex-search");
  dir.write("cols.txt", "ab foo\n\xF0\x9F\x98\x80" "foo\nfoo");
  dir.write("crlf.txt", "a\r\nb\r\n");
  std::string long_line(300, 'x');
  long_line.replace(200, 3, "foo");
  dir.write("long.txt", long_line + "\n");
  auto cols = must_search(dir.path(), "foo", {.include_pattern = "cols.txt"});
  ASSERT_EQ(cols.files.size(), 1u);
  const auto& m = cols.files[0].matches;
  ASSERT_EQ(m.size(), 3u);
  EXPECT_EQ(types::to_answer_form(m[0]), R"({"line":1,"column":4,"end_column":7,"preview":"ab foo"})");
  EXPECT_EQ(m[1].column, 2u);
  EXPECT_EQ(m[2].line, 3u);
  EXPECT_EQ(m[2].column, 1u);

  auto crlf = must_search(dir.path(), "b", {.include_pattern = "crlf.txt"});
  ASSERT_EQ(crlf.files.size(), 1u);
  EXPECT_EQ(crlf.files[0].matches[0].line, 2u);
  EXPECT_EQ(crlf.files[0].matches[0].preview, "b");
  // The carriage return goes with the line ending: the preview above is "b" without it, and a
  // pattern for it finds nothing.
  EXPECT_EQ(must_search(dir.path(), "\\r", {.is_regex = true, .include_pattern = "crlf.txt"}).match_count, 0u);

  auto preview = must_search(dir.path(), "foo", {.include_pattern = "long.txt"});
  // The match at offset 200 of 300 is kept within 138 characters, offsets 155 to 292. With an
  // ellipsis at each cut end the preview is 140 characters long.
  EXPECT_EQ(preview.files[0].matches[0].preview, "\u2026" + long_line.substr(155, 138) + "\u2026");
}

TEST(WorkspaceSearch, SkipsLargeBinaryIgnoredAndSpecialFiles) {
  testing::TempDir dir("tolvex-search");
  // 1048576 bytes is the largest size still searched: exact.txt is found, and over.txt with one
  // byte more is not.
  std::string exact(1048576, 'a');
  exact.replace(0, 6, "needle");
  dir.write("exact.txt", exact);
  dir.write("over.txt", exact + "a");
  // The length is given so that the NUL stays in; built from the literal alone, the string would
  // end before it.
  dir.write("nul.txt", std::string("needle\0", 7));
  dir.write(".gitignore", "ignored.txt\n");
  dir.write("ignored.txt", "needle");
  dir.write(".env", "needle");
  dir.write("node_modules/x.txt", "needle");
  dir.write("packages/app/node_modules/y.txt", "needle");
  // A file named target is searched, and so is a folder named Target: the skip needs a folder in
  // that exact case. Both names together need a case-sensitive file system.
  dir.write("target", "needle");
  dir.write("Target/z.txt", "needle");
  dir.write(".git/HEAD", "needle");
  dir.write("src/.DS_Store", "needle");
  // The backslash is part of the file's name here, and the answer shows it as a slash: a/b.txt.
  dir.write("a\\b.txt", "needle");
  auto r = must_search(dir.path(), "needle", {});
  std::vector<std::string> paths;
  for (const auto& f : r.files) paths.push_back(f.path);
  std::sort(paths.begin(), paths.end());
  EXPECT_EQ(paths, (std::vector<std::string>{".env", "Target/z.txt", "a/b.txt", "exact.txt", "target"}));
}

TEST(WorkspaceSearch, CapsMatchesPerFileAndOverall) {
  testing::TempDir dir("tolvex-search");
  std::string many;
  for (int i = 0; i < 120; ++i) many += "hit\n";
  dir.write("one.txt", many);
  auto r = must_search(dir.path(), "hit", {});
  ASSERT_EQ(r.files.size(), 1u);
  // All 120 matches are counted although 50 are returned, and this cap per file does not set
  // limit_hit.
  EXPECT_EQ(r.files[0].match_count, 120u);
  EXPECT_EQ(r.files[0].matches.size(), 50u);
  EXPECT_FALSE(r.limit_hit);
  // Nine more files make 1200 matches, past the overall cap of 1000.
  for (int i = 0; i < 9; ++i) dir.write("more" + std::to_string(i) + ".txt", many);
  auto capped = must_search(dir.path(), "hit", {});
  EXPECT_EQ(capped.match_count, 1000u);
  EXPECT_TRUE(capped.limit_hit);
  EXPECT_EQ(capped.file_count, capped.files.size());
  // The counts per file must add up to the capped total, so the file in which the cap falls
  // reports less than it holds: eight files of 120 and one of 40, for example.
  std::uint64_t sum = 0;
  for (const auto& f : capped.files) sum += f.match_count;
  EXPECT_EQ(sum, 1000u);
}

TEST(WorkspaceSearch, FiltersPathsWithGlobs) {
  testing::TempDir dir("tolvex-search");
  for (const char* rel : {"index.ts", "src/index.ts", "src/a.ts", "src/gen/b.ts", "docs/x.md"}) dir.write(rel, "hit");
  struct Case {
    std::optional<std::string> include;
    std::optional<std::string> exclude;
    std::vector<std::string> paths;
  };
  // One star stops at a slash, so *.ts takes the top level alone, while the two-star form needs a
  // slash and loses the top index.ts. Commas and newlines both part patterns, and blank parts are
  // dropped: " , " filters nothing.
  const Case cases[] = {
      {"*.ts", {}, {"index.ts"}},
      {"**/*.ts", {}, {"src/a.ts", "src/gen/b.ts", "src/index.ts"}},
      {"src/**", "src/gen/**", {"src/a.ts", "src/index.ts"}},
      {"index.ts, docs/*.md,", {}, {"docs/x.md", "index.ts"}},
      {"index.ts\ndocs/*.md", {}, {"docs/x.md", "index.ts"}},
      {" , ", {}, {"docs/x.md", "index.ts", "src/a.ts", "src/gen/b.ts", "src/index.ts"}},
  };
  for (const auto& c : cases) {
    auto r = must_search(dir.path(), "hit", {.include_pattern = c.include, .exclude_pattern = c.exclude});
    std::vector<std::string> paths;
    for (const auto& f : r.files) paths.push_back(f.path);
    std::sort(paths.begin(), paths.end());
    EXPECT_EQ(paths, c.paths) << c.include.value_or("");
  }
  // Stars pair up from the left: two become .* and the third [^/]*.
  EXPECT_EQ(glob_regex_text("***"), "^.*[^/]*$");
  // A lone slash is not dropped like a blank part; it is refused as an empty pattern.
  EXPECT_EQ(search_workspace_text_inner(dir.path(), "hit", {.include_pattern = "/"}).error(),
            "Glob pattern cannot be empty.");
}

}  // namespace
}  // namespace tolvex::workspace_files
