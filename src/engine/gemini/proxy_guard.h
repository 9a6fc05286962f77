#pragma once
// A gemini child behind a dead loopback proxy retries for ever and never
// reaches its model service. For one turn, when a proxy variable the child
// would inherit names a loopback address where nothing listens, the child gets
// none of the eight proxy variables. Proxies on other hosts are never probed,
// and the application's own environment is left alone.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/deadline.h"
#include "core/env.h"

namespace tolvex::engine::gemini {

inline constexpr std::string_view kProxyVariables[] = {"HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY", "http_proxy",
                                                       "https_proxy", "all_proxy", "NO_PROXY", "no_proxy"};
inline constexpr core::NamedTimeout kProxyProbeTimeout{"gemini.proxy_probe", std::chrono::milliseconds(180)};

struct ProxyEndpoint {
  std::string host;
  std::uint16_t port = 0;
  bool operator==(const ProxyEndpoint&) const = default;
};
// The host and explicit port of a proxy value; none without a port.
std::optional<ProxyEndpoint> proxy_endpoint(std::string_view value);
bool loopback_reachable(const ProxyEndpoint& endpoint);

// Drops the proxy variables from `child_env` when one of the application's
// names an unreachable loopback proxy; nothing when the vendor settings set a
// proxy of their own (`vendor_keys`, trimmed names). Answers the names found
// unreachable, in the fixed order.
std::vector<std::string> apply_dead_loopback_proxy_guard(env::EnvMap& child_env,
                                                         const std::vector<std::string>& vendor_keys);

}  // namespace tolvex::engine::gemini
