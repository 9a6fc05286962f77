#pragma once
// What every start of `codex` shares: the program and PATH, the app-server
// argument list and the flags of a start and its retry.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/process.h"
#include "core/result.h"

namespace tolvex::agent_cli {

// How to start `codex`: the program, the PATH for the child (none: inherit)
// and the program's wrapper kind.
struct CodexLaunchContext {
  std::string resolved_bin;
  std::optional<std::string> path_env;
  std::string wrapper_kind;

  bool operator==(const CodexLaunchContext&) const = default;
};

// The flags that travel with an app-server start. hide_console changes nothing
// on Linux; non_interactive sets CODEX_NON_INTERACTIVE=1 for the child.
struct CodexAppServerLaunchOptions {
  bool hide_console = true;
  bool inject_developer_instructions = true;
  bool non_interactive = false;
  // The version the handshake reports; unset: the one the codex program
  // prints for `--version`.
  std::optional<std::string> client_version;

  // The second start after a failed first one: no instructions override, and
  // the console shown when TOVARINE_SHOW_CONSOLE is "true" or "1".
  static CodexAppServerLaunchOptions wrapper_compatibility_retry_for_mode(bool non_interactive);

  bool operator==(const CodexAppServerLaunchOptions&) const = default;
};

// The hint about external openspec roots that a first app-server start adds.
extern const std::string_view kDeveloperInstructions;

// A configured executable (trimmed, used even when missing), else the one the
// search finds, else the bare name "codex". PATH leads with the configured
// path's folder.
CodexLaunchContext resolve_codex_launch_context(const std::optional<std::string>& codex_bin);

// The program and PATH of the launch context, without arguments.
process::SpawnOptions build_codex_command_with_bin(const std::optional<std::string>& codex_bin);

// The user's words, the instructions override unless they set one, then "app-server".
Result<std::vector<std::string>> build_codex_app_server_args(const std::optional<std::string>& codex_args,
                                                             const CodexAppServerLaunchOptions& options);

// "timeout", "dnsFailure", "tlsFailure", "proxyUnreachable", "httpStatus" or "unknown".
std::string classify_endpoint_failure(const std::optional<std::string>& error);

}  // namespace tolvex::agent_cli
