/*
 * Declares the data and the steps of a broker run. run_computer_use_codex_broker detects the
 * bridge state, checks it with evaluate_broker_gate, finds the workspace, takes the session's run
 * lock and starts the child with the arguments of build_broker_args. The child's output passes
 * through parse_codex_exec_broker_output; its reply is shortened by bounded_broker_text, and its
 * error text is sorted by classify_broker_codex_error. Refusals and failed runs come back inside a
 * ComputerUseBrokerResult, whereas failed detection or an unreadable store ends in an Err.
 */
#pragma once
// One computer-use task handed to `codex exec` for a workspace, behind the
// bridge and host-continuity gates.
//
//   auto result = run_computer_use_codex_broker(session, deps, request);

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "computer_use/activation_probe.h"
#include "core/deadline.h"
#include "core/process.h"
#include "core/result.h"
#include "storage/settings_store.h"
#include "types/app_settings.h"
#include "types/json_codec.h"

namespace tolvex::computer_use {

inline constexpr core::NamedTimeout kBrokerTimeout{"computer_use.broker", std::chrono::seconds(600)};

enum class ComputerUseBrokerOutcome { Completed, Blocked, Failed };
// The names in EnumTraits below stand in this same order, so a new kind needs its name at the same
// position.
enum class ComputerUseBrokerFailureKind {
  UnsupportedPlatform,
  BridgeUnavailable,
  BridgeBlocked,
  AuthorizationContinuityBlocked,
  WorkspaceMissing,
  CodexRuntimeUnavailable,
  AlreadyRunning,
  InvalidInstruction,
  PermissionRequired,
  Timeout,
  CodexError,
  Unknown
};

struct ComputerUseBrokerRequest {
  std::string workspace_id;
  std::string instruction;
  std::optional<std::string> model;
  // Used only when it is all a to z after trimming: `high` is passed on, while `High` or `x-1` is
  // dropped without an error.
  std::optional<std::string> effort;
};

struct ComputerUseBrokerResult {
  ComputerUseBrokerOutcome outcome = ComputerUseBrokerOutcome::Failed;
  std::optional<ComputerUseBrokerFailureKind> failure_kind;
  ComputerUseBridgeStatus bridge_status;
  std::optional<std::string> text;
  std::optional<std::string> diagnostic_message;
  std::uint64_t duration_ms = 0;
};

struct ComputerUseBrokerWorkspaceContext {
  std::string workspace_path;
  std::optional<std::string> codex_bin;
  std::optional<std::string> codex_args;
  std::optional<std::filesystem::path> codex_home;
};

// Where the broker reads the registered workspaces and the settings.
struct BrokerDeps {
  // An empty function counts as no workspaces, so the run ends as WorkspaceMissing; an empty
  // settings function gives default settings.
  std::function<Result<storage::WorkspaceMap>()> workspaces;
  std::function<Result<types::AppSettings>()> settings;
};

struct BrokerRefusal {
  ComputerUseBrokerFailureKind kind;
  std::string message;
};

Result<ComputerUseBrokerResult> run_computer_use_codex_broker(const ComputerUseSession& session,
                                                              const BrokerDeps& deps,
                                                              const ComputerUseBrokerRequest& request);

// PermissionRequired and ApprovalRequired do not stop a run here, so a Blocked status with only
// these two can still pass.
std::optional<BrokerRefusal> evaluate_broker_gate(const ComputerUseBridgeStatus& status, std::string_view instruction);
// The first match wins: a message with both `timeout` and `codex` is a Timeout.
ComputerUseBrokerFailureKind classify_broker_codex_error(std::string_view error);
// A failed tool call gives an Err even when the process exits with success.
Result<std::string> parse_codex_exec_broker_output(const process::Output& output);
std::optional<std::string> bounded_broker_text(std::string_view text);
inline constexpr std::size_t kBrokerReplyChars = 4000;

std::string build_broker_prompt(std::string_view instruction);
// The argument list after the program.
Result<std::vector<std::string>> build_broker_args(const ComputerUseBrokerWorkspaceContext& context,
                                                   const ComputerUseBrokerRequest& request, std::string_view prompt);

}  // namespace tolvex::computer_use

template <>
struct tolvex::types::EnumTraits<tolvex::computer_use::ComputerUseBrokerOutcome> {
  static constexpr std::array<std::string_view, 3> names{"completed", "blocked", "failed"};
};
template <>
struct tolvex::types::EnumTraits<tolvex::computer_use::ComputerUseBrokerFailureKind> {
  static constexpr std::array<std::string_view, 12> names{
      "unsupported_platform", "bridge_unavailable",  "bridge_blocked", "authorization_continuity_blocked",
      "workspace_missing",    "codex_runtime_unavailable", "already_running", "invalid_instruction",
      "permission_required",  "timeout",             "codex_error",    "unknown"};
};
TOLVEX_DECLARE_RECORD(tolvex::computer_use::ComputerUseBrokerRequest);
TOLVEX_DECLARE_RECORD(tolvex::computer_use::ComputerUseBrokerResult);
