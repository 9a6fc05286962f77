#pragma once
// The one-click installer of the Codex and Claude command-line agents: the
// plan (what would run, what blocks it), the run of `npm install -g` with its
// progress events, and the masking of what npm prints before anyone sees it.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "agent_cli/doctor.h"
#include "core/deadline.h"
#include "core/result.h"
#include "types/json_codec.h"

namespace tolvex::types {
struct AppSettings;
}

namespace tolvex::vendors::installer {

inline constexpr core::NamedTimeout kInstallerTimeout{"vendors.cli_installer", std::chrono::seconds(180)};
inline constexpr core::NamedTimeout kInstallerProbeTimeout{"vendors.cli_installer_probe", std::chrono::seconds(8)};
// How long the output readers may go on after npm ended (a leftover child
// holding the pipes is killed with npm's process group then).
inline constexpr core::NamedTimeout kInstallerDrainTimeout{"vendors.cli_installer_drain", std::chrono::seconds(5)};

enum class CliInstallEngine { Codex, Claude };
enum class CliInstallAction { InstallLatest, UpdateLatest };
enum class CliInstallStrategy { NpmGlobal, CliSelfUpdate };
enum class CliInstallBackend { Local, Remote };
enum class CliInstallPlatform { Macos, Windows, Linux, Unknown };
enum class CliInstallProgressPhase { Started, Stdout, Stderr, Finished, Error };
enum class CliInstallOutputStream { Stdout, Stderr };

struct CliInstallPlan {
  CliInstallEngine engine{};
  CliInstallAction action{};
  CliInstallStrategy strategy{};
  CliInstallBackend backend{};
  CliInstallPlatform platform = CliInstallPlatform::Linux;
  std::vector<std::string> command_preview;
  bool can_run = false;
  std::vector<std::string> blockers;
  std::vector<std::string> warnings;
  std::optional<std::string> manual_fallback;
};

struct CliInstallResult {
  bool ok = false;
  CliInstallEngine engine{};
  CliInstallAction action{};
  CliInstallStrategy strategy{};
  CliInstallBackend backend{};
  std::optional<std::int32_t> exit_code;
  std::optional<std::string> stdout_summary;
  std::optional<std::string> stderr_summary;
  std::optional<std::string> details;
  std::uint64_t duration_ms = 0;
  std::optional<agent_cli::DoctorReport> doctor_result;
};

struct CliInstallProgressEvent {
  std::string run_id;
  CliInstallEngine engine{};
  CliInstallAction action{};
  CliInstallStrategy strategy{};
  CliInstallBackend backend = CliInstallBackend::Local;
  CliInstallProgressPhase phase{};
  std::optional<CliInstallOutputStream> stream;
  std::optional<std::string> message;
  std::optional<std::int32_t> exit_code;
  std::optional<std::uint64_t> duration_ms;
};

// Called from the run's thread and from both output readers.
using ProgressSink = std::function<void(const CliInstallProgressEvent&)>;

void emit_progress(const ProgressSink* sink, const CliInstallProgressEvent& event);
std::string normalize_run_id(const std::optional<std::string>& run_id, CliInstallEngine engine);
std::vector<std::string> command_preview_for(CliInstallEngine engine);
std::string manual_fallback_for(CliInstallEngine engine);

// Masks credentials line by line (line breaks kept, runs of blanks inside a
// line made single): words holding token=, apikey=, api_key=, password=,
// secret=, _authToken or authorization:, the value after "Authorization:",
// "Bearer", "--token" or "token:"-style words, and the user-info of URLs.
std::string redact_sensitive_output(std::string_view text);
// Trimmed and masked; none when empty; cut at 4000 characters (summaries) or
// 1000 (one progress line).
std::optional<std::string> summarize_output(std::string_view text);
std::optional<std::string> summarize_progress_chunk(std::string_view text);

// `name --version` on the given PATH: its output (none when empty) or
// "{name} check timed out", "not_found", the error output.
Result<std::optional<std::string>> run_binary_version(const std::string& name, const std::optional<std::string>& path_env);
// npm's global prefix (none for "undefined" or no output).
Result<std::optional<std::string>> resolve_npm_prefix(const std::optional<std::string>& path_env);

CliInstallPlan build_cli_install_plan_with_backend(CliInstallEngine engine, CliInstallAction action,
                                                   CliInstallStrategy strategy, CliInstallBackend backend,
                                                   const types::AppSettings& settings);

// A run on this machine: the plan, npm with its output as progress, the
// time-out (npm's whole process group is killed) and the doctor after a
// successful install. `backend` is what the plan, the progress and the result
// say (Remote when a daemon installs for its client).
Result<CliInstallResult> run_cli_install(CliInstallEngine engine, CliInstallAction action, CliInstallStrategy strategy,
                                         const std::optional<std::string>& run_id, const types::AppSettings& settings,
                                         const ProgressSink* sink,
                                         CliInstallBackend backend = CliInstallBackend::Local);

}  // namespace tolvex::vendors::installer

namespace tolvex::types {
template <>
struct EnumTraits<vendors::installer::CliInstallEngine> {
  static constexpr std::array<std::string_view, 2> names{"codex", "claude"};
};
template <>
struct EnumTraits<vendors::installer::CliInstallAction> {
  static constexpr std::array<std::string_view, 2> names{"installLatest", "updateLatest"};
};
template <>
struct EnumTraits<vendors::installer::CliInstallStrategy> {
  static constexpr std::array<std::string_view, 2> names{"npmGlobal", "cliSelfUpdate"};
};
template <>
struct EnumTraits<vendors::installer::CliInstallBackend> {
  static constexpr std::array<std::string_view, 2> names{"local", "remote"};
};
template <>
struct EnumTraits<vendors::installer::CliInstallPlatform> {
  static constexpr std::array<std::string_view, 4> names{"macos", "windows", "linux", "unknown"};
};
template <>
struct EnumTraits<vendors::installer::CliInstallProgressPhase> {
  static constexpr std::array<std::string_view, 5> names{"started", "stdout", "stderr", "finished", "error"};
};
template <>
struct EnumTraits<vendors::installer::CliInstallOutputStream> {
  static constexpr std::array<std::string_view, 2> names{"stdout", "stderr"};
};
}  // namespace tolvex::types

TOLVEX_DECLARE_RECORD(tolvex::vendors::installer::CliInstallPlan);
TOLVEX_DECLARE_RECORD(tolvex::vendors::installer::CliInstallResult);
TOLVEX_DECLARE_RECORD(tolvex::vendors::installer::CliInstallProgressEvent);
