/*
 * Decides whether one requested browser action may run, runs it if so, and answers with a preview
 * and an audit entry in either case. The action's name is first mapped to a class, a settings flag
 * and the wording of the preview; gate, refusal message and execution all follow from that
 * mapping. Just navigate, reload and scroll can reach the renderer, and a URL passes the policy
 * and then a real URL parser before it is loaded. The second half describes the request and the
 * answer types field by field for JSON.
 */
#include "browser_agent/actions.h"

#include <curl/curl.h>

#include <memory>

#include "browser_agent/page.h"
#include "browser_agent/renderers.h"
#include "browser_agent/sessions.h"
#include "browser_agent/url_policy.h"
#include "core/unicode.h"

namespace tolvex::browser_agent {

namespace {

// SafeNavigation is the one class that run_browser_agent_action lets through to execute. Mutating
// and Unrecognised are refused even when the request is confirmed and the settings admit the
// action.
enum class ActionClass { SafeNavigation, Mutating, Unrecognised };

// The two texts point at string literals, so a copy of this struct can outlive the settings it was
// made from.
struct ActionKind {
  ActionClass cls;
  bool admitted;  // the settings flag that admits it
  const char* risk;
  const char* effect;
};

constexpr const char* kPreviewOnly = "Preview only; mutating actions remain blocked by default.";

// Names are compared exactly, so "Reload" with a capital falls through to Unrecognised. A new
// navigation name needs a branch in execute too, or it passes the gate and ends there as
// unsupported.
ActionKind kind_of(const std::string& action, const BrowserAgentSettings& s) {
  if (action == "navigate")
    return {ActionClass::SafeNavigation, s.allow_navigation_actions, "low",
            "Load the requested page in the active Browser Dock session."};
  if (action == "reload")
    return {ActionClass::SafeNavigation, s.allow_navigation_actions, "low", "Reload the active Browser Dock page."};
  if (action == "scroll")
    return {ActionClass::SafeNavigation, s.allow_navigation_actions, "low", "Scroll the active Browser Dock page."};
  // The element flag is carried into admitted, yet it does not open these actions: it just keeps
  // "settings_disabled" out of the reasons, since the class alone still blocks them.
  if (action == "click" || action == "type" || action == "select")
    return {ActionClass::Mutating, s.allow_element_actions, "medium", kPreviewOnly};
  if (action == "submit") return {ActionClass::Mutating, s.allow_form_submit_actions, "medium", kPreviewOnly};
  // An unknown name is not admitted whatever the settings say, and gets the highest risk text.
  return {ActionClass::Unrecognised, false, "high", kPreviewOnly};
}

// The policy reads a URL as text; the renderer needs one an URL parser takes
// whole (a space in the host or a port past 65535 passes the one and not the
// other, and the renderer would drop it without a word).
Status parse_absolute_url(const std::string& url) {
  // The unique_ptr frees the handle on each return path, the failing ones included.
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> handle(curl_url(), curl_url_cleanup);
  if (!handle) return Err("Invalid Browser Agent URL: out of memory");
  if (CURLUcode rc = curl_url_set(handle.get(), CURLUPART_URL, url.c_str(), 0); rc != CURLUE_OK)
    return Err(std::string("Invalid Browser Agent URL: ") + curl_url_strerror(rc));
  return {};
}

// Runs after all gate checks have passed and does not repeat them, so a new caller would have to
// make them itself. The shell is tested first because the branches below dereference it.
Status execute(const ActionContext& c, const BrowserActionRequest& r) {
  if (!c.shell) return Err("Browser Agent renderer not found: " + r.browser_session_id);
  if (r.action == "reload")
    return eval_browser_renderer_script(*c.shell, c.renderers, r.browser_session_id, "window.location.reload()");
  // A value of "300" scrolls down 300 pixels and "-200" scrolls up 200. Text that Number turns
  // into NaN, and also "0", is falsy in JavaScript, so the || falls back to one window height, as
  // it does with no value.
  if (r.action == "scroll")
    return eval_browser_renderer_script(
        *c.shell, c.renderers, r.browser_session_id,
        "window.scrollBy(0, Number(" + escape_js_string(r.value.value_or("window.innerHeight")) +
            ") || window.innerHeight)");
  if (r.action == "navigate") {
    // The value wins over the target id. An empty value still counts as present, so it goes to the
    // policy and is not replaced by the target id.
    auto url = r.value ? r.value : r.target_id;
    if (!url) return Err("navigate action requires a target URL.");
    auto verdict = validate_browser_url_for_workspace(*url, std::nullopt);
    if (!verdict.normalized_url)
      return Err(verdict.diagnostic ? verdict.diagnostic->message : "Browser Agent URL is blocked.");
    // The parser gets the policy's normalised text, the same string that is then loaded, so what
    // was checked and what is opened cannot differ.
    TRY(parse_absolute_url(*verdict.normalized_url));
    return navigate_browser_renderer(*c.shell, c.renderers, r.browser_session_id, *verdict.normalized_url);
  }
  return Err("Unsupported Browser Agent action.");
}

}  // namespace

// Calls with 1000, 1000, 990 and 1001 give "1000", "1000-2", "1000-3" and "1001". The lock makes
// reading and advancing the pair of fields one step, without which two threads could get the same
// id. The count test lets a first call with time 0 return "0" and not a numbered id.
std::string IdStamps::next(std::uint64_t ms) {
  std::lock_guard lock(mutex_);
  // A clock set back stamps with the latest time seen, so an id never comes
  // back (a repeated snapshot id would replace the earlier evidence).
  if (ms <= last_ && count_ > 0) {
    ++count_;
    return std::to_string(last_) + "-" + std::to_string(count_);
  }
  last_ = ms;
  count_ = 1;
  return std::to_string(ms);
}

// Refusals and failures come back as an ordinary result with an outcome text, not as an error. The
// order matters: the session's last snapshot id is read before the action runs, so the audit entry
// names the state the action started from.
BrowserActionResult run_browser_agent_action(const ActionContext& c, const BrowserActionRequest& r) {
  const std::uint64_t at = c.sessions.now();
  const auto& s = c.settings;
  ActionKind kind = kind_of(r.action, s);
  // A stamp is used up for refused requests too, so their audit entries also get an id of their
  // own.
  const std::string stamp = c.ids.next(at);
  const std::string action_id = "browser-action-" + stamp;
  std::optional<std::string> before;
  if (auto session = c.sessions.find(r.browser_session_id)) before = session->last_snapshot_id;

  // The reasons add up, unlike the message further down. An unconfirmed click with the element
  // flag off lists "not_confirmed", "settings_disabled" and "mutating_action_blocked_by_default",
  // while its message speaks of the missing confirmation alone.
  BrowserActionGateResolution gate;
  if (!r.confirmed) gate.blocked_reasons.emplace_back("not_confirmed");
  if (!kind.admitted) gate.blocked_reasons.emplace_back("settings_disabled");
  if (kind.cls == ActionClass::Mutating) gate.blocked_reasons.emplace_back("mutating_action_blocked_by_default");
  // These four conditions are the same ones the message chain below tests, so message stays empty
  // exactly when allowed is true. A condition added to one must be added to the other, or the
  // preview would contradict what was done.
  gate.allowed = s.enabled && r.confirmed && kind.cls == ActionClass::SafeNavigation && kind.admitted;
  // The list is therefore never empty, not even for an allowed action. Read allowed to learn the
  // decision, not the length of the list.
  if (gate.blocked_reasons.empty()) gate.blocked_reasons.emplace_back("requires_user_confirmation");

  // Previews are page-bound text too: what they show passes the sanitiser.
  BrowserPrivacyReport privacy;
  std::optional<std::string> value_preview;
  if (r.value) {
    // Typed and submitted text is hidden whole, since it may be a password that no pattern would
    // recognise. Other values are cut to 80 Unicode scalars, not bytes, so no character is split.
    // A value the sanitiser drops becomes an empty preview, which still differs from no value at
    // all.
    if (r.action == "type" || r.action == "submit")
      value_preview = "[redacted-preview]";
    else
      value_preview = sanitize_browser_string(std::string(unicode::truncate_scalars(*r.value, 80)), 80, privacy)
                          .value_or("");
  }
  BrowserActionPreview preview{
      .action_id = action_id,
      .browser_session_id = r.browser_session_id,
      .action = r.action,
      .target_id = r.target_id,
      .target_description = r.target_id,
      .value_preview = value_preview,
      .reason = r.reason,
      .risk_level = kind.risk,
      .requires_user_confirmation = true,
      .blocked_by_default = kind.cls != ActionClass::SafeNavigation,
      .before_snapshot_id = before,
      .after_snapshot_id = std::nullopt,
      .expected_effect = kind.effect,
      .privacy_notice = "Browser actions require explicit confirmation; secret-like values are redacted in previews.",
      .gate = gate};

  std::string outcome = "blocked";
  std::optional<std::string> message;
  // The first matching test gives the message, so the order sets which cause the user is told: the
  // master switch, then confirmation, class and flag.
  if (!s.enabled)
    message = "Browser Agent is disabled in settings.";
  else if (!r.confirmed)
    message = "Browser action was not confirmed; no operation was executed.";
  else if (kind.cls != ActionClass::SafeNavigation)
    message = "Browser Agent mutating actions remain blocked by default.";
  else if (!kind.admitted)
    message = "Browser Agent safe navigation actions are disabled in settings.";
  std::optional<std::string> after;
  if (!message) {
    // The one step that touches the page. The id set on success shares the action's stamp:
    // "browser-action-1000-2" goes with "browser-snapshot-after-1000-2".
    if (auto done = execute(c, r); done) {
      outcome = "completed";
      after = "browser-snapshot-after-" + stamp;
    } else {
      outcome = "failed";
      message = std::string(done.error());
    }
  }
  const bool completed = outcome == "completed";
  // "failed" here covers blocked actions as well as failed ones; the audit entry's outcome tells
  // them apart. An error from the renderer is found in its diagnostic message, not in these
  // diagnostics.
  BrowserActionSnapshotComparison comparison{
      .before_snapshot_id = before,
      .after_snapshot_id = after,
      .state = completed ? "available" : "failed",
      .diagnostics = completed ? std::vector<std::string>{} : gate.blocked_reasons};
  BrowserActionAuditEntry audit{.action_id = action_id,
                                .browser_session_id = r.browser_session_id,
                                .requested_at = at,
                                .completed_at = at,
                                .action = r.action,
                                .target_description = r.target_id,
                                .outcome = outcome,
                                .diagnostic_message = message,
                                .before_snapshot_id = before,
                                .after_snapshot_id = after,
                                .comparison = comparison};
  return BrowserActionResult{.outcome = outcome, .audit_entry = std::move(audit), .preview = std::move(preview)};
}

}  // namespace tolvex::browser_agent

namespace tolvex::types {

using namespace tolvex::browser_agent;

const RecordSchema& RecordTraits<BrowserActionRequest>::schema() {
  using R = BrowserActionRequest;
  // Built once, on first use, and thread-safe as a function-local static, so the returned
  // reference stays valid. The quoted names are the JSON keys: a member can be renamed freely, but
  // a changed string changes the format for both ends.
  static const RecordSchema schema = make_record_schema<R>(
      "BrowserActionRequest",
      {field<&R::browser_session_id>("browserSessionId", Presence::Required),
       field<&R::action>("action", Presence::Required), field<&R::target_id>("targetId", Presence::Nullable),
       field<&R::value>("value", Presence::Nullable), field<&R::reason>("reason", Presence::Required),
       field<&R::requested_by>("requestedBy", Presence::Required), field<&R::confirmed>("confirmed")});
  return schema;
}

const RecordSchema& RecordTraits<BrowserActionGateResolution>::schema() {
  using R = BrowserActionGateResolution;
  static const RecordSchema schema = make_record_schema<R>(
      "BrowserActionGateResolution", {field<&R::allowed>("allowed"), field<&R::blocked_reasons>("blockedReasons")});
  return schema;
}

const RecordSchema& RecordTraits<BrowserActionPreview>::schema() {
  using R = BrowserActionPreview;
  // The gate field is itself a record and is described by the schema above.
  static const RecordSchema schema = make_record_schema<R>(
      "BrowserActionPreview",
      {field<&R::action_id>("actionId"), field<&R::browser_session_id>("browserSessionId"),
       field<&R::action>("action"), field<&R::target_id>("targetId"),
       field<&R::target_description>("targetDescription"), field<&R::value_preview>("valuePreview"),
       field<&R::reason>("reason"), field<&R::risk_level>("riskLevel"),
       field<&R::requires_user_confirmation>("requiresUserConfirmation"),
       field<&R::blocked_by_default>("blockedByDefault"), field<&R::before_snapshot_id>("beforeSnapshotId"),
       field<&R::after_snapshot_id>("afterSnapshotId"), field<&R::expected_effect>("expectedEffect"),
       field<&R::privacy_notice>("privacyNotice"), field<&R::gate>("gate")});
  return schema;
}

const RecordSchema& RecordTraits<BrowserActionSnapshotComparison>::schema() {
  using R = BrowserActionSnapshotComparison;
  static const RecordSchema schema = make_record_schema<R>(
      "BrowserActionSnapshotComparison",
      {field<&R::before_snapshot_id>("beforeSnapshotId"), field<&R::after_snapshot_id>("afterSnapshotId"),
       field<&R::state>("state"), field<&R::diagnostics>("diagnostics")});
  return schema;
}

const RecordSchema& RecordTraits<BrowserActionAuditEntry>::schema() {
  using R = BrowserActionAuditEntry;
  // The comparison is nested here as a record of its own, so the before and after ids appear twice
  // in the JSON: in the entry and inside its comparison.
  static const RecordSchema schema = make_record_schema<R>(
      "BrowserActionAuditEntry",
      {field<&R::action_id>("actionId"), field<&R::browser_session_id>("browserSessionId"),
       field<&R::requested_at>("requestedAt"), field<&R::completed_at>("completedAt"), field<&R::action>("action"),
       field<&R::target_description>("targetDescription"), field<&R::outcome>("outcome"),
       field<&R::diagnostic_message>("diagnosticMessage"), field<&R::before_snapshot_id>("beforeSnapshotId"),
       field<&R::after_snapshot_id>("afterSnapshotId"), field<&R::comparison>("comparison")});
  return schema;
}

const RecordSchema& RecordTraits<BrowserActionResult>::schema() {
  using R = BrowserActionResult;
  static const RecordSchema schema = make_record_schema<R>(
      "BrowserActionResult",
      {field<&R::outcome>("outcome"), field<&R::audit_entry>("auditEntry"), field<&R::preview>("preview")});
  return schema;
}

}  // namespace tolvex::types
