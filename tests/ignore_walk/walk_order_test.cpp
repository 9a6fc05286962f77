#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ignore_walk/walker.h"
#include "support/temp_dir.h"

namespace tolvex::ignore_walk {
namespace {

// Sorted, each folder's children come in name-byte order, a folder before
// what it holds, whatever order the file system lists them in.
TEST(IgnoreWalkOrder, SortedWalksInByteOrder) {
  testing::TempDir dir("tolvex-walk-sorted");
  for (const char* rel : {"b.txt", "B.txt", "a/z.txt", "a/a.txt", "_x", "a.txt", "c/d/e.txt"}) dir.write(rel, "x");
  std::vector<std::string> seen;
  walk({.root = dir.path(), .sorted = true}, [&](const WalkEntry& e) {
    seen.emplace_back(e.relative);
    return WalkStep::Continue;
  });
  EXPECT_EQ(seen, (std::vector<std::string>{"B.txt", "_x", "a", "a/a.txt", "a/z.txt", "a.txt", "b.txt", "c", "c/d",
                                            "c/d/e.txt"}));
}

}  // namespace
}  // namespace tolvex::ignore_walk
