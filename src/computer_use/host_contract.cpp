#include "computer_use/host_contract.h"

#include <algorithm>
#include <cerrno>
#include <system_error>

#include <fmt/format.h>

#include "computer_use/host_tools.h"
#include "computer_use/plist_helpers.h"
#include "core/executor.h"
#include "core/file_io.h"
#include "core/unicode.h"
#include "types/json_io.h"

namespace cu = tolvex::computer_use;

const tolvex::types::RecordSchema& tolvex::types::RecordTraits<cu::ComputerUseOfficialParentHandoffMethod>::schema() {
  using R = cu::ComputerUseOfficialParentHandoffMethod;
  static const RecordSchema schema = make_record_schema<R>(
      "ComputerUseOfficialParentHandoffMethod",
      {field<&R::method>("method"), field<&R::source_path>("sourcePath"), field<&R::identifier>("identifier"),
       field<&R::confidence>("confidence"), field<&R::notes>("notes")});
  return schema;
}

const tolvex::types::RecordSchema& tolvex::types::RecordTraits<cu::ComputerUseOfficialParentHandoffEvidence>::schema() {
  using R = cu::ComputerUseOfficialParentHandoffEvidence;
  static const RecordSchema schema = make_record_schema<R>(
      "ComputerUseOfficialParentHandoffEvidence",
      {field<&R::codex_info_plist_path>("codexInfoPlistPath"),
       field<&R::service_info_plist_path>("serviceInfoPlistPath"),
       field<&R::helper_info_plist_path>("helperInfoPlistPath"),
       field<&R::parent_code_requirement_path>("parentCodeRequirementPath"),
       field<&R::plugin_manifest_path>("pluginManifestPath"), field<&R::mcp_descriptor_path>("mcpDescriptorPath"),
       field<&R::codex_url_schemes>("codexUrlSchemes"),
       field<&R::service_bundle_identifier>("serviceBundleIdentifier"),
       field<&R::helper_bundle_identifier>("helperBundleIdentifier"),
       field<&R::parent_team_identifier>("parentTeamIdentifier"),
       field<&R::application_groups>("applicationGroups"),
       field<&R::xpc_service_identifiers>("xpcServiceIdentifiers"), field<&R::duration_ms>("durationMs"),
       field<&R::stdout_snippet>("stdoutSnippet"), field<&R::stderr_snippet>("stderrSnippet")});
  return schema;
}

const tolvex::types::RecordSchema& tolvex::types::RecordTraits<cu::ComputerUseOfficialParentHandoffDiscovery>::schema() {
  using R = cu::ComputerUseOfficialParentHandoffDiscovery;
  static const RecordSchema schema = make_record_schema<R>(
      "ComputerUseOfficialParentHandoffDiscovery",
      {field<&R::kind>("kind"), field<&R::methods>("methods"), field<&R::evidence>("evidence"),
       field<&R::duration_ms>("durationMs"), field<&R::diagnostic_message>("diagnosticMessage")});
  return schema;
}

const tolvex::types::RecordSchema& tolvex::types::RecordTraits<cu::ComputerUseHostContractEvidence>::schema() {
  using R = cu::ComputerUseHostContractEvidence;
  static const RecordSchema schema = make_record_schema<R>(
      "ComputerUseHostContractEvidence",
      {field<&R::helper_path>("helperPath"), field<&R::helper_descriptor_path>("helperDescriptorPath"),
       field<&R::current_host_path>("currentHostPath"), field<&R::handoff_method>("handoffMethod"),
       field<&R::codesign_summary>("codesignSummary"), field<&R::spctl_summary>("spctlSummary"),
       field<&R::duration_ms>("durationMs"), field<&R::stdout_snippet>("stdoutSnippet"),
       field<&R::stderr_snippet>("stderrSnippet"), field<&R::official_parent_handoff>("officialParentHandoff")});
  return schema;
}

const tolvex::types::RecordSchema& tolvex::types::RecordTraits<cu::ComputerUseHostContractDiagnosticsResult>::schema() {
  using R = cu::ComputerUseHostContractDiagnosticsResult;
  static const RecordSchema schema = make_record_schema<R>(
      "ComputerUseHostContractDiagnosticsResult",
      {field<&R::kind>("kind"), field<&R::bridge_status>("bridgeStatus"), field<&R::evidence>("evidence"),
       field<&R::duration_ms>("durationMs"), field<&R::diagnostic_message>("diagnosticMessage")});
  return schema;
}

namespace tolvex::computer_use {

namespace fs = std::filesystem;
using ContractKind = ComputerUseHostContractDiagnosticsKind;
using ParentHandoffKind = ComputerUseOfficialParentHandoffKind;

namespace {

constexpr std::string_view kNestedHelper = ".app/Contents/MacOS/";

std::string lossy_path(const fs::path& path) { return unicode::to_valid_utf8(path.native()); }

bool has_text(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

std::optional<std::string> read_regular(const fs::path& path) {
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) return std::nullopt;
  auto text = core::read_file_bytes(path);
  if (!text) return std::nullopt;
  return std::move(*text);
}

std::optional<fs::path> walk_up(const fs::path& from, const std::function<bool(const fs::path&)>& matches) {
  for (fs::path at = from; !at.empty(); at = at.parent_path()) {
    if (matches(at)) return at;
    if (at == at.parent_path()) break;
  }
  return std::nullopt;
}

void collect_xpc(const fs::path& folder, int depth, std::size_t& examined, std::vector<std::string>& out) {
  std::error_code ec;
  std::vector<fs::directory_entry> entries;
  for (fs::directory_iterator it(folder, ec); !ec && it != fs::directory_iterator(); it.increment(ec))
    entries.push_back(*it);
  // A stable order, so the bound cuts the same entries on every run.
  std::ranges::sort(entries, {}, [](const fs::directory_entry& e) { return e.path(); });
  for (const auto& entry : entries) {
    if (examined >= kXpcWalkEntries) return;
    ++examined;
    if (entry.path().extension() == ".xpc") {
      if (auto plist = read_regular(entry.path() / "Contents" / "Info.plist"))
        if (auto id = plist_string(*plist, "CFBundleIdentifier")) out.push_back(*id);
      continue;
    }
    std::error_code type_ec;
    if (depth < kXpcWalkDepth && entry.symlink_status(type_ec).type() == fs::file_type::directory)
      collect_xpc(entry.path(), depth + 1, examined, out);
  }
}

}  // namespace

ComputerUseHostCommandEvidence run_host_contract_command(std::string_view program, std::vector<std::string> arguments) {
  std::vector<std::string> argv{std::string(program)};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  auto run = run_host_tool(std::move(argv));
  ComputerUseHostCommandEvidence evidence;
  switch (run.state) {
    case HostToolRun::NotStarted:
      evidence.summary = fmt::format("{} unavailable: {}", program, run.error);
      break;
    case HostToolRun::TimedOut:
      evidence.summary = fmt::format("{} timed out after {}ms", program, host_tool_timeout_ms());
      break;
    case HostToolRun::WaitFailed:
      evidence.summary = fmt::format("{} failed while waiting for output: {}", program, run.error);
      break;
    case HostToolRun::Exited: {
      evidence.stdout_snippet = output_snippet(unicode::to_valid_utf8(run.output.stdout_text));
      evidence.stderr_snippet = output_snippet(unicode::to_valid_utf8(run.output.stderr_text));
      const auto& shown = evidence.stderr_snippet ? evidence.stderr_snippet : evidence.stdout_snippet;
      evidence.summary = fmt::format("{} exited with status {}{}", program,
                                     run.output.status.signal != 0 ? -1 : run.output.status.code,
                                     shown ? ": " + *shown : std::string());
      break;
    }
  }
  return evidence;
}

ComputerUseOfficialParentHandoffDiscovery skipped_official_parent_handoff_discovery(std::string_view reason,
                                                                                    std::uint64_t duration_ms) {
  ComputerUseOfficialParentHandoffDiscovery discovery;
  discovery.kind = ParentHandoffKind::Unknown;
  discovery.evidence.stderr_snippet = output_snippet(reason);
  if (!discovery.evidence.stderr_snippet) discovery.evidence.stderr_snippet = std::string(reason);
  discovery.evidence.duration_ms = duration_ms;
  discovery.duration_ms = duration_ms;
  discovery.diagnostic_message = fmt::format("Official parent handoff discovery was skipped: {}.", reason);
  return discovery;
}

ComputerUseOfficialParentHandoffDiscovery discover_official_parent_handoff(const ComputerUseDetectionSnapshot& snapshot) {
  auto start = std::chrono::steady_clock::now();
  ComputerUseOfficialParentHandoffDiscovery discovery;
  auto& ev = discovery.evidence;
  ev.plugin_manifest_path = snapshot.plugin_manifest_path;
  ev.mcp_descriptor_path = snapshot.helper_descriptor_path;

  std::optional<fs::path> helper_bundle;
  std::optional<fs::path> service_bundle;
  std::optional<fs::path> codex_bundle;
  auto is_app = [](const fs::path& p) { return p.extension() == ".app"; };
  auto is_codex = [](const fs::path& p) { return p.filename() == "Codex.app"; };
  if (snapshot.helper_path) {
    helper_bundle = walk_up(*snapshot.helper_path, is_app);
    if (helper_bundle) {
      auto above = helper_bundle->parent_path().parent_path().parent_path();
      if (is_app(above)) service_bundle = above;
    }
    codex_bundle = walk_up(*snapshot.helper_path, is_codex);
  }
  if (!codex_bundle && snapshot.marketplace_path) codex_bundle = walk_up(*snapshot.marketplace_path, is_codex);

  std::optional<std::string> codex_plist, service_plist, helper_plist, requirement;
  if (codex_bundle) {
    auto path = *codex_bundle / "Contents" / "Info.plist";
    ev.codex_info_plist_path = path_to_string(path);
    codex_plist = read_regular(path);
  }
  if (service_bundle) {
    auto path = *service_bundle / "Contents" / "Info.plist";
    ev.service_info_plist_path = path_to_string(path);
    service_plist = read_regular(path);
  }
  if (helper_bundle) {
    auto path = *helper_bundle / "Contents" / "Info.plist";
    ev.helper_info_plist_path = path_to_string(path);
    helper_plist = read_regular(path);
    auto req = *helper_bundle / "Contents" / "Resources" / "SkyComputerUseClient_Parent.coderequirement";
    ev.parent_code_requirement_path = path_to_string(req);
    requirement = read_regular(req);
  }
  if (codex_plist) ev.codex_url_schemes = plist_array_strings(*codex_plist, "CFBundleURLSchemes");
  if (service_plist) ev.service_bundle_identifier = plist_string(*service_plist, "CFBundleIdentifier");
  if (helper_plist) ev.helper_bundle_identifier = plist_string(*helper_plist, "CFBundleIdentifier");
  if (requirement) ev.parent_team_identifier = plist_string(*requirement, "team-identifier");
  for (const auto* plist : {&service_plist, &helper_plist}) {
    if (!*plist) continue;
    for (auto& group : plist_array_strings(**plist, "com.apple.security.application-groups"))
      if (std::ranges::find(ev.application_groups, group) == ev.application_groups.end())
        ev.application_groups.push_back(std::move(group));
  }
  if (codex_bundle) {
    std::size_t examined = 0;
    collect_xpc(*codex_bundle, 0, examined, ev.xpc_service_identifiers);
    std::ranges::sort(ev.xpc_service_identifiers);
    auto repeats = std::ranges::unique(ev.xpc_service_identifiers);
    ev.xpc_service_identifiers.erase(repeats.begin(), repeats.end());
  }

  for (const auto& scheme : ev.codex_url_schemes) {
    auto lower = ascii_lower(scheme);
    if (has_text(lower, "computer") || has_text(lower, "cua"))
      discovery.methods.push_back({.method = "launch_services_url_scheme",
                                   .source_path = ev.codex_info_plist_path,
                                   .identifier = scheme,
                                   .confidence = "medium",
                                   .notes = "Codex declares a Computer Use-specific URL scheme candidate."});
  }
  for (const auto& id : ev.xpc_service_identifiers)
    discovery.methods.push_back({.method = "xpc_service",
                                 .source_path = codex_bundle ? path_to_string(*codex_bundle) : std::nullopt,
                                 .identifier = id,
                                 .confidence = "low",
                                 .notes = "XPC service declaration exists in the official app bundle; this is "
                                          "evidence only and was not launched."});
  if (snapshot.helper_descriptor_path) {
    if (auto descriptor = parse_helper_descriptor(*snapshot.helper_descriptor_path)) {
      bool command_in_cache = path_looks_like_codex_cli_computer_use_cache(descriptor->command);
      bool in_cache = command_in_cache || path_looks_like_codex_cli_computer_use_cache(*snapshot.helper_descriptor_path);
      if (in_cache || !has_text(lossy_path(descriptor->command), kNestedHelper))
        discovery.methods.push_back(
            {.method = "mcp_descriptor",
             .source_path = snapshot.helper_descriptor_path,
             .identifier = "computer-use",
             .confidence = command_in_cache ? "high" : "medium",
             .notes = "MCP descriptor is treated as a Codex CLI/plugin handoff candidate. This is evidence only and "
                      "was not launched by tolvex."});
    }
  }

  static constexpr std::string_view kParentMessage =
      "Readable metadata points to an official OpenAI parent/team contract, but no public handoff entry was detected.";
  if (!discovery.methods.empty()) {
    discovery.kind = ParentHandoffKind::HandoffCandidateFound;
    discovery.diagnostic_message =
        "Official Codex metadata contains a handoff candidate. This is evidence only and does not enable runtime "
        "integration.";
  } else if (ev.parent_team_identifier ||
             (ev.helper_bundle_identifier && has_text(*ev.helper_bundle_identifier, ".CUAService.cli")) ||
             (ev.service_bundle_identifier && has_text(*ev.service_bundle_identifier, ".CUAService"))) {
    discovery.kind = ParentHandoffKind::RequiresOfficialParent;
    discovery.diagnostic_message = std::string(kParentMessage);
  } else if (!ev.helper_bundle_identifier && !ev.service_bundle_identifier) {
    discovery.kind = ParentHandoffKind::Unknown;
    discovery.diagnostic_message = "Official parent handoff discovery could not classify the available metadata.";
  } else {
    discovery.kind = ParentHandoffKind::HandoffUnavailable;
    discovery.diagnostic_message = "No supported official parent handoff method was detected from readable metadata.";
  }
  discovery.duration_ms = elapsed_ms(start);
  ev.duration_ms = discovery.duration_ms;
  return discovery;
}

ContractKind classify_host_contract_diagnostics(const ComputerUseBridgeStatus& status,
                                        const std::optional<std::string>& helper_path,
                                        const std::optional<std::string>& current_host_path) {
  using ContractReason = ComputerUseBlockedReason;
  if (status.platform != "macos") return ContractKind::Unknown;
  if ((status.has_reason(ContractReason::PermissionRequired) || status.has_reason(ContractReason::ApprovalRequired)) &&
      !status.has_reason(ContractReason::HelperBridgeUnverified))
    return ContractKind::ManualPermissionRequired;
  if (!helper_path) return ContractKind::Unknown;
  if (path_looks_like_codex_cli_computer_use_cache(*helper_path)) return ContractKind::HandoffVerified;
  if (has_text(*helper_path, kNestedHelper))
    return current_host_path && has_text(*current_host_path, "/Codex.app/") ? ContractKind::HandoffVerified
                                                                            : ContractKind::RequiresOfficialParent;
  return ContractKind::HandoffUnavailable;
}

std::string host_contract_handoff_method(ContractKind kind, const std::optional<std::string>& helper_path) {
  switch (kind) {
    case ContractKind::RequiresOfficialParent:
      return helper_path && has_text(*helper_path, kNestedHelper) ? "direct_exec_skipped_nested_app_bundle"
                                                                  : "requires_official_parent";
    case ContractKind::HandoffUnavailable:
      return "official_handoff_not_detected";
    case ContractKind::HandoffVerified:
      return helper_path && path_looks_like_codex_cli_computer_use_cache(*helper_path)
                 ? "codex_cli_plugin_cache_mcp_descriptor"
                 : "current_host_matches_official_codex_parent";
    case ContractKind::ManualPermissionRequired:
      return "manual_permission_or_approval_review";
    case ContractKind::Unknown:
      break;
  }
  return "not_applicable";
}

namespace {

std::string_view kind_message(ContractKind kind) {
  switch (kind) {
    case ContractKind::RequiresOfficialParent:
      return "Computer Use helper appears to require the official Codex parent contract. The nested helper was not "
             "directly executed.";
    case ContractKind::HandoffUnavailable:
      return "No supported official handoff method was detected for this helper from the current host.";
    case ContractKind::HandoffVerified:
      return "Computer Use helper has a supported Codex parent or CLI plugin launch contract. This is diagnostic "
             "evidence only, not runtime enablement.";
    case ContractKind::ManualPermissionRequired:
      return "Helper bridge identity is no longer the primary blocker; manual permissions or app approvals still need "
             "review.";
    case ContractKind::Unknown:
      break;
  }
  return "Computer Use host-contract diagnostics could not classify the current state from available evidence.";
}

// codesign and spctl exist only on macOS; elsewhere each is described as a
// program that cannot be started, without trying.
ComputerUseHostCommandEvidence host_command(const HostPlatform& platform, std::string_view program,
                                            std::vector<std::string> arguments) {
  if (!platform.is_macos())
    return {.summary = fmt::format("{} unavailable: {}", program, core::os_error_text(ENOENT))};
  return run_host_contract_command(program, std::move(arguments));
}

}  // namespace

Result<ComputerUseHostContractDiagnosticsResult> run_computer_use_host_contract_diagnostics(
    const ComputerUseSession& session) {
  auto start = std::chrono::steady_clock::now();
  auto preflight = TRY(session.detect("failed to join computer use host contract preflight task"));
  const auto& snapshot = preflight.snapshot;
  ComputerUseHostContractDiagnosticsResult result{.bridge_status = preflight.status};
  result.evidence.helper_path = snapshot.helper_path;
  result.evidence.helper_descriptor_path = snapshot.helper_descriptor_path;
  result.evidence.current_host_path = current_host_path(session.platform);

  auto skipped = [&](std::string method, std::string_view reason, std::string message) {
    auto ms = elapsed_ms(start);
    result.kind = ContractKind::Unknown;
    result.evidence.handoff_method = std::move(method);
    result.evidence.duration_ms = ms;
    result.evidence.official_parent_handoff = skipped_official_parent_handoff_discovery(reason, ms);
    result.duration_ms = ms;
    result.diagnostic_message = std::move(message);
    return result;
  };
  if (!computer_use_activation_enabled())
    return skipped("skipped_activation_disabled", "activation_disabled",
                   "Computer Use host-contract diagnostics are disabled by host flag.");
  auto permit = session.run_lock->try_take();
  if (!permit)
    return skipped("skipped_already_running", "already_running",
                   "A Computer Use activation or host-contract diagnostics run is already running.");

  auto discovery = core::run_blocking([&]() -> Result<ComputerUseOfficialParentHandoffDiscovery> {
    return discover_official_parent_handoff(snapshot);
  });
  result.evidence.official_parent_handoff =
      discovery ? std::move(*discovery)
                : skipped_official_parent_handoff_discovery(
                      fmt::format("handoff discovery task failed: {}", std::string(discovery.error())),
                      elapsed_ms(start));
  auto& ev = result.evidence;
  if (snapshot.helper_path) {
    auto codesign = host_command(session.platform, "codesign", {"-dv", "--verbose=2", *snapshot.helper_path});
    auto spctl = host_command(session.platform, "spctl", {"--assess", "--type", "execute", *snapshot.helper_path});
    ev.codesign_summary = codesign.summary;
    ev.spctl_summary = spctl.summary;
    ev.stdout_snippet = codesign.stdout_snippet ? codesign.stdout_snippet : spctl.stdout_snippet;
    ev.stderr_snippet = codesign.stderr_snippet ? codesign.stderr_snippet : spctl.stderr_snippet;
  } else {
    ev.codesign_summary = "codesign skipped: helper path unavailable";
    ev.spctl_summary = "spctl skipped: helper path unavailable";
  }
  auto ms = elapsed_ms(start);
  result.kind = classify_host_contract_diagnostics(preflight.status, snapshot.helper_path, ev.current_host_path);
  ev.handoff_method = host_contract_handoff_method(result.kind, snapshot.helper_path);
  ev.duration_ms = ms;
  result.duration_ms = ms;
  result.diagnostic_message = std::string(kind_message(result.kind));
  return result;
}

}  // namespace tolvex::computer_use
