#pragma once
// The user's network proxy as the conventional proxy variables of this
// process's environment overlay, so every child started afterwards inherits
// it. Switching the proxy off brings back exactly what the process started
// with: every application starts again from the values seen the first time.

#include <array>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/result.h"
#include "types/app_settings.h"

namespace tolvex::settings {

inline constexpr std::array<std::string_view, 8> kProxyVariables = {
    "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY", "NO_PROXY", "http_proxy", "https_proxy", "all_proxy", "no_proxy"};
// Always bypassed when the proxy is on.
inline constexpr std::string_view kLoopbackNoProxy = "localhost,127.0.0.1,::1";

// The eight variables in kProxyVariables order; absent when unset or not
// valid UTF-8.
using ProxyEnv = std::vector<std::pair<std::string, std::optional<std::string>>>;

// Off: valid. On: the trimmed URL must be present ("Proxy URL is required when
// network proxy is enabled.") and parse as an http, https or socks proxy URL
// ("Invalid proxy URL: " and the parser's reason, never the URL itself, which
// may carry a password).
Status validate_proxy_settings(const types::AppSettings& settings);

// Appends the comma-separated values of `text`, trimmed, skipping empty ones
// and those already listed (ASCII case folded).
void append_no_proxy_values(std::vector<std::string>& list, std::string_view text);

// The eight variables as the process sees them now.
ProxyEnv snapshot_current_proxy_env();
// Sets the eight variables to the given values in one step.
void restore_proxy_env(const ProxyEnv& values);

// The proxy variables of one process: the start values, taken at the first
// application that passes validation, and the application itself.
class ProxyEnvironment {
 public:
  // Validates, then sets all eight variables in one step: the start values,
  // overlaid with the proxy when it is on. The environment is unchanged when
  // validation fails.
  Status apply(const types::AppSettings& settings);

 private:
  std::mutex mutex_;
  std::optional<ProxyEnv> initial_;
};

// This process's proxy environment.
ProxyEnvironment& process_proxy_environment();
// process_proxy_environment().apply(settings).
Status apply_app_proxy_settings(const types::AppSettings& settings);

}  // namespace tolvex::settings
