#include <gtest/gtest.h>

#include <sys/stat.h>

#include "core/file_io.h"
#include "support/temp_dir.h"
#include "vantiro_chat/text_files.h"

namespace tolvex::vantiro_chat {
namespace {

TEST(VantiroTextFiles, ReadsUtf8AndReplacesWhole) {
  testing::TempDir dir;
  auto latin1 = dir.write("latin1.txt", "caf\xe9");
  EXPECT_EQ(read_text_file(latin1.string()).error(), "读取文件失败：stream did not contain valid UTF-8");
  EXPECT_TRUE(read_text_file((dir / "missing.txt").string()).error().starts_with("读取文件失败：No such file or directory"));

  auto file = dir.write("notes.md", "old text that is longer");
  ::chmod(file.c_str(), 0640);
  ASSERT_TRUE(write_text_file(file.string(), "new"));
  EXPECT_EQ(*read_text_file(file.string()), "new");
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);

  // Through a link its target is written, the link stays.
  auto link = dir / "link.md";
  std::filesystem::create_symlink(file, link);
  ASSERT_TRUE(write_text_file(link.string(), "via link"));
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_EQ(*read_text_file(file.string()), "via link");

  // A missing folder is the system's own text, and nothing is created.
  auto missing = write_text_file((dir / "nope" / "x.txt").string(), "x");
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().starts_with("No such file or directory")) << missing.error();
  EXPECT_FALSE(std::filesystem::exists(dir / "nope"));
}

}  // namespace
}  // namespace tolvex::vantiro_chat
