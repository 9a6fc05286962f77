#include "command_registry/catalogue.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace tolvex::command_registry {
namespace {

TEST(CatalogueTest, Has391UniqueSortedNamesOf8To43Bytes) {
  auto cat = command_catalogue();
  EXPECT_EQ(cat.size(), 391u);
  std::set<std::string_view> names;
  std::size_t sync = 0;
  for (const auto& e : cat) {
    names.insert(e.name);
    if (e.kind == CommandKind::Sync) ++sync;
    EXPECT_GE(e.name.size(), 8u) << e.name;
    EXPECT_LE(e.name.size(), 43u) << e.name;
    for (char c : e.name) EXPECT_TRUE((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_') << e.name;
  }
  EXPECT_EQ(names.size(), 391u);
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

TEST(CatalogueTest, CountsPerSubsystem) {
  std::map<int, int> per;
  for (const auto& e : command_catalogue()) per[e.subsystem]++;
  const std::map<int, int> expected = {{2, 21},  {4, 10},  {5, 6},   {6, 20},  {7, 1},   {9, 5},   {11, 5},
                                       {12, 5},  {13, 6},  {14, 3},  {15, 19}, {16, 17}, {17, 28}, {18, 16},
                                       {19, 9},  {20, 21}, {21, 24}, {23, 27}, {24, 21}, {25, 12}, {26, 20},
                                       {33, 6},  {34, 10}, {35, 11}, {36, 12}, {37, 21}, {38, 4},  {39, 8},
                                       {40, 19}, {41, 4}};
  EXPECT_EQ(per, expected);
}

}  // namespace
}  // namespace tolvex::command_registry
