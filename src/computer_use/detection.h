#pragma once
// What of the computer-use plug-in is installed, read from disk on each call.
//
//   auto context = resolve_activation_context(platform, slot_copy, BackendMode::Local, continuity_path);
//   answer(context.status);

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "computer_use/authorization_continuity.h"
#include "computer_use/path_text.h"
#include "types/json_codec.h"
#include "types/settings_enums.h"

namespace tolvex::computer_use {

enum class ComputerUseAvailabilityStatus { Ready, Blocked, Unavailable, Unsupported };
enum class ComputerUseBlockedReason {
  PlatformUnsupported,
  CodexAppMissing,
  PluginMissing,
  PluginDisabled,
  HelperMissing,
  HelperBridgeUnverified,
  PermissionRequired,
  ApprovalRequired,
  UnknownPrerequisite
};
enum class ComputerUseGuidanceCode {
  UnsupportedPlatform,
  InstallCodexApp,
  InstallOfficialPlugin,
  EnableOfficialPlugin,
  VerifyHelperInstallation,
  VerifyHelperBridge,
  GrantSystemPermissions,
  ReviewAllowedApps,
  InspectOfficialCodexSetup
};

struct ComputerUseBridgeStatus {
  bool feature_enabled = true;
  bool activation_enabled = true;
  ComputerUseAvailabilityStatus status = ComputerUseAvailabilityStatus::Unsupported;
  std::string platform;
  bool codex_app_detected = false;
  bool plugin_detected = false;
  bool plugin_enabled = false;
  std::vector<ComputerUseBlockedReason> blocked_reasons;
  std::vector<ComputerUseGuidanceCode> guidance_codes;
  std::optional<std::string> codex_config_path;
  std::optional<std::string> plugin_manifest_path;
  std::optional<std::string> helper_path;
  std::optional<std::string> helper_descriptor_path;
  std::optional<std::string> marketplace_path;
  std::optional<std::string> diagnostic_message;
  ComputerUseAuthorizationContinuityStatus authorization_continuity;

  bool has_reason(ComputerUseBlockedReason reason) const;
};

// Raw findings; never written out.
struct ComputerUseDetectionSnapshot {
  std::optional<std::string> codex_config_path;
  std::optional<std::string> plugin_manifest_path;
  std::optional<std::string> helper_path;
  std::optional<std::string> helper_descriptor_path;
  std::optional<std::string> marketplace_path;
  std::optional<std::string> diagnostic_message;
  std::string platform;
  bool codex_app_detected = false;
  bool plugin_detected = false;
  bool plugin_enabled = false;
  bool helper_present = false;
  bool bridge_verified = false;
  bool system_permissions_confirmed = false;
  bool allowed_apps_reviewed = false;
  bool platform_unsupported = false;
};

struct ComputerUseActivationVerification {
  std::string helper_path;
  std::optional<std::string> helper_descriptor_path;
  std::optional<std::string> plugin_manifest_path;
  bool operator==(const ComputerUseActivationVerification&) const = default;

  static std::optional<ComputerUseActivationVerification> from_snapshot(const ComputerUseDetectionSnapshot& snapshot);
};

struct ComputerUseActivationContext {
  ComputerUseBridgeStatus status;
  ComputerUseDetectionSnapshot snapshot;
};

struct ComputerUseHelperDescriptor {
  std::filesystem::path command;
  std::vector<std::string> args;
  std::filesystem::path cwd;
};

// Blocking; never fails. The continuity status rides along.
ComputerUseActivationContext resolve_activation_context(const HostPlatform& platform,
                                                        const std::optional<ComputerUseActivationVerification>& previous,
                                                        types::BackendMode backend_mode,
                                                        const std::filesystem::path& continuity_path);

// False when RAVIK_DISABLE_COMPUTER_USE_ACTIVATION says "1", "on", "yes" or "true".
bool computer_use_activation_enabled();

// <Codex home>/plugins/cache/openai-bundled/computer-use
std::optional<std::filesystem::path> resolve_computer_use_cache_root();

std::optional<ComputerUseHelperDescriptor> parse_helper_descriptor(const std::filesystem::path& path);
std::optional<std::string> parse_helper_command_path(const std::filesystem::path& path);

bool path_looks_like_codex_cli_computer_use_cache(const std::filesystem::path& path);

std::vector<ComputerUseGuidanceCode> dedupe_guidance_codes(const std::vector<ComputerUseGuidanceCode>& codes);

// The version folder's name, and its digit runs as numbers (overflowing runs skipped).
std::string plugin_manifest_version_label(const std::filesystem::path& manifest);
std::vector<std::uint64_t> plugin_manifest_version_numbers(const std::filesystem::path& manifest);

}  // namespace tolvex::computer_use

template <>
struct tolvex::types::EnumTraits<tolvex::computer_use::ComputerUseAvailabilityStatus> {
  static constexpr std::array<std::string_view, 4> names{"ready", "blocked", "unavailable", "unsupported"};
};
template <>
struct tolvex::types::EnumTraits<tolvex::computer_use::ComputerUseBlockedReason> {
  static constexpr std::array<std::string_view, 9> names{
      "platform_unsupported", "codex_app_missing",  "plugin_missing",      "plugin_disabled",     "helper_missing",
      "helper_bridge_unverified", "permission_required", "approval_required", "unknown_prerequisite"};
};
template <>
struct tolvex::types::EnumTraits<tolvex::computer_use::ComputerUseGuidanceCode> {
  static constexpr std::array<std::string_view, 9> names{
      "unsupported_platform",       "install_codex_app",   "install_official_plugin",
      "enable_official_plugin",     "verify_helper_installation", "verify_helper_bridge",
      "grant_system_permissions",   "review_allowed_apps", "inspect_official_codex_setup"};
};
TOLVEX_DECLARE_RECORD(tolvex::computer_use::ComputerUseBridgeStatus);
