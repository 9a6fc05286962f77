#pragma once
// Short-lived probes that ask an agent program whether it works: its version,
// its help, and whether `codex app-server --help` runs with the user's
// arguments. Each child is bounded by a time-out and killed with its process
// group when it runs over, so a hanging program delays an answer but leaves
// nothing behind.

#include <optional>
#include <string>

#include "agent_cli/codex_launch.h"
#include "core/deadline.h"
#include "core/result.h"

namespace tolvex::agent_cli {

inline constexpr core::NamedTimeout kCliProbeTimeout{"app_server_cli.probe", std::chrono::seconds(5)};

// "--version": the version text (none when it printed nothing), or "timeout",
// "not_found", "failed", "failed: <output>" or a start error.
Result<std::optional<std::string>> run_cli_version_check_once(const CodexLaunchContext& context);
// "--help" with the output discarded: the same error words, no output.
Status run_cli_help_check_once(const CodexLaunchContext& context);

// The version check, then the help check when it fails: a program that answers
// only to --help works but has no version. The error is the version check's.
Result<std::optional<std::string>> check_cli_binary(const std::string& binary,
                                                    const std::optional<std::string>& path_env);

// Whether Codex is installed where the setting says, or anywhere the search
// finds it; the error is a message for the user.
Result<std::optional<std::string>> check_codex_installation(const std::optional<std::string>& codex_bin);

struct CodexAppServerProbeStatus {
  std::string status;  // "ok" or "failed"
  std::optional<std::string> details;
  bool succeeded = false;
  bool fallback_retried = false;  // one attempt only
};

Status run_codex_app_server_probe_once(const CodexLaunchContext& context, const std::optional<std::string>& codex_args);
CodexAppServerProbeStatus probe_codex_app_server(const std::optional<std::string>& codex_bin,
                                                 const std::optional<std::string>& codex_args);

}  // namespace tolvex::agent_cli
