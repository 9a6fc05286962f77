#include "core/deadline.h"

#include <climits>
#include <map>

#include "core/time.h"

namespace tolvex::core {

SteadyClock::duration Deadline::remaining() const {
  if (is_infinite()) return std::chrono::hours(24 * 365);
  auto now = SteadyClock::now();
  if (time_ <= now) return SteadyClock::duration::zero();
  return time_ - now;
}

int Deadline::poll_timeout_ms() const {
  if (is_infinite()) return -1;
  auto left = std::chrono::ceil<std::chrono::milliseconds>(remaining()).count();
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
}  // namespace

Duration NamedTimeout::get() const {
  std::lock_guard lock(overrides_mutex());
  auto& map = overrides();
  if (map.empty()) return default_;
  auto it = map.find(name_);
  return it == map.end() ? default_ : it->second;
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
