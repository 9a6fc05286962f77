#pragma once
// Processor time of a benchmark's timed part, beside its wall time.

#include <benchmark/benchmark.h>
#include <sys/resource.h>

namespace tolvex::bench {

// Processor time of the whole process (every thread), in ms: on a shared
// machine it moves less with the load than the wall clock does.
inline double process_cpu_ms() {
  struct rusage usage {};
  ::getrusage(RUSAGE_SELF, &usage);
  auto ms = [](const timeval& t) { return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_usec) / 1e3; };
  return ms(usage.ru_utime) + ms(usage.ru_stime);
}

// Counts the process's processor time over the timed part of each iteration.
class CpuClock {
 public:
  explicit CpuClock(benchmark::State& state) : state_(state) {}
  void start() { started_ = process_cpu_ms(); }
  void stop() { total_ += process_cpu_ms() - started_; }
  ~CpuClock() { state_.counters["cpu_ms"] = state_.iterations() > 0 ? total_ / static_cast<double>(state_.iterations()) : 0.0; }

 private:
  benchmark::State& state_;
  double started_ = 0;
  double total_ = 0;
};

}  // namespace tolvex::bench
