#include "org_config/org_config.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "core/env.h"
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
  EXPECT_EQ(org_config_file_read("claude-md").value(), (OrgConfigFileResponse{true, ""}));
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
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  ::stat((claude / ".claude.json.org-backup").c_str(), &st);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  std::vector<std::string> names;
  for (auto& e : fs::directory_iterator(claude)) names.push_back(e.path().filename().string());
  EXPECT_EQ(names.size(), 2u);
}

}  // namespace
}  // namespace tolvex::org_config
