#pragma once
// Who may use the web service: the access token check, the per-address
// throttle of failed checks, and the same-origin rule of the API routes.
//
//   auto token = TRY(token_from_query(query));           // 400 when it fails
//   if (throttle.blocked(peer)) ...                      // 429, unchecked
//   if (!is_authorized(expected, token, authorization)) throttle.note_failure(peer);

#include <cstddef>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "core/deadline.h"
#include "core/result.h"

namespace tolvex::daemon::web {

// The query's "token", percent-decoded; nothing when absent. Fails on a query
// that does not decode or that names "token" twice.
Result<std::optional<std::string>> token_from_query(std::string_view query);

// The query token byte for byte, else the first Authorization header as
// "bearer" (any letter case) and the token; both compared in constant time.
bool is_authorized(std::string_view expected, const std::optional<std::string>& query_token,
                   const std::optional<std::string_view>& authorization);

// Whether a request's Origin (absent: nothing to check) is the page's own:
// "http://" or "https://" followed by the request's Host.
bool origin_allowed(const std::optional<std::string_view>& origin, std::string_view host);

// After kMaxFailures failed checks within kWindow from one address, its
// protected requests are refused unchecked until kWindow after its last
// failure. At most kMaxAddresses are remembered (the oldest go first).
class LoginThrottle {
 public:
  static constexpr std::size_t kMaxFailures = 10;
  static constexpr std::size_t kMaxAddresses = 1024;
  static constexpr auto kWindow = std::chrono::seconds(60);

  explicit LoginThrottle(const core::Clock& clock = core::Clock::real()) : clock_(&clock) {}

  bool blocked(const std::string& address);
  void note_failure(const std::string& address);

 private:
  struct Record {
    std::deque<core::SteadyClock::time_point> failures;  // within the window, oldest first
    std::uint64_t touched = 0;
  };
  void forget_old(Record& record, core::SteadyClock::time_point now) const;

  const core::Clock* clock_;
  std::map<std::string, Record> records_;
  std::uint64_t serial_ = 0;
};

}  // namespace tolvex::daemon::web
