/*
 * Reads and writes text files through read_text_file and write_text_file under a set of grants,
 * and checks both the results and what is left on disk. A test first fills a TextFileGrants with
 * folders or single files, then passes it to each call, which decides by it whether the path may
 * be touched. Refusals and system errors come back as text in the result, so the tests compare
 * messages as well as contents.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <vector>

#include "core/file_io.h"
#include "support/temp_dir.h"
#include "vantiro_chat/text_files.h"

namespace tolvex::vantiro_chat {
namespace {

TEST(VantiroTextFiles, ReadsUtf8AndReplacesWhole) {
  testing::TempDir dir;
  TextFileGrants grants;
  grants.grant_folder(dir.path());
  // In UTF-8 the byte 0xE9 only opens a three-byte sequence, so on its own at the end of the file
  // it is invalid.
  auto latin1 = dir.write("latin1.txt", "caf\xe9");
  EXPECT_EQ(read_text_file(latin1.string(), grants).error(), "读取文件失败：stream did not contain valid UTF-8");
  EXPECT_TRUE(read_text_file((dir / "missing.txt").string(), grants).error().starts_with("读取文件失败：No such file or directory"));

  // The old text is longer than "new", so a write that failed to drop the rest would leave a
  // visible tail.
  auto file = dir.write("notes.md", "old text that is longer");
  ::chmod(file.c_str(), 0640);
  ASSERT_TRUE(write_text_file(file.string(), "new", grants));
  EXPECT_EQ(*read_text_file(file.string(), grants), "new");
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  // The mask removes the file type bits. The permissions set before the write have to survive the
  // replacement.
  EXPECT_EQ(st.st_mode & 0777, 0640u);

  // Through a link its target is written, the link stays.
  auto link = dir / "link.md";
  std::filesystem::create_symlink(file, link);
  ASSERT_TRUE(write_text_file(link.string(), "via link", grants));
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_EQ(*read_text_file(file.string(), grants), "via link");

  // A missing folder is the system's own text, and nothing is created.
  auto missing = write_text_file((dir / "nope" / "x.txt").string(), "x", grants);
  ASSERT_FALSE(missing);
  // The path lies in the granted folder, so this is the system's error and not a refusal. Writing
  // adds no prefix to it, while reading puts its own in front.
  EXPECT_TRUE(missing.error().starts_with("No such file or directory")) << missing.error();
  EXPECT_FALSE(std::filesystem::exists(dir / "nope"));
}

// Only a mounted folder and the files picked in the dialog are opened or
// replaced; links are judged by where they land.
TEST(VantiroTextFiles, OnlyMountedFoldersAndPickedFiles) {
  namespace fs = std::filesystem;
  testing::TempDir dir;
  auto mounted = dir / "mounted";
  fs::create_directories(mounted / ".git" / "hooks");
  fs::create_directories(dir / "outside");
  dir.write("mounted/a.md", "inside");
  dir.write("outside/secret.txt", "secret");
  dir.write("outside/picked.md", "picked");
  fs::create_symlink(dir / "outside" / "secret.txt", mounted / "secret-link.txt");
  fs::create_symlink(dir / "outside", mounted / "out");
  // The link's target does not exist yet, so a write that followed it would create a new file
  // outside the mount.
  fs::create_symlink(dir / "outside" / "made-by-link.txt", mounted / "dangling");
  // This link stays inside the mount but leads into .git, which is closed even there.
  fs::create_symlink(mounted / ".git" / "hooks", mounted / "tools");
  // The name begins with the granted folder's name. A comparison of plain text prefixes would let
  // this folder in; one by path parts does not.
  fs::create_directories(dir / "mounted-twin");
  dir.write("mounted-twin/b.md", "twin");

  TextFileGrants grants;
  grants.grant_folder(mounted);
  grants.grant_file(dir / "outside" / "picked.md");
  grants.grant_file(dir / "outside" / "new-save.md");  // a save dialog's path, not there yet

  const std::string refused = std::string(kNotGrantedText);
  struct Case {
    fs::path path;
    bool allowed;
  };
  // The path with ".." starts with the mounted folder but lands outside it, so it is refused like
  // the links that lead out. The two picked files are allowed although their folder is not
  // mounted, and their neighbour secret.txt stays closed.
  const std::vector<Case> cases = {
      {mounted / "a.md", true},
      {mounted / "sub-not-there.md", true},
      {mounted / ".." / "outside" / "secret.txt", false},
      {mounted / "secret-link.txt", false},
      {mounted / "out" / "secret.txt", false},
      {mounted / "dangling", false},
      {mounted / "tools" / "pre-commit", false},
      {mounted / ".git" / "config", false},
      {dir / "outside" / "secret.txt", false},
      {dir / "mounted-twin" / "b.md", false},
      {dir / "outside" / "picked.md", true},
      {dir / "outside" / "new-save.md", true},
  };
  for (const auto& c : cases) {
    // The write comes first because two of the allowed files do not exist until it has made them.
    auto written = write_text_file(c.path.string(), "written", grants);
    auto read = read_text_file(c.path.string(), grants);
    if (c.allowed) {
      EXPECT_TRUE(written) << c.path << ": " << written.error();
      EXPECT_EQ(read.value_or(""), "written") << c.path;
    } else {
      // These must stop the test, since error() below may only be read from a failed result.
      ASSERT_FALSE(written) << c.path;
      ASSERT_FALSE(read) << c.path;
      EXPECT_EQ(std::string(written.error()), refused) << c.path;
      EXPECT_EQ(std::string(read.error()), "读取文件失败：" + refused) << c.path;
    }
  }
  // A refusal text alone does not show that nothing was written, so the targets are checked on
  // disk as well.
  EXPECT_EQ(dir.read("outside/secret.txt"), "secret");
  EXPECT_FALSE(fs::exists(dir / "outside" / "made-by-link.txt"));
  EXPECT_FALSE(fs::exists(mounted / ".git" / "hooks" / "pre-commit"));
  EXPECT_EQ(dir.read("mounted-twin/b.md"), "twin");
}

}  // namespace
}  // namespace tolvex::vantiro_chat
