/*
 * Defines plain value types with no behaviour of their own, which the registry, the toolbar and
 * the JSON layer pass between them. Member initializers give a default object a cautious meaning:
 * capabilities start as unsupported and a URL verdict starts as not allowed. Enums become text
 * through the name tables near the end, which are matched by position, so enumerator order is part
 * of the format. The declarations at the bottom announce each record to the JSON layer, and the
 * matching schema() bodies are in types.cpp. Adding a member therefore takes two edits, one here
 * and one in its schema.
 */
#pragma once
// The browser agent's records: effective settings, platform capability, URL
// verdicts, sessions, routing and the Browser Dock's placement. Written with
// camelCase keys in declaration order, absent values as null.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "types/json_codec.h"

namespace tolvex::browser_agent {

// The underlying values index the name table below, so inserting or reordering an enumerator
// without the same edit there shifts the written names.
enum class BrowserAgentFeaturePhase : std::uint8_t {
  Disabled,
  ReadOnlySnapshot,
  SafeNavigation,
  TargetedElementActions,
  FormSubmit,
  FullAgent,
};

enum class BrowserPlatform : std::uint8_t { Macos, Windows, Linux, Unsupported };
enum class BrowserWebviewRuntime : std::uint8_t { Wkwebview, Webview2, Webkitgtk, Unknown };
// Degraded lies between the other two; BrowserPlatformCapability has a separate list of reasons
// for it and for Unsupported.
enum class BrowserCapabilityState : std::uint8_t { Supported, Degraded, Unsupported };

// Closed is the state the toolbar filters out: such a session gets no tab, is not activated and is
// not reused for a new address. The other states, Blocked and Failed included, still count as open
// there.
enum class BrowserSessionStatus : std::uint8_t { Idle, Loading, Ready, Blocked, Failed, Closed, Unsupported };

struct BrowserDiagnostic {
  std::string diagnostic_id;
  std::string kind;
  std::string severity;
  std::string message;
  std::optional<std::string> source;
  // Starts as false, so a diagnostic built by hand is not marked redacted; browser_diagnostic sets
  // it.
  bool redacted = false;
};

// Every diagnostic the browser agent raises: source "browser_agent", marked
// redacted.
BrowserDiagnostic browser_diagnostic(std::string diagnostic_id, std::string kind, std::string severity,
                                     std::string message);

// The defaults allow reading pages but not acting on them. They also take effect whenever the
// toolbar creates a session without a settings callback.
struct BrowserAgentSettings {
  bool enabled = true;
  bool prefer_for_ai_browser_operations = true;
  bool allow_read_only_snapshots = true;
  // This and the next two start off, so navigation, element and form actions each need an explicit
  // opt-in.
  bool allow_navigation_actions = false;
  bool allow_element_actions = false;
  bool allow_form_submit_actions = false;
  bool allow_external_provider_fallback = true;
  // Counted in characters, as the name's suffix and the JSON key both say, not in bytes or tokens.
  std::uint32_t default_snapshot_budget_chars = 12000;
  std::uint32_t evidence_retention_days = 7;
  // std::map iterates in key order, so the entries come out in the same order whatever order they
  // were added in.
  std::map<std::string, bool> platform_warnings_acknowledged;
};

// Every state starts as Unsupported, so a capability that detection code forgets to fill in reads
// as missing and not as available.
struct BrowserPlatformCapability {
  BrowserPlatform platform = BrowserPlatform::Unsupported;
  BrowserWebviewRuntime webview_runtime = BrowserWebviewRuntime::Unknown;
  BrowserCapabilityState browser_dock = BrowserCapabilityState::Unsupported;
  BrowserCapabilityState snapshot_capture = BrowserCapabilityState::Unsupported;
  BrowserCapabilityState screenshot_capture = BrowserCapabilityState::Unsupported;
  BrowserCapabilityState navigation_actions = BrowserCapabilityState::Unsupported;
  BrowserCapabilityState element_actions = BrowserCapabilityState::Unsupported;
  BrowserCapabilityState form_submit_actions = BrowserCapabilityState::Unsupported;
  BrowserCapabilityState diagnostics_capture = BrowserCapabilityState::Unsupported;
  std::vector<std::string> unsupported_reasons;
  std::vector<std::string> degraded_reasons;
};

// raw_url and normalized_url are kept apart so that a refused address can still be reported. Use
// normalized_url only after testing both that it is present and that allowed is true.
struct BrowserUrlValidationResult {
  std::string raw_url;
  std::optional<std::string> normalized_url;
  bool allowed = false;
  std::optional<std::string> blocked_reason;
  std::optional<BrowserDiagnostic> diagnostic;
  bool workspace_local_allowed = false;
};

// One browser tab's stored state. The toolbar changes it through the registry's modify; a copy
// returned by find or list does not follow later changes.
struct BrowserSession {
  std::string browser_session_id;
  std::string workspace_id;
  std::string label;
  // When the toolbar opens an address in an existing session, it stores the normalized form both
  // here and in normalized_url.
  std::string url;
  std::string normalized_url;
  std::optional<std::string> origin;
  std::optional<std::string> title;
  std::optional<std::string> favicon_ref;
  // A new session starts as Loading, the same state the toolbar sets when it sends an existing one
  // to another address.
  BrowserSessionStatus status = BrowserSessionStatus::Loading;
  BrowserAgentFeaturePhase feature_phase = BrowserAgentFeaturePhase::ReadOnlySnapshot;
  BrowserPlatformCapability platform_capability;
  std::optional<std::string> linked_thread_id;
  std::optional<std::string> linked_task_run_id;
  std::optional<std::string> linked_orchestration_task_id;
  std::optional<std::string> last_snapshot_id;
  std::optional<std::string> last_action_id;
  // Cleared together with diagnostic_message when the toolbar opens a new address, so an old
  // failure does not stick to the new page.
  std::optional<std::string> error_code;
  std::optional<std::string> diagnostic_message;
  // Decides tab order in the toolbar, oldest first.
  std::uint64_t created_at = 0;
  std::uint64_t updated_at = 0;
  // Decides which open session is used when the shown one cannot be, and which is shown after a
  // close; the highest value wins.
  std::uint64_t last_activated_at = 0;
  // Absent until the session is closed; the toolbar sets it in the same change that sets the
  // Closed status.
  std::optional<std::uint64_t> closed_at;
};

// The toolbar passes the dock window's label as owner_surface and an already normalized address as
// url.
struct CreateBrowserSessionRequest {
  std::string workspace_id;
  std::string url;
  std::string owner_surface;
};

// The optional members separate "not given" from "given but empty", which plain strings could not
// do.
struct UpdateBrowserSessionRequest {
  std::string browser_session_id;
  std::optional<std::string> workspace_id;
  std::optional<BrowserSessionStatus> status;
  std::optional<std::string> title;
  std::optional<std::string> url;
  std::optional<std::string> last_snapshot_id;
  std::optional<std::string> last_action_id;
  std::optional<std::string> error_code;
  std::optional<std::string> diagnostic_message;
};

struct BrowserSessionCleanupResult {
  std::vector<std::string> removed_session_ids;
  std::uint64_t retained_session_count = 0;
};

struct BrowserProviderRouteDecision {
  std::string requested_capability;
  std::string selected_provider;
  std::string reason;
  bool user_override = false;
  bool fallback_used = false;
  std::optional<std::string> fallback_reason;
};

// Gathers settings, phase, capability and routing in one record by value, so it is a snapshot that
// later changes do not reach.
struct BrowserAgentStatus {
  BrowserAgentSettings settings;
  BrowserAgentFeaturePhase feature_phase = BrowserAgentFeaturePhase::Disabled;
  BrowserPlatformCapability platform_capability;
  BrowserProviderRouteDecision provider_preference;
};

// A rectangle in logical pixels inside the host window's content area.
struct BrowserWebviewBounds {
  // Defaults of 0 for all four make an unset rectangle fail bounds_valid, because its width and
  // height are below 40.
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
};

// Finite, and at least 40 × 40.
bool bounds_valid(const BrowserWebviewBounds& bounds);

// What was redacted from a page and which kinds of page data were never taken.
struct BrowserPrivacyReport {
  bool redaction_applied = false;
  std::vector<std::string> redacted_kinds;
  std::vector<std::string> omitted_kinds;
};

struct BrowserWebviewMountRequest {
  std::string browser_session_id;
  BrowserWebviewBounds bounds;
};

}  // namespace tolvex::browser_agent

// The entry at index n is the text of the enumerator with value n: SafeNavigation is 2 and gives
// "safe_navigation".
template <>
struct tolvex::types::EnumTraits<tolvex::browser_agent::BrowserAgentFeaturePhase> {
  // When adding an enumerator, raise the array size with it. Too many names fail to compile, but
  // too few leave empty strings at the end without an error.
  static constexpr std::array<std::string_view, 6> names{
      "disabled", "read_only_snapshot", "safe_navigation", "targeted_element_actions", "form_submit", "full_agent"};
};
template <>
struct tolvex::types::EnumTraits<tolvex::browser_agent::BrowserPlatform> {
  static constexpr std::array<std::string_view, 4> names{"macos", "windows", "linux", "unsupported"};
};
template <>
struct tolvex::types::EnumTraits<tolvex::browser_agent::BrowserWebviewRuntime> {
  static constexpr std::array<std::string_view, 4> names{"wkwebview", "webview2", "webkitgtk", "unknown"};
};
template <>
struct tolvex::types::EnumTraits<tolvex::browser_agent::BrowserCapabilityState> {
  static constexpr std::array<std::string_view, 3> names{"supported", "degraded", "unsupported"};
};
// Seven states, seven names: Closed has value 5 and gives "closed".
template <>
struct tolvex::types::EnumTraits<tolvex::browser_agent::BrowserSessionStatus> {
  static constexpr std::array<std::string_view, 7> names{"idle",   "loading", "ready",      "blocked",
                                                         "failed", "closed",  "unsupported"};
};

// These must stand outside the namespace and after the enum tables. Each declared record needs a
// schema() definition in types.cpp, or code that uses its schema will not link.
TOLVEX_DECLARE_RECORD(tolvex::browser_agent::BrowserDiagnostic);
TOLVEX_DECLARE_RECORD(tolvex::browser_agent::BrowserAgentSettings);
TOLVEX_DECLARE_RECORD(tolvex::browser_agent::BrowserPlatformCapability);
TOLVEX_DECLARE_RECORD(tolvex::browser_agent::BrowserUrlValidationResult);
TOLVEX_DECLARE_RECORD(tolvex::browser_agent::BrowserSession);
TOLVEX_DECLARE_RECORD(tolvex::browser_agent::CreateBrowserSessionRequest);
TOLVEX_DECLARE_RECORD(tolvex::browser_agent::UpdateBrowserSessionRequest);
TOLVEX_DECLARE_RECORD(tolvex::browser_agent::BrowserSessionCleanupResult);
TOLVEX_DECLARE_RECORD(tolvex::browser_agent::BrowserProviderRouteDecision);
TOLVEX_DECLARE_RECORD(tolvex::browser_agent::BrowserAgentStatus);
TOLVEX_DECLARE_RECORD(tolvex::browser_agent::BrowserWebviewBounds);
TOLVEX_DECLARE_RECORD(tolvex::browser_agent::BrowserWebviewMountRequest);
TOLVEX_DECLARE_RECORD(tolvex::browser_agent::BrowserPrivacyReport);
