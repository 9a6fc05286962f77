#pragma once
// Work of the relationship scan done side by side: the items (files, mostly)
// are cut into contiguous runs of about even weight, each run is worked on a
// thread of the blocking pool, and the runs' values come back in item order,
// so what is merged from them comes out as a single pass would make it.
//
//   in_batches<Part>(bytes_of_each_file, 8 << 20, [&](std::size_t begin, std::size_t end) { ... },
//                    [&](Part part) { merge(part); });

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <stdexcept>
#include <utility>
#include <vector>

#include "core/executor.h"

namespace tolvex::project_map_relations {

struct ItemRun {
  std::size_t begin = 0;
  std::size_t end = 0;  // one past the last item
};

// At most `count` runs covering every item in order, none empty, each about
// an even share of the total weight (an item weighs at least 1).
std::vector<ItemRun> even_runs(const std::vector<std::uint64_t>& weights, std::size_t count);

// The threads a scan works on: the CPUs the process may use, at most eight.
std::size_t scan_threads();

// fn(begin, end) for each run, started side by side at construction; take()
// answers the values in run order. A run that throws fails take() once every
// run has ended. The runs use what the caller holds: the destructor waits
// for any still running.
template <class T>
class RunsInFlight {
 public:
  RunsInFlight(const std::vector<std::uint64_t>& weights, std::function<T(std::size_t, std::size_t)> fn)
      : fn_(std::make_shared<std::function<T(std::size_t, std::size_t)>>(std::move(fn))),
        done_(core::fan_out(pieces(even_runs(weights, scan_threads())))) {}
  RunsInFlight(const RunsInFlight&) = delete;
  RunsInFlight& operator=(const RunsInFlight&) = delete;
  ~RunsInFlight() {
    if (!taken_)
      for (std::size_t i = 0; i < done_.size(); ++i) (void)done_.wait(i);
  }

  std::vector<T> take() {
    taken_ = true;
    std::vector<T> out;
    out.reserve(done_.size());
    std::string failure;
    for (std::size_t i = 0; i < done_.size(); ++i) {
      auto value = done_.wait(i);
      if (value) out.push_back(std::move(*value));
      else if (failure.empty()) failure = value.error().message;
    }
    if (!failure.empty()) throw std::runtime_error(failure);
    return out;
  }

 private:
  std::vector<std::function<T()>> pieces(const std::vector<ItemRun>& runs) {
    std::vector<std::function<T()>> out;
    out.reserve(runs.size());
    for (const auto& run : runs) out.push_back([fn = fn_, run] { return (*fn)(run.begin, run.end); });
    return out;
  }

  std::shared_ptr<std::function<T(std::size_t, std::size_t)>> fn_;
  core::FanOut<T> done_;
  bool taken_ = false;
};

// The items in batches of about `batch_weight`: each batch's runs are worked
// side by side while the batch before is merged, so what waits for merge()
// stays about two batches. work(begin, end) gets item indices; merge(value)
// gets every run's value in item order, on the calling thread.
template <class T, class Work, class Merge>
void in_batches(const std::vector<std::uint64_t>& weights, std::uint64_t batch_weight, Work work, Merge merge) {
  std::size_t next = 0;
  auto start = [&]() -> std::unique_ptr<RunsInFlight<T>> {
    if (next >= weights.size()) return nullptr;
    std::size_t first = next;
    std::uint64_t taken = 0;
    while (next < weights.size() && (next == first || taken < batch_weight)) taken += weights[next++];
    std::vector<std::uint64_t> batch(weights.begin() + static_cast<std::ptrdiff_t>(first),
                                     weights.begin() + static_cast<std::ptrdiff_t>(next));
    return std::make_unique<RunsInFlight<T>>(
        batch, [&work, first](std::size_t begin, std::size_t end) { return work(first + begin, first + end); });
  };
  for (auto batch = start(); batch;) {
    auto values = batch->take();
    batch = start();
    for (auto& value : values) merge(std::move(value));
  }
}

}  // namespace tolvex::project_map_relations
