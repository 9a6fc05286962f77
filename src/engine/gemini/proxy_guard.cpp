/*
 * Decides whether a child process may inherit the application's proxy settings by trying the local
 * proxies they name. Each variable's value is cut down to a host and port, and only three literal
 * local hosts go on to name resolution and a TCP connection attempt. A value that cannot be parsed
 * is skipped, so it never causes a removal by itself. Nothing is remembered between calls: each
 * one reads the environment and probes again, blocking its caller meanwhile.
 */
#include "engine/gemini/proxy_guard.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "core/fd.h"
#include "core/log.h"
#include "core/strings.h"
#include "core/unicode.h"

namespace tolvex::engine::gemini {

namespace {

// Takes one leading plus sign, then digits only: "+7890" gives 7890, while "++1", "78a" and
// "65536" give none. The plus is removed by hand because from_chars does not accept it.
std::optional<std::uint16_t> parse_port(std::string_view text) {
  if (text.starts_with("+")) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  unsigned value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || value > 65535) return std::nullopt;
  return static_cast<std::uint16_t>(value);
}

bool is_loopback_address(const sockaddr* address) {
  if (address->sa_family == AF_INET) {
    auto ip = ntohl(reinterpret_cast<const sockaddr_in*>(address)->sin_addr.s_addr);
    return (ip >> 24) == 127;
  }
  if (address->sa_family == AF_INET6) {
    const auto& ip6 = reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr;
    return IN6_IS_ADDR_LOOPBACK(&ip6);
  }
  return false;
}

// One connection attempt within the probe time-out.
bool connects(const addrinfo& info) {
  core::UniqueFd fd(::socket(info.ai_family, info.ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, info.ai_protocol));
  if (!fd) return false;
  if (::connect(fd.get(), info.ai_addr, info.ai_addrlen) == 0) return true;
  if (errno != EINPROGRESS) return false;
  pollfd p{fd.get(), POLLOUT, 0};
  auto wait_ms = std::chrono::duration_cast<std::chrono::milliseconds>(kProxyProbeTimeout.get()).count();
  if (::poll(&p, 1, static_cast<int>(wait_ms)) != 1) return false;
  int error = 0;
  socklen_t length = sizeof error;
  // A refused connection also wakes the poll, so only SO_ERROR tells success from failure.
  return ::getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0;
}

}  // namespace

std::optional<ProxyEndpoint> proxy_endpoint(std::string_view value) {
  std::string_view rest = unicode::trim(value);
  if (auto scheme = rest.find("://"); scheme != std::string_view::npos) rest.remove_prefix(scheme + 3);
  for (char cut : {'/', '?', '#'}) rest = rest.substr(0, rest.find(cut));
  if (auto at = rest.rfind('@'); at != std::string_view::npos) rest.remove_prefix(at + 1);
  if (rest.empty()) return std::nullopt;
  // An IPv6 host has colons of its own, so the port is sought after the bracket: "[::1]:7890"
  // gives "::1" and 7890.
  if (rest.starts_with("[")) {
    auto close = rest.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    auto host = unicode::trim(rest.substr(1, close - 1));
    auto after = unicode::trim(rest.substr(close + 1));
    if (host.empty() || !after.starts_with(":")) return std::nullopt;
    auto port = parse_port(after.substr(1));
    if (!port) return std::nullopt;
    return ProxyEndpoint{std::string(host), *port};
  }
  auto colon = rest.rfind(':');
  if (colon == std::string_view::npos) return std::nullopt;
  auto host = unicode::trim(rest.substr(0, colon));
  auto port = parse_port(unicode::trim(rest.substr(colon + 1)));
  if (host.empty() || !port) return std::nullopt;
  return ProxyEndpoint{std::string(host), *port};
}

bool loopback_reachable(const ProxyEndpoint& endpoint) {
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  std::string port = std::to_string(endpoint.port);
  if (::getaddrinfo(endpoint.host.c_str(), port.c_str(), &hints, &found) != 0) return false;
  bool reachable = false;
  for (addrinfo* info = found; info != nullptr && !reachable; info = info->ai_next) {
    if (is_loopback_address(info->ai_addr)) reachable = connects(*info);
  }
  ::freeaddrinfo(found);
  return reachable;
}

std::vector<std::string> apply_dead_loopback_proxy_guard(env::EnvMap& child_env,
                                                         const std::vector<std::string>& vendor_keys) {
  // Names match in any letter case, and no_proxy alone is enough to end the guard before any
  // probe.
  for (const auto& key : vendor_keys) {
    auto lower = core::ascii_lower(key);
    if (lower == "http_proxy" || lower == "https_proxy" || lower == "all_proxy" || lower == "no_proxy") return {};
  }
  std::vector<std::string> unreachable;
  for (auto name : kProxyVariables) {
    auto value = env::get(name);
    if (!value || !unicode::is_valid_utf8(*value) || unicode::trim(*value).empty()) continue;
    auto endpoint = proxy_endpoint(*value);
    if (!endpoint) continue;
    auto host = core::ascii_lower(endpoint->host);
    if (host != "localhost" && host != "127.0.0.1" && host != "::1") continue;
    if (!loopback_reachable(*endpoint)) unreachable.emplace_back(name);
  }
  if (unreachable.empty()) return unreachable;
  for (auto name : kProxyVariables) child_env.erase(std::string(name));
  log::warn("[gemini/send] disabled unreachable local proxy env for this turn: {}", fmt::join(unreachable, ","));
  return unreachable;
}

}  // namespace tolvex::engine::gemini
