#pragma once
// The doctors: whether the Codex or Claude program works here and, if not, why.
// Neither fails: every problem found is a member of the report.

#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

namespace tolvex::types {
struct AppSettings;
}

namespace tolvex::agent_cli {

struct NodeRuntimeProbe {
  bool ok = false;
  std::optional<std::string> version;
  std::optional<std::string> details;
};

// `node --version` on the given PATH (or the inherited one).
NodeRuntimeProbe probe_node_runtime(const std::optional<std::string>& path_env);

// A given binary or arguments take the place of the settings' values.
nlohmann::json run_codex_doctor_with_settings(const std::optional<std::string>& codex_bin,
                                              const std::optional<std::string>& codex_args,
                                              const types::AppSettings& settings);
nlohmann::json run_claude_doctor_with_settings(const std::optional<std::string>& claude_bin,
                                               const types::AppSettings& settings);

}  // namespace tolvex::agent_cli
