#include "command_registry/catalogue.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace tolvex::command_registry {
namespace {

// What a caller relies on: a name finds one entry (unique, sorted for the
// lookup) and every name is snake case, as the page and the daemon spell them.
TEST(CatalogueTest, NamesAreUniqueSortedAndSnakeCase) {
  auto cat = command_catalogue();
  ASSERT_FALSE(cat.empty());
  EXPECT_TRUE(std::adjacent_find(cat.begin(), cat.end(), [](auto& a, auto& b) { return a.name >= b.name; }) == cat.end())
      << "names are not strictly ascending (a duplicate or an entry out of order)";
  for (const auto& e : cat) {
    ASSERT_FALSE(e.name.empty());
    EXPECT_TRUE(e.name.front() >= 'a' && e.name.front() <= 'z') << e.name;
    EXPECT_NE(e.name.back(), '_') << e.name;
    EXPECT_EQ(e.name.find("__"), std::string_view::npos) << e.name;
    for (char c : e.name) EXPECT_TRUE((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_') << e.name;
    EXPECT_EQ(find_catalogue_entry(e.name), &e) << e.name;
  }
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
