#pragma once
// What a doctor shows about CLI discovery and the process environment: every
// input and result of the search, the proxy variables with their credentials
// hidden, and a verdict comparing the plain PATH lookup with the extended one.
// The objects keep their keys in ascending byte order.

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace tolvex::agent_cli {

nlohmann::json get_cli_debug_info(const std::optional<std::string>& custom_bin);

// "resolved", "notFound", "pathPrecedenceDiffers", "environmentDrift" or
// "configuredPathMissing", with the paths that led to it.
nlohmann::json build_engine_environment_diagnosis(std::string_view engine,
                                                  const std::optional<std::string>& configured_path,
                                                  const nlohmann::json& debug_info);

// The eight proxy variables, redacted; null for an unset one.
nlohmann::json proxy_env_snapshot();
nlohmann::json build_proxy_diagnosis(const nlohmann::json& snapshot);

// A proxy address with "user:password@" shown as "[redacted]@"; NO_PROXY as is.
std::string redact_proxy_env_value(std::string_view key, std::string_view value);

}  // namespace tolvex::agent_cli
