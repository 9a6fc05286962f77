#pragma once
// Who may use the web service: the names it answers to, the refusal of
// requests a browser marks as another site's, the access token check and the
// per-address throttle of wrong tokens.
//
//   if (!host_allowed(host, listen_ip, local_ip)) ...   // 421, every route
//   switch (check_access(request, expected, listen_ip, throttle)) { ... }

#include <cstddef>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "core/deadline.h"
#include "core/result.h"

namespace tolvex::daemon::web {

class LoginThrottle;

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

// Whether a Host header names this service: "localhost" or a name below it,
// a loopback address (127.0.0.0/8, [::1]), the address it listens on or the
// address the connection arrived at. A name that merely resolves here (one
// rebound to 127.0.0.1) is none of them. Its port is not compared: a tunnel
// may forward another port to this one.
bool host_allowed(std::string_view host, std::string_view listen_ip, std::string_view local_ip);

// What a browser says about where a request comes from; absent: unmarked.
struct RequestMarks {
  std::optional<std::string_view> origin;
  std::optional<std::string_view> referer;
  std::optional<std::string_view> fetch_site;  // Sec-Fetch-Site
};

// Whether the browser marked the request as another page's: Sec-Fetch-Site
// "cross-site" or "same-site" (another port of this host is another page),
// or an Origin or Referer that is not "http(s)://" and the request's Host.
bool foreign_request(const RequestMarks& marks, std::string_view host);

// A protected route's request, as check_access reads it.
struct AccessRequest {
  std::optional<std::string_view> host;
  RequestMarks marks;
  std::string_view query;
  std::optional<std::string_view> authorization;
  std::string peer;      // the source address, the throttle's key
  std::string local_ip;  // the address the connection arrived at
};

enum class Access {
  Granted,
  MissingHost,   // 400
  Misdirected,   // 421: a name this service is not reached by
  Foreign,       // 403: marked as another site's; never counted
  BadQuery,      // 400
  Throttled,     // 429: a wrong token from an address held off
  Unauthorized,  // 401: counted
};

// The checks in their order: the name, the marks, then the token. The right
// token always passes, whatever others sent from the same address; only
// wrong tokens are counted and held off, so no page can lock the user out.
Access check_access(const AccessRequest& request, std::string_view expected_token, std::string_view listen_ip,
                    LoginThrottle& throttle);

// After kMaxFailures failed checks within kWindow from one address, its
// wrong tokens are answered 429 until kWindow after its last counted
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
