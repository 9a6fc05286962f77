/*
 * Decides whether a web request may go on, from its headers, query and addresses. check_access()
 * runs the checks in a fixed order, and the first that fails gives the answer: the Host name, the
 * browser's marks, the query's form, the token. A malformed Host or query is refused rather than
 * repaired. Only LoginThrottle keeps state between requests, and it takes no lock of its own, so
 * calls on one throttle must not overlap.
 */
#include "bin/tolvex_daemon/server/web/access.h"

#include <algorithm>

#include <boost/asio/ip/address.hpp>

#include "core/crypto.h"
#include "core/strings.h"

namespace tolvex::daemon::web {

namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Form decoding: "+" is a space, "%XX" a byte; a broken escape fails.
std::optional<std::string> form_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '+') {
      out += ' ';
    } else if (c == '%') {
      // Two more characters must follow: "%41" is "A", while "%4" at the end fails.
      if (i + 2 >= text.size()) return std::nullopt;
      int hi = hex_value(text[i + 1]);
      int lo = hex_value(text[i + 2]);
      if (hi < 0 || lo < 0) return std::nullopt;
      out += static_cast<char>(hi * 16 + lo);
      i += 2;
    } else {
      out += c;
    }
  }
  return out;
}

bool ascii_iequals(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           auto lower = [](char ch) { return ch >= 'A' && ch <= 'Z' ? static_cast<char>(ch - 'A' + 'a') : ch; };
           return lower(x) == lower(y);
         });
}

// True for an empty text, which is how host_name() lets a missing port through.
bool all_digits(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The name of a Host value without its port; nothing when it is no
// "name[:port]" or "[v6]:port".
std::optional<std::string_view> host_name(std::string_view host) {
  std::string_view name = host;
  std::string_view port;
  // Brackets keep the colons of an IPv6 address apart from the port's: "[::1]:8080" gives "::1"
  // and "8080".
  if (host.starts_with('[')) {
    auto close = host.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    name = host.substr(1, close - 1);
    std::string_view rest = host.substr(close + 1);
    if (!rest.empty() && !rest.starts_with(':')) return std::nullopt;
    if (!rest.empty()) port = rest.substr(1);
    if (!rest.empty() && port.empty()) return std::nullopt;
  } else if (auto colon = host.find(':'); colon != std::string_view::npos) {
    // Split at the first colon: a bare "::1" leaves an empty name and "a:1:2" the port "1:2", and
    // both are refused below.
    name = host.substr(0, colon);
    port = host.substr(colon + 1);
    if (port.empty()) return std::nullopt;
  }
  if (name.empty() || !all_digits(port)) return std::nullopt;
  return name;
}

std::optional<boost::asio::ip::address> ip_of(std::string_view text) {
  boost::system::error_code ec;
  auto address = boost::asio::ip::make_address(std::string(text), ec);
  if (ec) return std::nullopt;
  return address;
}

// "scheme://authority" of an absolute address, as an Origin names a page.
std::string_view origin_of(std::string_view url) {
  auto scheme_end = url.find("://");
  if (scheme_end == std::string_view::npos) return url;
  auto end = url.find_first_of("/?#", scheme_end + 3);
  return url.substr(0, end);
}

}  // namespace

bool host_allowed(std::string_view host, std::string_view listen_ip, std::string_view local_ip) {
  auto name = host_name(host);
  if (!name) return false;
  std::string lower = core::ascii_lower(*name);
  // ".localhost" is 10 characters long, so a longer name has something before that dot.
  if (lower == "localhost" || (lower.size() > 10 && lower.ends_with(".localhost"))) return true;
  // Only an address literal can name this machine without a resolver an
  // attacker may answer for.
  auto address = ip_of(lower);
  if (!address) return false;
  if (address->is_loopback()) return true;
  for (std::string_view own : {listen_ip, local_ip}) {
    auto own_address = ip_of(own);
    if (own_address && !own_address->is_unspecified() && *own_address == *address) return true;
  }
  return false;
}

bool foreign_request(const RequestMarks& marks, std::string_view host) {
  if (marks.fetch_site) {
    std::string site = core::ascii_lower(core::trim(*marks.fetch_site));
    if (site == "cross-site" || site == "same-site") return true;
  }
  // Reached also when Sec-Fetch-Site says something else, such as "same-origin": Origin and
  // Referer still have to agree with the Host.
  if (!origin_allowed(marks.origin, host)) return true;
  if (marks.referer && !origin_allowed(origin_of(*marks.referer), host)) return true;
  return false;
}

Access check_access(const AccessRequest& request, std::string_view expected_token, std::string_view listen_ip,
                    LoginThrottle& throttle) {
  if (!request.host) return Access::MissingHost;
  if (!host_allowed(*request.host, listen_ip, request.local_ip)) return Access::Misdirected;
  if (foreign_request(request.marks, *request.host)) return Access::Foreign;
  auto query_token = token_from_query(request.query);
  if (!query_token) return Access::BadQuery;
  if (is_authorized(expected_token, *query_token, request.authorization)) return Access::Granted;
  // Returns before note_failure(), so wrong tokens sent while held off do not lengthen the wait.
  if (throttle.blocked(request.peer)) return Access::Throttled;
  throttle.note_failure(request.peer);
  return Access::Unauthorized;
}

Result<std::optional<std::string>> token_from_query(std::string_view query) {
  std::optional<std::string> token;
  while (!query.empty()) {
    auto amp = query.find('&');
    std::string_view pair = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
    if (pair.empty()) continue;
    auto eq = pair.find('=');
    auto key = form_decode(pair.substr(0, eq));
    auto value = form_decode(eq == std::string_view::npos ? std::string_view() : pair.substr(eq + 1));
    // A pair is decoded before its key is looked at, so a broken escape in another field fails the
    // whole query. "token" without "=" counts as an empty token.
    if (!key || !value) return Err("invalid query string");
    if (*key != "token") continue;
    if (token) return Err("duplicate field `token`");
    token = std::move(*value);
  }
  return token;
}

bool is_authorized(std::string_view expected, const std::optional<std::string>& query_token,
                   const std::optional<std::string_view>& authorization) {
  // Without this, an empty expected token could be matched by an empty "token=" in the query.
  if (expected.empty()) return false;
  if (query_token && crypto::constant_time_equal(*query_token, expected)) return true;
  if (!authorization) return false;
  // Control characters and bytes past 126 refuse the header, a tab excepted.
  for (unsigned char c : *authorization)
    if (c != '\t' && (c < 32 || c > 126)) return false;
  std::string_view value = core::trim(*authorization);
  if (value.empty()) return false;
  auto space = value.find(' ');
  std::string_view scheme = value.substr(0, space);
  std::string_view credential =
      space == std::string_view::npos ? std::string_view() : core::trim(value.substr(space + 1));
  if (!ascii_iequals(scheme, "bearer") || credential.empty()) return false;
  return crypto::constant_time_equal(credential, expected);
}

bool origin_allowed(const std::optional<std::string_view>& origin, std::string_view host) {
  if (!origin) return true;
  if (host.empty()) return false;
  for (std::string_view scheme : {"http://", "https://"}) {
    if (origin->size() == scheme.size() + host.size() && origin->starts_with(scheme) &&
        ascii_iequals(origin->substr(scheme.size()), host))
      return true;
  }
  return false;
}

void LoginThrottle::forget_old(Record& record, core::SteadyClock::time_point now) const {
  while (!record.failures.empty() && now - record.failures.front() >= kWindow) record.failures.pop_front();
}

bool LoginThrottle::blocked(const std::string& address) {
  auto it = records_.find(address);
  if (it == records_.end()) return false;
  auto now = clock_->steady_now();
  // Refused until the window has passed since the last failure, however
  // many of the earlier ones have aged out meanwhile.
  if (it->second.failures.size() >= kMaxFailures) {
    // With nine failures at 0 s and a tenth at 59 s, the address is held off until 119 s; aging
    // them out one by one would free it at 60 s.
    if (now - it->second.failures.back() < kWindow) return true;
    records_.erase(it);
    return false;
  }
  forget_old(it->second, now);
  // Empty records go, so that addresses without recent failures take no places.
  if (it->second.failures.empty()) records_.erase(it);
  return false;
}

void LoginThrottle::note_failure(const std::string& address) {
  auto now = clock_->steady_now();
  auto [it, fresh] = records_.try_emplace(address);
  // Old ones are dropped before adding, so kMaxFailures entries mean that many within one window.
  forget_old(it->second, now);
  it->second.failures.push_back(now);
  // Only the last kMaxFailures matter.
  while (it->second.failures.size() > kMaxFailures) it->second.failures.pop_front();
  it->second.touched = ++serial_;
  // Only a new address grows the map, so one removal restores the cap. The newcomer has the
  // highest touched and is not the one removed.
  if (fresh && records_.size() > kMaxAddresses) {
    auto oldest = std::min_element(records_.begin(), records_.end(),
                                   [](const auto& a, const auto& b) { return a.second.touched < b.second.touched; });
    records_.erase(oldest);
  }
}

}  // namespace tolvex::daemon::web
