#pragma once
// Which sending host computer-use tasks run from, and whether it may go on
// where the host of the last successful run left off.
//
//   auto status = build_authorization_continuity_status(platform, BackendMode::Local, store);

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "computer_use/path_text.h"
#include "core/result.h"
#include "types/json_codec.h"
#include "types/settings_enums.h"

namespace tolvex::computer_use {

enum class ComputerUseAuthorizationHostRole { ForegroundApp, Daemon, DebugBinary, Unknown };
enum class ComputerUseAuthorizationLaunchMode { PackagedApp, Daemon, Debug, Unknown };
enum class ComputerUseAuthorizationContinuityKind {
  Unknown,
  NoSuccessfulHost,
  MatchingHost,
  HostDriftDetected,
  UnsupportedContext
};

struct ComputerUseAuthorizationHostSnapshot {
  std::string display_name;
  std::string executable_path;
  std::optional<std::string> identifier;
  std::optional<std::string> team_identifier;
  types::BackendMode backend_mode = types::BackendMode::Local;
  ComputerUseAuthorizationHostRole host_role = ComputerUseAuthorizationHostRole::Unknown;
  ComputerUseAuthorizationLaunchMode launch_mode = ComputerUseAuthorizationLaunchMode::Unknown;
  std::optional<std::string> signing_summary;
  bool operator==(const ComputerUseAuthorizationHostSnapshot&) const = default;
};

struct ComputerUseAuthorizationContinuityStatus {
  ComputerUseAuthorizationContinuityKind kind = ComputerUseAuthorizationContinuityKind::Unknown;
  std::optional<std::string> diagnostic_message;
  std::optional<ComputerUseAuthorizationHostSnapshot> current_host;
  std::optional<ComputerUseAuthorizationHostSnapshot> last_successful_host;
  std::vector<std::string> drift_fields;
};

struct ComputerUseAuthorizationContinuityStore {
  std::optional<ComputerUseAuthorizationHostSnapshot> last_successful_host;
};

inline constexpr std::string_view kContinuityFileName = "computer_use_authorization_continuity.json";

// The store file in the folder of the application's storage file.
std::filesystem::path computer_use_authorization_continuity_path(const std::filesystem::path& storage_file);

// Never fails: every problem ends in one of the kinds. Starts `codesign` on
// macOS only, so call it on the blocking pool.
ComputerUseAuthorizationContinuityStatus build_authorization_continuity_status(const HostPlatform& platform,
                                                                              types::BackendMode backend_mode,
                                                                              const std::filesystem::path& store);

// Replaces the store under its storage lock.
Status persist_last_successful_authorization_host(const std::filesystem::path& store,
                                                  const ComputerUseAuthorizationHostSnapshot& host);

// The remainder of the first line starting with prefix; none when it is empty
// or "not set".
std::optional<std::string> parse_codesign_field(std::string_view text, std::string_view prefix);

struct HostClassification {
  ComputerUseAuthorizationHostRole role;
  ComputerUseAuthorizationLaunchMode launch_mode;
};
HostClassification authorization_host_role_for_path(const std::filesystem::path& executable);

std::optional<std::string> canonicalize_authorization_host_path(std::string_view path);

// The running host as codesign describes it; none without a usable executable path.
std::optional<ComputerUseAuthorizationHostSnapshot> describe_current_host(const HostPlatform& platform,
                                                                          types::BackendMode backend_mode);

}  // namespace tolvex::computer_use

template <>
struct tolvex::types::EnumTraits<tolvex::computer_use::ComputerUseAuthorizationHostRole> {
  static constexpr std::array<std::string_view, 4> names{"foreground_app", "daemon", "debug_binary", "unknown"};
};
template <>
struct tolvex::types::EnumTraits<tolvex::computer_use::ComputerUseAuthorizationLaunchMode> {
  static constexpr std::array<std::string_view, 4> names{"packaged_app", "daemon", "debug", "unknown"};
};
template <>
struct tolvex::types::EnumTraits<tolvex::computer_use::ComputerUseAuthorizationContinuityKind> {
  static constexpr std::array<std::string_view, 5> names{"unknown", "no_successful_host", "matching_host",
                                                         "host_drift_detected", "unsupported_context"};
};
TOLVEX_DECLARE_RECORD(tolvex::computer_use::ComputerUseAuthorizationHostSnapshot);
TOLVEX_DECLARE_RECORD(tolvex::computer_use::ComputerUseAuthorizationContinuityStatus);
TOLVEX_DECLARE_RECORD(tolvex::computer_use::ComputerUseAuthorizationContinuityStore);
