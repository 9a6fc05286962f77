#include "app_paths/app_paths.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/json_text.h"
#include "support/temp_dir.h"

namespace tolvex::app_paths {
namespace {
namespace fs = std::filesystem;
using testing::read_file;
using testing::TempDir;
using testing::TempHome;
using testing::write_file;

TEST(AppHome, AnswersExistingFileOrMissingFolderWithoutCopying) {
  TempHome home;
  EXPECT_EQ(app_home_dir().value(), home.home() / ".tolvex");
  EXPECT_FALSE(fs::exists(home.home() / ".tolvex"));
  write_file(home.home() / ".tolvex", "a plain file");
  write_file(home.home() / ".ravik" / "x", "1");
  EXPECT_EQ(app_home_dir().value(), home.home() / ".tolvex");
  EXPECT_TRUE(fs::is_regular_file(home.home() / ".tolvex"));
}

TEST(AppHome, CopiesTheFirstEarlierFolderAndLeavesAMarker) {
  TempHome home;
  write_file(home.home() / ".ravik" / "client" / "app.json", "{}");
  write_file(home.home() / ".tovarine" / "other", "no");
  ASSERT_EQ(app_home_dir().value(), home.home() / ".tolvex");
  EXPECT_EQ(read_file(home.home() / ".tolvex" / "client" / "app.json"), "{}");
  EXPECT_FALSE(fs::exists(home.home() / ".tolvex" / "other"));
  std::string marker = read_file(home.home() / ".tolvex" / ".migration.json");
  EXPECT_TRUE(marker.starts_with("{\"source\":\".ravik\",\"migratedAtMs\":")) << marker;
  EXPECT_TRUE(marker.ends_with("}"));
  EXPECT_TRUE(fs::exists(home.home() / ".ravik" / "client" / "app.json"));  // earlier folder untouched
  // No temporary sibling left behind.
  int entries = 0;
  for (auto& e : fs::directory_iterator(home.home())) entries += e.path().filename().string().find("migrating") != std::string::npos;
  EXPECT_EQ(entries, 0);
}

TEST(CopyDir, LinksSocketsAndCycles) {
  TempDir dir;
  fs::path src = dir / "src";
  write_file(src / "real.txt", "content");
  write_file(dir / "outside.txt", "secret");
  fs::create_symlink(src / "real.txt", src / "link.txt");
  fs::create_symlink(dir / "outside.txt", src / "out.txt");
  fs::create_symlink(src / "missing", src / "dangling");
  fs::create_directories(src / "sub");
  fs::create_symlink(src, src / "sub" / "loop");  // back into the tree
  int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::string sock = (src / "s.sock").string();
  std::strncpy(addr.sun_path, sock.c_str(), sizeof addr.sun_path - 1);
  ASSERT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);

  ASSERT_TRUE(copy_dir_recursive(src, dir / "dst"));
  ::close(s);
  EXPECT_EQ(read_file(dir / "dst" / "link.txt"), "content");
  EXPECT_FALSE(fs::is_symlink(dir / "dst" / "link.txt"));
  EXPECT_FALSE(fs::exists(dir / "dst" / "out.txt"));
  EXPECT_FALSE(fs::exists(dir / "dst" / "dangling"));
  EXPECT_FALSE(fs::exists(dir / "dst" / "s.sock"));
  EXPECT_TRUE(fs::exists(dir / "dst" / "sub"));
}

TEST(CopyDir, ReplacesExistingTargetFile) {
  TempDir dir;
  write_file(dir / "src" / "a", "new");
  write_file(dir / "dst" / "a", "old");
  ASSERT_TRUE(copy_dir_recursive(dir / "src", dir / "dst"));
  EXPECT_EQ(read_file(dir / "dst" / "a"), "new");
}

TEST(DataFolder, MigratesFromTheFirstSiblingHoldingData) {
  TempDir dir;
  fs::path data = dir / kAppIdentifier;
  write_file(dir / "com.brelomquastiverdune.tovarine" / "unrelated", "x");  // no marker entry: passed over
  write_file(dir / "com.brelomquastiverdune.ravik" / "settings.json", "{\"a\":1}");
  write_file(dir / "com.quorvanel.tovarine" / "workspaces.json", "[]");
  ASSERT_TRUE(prepare_app_data_dir(data));
  EXPECT_EQ(read_file(data / "settings.json"), "{\"a\":1}");
  EXPECT_FALSE(fs::exists(data / "workspaces.json"));
  auto marker = testing::json_of(read_file(data / ".migration.json"));
  EXPECT_EQ(marker["source"], (dir / "com.brelomquastiverdune.ravik").string());
}

TEST(DataFolder, FolderWithDataOrOtherFilesIsHandled) {
  TempDir dir;
  fs::path data = dir / "data";
  fs::create_directories(data / "models");
  write_file(dir / "com.brelomquastiverdune.ravik" / "settings.json", "{}");
  ASSERT_TRUE(prepare_app_data_dir(data));
  EXPECT_FALSE(fs::exists(data / "settings.json"));

  fs::path data2 = dir / "data2";
  write_file(data2 / "keep.txt", "mine");
  write_file(dir / "com.brelomquastiverdune.tovarine" / "workspaces.json", "[1]");
  // data2's siblings: the earlier folders live next to it.
  ASSERT_TRUE(prepare_app_data_dir(data2));
  EXPECT_EQ(read_file(data2 / "keep.txt"), "mine");
  EXPECT_EQ(read_file(data2 / "workspaces.json"), "[1]");
}

TEST(Paths, DataDirAndCandidates) {
  TempHome home;
  EXPECT_EQ(app_data_dir().value(), home.data() / "com.vantiro.code");
  auto c = workspace_root_candidates().value();
  ASSERT_EQ(c.size(), 3u);
  EXPECT_EQ(c[1], home.home() / ".ravik" / "workspace");
  EXPECT_EQ(note_card_dir().value(), home.home() / ".tolvex" / "note_card");
}

}  // namespace
}  // namespace tolvex::app_paths
