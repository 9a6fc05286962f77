#include "project_map_relations/runs.h"

#include <algorithm>

#include "core/cpu_count.h"

namespace tolvex::project_map_relations {

std::vector<ItemRun> even_runs(const std::vector<std::uint64_t>& weights, std::size_t count) {
  std::vector<ItemRun> runs;
  if (weights.empty()) return runs;
  count = std::clamp<std::size_t>(count, 1, weights.size());
  std::uint64_t total = 0;
  for (auto w : weights) total += std::max<std::uint64_t>(w, 1);
  std::uint64_t taken = 0;
  std::size_t begin = 0;
  for (std::size_t i = 0; i < weights.size(); ++i) {
    taken += std::max<std::uint64_t>(weights[i], 1);
    // Run k ends once the weight so far reaches k/count of the total; the
    // last run takes whatever is left.
    std::size_t k = runs.size() + 1;
    bool last_item = i + 1 == weights.size();
    if (last_item || (k < count && taken * count >= total * k)) {
      runs.push_back({begin, i + 1});
      begin = i + 1;
    }
  }
  return runs;
}

std::size_t scan_threads() {
  return std::clamp<std::size_t>(core::available_parallelism().value_or(4), 1, 8);
}

}  // namespace tolvex::project_map_relations
