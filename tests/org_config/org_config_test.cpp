/*
 * Checks reading and writing of the organisation's Claude config files, which callers pick by a
 * kind string. Writes go through a temporary file in the target's folder that then replaces the
 * target, so the tests look at content, permission bits and leftover names. Failures are forced at
 * both stages, the replacement and the write itself.
 */
#include "org_config/org_config.h"

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "core/env.h"
#include "core/file_io.h"
#include "support/temp_dir.h"

namespace tolvex::org_config {
namespace {
namespace fs = std::filesystem;
using testing::read_file;
using testing::TempHome;
using testing::write_file;

TEST(OrgConfig, KindsAndMissingFiles) {
  TempHome home;
  EXPECT_EQ(org_config_file_read("claude-md").value(), OrgConfigFileResponse{});
  write_file(home.home() / ".claude" / "CLAUDE.md", "");
  // An empty file is told apart from a missing one by the flag, as the content alone would look
  // the same.
  EXPECT_EQ(org_config_file_read("claude-md").value(), (OrgConfigFileResponse{true, ""}));
  // Kinds match exactly: neither upper case nor an underscore for the dash is accepted.
  EXPECT_EQ(org_config_file_read("CLAUDE-MD").error(), "Unsupported org config file kind: CLAUDE-MD");
  EXPECT_EQ(org_config_file_write("claude_md", "x").error(), "Unsupported org config file kind: claude_md");
}

TEST(OrgConfig, WritesAreAtomicAndFollowClaudeHome) {
  TempHome home;
  fs::path claude = home.root() / "claude-home";
  env::set_override("CLAUDE_HOME", claude.string());
  write_file(claude / ".claude.json", "{\"old\":1}");
  ::chmod((claude / ".claude.json").c_str(), 0640);
  ASSERT_TRUE(org_config_file_write("claude-json-backup", "backup"));
  EXPECT_EQ(read_file(claude / ".claude.json.org-backup"), "backup");
  EXPECT_EQ(read_file(claude / ".claude.json"), "{\"old\":1}");
  ASSERT_TRUE(org_config_file_write("claude-json", "{\"new\":1}"));
  EXPECT_EQ(org_config_file_read("claude-json")->content, "{\"new\":1}");
  struct stat st{};
  ::stat((claude / ".claude.json").c_str(), &st);
  // Replacing a file keeps its mode, here 0640, while a newly created one gets 0600.
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  ::stat((claude / ".claude.json.org-backup").c_str(), &st);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  std::vector<std::string> names;
  for (auto& e : fs::directory_iterator(claude)) names.push_back(e.path().filename().string());
  // Just the config and its backup remain, so no temporary file was left behind.
  EXPECT_EQ(names.size(), 2u);
}

TEST(OrgConfig, FailedWritesKeepTheOldFileAndLeaveNoTemporary) {
  TempHome home;
  fs::path claude = home.root() / "claude-home";
  env::set_override("CLAUDE_HOME", claude.string());
  // A directory in the target's place makes the final rename fail with EISDIR, after the temporary
  // file has been written.
  fs::create_directories(claude / ".claude.json" / "inside");
  EXPECT_EQ(org_config_file_write("claude-json", "{}").error(),
            "Failed to replace " + (claude / ".claude.json").string() + ": " + core::os_error_text(EISDIR));

  write_file(claude / "CLAUDE.md", "old");
  Status st;
  {
    // Files may not grow past 4 bytes now, as on a full disk.
    auto old_handler = ::signal(SIGXFSZ, SIG_IGN);
    struct rlimit old{}, small{};
    ::getrlimit(RLIMIT_FSIZE, &old);
    small = old;
    // Only the soft limit is lowered, so it can be raised again afterwards. With SIGXFSZ ignored,
    // a write past the limit returns EFBIG instead of killing the process.
    small.rlim_cur = 4;
    ::setrlimit(RLIMIT_FSIZE, &small);
    // The limit covers the whole process, so the status is kept and checked only after the old
    // limit is back.
    st = org_config_file_write("claude-md", "new and longer");
    ::setrlimit(RLIMIT_FSIZE, &old);
    ::signal(SIGXFSZ, old_handler);
  }
  ASSERT_FALSE(st);
  EXPECT_TRUE(st.error().starts_with("Failed to write " + (claude / ".CLAUDE.md.").string())) << st.error();
  EXPECT_TRUE(st.error().ends_with(".tmp: " + core::os_error_text(EFBIG))) << st.error();
  EXPECT_EQ(read_file(claude / "CLAUDE.md"), "old");
  std::vector<std::string> names;
  for (auto& e : fs::directory_iterator(claude)) names.push_back(e.path().filename().string());
  // Directory iteration has no defined order, so the names are sorted before comparing.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{".claude.json", "CLAUDE.md"}));
}

}  // namespace
}  // namespace tolvex::org_config
