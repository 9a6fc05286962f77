#include "command_registry/catalogue.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace tolvex::command_registry {
namespace {

TEST(CatalogueTest, Has392UniqueSortedNamesOf8To43Bytes) {
  auto cat = command_catalogue();
  EXPECT_EQ(cat.size(), 392u);
  std::set<std::string_view> names;
  std::size_t sync = 0;
  for (const auto& e : cat) {
    names.insert(e.name);
    if (e.kind == CommandKind::Sync) ++sync;
    EXPECT_GE(e.name.size(), 8u) << e.name;
    EXPECT_LE(e.name.size(), 43u) << e.name;
    for (char c : e.name) EXPECT_TRUE((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_') << e.name;
  }
  EXPECT_EQ(names.size(), 392u);
  EXPECT_EQ(sync, 35u);
  EXPECT_TRUE(std::is_sorted(cat.begin(), cat.end(), [](auto& a, auto& b) { return a.name < b.name; }));
}

TEST(CatalogueTest, NearNamesakesAreDistinctEntries) {
  for (auto name : {"git_pull", "git_push", "git_sync", "pull_git", "push_git", "sync_git",
                    "capture_browser_agent_snapshot", "capture_browser_agent_snapshot_v2"})
    EXPECT_NE(find_catalogue_entry(name), nullptr) << name;
  EXPECT_EQ(find_catalogue_entry("engine_send_message_sync")->kind, CommandKind::Async);
  EXPECT_EQ(find_catalogue_entry("menu_update_labels")->kind, CommandKind::Sync);
  EXPECT_EQ(find_catalogue_entry("git_pul"), nullptr);
  EXPECT_EQ(find_catalogue_entry("Git_pull"), nullptr);
}

}  // namespace
}  // namespace tolvex::command_registry
