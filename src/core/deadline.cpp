/*
 * Turns deadlines into wait lengths, provides a real clock and a hand-driven one, and resolves
 * named time-outs. A time-out lookup passes through two tables before it falls back on the
 * default: overrides set in this process, which change under a mutex, and overrides parsed from an
 * environment variable at the first lookup that needs them. The second table is not modified once
 * built, so it is read without a lock.
 */
#include "core/deadline.h"

#include <charconv>
#include <climits>
#include <map>

#include "core/env.h"
#include "core/time.h"
#include "core/timeout_overrides.h"

namespace tolvex::core {

SteadyClock::duration Deadline::remaining() const {
  // A finite year, so a caller that adds it to the current time stays far from overflow.
  if (is_infinite()) return std::chrono::hours(24 * 365);
  auto now = SteadyClock::now();
  // Compared before subtracting: Deadline::zero() holds time_point::min(), and min() - now would
  // overflow.
  if (time_ <= now) return SteadyClock::duration::zero();
  return time_ - now;
}

int Deadline::poll_timeout_ms() const {
  if (is_infinite()) return -1;
  // Rounded up, so 0.4 ms left gives 1. Rounding down would give 0, and a poll loop would spin
  // until the deadline passed.
  auto left = std::chrono::ceil<std::chrono::milliseconds>(remaining()).count();
  // INT_MAX milliseconds is about 24.8 days; a poll on a later deadline returns early, so its
  // caller has to look at the deadline again.
  if (left > INT_MAX) return INT_MAX;
  return static_cast<int>(left);
}

std::int64_t Clock::now_ms() const { return system_time_to_ms(system_now()); }

namespace {
class RealClock final : public Clock {
 public:
  SteadyClock::time_point steady_now() const override { return SteadyClock::now(); }
  std::chrono::system_clock::time_point system_now() const override {
    return std::chrono::system_clock::now();
  }
};
}  // namespace

const Clock& Clock::real() {
  static const RealClock clock;
  return clock;
}

ManualClock::ManualClock()
    : steady_(SteadyClock::now()), system_(std::chrono::system_clock::now()) {}

SteadyClock::time_point ManualClock::steady_now() const {
  std::lock_guard lock(mutex_);
  return steady_;
}

std::chrono::system_clock::time_point ManualClock::system_now() const {
  std::lock_guard lock(mutex_);
  return system_;
}

void ManualClock::advance(SteadyClock::duration d) {
  std::lock_guard lock(mutex_);
  steady_ += d;
  // The two clocks may count in different units, so the step is converted; a remainder below the
  // system clock's tick is dropped.
  system_ += std::chrono::duration_cast<std::chrono::system_clock::duration>(d);
}

void ManualClock::set_system(std::chrono::system_clock::time_point t) {
  std::lock_guard lock(mutex_);
  system_ = t;
}

namespace {
std::mutex& overrides_mutex() {
  static std::mutex m;
  return m;
}
std::map<std::string, Duration, std::less<>>& overrides() {
  static auto* m = new std::map<std::string, Duration, std::less<>>();
  return *m;
}

// "name=ms,name=ms": a test shortens a wait inside a program it starts (the
// daemon's web service under a browser flow). Read once; a malformed entry is
// ignored, so the default holds.
std::map<std::string, Duration, std::less<>> parse_process_overrides(std::string_view text) {
  std::map<std::string, Duration, std::less<>> out;
  while (!text.empty()) {
    auto comma = text.find(',');
    auto entry = text.substr(0, comma);
    // The npos case needs its own branch: npos + 1 wraps to 0, so substr would return the same
    // text and the loop would not end.
    text = comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1);
    auto eq = entry.find('=');
    if (eq == std::string_view::npos || eq == 0) continue;
    auto digits = entry.substr(eq + 1);
    long long ms = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), ms);
    // The whole value must be a number: "a=50,b=5x,=3" yields only a, at 50 ms. For a repeated
    // name the last valid entry wins.
    if (ec != std::errc() || end != digits.data() + digits.size() || digits.empty() || ms < 0) continue;
    out[std::string(entry.substr(0, eq))] = Duration(ms);
  }
  return out;
}

const std::map<std::string, Duration, std::less<>>& process_overrides() {
  static const auto* m = new std::map<std::string, Duration, std::less<>>(
      parse_process_overrides(env::get_or(kTimeoutOverridesVariable, "")));
  return *m;
}
}  // namespace

Duration NamedTimeout::get() const {
  {
    // The lock ends with this block, so it is not held when process_overrides() goes on to take
    // the environment's mutex.
    std::lock_guard lock(overrides_mutex());
    auto& map = overrides();
    if (!map.empty()) {
      auto it = map.find(name_);
      if (it != map.end()) return it->second;
    }
  }
  const auto& process = process_overrides();
  if (process.empty()) return default_;
  auto it = process.find(name_);
  return it == process.end() ? default_ : it->second;
}

ScopedTimeoutOverride::ScopedTimeoutOverride(std::string_view name, Duration value)
    : name_(name) {
  std::lock_guard lock(overrides_mutex());
  overrides()[name_] = value;
}

ScopedTimeoutOverride::~ScopedTimeoutOverride() {
  std::lock_guard lock(overrides_mutex());
  overrides().erase(name_);
}

}  // namespace tolvex::core
