#include "session_logs/log_scan.h"

#include <algorithm>
#include <condition_variable>
#include <thread>

#include "core/executor.h"

namespace tolvex::session_logs {

std::size_t scan_core_count() {
  // hardware_concurrency() reads a file of /sys on each call: once is enough.
  static const std::size_t cores = std::max(1u, std::thread::hardware_concurrency());
  return cores;
}

namespace {

// One parallel_for call: its items, taken by index, and how many have run.
struct ParallelJob {
  const std::function<void(std::size_t)>* fn = nullptr;
  std::size_t count = 0;
  std::atomic<std::size_t> next{0};
  std::mutex mutex;
  std::condition_variable cv;
  std::size_t done = 0;

  bool exhausted() const { return next.load() >= count; }
  // Runs items until none is left, or until `leave` says so after an item;
  // fn stays alive until every taken item is done, as the caller waits for
  // that.
  template <class Leave>
  void run(const Leave& leave) {
    std::size_t finished = 0;
    for (;;) {
      std::size_t i = next.fetch_add(1);
      if (i >= count) break;
      (*fn)(i);
      ++finished;
      if (leave()) break;
    }
    if (finished > 0) {
      std::lock_guard lock(mutex);
      done += finished;
      if (done == count) cv.notify_all();
    }
  }
};

// The helpers of every parallel_for of the process, shared: a helper takes
// items of whichever call still has some, so calls side by side (each
// workspace's sources, two requests' scans) keep every helper busy until the
// last item of all, whichever call claimed the helpers first. The newest call
// goes first, and a helper turns to a new call as soon as its item is done:
// a short pass that starts while a long one runs (one scan's stat pass or
// listing beside another scan's reads) is done on every helper at once
// instead of on its caller alone, so the scan behind it starts its reads
// sooner; the older call goes on on its own caller meanwhile, and gets its
// helpers back when the new one has no items left. They stay below one per
// core, as more would spread the reads over more threads, each with an
// allocator arena of its own; the callers themselves always run.
struct ParallelHelpers {
  std::mutex mutex;
  std::vector<std::shared_ptr<ParallelJob>> jobs;  // calls with items left, oldest first
  std::size_t running = 0;
  std::atomic<std::uint64_t> calls{0};  // calls added so far

  std::shared_ptr<ParallelJob> next_job() {
    std::lock_guard lock(mutex);
    std::erase_if(jobs, [](const auto& job) { return job->exhausted(); });
    if (!jobs.empty()) return jobs.back();
    --running;  // under the lock, so that a call adding a job sees it gone
    return nullptr;
  }
  void helper() {
    while (auto job = next_job()) {
      std::uint64_t seen = calls.load();
      job->run([&] { return calls.load(std::memory_order_relaxed) != seen; });
    }
  }
};

ParallelHelpers& parallel_helpers() {
  static auto* helpers = new ParallelHelpers();  // lives as long as the process
  return *helpers;
}

}  // namespace

void parallel_for(std::size_t count, const std::function<void(std::size_t)>& fn) {
  if (count == 0) return;
  auto job = std::make_shared<ParallelJob>();
  job->fn = &fn;
  job->count = count;
  auto& helpers = parallel_helpers();
  std::size_t cores = scan_core_count();
  std::size_t spawn = 0;
  if (count > 1) {
    std::lock_guard lock(helpers.mutex);
    helpers.jobs.push_back(job);
    helpers.calls.fetch_add(1);
    std::size_t wanted = std::min<std::size_t>(count, cores) - 1;
    std::size_t room = cores - 1 > helpers.running ? cores - 1 - helpers.running : 0;
    spawn = std::min(wanted, room);
    helpers.running += spawn;
  }
  for (std::size_t k = 0; k < spawn; ++k) {
    if (!core::blocking_pool().post([&helpers] { helpers.helper(); })) {
      std::lock_guard lock(helpers.mutex);
      --helpers.running;
    }
  }
  job->run([] { return false; });
  if (count > 1) {
    std::lock_guard lock(helpers.mutex);
    std::erase(helpers.jobs, job);
  }
  std::unique_lock lock(job->mutex);
  job->cv.wait(lock, [&] { return job->done == count; });
}

}  // namespace tolvex::session_logs
