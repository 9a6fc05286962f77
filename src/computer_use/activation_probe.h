#pragma once
// The one-time check that the computer-use helper answers, the activation
// slot it fills and the run lock it shares with the diagnostics and the broker.
//
//   auto result = run_computer_use_activation_probe(session);

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <string>
#include <vector>

#include "computer_use/detection.h"
#include "core/deadline.h"
#include "core/result.h"
#include "core/sync.h"
#include "types/json_codec.h"

namespace tolvex::computer_use {

inline constexpr core::NamedTimeout kHelperProbeTimeout{"computer_use.helper_probe", std::chrono::seconds(5)};

// One permit, only ever tried: a second run is refused, never queued.
class RunLock {
 public:
  class Permit {
   public:
    explicit Permit(std::atomic<bool>* held) : held_(held) {}
    Permit(Permit&& other) noexcept : held_(std::exchange(other.held_, nullptr)) {}
    Permit& operator=(Permit&&) = delete;
    ~Permit() {
      if (held_) held_->store(false);
    }

   private:
    std::atomic<bool>* held_;
  };

  std::optional<Permit> try_take() {
    bool expected = false;
    if (!held_.compare_exchange_strong(expected, true)) return std::nullopt;
    return Permit(&held_);
  }
  bool held() const { return held_.load(); }

 private:
  std::atomic<bool> held_{false};
};

using ActivationSlot = core::Synchronized<std::optional<ComputerUseActivationVerification>>;

// What every computer-use command shares: the platform, the session's
// verification and run lock, and how to read the backend mode.
struct ComputerUseSession {
  HostPlatform platform;
  std::shared_ptr<ActivationSlot> slot = std::make_shared<ActivationSlot>();
  std::shared_ptr<RunLock> run_lock = std::make_shared<RunLock>();
  std::function<types::BackendMode()> backend_mode;
  std::filesystem::path continuity_path;

  // Detection with the slot's verification and the current backend mode, on
  // the blocking pool; join_text leads the error when the task cannot be joined.
  Result<ComputerUseActivationContext> detect(std::string_view join_text) const;
};

enum class ComputerUseActivationOutcome { Verified, Blocked, Failed };
enum class ComputerUseActivationFailureKind {
  ActivationDisabled,
  UnsupportedPlatform,
  IneligibleHost,
  HostIncompatible,
  AlreadyRunning,
  RemainingBlockers,
  Timeout,
  LaunchFailed,
  NonZeroExit,
  Unknown
};

struct ComputerUseActivationResult {
  ComputerUseActivationOutcome outcome = ComputerUseActivationOutcome::Failed;
  std::optional<ComputerUseActivationFailureKind> failure_kind;
  ComputerUseBridgeStatus bridge_status;
  std::uint64_t duration_ms = 0;
  std::optional<std::string> diagnostic_message;
  std::optional<std::string> stderr_snippet;
  std::optional<std::int32_t> exit_code;
};

struct ComputerUseHelperLaunchSpec {
  std::filesystem::path command;
  std::vector<std::string> args;
  std::filesystem::path cwd;
};

struct ComputerUseHelperProbeExecution {
  std::string message;
  std::optional<std::string> detail;
  std::optional<std::int32_t> exit_code;
  std::uint64_t duration_ms = 0;
  bool success = false;
  std::optional<ComputerUseActivationFailureKind> failure_kind;
};

Result<ComputerUseActivationResult> run_computer_use_activation_probe(const ComputerUseSession& session);

ComputerUseActivationResult build_non_executable_activation_result(const ComputerUseBridgeStatus& status);
std::optional<ComputerUseHelperLaunchSpec> resolve_helper_probe_launch_spec(
    const std::optional<std::string>& descriptor_path, const std::string& helper_path);
bool should_use_diagnostics_only_probe(const HostPlatform& platform, const std::filesystem::path& command);
bool launch_spec_looks_like_codex_cli_plugin_contract(const ComputerUseHelperLaunchSpec& spec);
ComputerUseHelperProbeExecution run_helper_bridge_probe(const HostPlatform& platform,
                                                        const std::optional<std::string>& descriptor_path,
                                                        const std::string& helper_path);

// Whole milliseconds since start.
std::uint64_t elapsed_ms(std::chrono::steady_clock::time_point start);

}  // namespace tolvex::computer_use

template <>
struct tolvex::types::EnumTraits<tolvex::computer_use::ComputerUseActivationOutcome> {
  static constexpr std::array<std::string_view, 3> names{"verified", "blocked", "failed"};
};
template <>
struct tolvex::types::EnumTraits<tolvex::computer_use::ComputerUseActivationFailureKind> {
  static constexpr std::array<std::string_view, 10> names{
      "activation_disabled", "unsupported_platform", "ineligible_host", "host_incompatible", "already_running",
      "remaining_blockers",  "timeout",              "launch_failed",   "non_zero_exit",     "unknown"};
};
TOLVEX_DECLARE_RECORD(tolvex::computer_use::ComputerUseActivationResult);
