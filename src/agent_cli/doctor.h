#pragma once
// The doctors: whether the Codex or Claude program works here and, if not, why.
// Neither fails: every problem found is a member of the report.

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "types/json_codec.h"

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

// Why a program's endpoint could not be reached.
struct NetworkDiagnosis {
  std::string category;
  nlohmann::json proxy;  // the report's proxyDiagnosis
};

// A doctor's report (members in name order, as they always went out). The
// CLI debug facts and the diagnoses built from them are the debug reader's
// own documents.
struct DoctorReport {
  bool app_server_ok = false;
  std::optional<std::string> app_server_probe_status;
  std::optional<std::string> codex_bin;  // the program asked for (Claude's too)
  nlohmann::json debug;
  std::optional<std::string> details;
  nlohmann::json environment_diagnosis;
  bool fallback_retried = false;
  std::optional<NetworkDiagnosis> network_diagnosis;  // none when the program answered
  std::optional<std::string> node_details;
  bool node_ok = false;
  std::optional<std::string> node_version;
  bool ok = false;
  std::optional<std::string> path;
  std::optional<std::string> path_env_used;
  nlohmann::json proxy_diagnosis;
  nlohmann::json proxy_env_snapshot;
  std::string resolved_binary_path;
  std::optional<std::string> version;
  std::string wrapper_kind;
};

// A given binary or arguments take the place of the settings' values.
DoctorReport run_codex_doctor_with_settings(const std::optional<std::string>& codex_bin,
                                            const std::optional<std::string>& codex_args,
                                            const types::AppSettings& settings);
DoctorReport run_claude_doctor_with_settings(const std::optional<std::string>& claude_bin,
                                             const types::AppSettings& settings);

}  // namespace tolvex::agent_cli

TOLVEX_DECLARE_RECORD(tolvex::agent_cli::NetworkDiagnosis);
TOLVEX_DECLARE_RECORD(tolvex::agent_cli::DoctorReport);
