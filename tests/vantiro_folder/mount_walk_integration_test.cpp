/*
 * Mounts small folder trees with mount_folder_files and checks which files are taken, in what
 * order and when the listing is cut. Each test writes a tree into a temporary folder or
 * repository, mounts it and compares the paths, counts and flags of the result. Names are judged
 * by is_candidate_name, which is tested alone and is also used to narrow ripgrep's listing to the
 * set the mount should give. The limits on file size, total size, file count and visited entries
 * are each tested at or near their edge.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <set>
#include <string>
#include <vector>

#include "core/process.h"
#include "support/git_repo.h"
#include "support/temp_dir.h"
#include "support/waits.h"
#include "vantiro_folder/mount_walk.h"

namespace tolvex::vantiro_folder {
namespace {

// Keeps the order of the files, so a comparison with a vector checks the order too.
std::vector<std::string> paths_of(const MountedFolderOut& out) {
  std::vector<std::string> paths;
  for (const auto& f : out.files) paths.push_back(f.path);
  return paths;
}

TEST(VantiroMount, CandidateNames) {
  struct Case {
    const char* name;
    bool taken;
  };
  // The names are in lower case, the form in which the ripgrep test below also passes them. The
  // .lock extension is taken in general, but yarn.lock and cargo.lock are refused by their full
  // names.
  const Case cases[] = {
      {"readme", true},       {"license", true},         {"dockerfile", true},  {"makefile", true},
      {".gitignore", true},   {"main.rs", true},         {"x.lock", true},      {"yarn.lock", false},
      {"cargo.lock", false},  {".env", false},           {".env.local", false}, {".env.production", false},
      {".env.example", false},  // its extension is not a text one
      {"config.env", false},  {"prod.env", false},       {"terraform.tfvars", false}, {"notes", false},
      {"image.png", false},   {"trailing.", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_candidate_name(c.name), c.taken) << c.name;
}

TEST(VantiroMount, RepositoryFilesInOrderWithItsIgnoreRules) {
  testing::GitRepo repo;
  // Three sources of rules are in play: this .gitignore, the repository's exclude file and an
  // .ignore in a subfolder. Each hides one file that would otherwise be taken.
  repo.write(".gitignore", "ignored.txt\n");
  repo.write(".git/info/exclude", "excluded.md\n");
  repo.write("sub/.ignore", "local.py\n");
  repo.write("README", "readme\n");
  repo.write("Makefile", "all:\n");
  repo.write("b.ts", "b\n");
  repo.write("A.ts", "a\n");
  repo.write("ignored.txt", "no\n");
  repo.write("excluded.md", "no\n");
  repo.write("sub/local.py", "no\n");
  repo.write("sub/kept.py", "yes\n");
  repo.write("sub/deep/x.go", "package x\n");
  repo.write("node_modules/m/index.js", "no\n");
  // Hidden folders are skipped as a whole, while a hidden file such as .gitignore can be taken.
  repo.write(".github/workflows/ci.yml", "no\n");
  repo.write("Cargo.lock", "no\n");
  repo.write(".env.local", "SECRET=1\n");
  repo.write("prod.env", "SECRET=1\n");
  repo.write("empty.txt", "");
  // The length is given because a string built from the literal alone would end at the NUL and
  // hold just "a".
  repo.write("nul.txt", std::string("a\0b", 3));
  repo.write("latin1.txt", "caf\xe9\n");
  // One byte over 1 MiB (1,048,576 bytes) is left out; edge.txt below has exactly that size and is
  // taken.
  repo.write("big.txt", std::string(1'048'577, 'x'));
  repo.write("edge.txt", std::string(1'048'576, 'y'));
  auto out = mount_folder_files(repo.path());
  ASSERT_TRUE(out) << out.error();
  auto name = repo.path().filename().string();
  std::vector<std::string> expected;
  // Upper case sorts before lower case, and a folder's own files come before those of its
  // subfolders. A plain sort of the paths would put sub/deep/x.go ahead of sub/kept.py.
  for (const char* p : {".gitignore", "A.ts", "Makefile", "README", "b.ts", "edge.txt", "sub/kept.py", "sub/deep/x.go"})
    expected.push_back(name + "/" + p);
  EXPECT_EQ(paths_of(*out), expected);
  EXPECT_EQ(out->file_count, expected.size());
  EXPECT_FALSE(out->truncated);
  std::uint64_t total = 0;
  for (const auto& f : out->files) total += f.content.size();
  EXPECT_EQ(out->total_bytes, total);

  // The same tree outside a repository: .gitignore means nothing there.
  testing::TempDir plain(testing::OutsideRepository{});
  plain.write(".gitignore", "ignored.txt\n");
  plain.write("ignored.txt", "taken\n");
  auto outside = mount_folder_files(plain.path());
  ASSERT_TRUE(outside);
  // The two files are .gitignore itself and ignored.txt, which its rule would have hidden inside a
  // repository.
  EXPECT_EQ(outside->files.size(), 2u);
  // A stray empty .git folder above makes no repository of it.
  std::filesystem::create_directories(plain / "up/.git");
  plain.write("up/ws/.gitignore", "ignored.txt\n");
  plain.write("up/ws/ignored.txt", "taken\n");
  auto stray = mount_folder_files(plain / "up/ws");
  ASSERT_TRUE(stray);
  EXPECT_EQ(stray->files.size(), 2u);
}

// Names that are not plain ASCII are tested as the page will show them: made
// valid UTF-8, a backslash read as a folder separator.
TEST(VantiroMount, NamesWithBackslashesOrInvalidBytes) {
  testing::TempDir dir;
  // The backslash is part of one file name here. Read as a separator it leaves README, a name
  // taken without an extension; the next file becomes x.bin and is refused.
  dir.write("notes\\README", "a\n");
  dir.write("data\\x.bin", "no\n");
  dir.write("caf\xe9.MD", "b\n");
  // The byte 0xFF cannot occur in UTF-8, so it is shown as U+FFFD, and the part after the
  // backslash is judged as Makefile.
  dir.write("sub/\xff\\Makefile", "c\n");
  // The link has a name that would be taken, so its absence from the result shows that links are
  // skipped.
  std::filesystem::create_symlink(dir.path() / "notes\\README", dir.path() / "link.md");
  auto out = mount_folder_files(dir.path());
  ASSERT_TRUE(out) << out.error();
  auto name = dir.path().filename().string();
  EXPECT_EQ(paths_of(*out), (std::vector<std::string>{name + "/caf\uFFFD.MD", name + "/notes/README",
                                                      name + "/sub/\uFFFD/Makefile"}));
}

// The files the mount takes are ripgrep's listing under the same rules (the
// repository's ignore files, parent .ignore files, no global excludes, hidden
// files, no links, the depth limit, the pruned folders) narrowed to the
// candidate names.
TEST(VantiroMount, TakesWhatRipgrepListsUnderTheSameRules) {
  testing::GitRepo repo;
  // The mount starts in app, so these rules come from a parent folder. The one with a leading
  // slash hides app/top_only.md but not app/sub/top_only.md, while logs/ hides a folder of that
  // name at any depth.
  repo.write(".gitignore", "*.gen.ts\n/app/top_only.md\nlogs/\n");
  repo.write(".ignore", "*.bak.py\n");
  repo.write(".git/info/exclude", "excluded.rs\n");
  // A deeper rule wins over the parent's *.gen.ts, so keep.gen.ts comes back while a.gen.ts stays
  // hidden.
  repo.write("app/.gitignore", "!keep.gen.ts\n");
  repo.write("app/sub/.ignore", "local.go\n");
  // Counted from app, at16.txt lies 16 levels down and at17.txt 17. Ripgrep gets the mount's own
  // kMaxDepth, so both sides cut the deep chain by the same number.
  for (const char* rel :
       {"app/README", "app/main.rs", "app/a.gen.ts", "app/keep.gen.ts", "app/top_only.md", "app/sub/top_only.md",
        "app/old.bak.py", "app/excluded.rs", "app/sub/local.go", "app/sub/kept.go", "app/logs/x.txt",
        "app/.prettierrc", "app/.hidden/h.md", "app/.github/ci.yml", "app/node_modules/m/i.js", "app/dist/d.js",
        "app/target/t.rs", "app/src/build/b.c", "app/__pycache__/p.py", "app/Pods/x.h", "app/build.gradle",
        "app/image.png", "app/notes", "app/Cargo.lock", "app/.env.local", "app/prod.env",
        "app/d1/d2/d3/d4/d5/d6/d7/d8/d9/d10/d11/d12/d13/d14/d15/at16.txt",
        "app/d1/d2/d3/d4/d5/d6/d7/d8/d9/d10/d11/d12/d13/d14/d15/d16/at17.txt"})
    repo.write(rel, "x\n");
  std::filesystem::create_symlink("main.rs", repo.path() / "app" / "link.rs");
  auto root = repo.path() / "app";

  std::vector<std::string> argv = {"rg", "--files", "--hidden", "--no-ignore-global", "--max-depth",
                                   std::to_string(kMaxDepth), "-g", "!.*/"};
  // The pruned folder names the fixture holds.
  for (const char* name : {"node_modules", "dist", "build", "target", "__pycache__", "Pods"})
    argv.insert(argv.end(), {"-g", std::string("!") + name + "/"});
  auto rg = process::run({.argv = argv, .cwd = root.string()}, testing::hang_deadline());
  ASSERT_TRUE(rg && rg->status.success()) << (rg ? rg->stderr_text : rg.error());
  std::set<std::string> expected;
  for (std::size_t at = 0; at < rg->stdout_text.size();) {
    auto eol = rg->stdout_text.find('\n', at);
    std::string path = rg->stdout_text.substr(at, eol - at);
    at = eol + 1;
    // For a path without a slash rfind gives npos, and adding one wraps to zero, so the whole path
    // is the name.
    std::string name = path.substr(path.rfind('/') + 1);
    // The cast to unsigned char is needed because tolower is undefined for negative values, which
    // bytes above 127 can be as plain char.
    for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // Ripgrep runs inside app and prints paths relative to it, while the mount puts the folder's
    // name in front.
    if (is_candidate_name(name)) expected.insert("app/" + path);
  }
  // Guards against a comparison that proves too little: the listing must hold an ordinary file and
  // the one that was brought back by a deeper rule.
  ASSERT_TRUE(expected.contains("app/sub/kept.go") && expected.contains("app/keep.gen.ts")) << rg->stdout_text;

  auto out = mount_folder_files(root);
  ASSERT_TRUE(out) << out.error();
  auto paths = paths_of(*out);
  EXPECT_EQ(std::set<std::string>(paths.begin(), paths.end()), expected);
  // The set above would hide a file listed twice, so the counts are compared too.
  EXPECT_EQ(paths.size(), expected.size()) << "each file once";
}

// The walk gives up after a number of visited entries (folders count too)
// and says the listing is cut.
TEST(VantiroMount, StopsAfterItsVisitLimit) {
  EXPECT_EQ(MountOptions{}.max_visited, 100'000u);
  testing::TempDir dir;
  for (const char* rel : {"a.txt", "b.txt", "c.txt", "sub/d.txt"}) dir.write(rel, "x");
  struct Case {
    std::size_t limit;
    std::size_t files;
    bool truncated;
  };
  // Whatever the listing order, a folder comes before its file, so the last
  // of the five entries is a file.
  const Case cases[] = {{5, 4, false}, {4, 3, true}};
  for (const auto& c : cases) {
    auto out = mount_folder_files(dir.path(), {.max_visited = c.limit});
    ASSERT_TRUE(out) << c.limit << ": " << out.error();
    EXPECT_EQ(out->files.size(), c.files) << c.limit;
    EXPECT_EQ(out->truncated, c.truncated) << c.limit;
  }
}

TEST(VantiroMount, LimitsAndRefusals) {
  testing::TempDir many;
  // Starting at 1000 keeps the numbers at four digits, so f1400.txt is the last name in order as
  // well as the file that is one too many.
  for (int i = 0; i < 401; ++i) many.write("f" + std::to_string(1000 + i) + ".txt", "x");
  auto capped = mount_folder_files(many.path());
  ASSERT_TRUE(capped);
  EXPECT_EQ(capped->files.size(), 400u);
  EXPECT_TRUE(capped->truncated);
  // With exactly 400 files left the cap is reached but nothing is lost, so the result must not be
  // called truncated.
  std::filesystem::remove(many.path() / "f1400.txt");
  auto exact = mount_folder_files(many.path());
  ASSERT_TRUE(exact);
  EXPECT_EQ(exact->files.size(), 400u);
  EXPECT_FALSE(exact->truncated);

  // The total stops at the first file that would pass 4 MiB, smaller ones after it included.
  testing::TempDir heavy;
  // These four add up to 4,000,000 bytes, under the 4,194,304 of 4 MiB. Adding b.txt would make
  // 4,300,000, so the listing stops there, and c.txt stays out although its 5 bytes would still
  // fit.
  for (int i = 0; i < 4; ++i) heavy.write("a" + std::to_string(i) + ".txt", std::string(1'000'000, 'a'));
  heavy.write("b.txt", std::string(300'000, 'b'));
  heavy.write("c.txt", "small");
  auto stopped = mount_folder_files(heavy.path());
  ASSERT_TRUE(stopped);
  EXPECT_EQ(stopped->files.size(), 4u);
  EXPECT_TRUE(stopped->truncated);

  testing::TempDir empty;
  // One file is refused for its name and the other for being empty. A mount with nothing left is
  // an error, not an empty listing.
  empty.write("yarn.lock", "x");
  empty.write("zero.txt", "");
  EXPECT_EQ(mount_folder_files(empty.path()).error(), "这个文件夹里没有可读的代码或文本文件");
  EXPECT_EQ(mount_folder_files(empty.path() / "zero.txt").error(), "不是一个文件夹");
  EXPECT_EQ(mount_folder_files(empty.path() / "missing").error(), "不是一个文件夹");
  // The JSON text the page gets keeps the record's key order.
  auto text = mount_folder((heavy.path() / "..").string());
  ASSERT_TRUE(text);
  EXPECT_TRUE(text->starts_with("{\"name\":\"folder\",\"files\":[")) << text->substr(0, 60);
}

}  // namespace
}  // namespace tolvex::vantiro_folder
