#include <gtest/gtest.h>

#include <atomic>
#include <numeric>
#include <stdexcept>
#include <thread>

#include "project_map_relations/runs.h"

namespace tolvex::project_map_relations {
namespace {

// Runs cover every item once, in order, none empty, at most as many as asked,
// and split the weight about evenly.
TEST(ScanRuns, EvenRunsCoverEveryItemInOrder) {
  struct Case {
    std::vector<std::uint64_t> weights;
    std::size_t count;
    std::vector<std::pair<std::size_t, std::size_t>> runs;
  };
  const std::vector<Case> cases = {
      {{}, 4, {}},
      {{5}, 4, {{0, 1}}},
      {{1, 1, 1, 1}, 2, {{0, 2}, {2, 4}}},
      {{1, 1, 1, 1}, 0, {{0, 4}}},
      {{1, 1, 1}, 8, {{0, 1}, {1, 2}, {2, 3}}},
      // One heavy item takes a run of its own; weight 0 counts as 1.
      {{1, 100, 1, 1}, 2, {{0, 2}, {2, 4}}},
      {{0, 0, 0, 0}, 2, {{0, 2}, {2, 4}}},
      {{100, 1, 1, 1}, 3, {{0, 1}, {1, 2}, {2, 4}}},
  };
  for (const auto& c : cases) {
    std::vector<std::pair<std::size_t, std::size_t>> got;
    for (const auto& r : even_runs(c.weights, c.count)) got.emplace_back(r.begin, r.end);
    EXPECT_EQ(got, c.runs) << ::testing::PrintToString(c.weights) << " in " << c.count;
  }
}

// The values come back in item order whatever order the runs end in, and a
// run that throws fails the call only after every run has ended.
TEST(ScanRuns, ValuesInOrderAndFailureAfterEveryRun) {
  std::vector<std::uint64_t> weights(64, 1);
  auto parts = RunsInFlight<std::vector<std::size_t>>(weights, [](std::size_t begin, std::size_t end) {
                 std::vector<std::size_t> items(end - begin);
                 std::iota(items.begin(), items.end(), begin);
                 return items;
               }).take();
  std::vector<std::size_t> all;
  for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
  std::vector<std::size_t> expected(64);
  std::iota(expected.begin(), expected.end(), 0);
  EXPECT_EQ(all, expected);

  std::atomic<int> ended{0};
  const std::size_t runs = even_runs(weights, scan_threads()).size();
  RunsInFlight<int> failing(weights, [&](std::size_t begin, std::size_t) {
    if (begin == 0) {
      ++ended;
      throw std::runtime_error("first run failed");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ++ended;
    return 1;
  });
  EXPECT_THROW(failing.take(), std::runtime_error);
  EXPECT_EQ(ended.load(), static_cast<int>(runs));
}

// Batches merge in item order on the calling thread.
TEST(ScanRuns, BatchesMergeInItemOrder) {
  std::vector<std::uint64_t> weights(1000);
  for (std::size_t i = 0; i < weights.size(); ++i) weights[i] = i % 7;
  std::vector<std::size_t> merged;
  const auto caller = std::this_thread::get_id();
  in_batches<std::vector<std::size_t>>(
      weights, 50,
      [](std::size_t begin, std::size_t end) {
        std::vector<std::size_t> items(end - begin);
        std::iota(items.begin(), items.end(), begin);
        return items;
      },
      [&](std::vector<std::size_t> items) {
        EXPECT_EQ(std::this_thread::get_id(), caller);
        merged.insert(merged.end(), items.begin(), items.end());
      });
  ASSERT_EQ(merged.size(), weights.size());
  for (std::size_t i = 0; i < merged.size(); ++i) ASSERT_EQ(merged[i], i);
}

}  // namespace
}  // namespace tolvex::project_map_relations
