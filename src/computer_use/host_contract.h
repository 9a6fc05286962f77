#pragma once
// Evidence of how the computer-use helper expects to be started: its
// signature, its execution assessment and the official parent's metadata.
// Nothing here starts the helper or changes state.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "computer_use/activation_probe.h"
#include "computer_use/detection.h"
#include "types/json_codec.h"

namespace tolvex::computer_use {

enum class ComputerUseHostContractDiagnosticsKind {
  RequiresOfficialParent,
  HandoffUnavailable,
  HandoffVerified,
  ManualPermissionRequired,
  Unknown
};
enum class ComputerUseOfficialParentHandoffKind {
  HandoffCandidateFound,
  HandoffUnavailable,
  RequiresOfficialParent,
  Unknown
};

struct ComputerUseOfficialParentHandoffMethod {
  std::string method;
  std::optional<std::string> source_path;
  std::string identifier;
  std::string confidence;
  std::string notes;
};

struct ComputerUseOfficialParentHandoffEvidence {
  std::optional<std::string> codex_info_plist_path;
  std::optional<std::string> service_info_plist_path;
  std::optional<std::string> helper_info_plist_path;
  std::optional<std::string> parent_code_requirement_path;
  std::optional<std::string> plugin_manifest_path;
  std::optional<std::string> mcp_descriptor_path;
  std::vector<std::string> codex_url_schemes;
  std::optional<std::string> service_bundle_identifier;
  std::optional<std::string> helper_bundle_identifier;
  std::optional<std::string> parent_team_identifier;
  std::vector<std::string> application_groups;
  std::vector<std::string> xpc_service_identifiers;
  std::uint64_t duration_ms = 0;
  std::optional<std::string> stdout_snippet;
  std::optional<std::string> stderr_snippet;
};

struct ComputerUseOfficialParentHandoffDiscovery {
  ComputerUseOfficialParentHandoffKind kind = ComputerUseOfficialParentHandoffKind::Unknown;
  std::vector<ComputerUseOfficialParentHandoffMethod> methods;
  ComputerUseOfficialParentHandoffEvidence evidence;
  std::uint64_t duration_ms = 0;
  std::string diagnostic_message;
};

struct ComputerUseHostContractEvidence {
  std::optional<std::string> helper_path;
  std::optional<std::string> helper_descriptor_path;
  std::optional<std::string> current_host_path;
  std::string handoff_method;
  std::optional<std::string> codesign_summary;
  std::optional<std::string> spctl_summary;
  std::uint64_t duration_ms = 0;
  std::optional<std::string> stdout_snippet;
  std::optional<std::string> stderr_snippet;
  ComputerUseOfficialParentHandoffDiscovery official_parent_handoff;
};

struct ComputerUseHostContractDiagnosticsResult {
  ComputerUseHostContractDiagnosticsKind kind = ComputerUseHostContractDiagnosticsKind::Unknown;
  ComputerUseBridgeStatus bridge_status;
  ComputerUseHostContractEvidence evidence;
  std::uint64_t duration_ms = 0;
  std::string diagnostic_message;
};

struct ComputerUseHostCommandEvidence {
  std::string summary;
  std::optional<std::string> stdout_snippet;
  std::optional<std::string> stderr_snippet;
};

// At most this many directory entries are looked at in the app bundle.
inline constexpr std::size_t kXpcWalkEntries = 512;
inline constexpr int kXpcWalkDepth = 6;

Result<ComputerUseHostContractDiagnosticsResult> run_computer_use_host_contract_diagnostics(
    const ComputerUseSession& session);

ComputerUseHostCommandEvidence run_host_contract_command(std::string_view program, std::vector<std::string> arguments);
ComputerUseOfficialParentHandoffDiscovery discover_official_parent_handoff(const ComputerUseDetectionSnapshot& snapshot);
ComputerUseOfficialParentHandoffDiscovery skipped_official_parent_handoff_discovery(std::string_view reason,
                                                                                    std::uint64_t duration_ms);
ComputerUseHostContractDiagnosticsKind classify_host_contract_diagnostics(
    const ComputerUseBridgeStatus& status, const std::optional<std::string>& helper_path,
    const std::optional<std::string>& current_host_path);
std::string host_contract_handoff_method(ComputerUseHostContractDiagnosticsKind kind,
                                         const std::optional<std::string>& helper_path);

}  // namespace tolvex::computer_use

template <>
struct tolvex::types::EnumTraits<tolvex::computer_use::ComputerUseHostContractDiagnosticsKind> {
  static constexpr std::array<std::string_view, 5> names{"requires_official_parent", "handoff_unavailable",
                                                         "handoff_verified", "manual_permission_required", "unknown"};
};
template <>
struct tolvex::types::EnumTraits<tolvex::computer_use::ComputerUseOfficialParentHandoffKind> {
  static constexpr std::array<std::string_view, 4> names{"handoff_candidate_found", "handoff_unavailable",
                                                         "requires_official_parent", "unknown"};
};
TOLVEX_DECLARE_RECORD(tolvex::computer_use::ComputerUseOfficialParentHandoffMethod);
TOLVEX_DECLARE_RECORD(tolvex::computer_use::ComputerUseOfficialParentHandoffEvidence);
TOLVEX_DECLARE_RECORD(tolvex::computer_use::ComputerUseOfficialParentHandoffDiscovery);
TOLVEX_DECLARE_RECORD(tolvex::computer_use::ComputerUseHostContractEvidence);
TOLVEX_DECLARE_RECORD(tolvex::computer_use::ComputerUseHostContractDiagnosticsResult);
