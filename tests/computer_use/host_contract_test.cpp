#include <gtest/gtest.h>

#include "computer_use/host_contract.h"
#include "computer_use/tree.h"
#include "core/file_io.h"
#include "support/fake_bin.h"
#include "types/json_io.h"

namespace tolvex::testing {
namespace {

namespace fs = std::filesystem;
using namespace computer_use;
using ContractKind = ComputerUseHostContractDiagnosticsKind;
using ContractReason = ComputerUseBlockedReason;

std::string plist_doc(std::string_view body) { return "<plist><dict>" + std::string(body) + "</dict></plist>"; }
std::string plist_array(std::initializer_list<std::string_view> items) {
  std::string out = "<array>";
  for (auto i : items) out += "<string>" + std::string(i) + "</string>";
  return out + "</array>";
}

// Codex.app with a nested helper inside a service bundle, a URL scheme, two
// XPC services (one beyond the walk's bound) and the app's descriptor naming
// the nested helper.
struct OfficialApp {
  ComputerUseTree t;
  fs::path service = t.app() / "Contents" / "SharedSupport" / "SkyComputerUse.app";
  fs::path helper_bundle = service / "Contents" / "Helpers" / "SkyComputerUseClient.app";
  fs::path helper = helper_bundle / "Contents" / "MacOS" / "SkyComputerUseClient";

  OfficialApp() {
    t.enable_plugin();
    write_file(t.app() / "Contents" / "Info.plist",
               plist_doc("<key>CFBundleURLSchemes</key>" + plist_array({"codex", "CUA-Launch"})));
    write_file(service / "Contents" / "Info.plist",
               plist_doc("<key>CFBundleIdentifier</key><string>com.openai.sky.CUAService</string>"
                     "<key>com.apple.security.application-groups</key>" + plist_array({"group.b", "group.c"})));
    write_file(helper_bundle / "Contents" / "Info.plist",
               plist_doc("<key>CFBundleIdentifier</key><string>com.openai.sky.CUAService.cli</string>"
                     "<key>com.apple.security.application-groups</key>" + plist_array({"group.a", "group.b"})));
    write_file(helper_bundle / "Contents" / "Resources" / "SkyComputerUseClient_Parent.coderequirement",
               plist_doc("<key>team-identifier</key><string>TEAMX</string>"));
    write_file(helper, "#!/bin/sh\n");
    write_file(t.app() / "Contents" / "A" / "early.xpc" / "Contents" / "Info.plist",
               plist_doc("<key>CFBundleIdentifier</key><string>com.openai.early</string>"));
    for (int i = 0; i < 600; ++i) write_file(t.app() / "Contents" / "B" / ("f" + std::to_string(i)), "");
    write_file(t.app() / "Contents" / "XPCServices" / "late.xpc" / "Contents" / "Info.plist",
               plist_doc("<key>CFBundleIdentifier</key><string>com.openai.late</string>"));
    write_file(t.bundled() / "plugins" / "computer-use" / ".mcp.json",
               ComputerUseTree::descriptor_text(helper.string(), {"mcp"}));
  }
};

TEST(ComputerUseHostContract, OfficialAppEvidence) {
  OfficialApp app;
  FakeBin bin;
  auto ran = app.t.root.path() / "ran";
  bin.add("codesign", "echo \"codesign $*\" >> '" + ran.string() + "'\necho 'code object is not signed at all' >&2\nexit 1\n");
  bin.add("spctl", "echo \"spctl $*\" >> '" + ran.string() + "'\nsleep 5\n");
  auto session = app.t.session();

  auto result = run_computer_use_host_contract_diagnostics(session);
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(result->kind, ContractKind::RequiresOfficialParent);
  const auto& ev = result->evidence;
  EXPECT_EQ(ev.handoff_method, "direct_exec_skipped_nested_app_bundle");
  EXPECT_EQ(ev.helper_path, app.helper.string());
  EXPECT_EQ(ev.codesign_summary, "codesign exited with status 1: code object is not signed at all");
  EXPECT_EQ(ev.spctl_summary, "spctl timed out after 1500ms");
  EXPECT_EQ(ev.stderr_snippet, "code object is not signed at all");
  EXPECT_EQ(ev.stdout_snippet, std::nullopt);
  // The host's own signature (continuity), then the helper's, then its assessment.
  EXPECT_EQ(read_file(ran), "codesign -dv --verbose=4 " + app.t.executable.string() + "\ncodesign -dv --verbose=2 " +
                                app.helper.string() + "\nspctl --assess --type execute " + app.helper.string() + "\n");
  EXPECT_EQ(ev.current_host_path, app.t.executable.string());
  EXPECT_EQ(result->duration_ms, ev.duration_ms);
  EXPECT_TRUE(result->diagnostic_message.starts_with("Computer Use helper appears to require the official Codex"));

  const auto& d = ev.official_parent_handoff;
  EXPECT_EQ(d.kind, ComputerUseOfficialParentHandoffKind::HandoffCandidateFound);
  ASSERT_EQ(d.methods.size(), 2u);
  EXPECT_EQ(d.methods[0].method, "launch_services_url_scheme");
  EXPECT_EQ(d.methods[0].identifier, "CUA-Launch");
  EXPECT_EQ(d.methods[0].source_path, (app.t.app() / "Contents" / "Info.plist").string());
  EXPECT_EQ(d.methods[1].method, "xpc_service");
  EXPECT_EQ(d.methods[1].identifier, "com.openai.early");
  EXPECT_EQ(d.methods[1].source_path, app.t.app().string());
  EXPECT_EQ(d.evidence.xpc_service_identifiers, std::vector<std::string>{"com.openai.early"});
  EXPECT_EQ(d.evidence.application_groups, (std::vector<std::string>{"group.b", "group.c", "group.a"}));
  EXPECT_EQ(d.evidence.parent_team_identifier, "TEAMX");
  EXPECT_EQ(d.evidence.service_bundle_identifier, "com.openai.sky.CUAService");
  EXPECT_EQ(d.evidence.helper_bundle_identifier, "com.openai.sky.CUAService.cli");
  EXPECT_EQ(d.evidence.parent_code_requirement_path,
            (app.helper_bundle / "Contents" / "Resources" / "SkyComputerUseClient_Parent.coderequirement").string());
  EXPECT_FALSE(session.run_lock->held());
}

TEST(ComputerUseHostContract, DiscoveryKindsWithoutMethods) {
  struct Case {
    std::string helper_plist;
    std::string service_plist;
    std::string requirement;
    ComputerUseOfficialParentHandoffKind kind;
  };
  using H = ComputerUseOfficialParentHandoffKind;
  std::vector<Case> cases{
      {"", "", "<key>team-identifier</key><string>T</string>", H::RequiresOfficialParent},
      {"<key>CFBundleIdentifier</key><string>x.CUAService.cli</string>", "", "", H::RequiresOfficialParent},
      {"", "<key>CFBundleIdentifier</key><string>x.CUAService</string>", "", H::RequiresOfficialParent},
      {"<key>CFBundleIdentifier</key><string>x.other</string>", "", "", H::HandoffUnavailable},
      {"", "", "", H::Unknown},
  };
  for (const auto& c : cases) {
    TempDir dir;
    auto service = dir.path() / "S.app";
    auto bundle = service / "Contents" / "Helpers" / "H.app";
    if (!c.helper_plist.empty()) write_file(bundle / "Contents" / "Info.plist", plist_doc(c.helper_plist));
    if (!c.service_plist.empty()) write_file(service / "Contents" / "Info.plist", plist_doc(c.service_plist));
    if (!c.requirement.empty())
      write_file(bundle / "Contents" / "Resources" / "SkyComputerUseClient_Parent.coderequirement",
                 plist_doc(c.requirement));
    ComputerUseDetectionSnapshot snapshot;
    snapshot.helper_path = (bundle / "Contents" / "MacOS" / "h").string();
    auto d = discover_official_parent_handoff(snapshot);
    EXPECT_EQ(d.kind, c.kind) << c.helper_plist << c.service_plist << c.requirement;
    EXPECT_TRUE(d.methods.empty());
    EXPECT_EQ(d.evidence.helper_info_plist_path, (bundle / "Contents" / "Info.plist").string());
    EXPECT_EQ(d.evidence.service_info_plist_path, (service / "Contents" / "Info.plist").string());
    EXPECT_EQ(d.evidence.codex_info_plist_path, std::nullopt);
  }
}

TEST(ComputerUseHostContract, Classification) {
  auto status = [](std::vector<ContractReason> reasons, std::string platform = "macos") {
    ComputerUseBridgeStatus s;
    s.platform = std::move(platform);
    s.blocked_reasons = std::move(reasons);
    return s;
  };
  const std::vector<ContractReason> unverified{ContractReason::HelperBridgeUnverified, ContractReason::PermissionRequired,
                                       ContractReason::ApprovalRequired};
  const std::string cached = "/h/.codex/plugins/cache/openai-bundled/computer-use/1/bin/helper";
  const std::string nested = "/Applications/Other.app/Contents/MacOS/helper";
  struct Case {
    ComputerUseBridgeStatus status;
    std::optional<std::string> helper;
    std::optional<std::string> host;
    ContractKind kind;
    std::string method;
  };
  std::vector<Case> cases{
      {status(unverified, "linux"), cached, std::nullopt, ContractKind::Unknown, "not_applicable"},
      {status({ContractReason::PermissionRequired, ContractReason::ApprovalRequired}), nested, std::nullopt,
       ContractKind::ManualPermissionRequired, "manual_permission_or_approval_review"},
      {status(unverified), std::nullopt, std::nullopt, ContractKind::Unknown, "not_applicable"},
      {status(unverified), cached, std::nullopt, ContractKind::HandoffVerified, "codex_cli_plugin_cache_mcp_descriptor"},
      {status(unverified), nested, "/Applications/Codex.app/Contents/MacOS/Codex", ContractKind::HandoffVerified,
       "current_host_matches_official_codex_parent"},
      {status(unverified), nested, "/opt/tolvex/tolvex", ContractKind::RequiresOfficialParent,
       "direct_exec_skipped_nested_app_bundle"},
      {status(unverified), "/usr/local/bin/helper", std::nullopt, ContractKind::HandoffUnavailable,
       "official_handoff_not_detected"},
  };
  for (const auto& c : cases) {
    auto kind = classify_host_contract_diagnostics(c.status, c.helper, c.host);
    EXPECT_EQ(kind, c.kind) << c.helper.value_or("-") << " " << c.host.value_or("-");
    EXPECT_EQ(host_contract_handoff_method(kind, c.helper), c.method);
  }
  EXPECT_EQ(host_contract_handoff_method(ContractKind::RequiresOfficialParent, std::nullopt), "requires_official_parent");
}

TEST(ComputerUseHostContract, SkippedRunsAndLinux) {
  ComputerUseTree t;
  t.enable_plugin();
  t.add_cached_helper();
  FakeBin bin;
  auto ran = t.root.path() / "ran";
  bin.add("codesign", "echo \"codesign $*\" >> '" + ran.string() + "'\n");
  bin.add("spctl", "echo \"spctl $*\" >> '" + ran.string() + "'\n");

  auto busy = t.session();
  auto permit = busy.run_lock->try_take();
  auto skipped = run_computer_use_host_contract_diagnostics(busy);
  ASSERT_TRUE(skipped);
  EXPECT_EQ(skipped->kind, ContractKind::Unknown);
  EXPECT_EQ(skipped->evidence.handoff_method, "skipped_already_running");
  EXPECT_EQ(skipped->evidence.codesign_summary, std::nullopt);
  EXPECT_EQ(skipped->evidence.official_parent_handoff.diagnostic_message,
            "Official parent handoff discovery was skipped: already_running.");
  EXPECT_EQ(skipped->evidence.official_parent_handoff.evidence.stderr_snippet, "already_running");
  EXPECT_EQ(skipped->diagnostic_message, "A Computer Use activation or host-contract diagnostics run is already running.");

  fs::remove(ran);
  auto linux_session = t.session("linux");
  auto on_linux = run_computer_use_host_contract_diagnostics(linux_session);
  ASSERT_TRUE(on_linux);
  EXPECT_EQ(on_linux->kind, ContractKind::Unknown);
  EXPECT_EQ(on_linux->evidence.handoff_method, "not_applicable");
  EXPECT_EQ(on_linux->evidence.codesign_summary, "codesign unavailable: " + core::os_error_text(ENOENT));
  EXPECT_EQ(on_linux->evidence.spctl_summary, "spctl unavailable: " + core::os_error_text(ENOENT));
  EXPECT_EQ(on_linux->bridge_status.status, ComputerUseAvailabilityStatus::Unsupported);
  // The cache descriptor is still evidence, of high confidence.
  const auto& d = on_linux->evidence.official_parent_handoff;
  ASSERT_EQ(d.methods.size(), 1u);
  EXPECT_EQ(d.methods[0].method, "mcp_descriptor");
  EXPECT_EQ(d.methods[0].confidence, "high");
  EXPECT_FALSE(fs::exists(ran));

  // Without a helper neither program looks at one; only the host is signed-checked.
  ComputerUseTree empty;
  auto none = run_computer_use_host_contract_diagnostics(empty.session());
  ASSERT_TRUE(none);
  EXPECT_EQ(none->evidence.codesign_summary, "codesign skipped: helper path unavailable");
  EXPECT_EQ(none->evidence.spctl_summary, "spctl skipped: helper path unavailable");
  EXPECT_EQ(none->kind, ContractKind::Unknown);
  EXPECT_EQ(read_file(ran), "codesign -dv --verbose=4 " + empty.executable.string() + "\n");  // the host's own only
}

}  // namespace
}  // namespace tolvex::testing
