/*
 * Builds and sends the request that starts one turn in a conversation, and recovers when the child
 * process answers with a known kind of refusal. send_user_message_core drives it: small pure
 * helpers turn the request's fields into JSON parameters, then the session sends them. The session
 * carries the shared state: the thread's effective mode, whether collaboration modes are
 * supported, and the pending and timing marks of the running turn. Each send is preceded by
 * setting those marks, and a refused turn has to clear them before another is tried. Two
 * recoveries exist, one for an unknown thread and one for an unsupported collaboration mode, and a
 * single call may go through both.
 */
#include "codex_threads/turn_start.h"

#include <filesystem>
#include <thread>

#include "backend/app_server/session.h"
#include "codex/collaboration_policy.h"
#include "core/json_util.h"
#include "core/log.h"
#include "core/strings.h"
#include "core/unicode.h"

namespace tolvex::codex_threads {

using nlohmann::json;
using json_util::member;
namespace policy = codex::collaboration_policy;
namespace app_server = backend::app_server;

namespace {

// Put in front of the user's text when the effective mode is "code" and the turn goes out without
// a collaborationMode field.
constexpr std::string_view kCodeDirective =
    "Execution policy (default mode): do not ask the user follow-up questions. If details are missing, make minimal "
    "reasonable assumptions, proceed autonomously, and report assumptions briefly.";
// The counterpart for every effective mode other than "code".
constexpr std::string_view kPlanDirective =
    "Execution policy (plan mode fallback): planning-only. Experimental ask-user-input APIs are not available in this "
    "session. If a blocker appears (missing path/context, ambiguous scope, permission gap, or prerequisite failure), "
    "ask a concise multiple-choice question in plain assistant text, stop, and WAIT for user input before continuing.";

// True only for a string with something besides white space; a missing key, a null, a number or "
// " all count as no text, so callers may fill in a default.
bool has_text(const json& object, std::string_view key) {
  auto* v = member(object, key);
  return v && v->is_string() && !unicode::trim(v->get_ref<const std::string&>()).empty();
}

// An answer without an error gives "", which lets callers search or log the text without a
// separate check.
std::string error_text(const json& answer) { return extract_error_message_from_response(answer).value_or(""); }

// Looks at an answer that did arrive. The same condition can also come back as a failed send,
// which send_user_message_core tests on its own.
bool thread_not_found(const json& answer) {
  auto error = extract_error_message_from_response(answer);
  return error && is_thread_not_found_error_message(*error);
}

// Resumes the thread, then sends the turn again after 150 ms and, while the
// thread is still not found, after 350 ms.
Result<json> retry_turn_start_after_thread_resume(const std::string& workspace_id, const std::string& thread_id,
                                                  app_server::WorkspaceSession& session, const json& params,
                                                  core::Duration timeout, std::string_view cause) {
  // The cause is only logged; it has no influence on the retry.
  log::warn("[turn/start][thread_resume_retry] workspace_id={} thread_id={} action=resume_before_retry reason={}",
            workspace_id, thread_id, cause);
  // A failed send ends the retry here. The answer to the resume is not inspected: the turn sent
  // below shows whether the thread is known now.
  TRY(session.send_request_with_timeout("thread/resume", json{{"threadId", thread_id}}, timeout));
  const core::Duration waits[] = {kResumeRetryFirstWait.get(), kResumeRetrySecondWait.get()};
  for (int attempt = 1; attempt <= 2; ++attempt) {
    // The wait comes before the send, so attempt 1 sleeps waits[0] and attempt 2 waits[1]: with
    // the default values, 500 ms of sleep at most.
    std::this_thread::sleep_for(waits[attempt - 1]);
    session.note_codex_turn_start_pending(thread_id, timeout);
    session.start_codex_turn_timing(thread_id, app_server::now_millis());
    // A failed send leaves through TRY with the pending mark still set; the caller clears it.
    auto answer = TRY(session.send_request_with_timeout("turn/start", params, timeout));
    session.record_codex_turn_start_response(thread_id, app_server::now_millis());
    // Any other answer, also one with a different error, goes back as it is for the caller to
    // judge.
    if (!thread_not_found(answer)) return answer;
    // Drops this attempt's mark, so the next attempt starts anew and the last one leaves nothing
    // pending.
    session.clear_codex_foreground_work(thread_id, std::nullopt);
    log::warn("[turn/start][thread_resume_retry] workspace_id={} thread_id={} outcome=thread_not_ready attempt={} "
              "next_retry={}",
              workspace_id, thread_id, attempt, attempt == 1 ? "true" : "false");
  }
  return Err("thread not found after bounded readiness retry");
}

}  // namespace

// Settles the access mode first and the plan override last. The spec root matters only where the
// workspace is writable, and override_reason is set only when plan mode replaced the policy, which
// the caller uses to decide whether to log.
ExecutionPolicy resolve_execution_policy(const std::optional<std::string>& access_mode, std::string_view workspace_path,
                                         const std::optional<std::string>& custom_spec_root,
                                         std::string_view effective_mode, bool mode_enforcement) {
  ExecutionPolicy out;
  // An absent mode becomes "", handled like "current"; " Full-Access " becomes "full-access".
  auto mode = access_mode ? core::ascii_lower(unicode::trim(*access_mode)) : std::string();
  if (mode == "read-only") {
    out.sandbox_policy = {{"type", "readOnly"}};
    out.approval_policy = "on-request";
  } else if (mode == "full-access") {
    out.sandbox_policy = {{"type", "dangerFullAccess"}};
    out.approval_policy = "never";
  } else if (mode.empty() || mode == "current" || mode == "default") {
    json roots = json::array();
    if (custom_spec_root) roots.push_back(*custom_spec_root);
    // Keeps a spec root equal to the workspace from being listed twice: root "/specs" with
    // workspace "/w" gives ["/specs", "/w"], while "/w" with "/w" gives ["/w"]. The comparison is
    // textual, so "/w/" counts as another root.
    if (!custom_spec_root || *custom_spec_root != workspace_path) roots.push_back(std::string(workspace_path));
    out.sandbox_policy = {{"type", "workspaceWrite"}, {"writableRoots", roots}, {"networkAccess", true}};
    // "default" is the page's "Ask first": Codex asks before every command
    // that is not a known read-only one and before every file change.
    // "on-request" would let it run and write inside the sandbox unasked.
    out.approval_policy = mode == "default" ? "untrusted" : "on-request";
  } else {
    // An access mode this version does not know grants nothing it might not mean.
    out.sandbox_policy = {{"type", "readOnly"}};
    out.approval_policy = "on-request";
  }
  // Must follow the access mode's choice, since it overwrites it: even "full-access" ends up
  // read-only in an enforced plan turn.
  if (mode_enforcement && effective_mode == "plan") {
    out.sandbox_policy = {{"type", "readOnly"}};
    out.approval_policy = "on-request";
    out.override_reason = "plan_readonly_violation";
  }
  return out;
}

// A missing or blank effort becomes "low" here, so the reasoning settings always name one.
json build_reasoning_config(const std::optional<std::string>& effort) {
  return json{{"effort", unicode::trimmed_or_none(effort).value_or("low")}, {"summary", "concise"}};
}

// Matches whole tags only: "zh-CN" gives "zh", but "zh-tw" and "fr" give nothing, and the caller
// then leaves preferredLanguage out of the request.
std::optional<std::string> normalize_preferred_language(const std::optional<std::string>& language) {
  if (!language) return std::nullopt;
  auto l = core::ascii_lower(unicode::trim(*language));
  if (l == "zh" || l == "zh-cn" || l == "zh-hans" || l == "chinese") return "zh";
  if (l == "en" || l == "en-us" || l == "en-gb" || l == "english") return "en";
  return std::nullopt;
}

// A relative root such as "specs" is dropped rather than resolved against some directory, so only
// absolute paths can join the writable roots.
std::optional<std::string> normalize_custom_spec_root(const std::optional<std::string>& root) {
  auto t = unicode::trimmed_or_none(root);
  if (!t || !std::filesystem::path(*t).is_absolute()) return std::nullopt;
  return t;
}

// May return an empty array, when the text is blank and no image entry has content; the caller
// refuses such a message.
json build_turn_input(std::string_view text, const std::optional<std::vector<std::string>>& images) {
  json input = json::array();
  if (auto t = unicode::trim(text); !t.empty()) input.push_back({{"type", "text"}, {"text", std::string(t)}});
  if (images)
    for (const auto& image : *images) {
      auto path = unicode::trim(image);
      if (path.empty()) continue;
      // These prefixes mark an image that is passed on as a URL; everything else is sent as a
      // path, without checking that the file exists.
      if (path.starts_with("data:") || path.starts_with("http://") || path.starts_with("https://"))
        input.push_back({{"type", "image"}, {"url", std::string(path)}});
      else
        input.push_back({{"type", "localImage"}, {"path", std::string(path)}});
    }
  return input;
}

// Changes the input in place and touches only the first text item: "fix it" becomes the directive,
// a blank line, "User request:" and "fix it". Images keep their order. A value that is not an
// array is left alone.
void inject_fallback_prompt_with_directive(json& input, std::string_view directive) {
  if (!input.is_array()) return;
  for (auto& item : input) {
    auto* type = member(item, "type");
    if (!type || *type != "text") continue;
    if (has_text(item, "text"))
      item["text"] = std::string(directive) + "\n\nUser request:\n" +
                     std::string(unicode::trim(item["text"].get_ref<const std::string&>()));
    else
      item["text"] = std::string(directive);
    // Stops at the first text item, so the directive is added once even if more text follows.
    return;
  }
  // Reached when there is no text item, as in a message of images alone: the directive then
  // becomes a text item of its own at the front.
  input.insert(input.begin(), json{{"type", "text"}, {"text", std::string(directive)}});
}

void inject_mode_fallback_prompt(json& input, std::string_view effective_mode) {
  // Anything but exactly "code" gets the planning text, so an unexpected mode falls to the
  // stricter directive.
  inject_fallback_prompt_with_directive(input, effective_mode == "code" ? kCodeDirective : kPlanDirective);
}

// Fills gaps and never overrides: a model or effort already set in the settings wins over the
// request's. A value or "settings" that is not an object is replaced by an empty one, while other
// keys are kept.
json ensure_collaboration_mode_defaults(json collaboration_mode, const std::optional<std::string>& model,
                                       const std::optional<std::string>& effort) {
  json object = collaboration_mode.is_object() ? std::move(collaboration_mode) : json::object();
  json settings = object.contains("settings") && object["settings"].is_object() ? object["settings"] : json::object();
  if (!has_text(settings, "model"))
    if (auto m = unicode::trimmed_or_none(model)) settings["model"] = *m;
  if (!has_text(settings, "reasoning_effort"))
    if (auto e = unicode::trimmed_or_none(effort)) settings["reasoning_effort"] = *e;
  object["settings"] = std::move(settings);
  return object;
}

// All three fragments must occur, so an unrelated error does not switch collaboration modes off
// for the session. They are spelled in lower case because the error text is lowered first.
bool is_collaboration_mode_capability_error(const json& answer) {
  auto lower = core::ascii_lower(error_text(answer));
  return lower.find("turn/start.collaborationmode") != std::string::npos &&
         lower.find("experimentalapi") != std::string::npos && lower.find("capability") != std::string::npos;
}

// The cast drops fractions of a second: 30 s gives "FIRST_PACKET_TIMEOUT:30:...", and 1500 ms
// would give 1.
std::string first_packet_timeout_text(core::Duration timeout) {
  return "FIRST_PACKET_TIMEOUT:" + std::to_string(std::chrono::duration_cast<std::chrono::seconds>(timeout).count()) +
         ":Timed out waiting for initial response. Network, proxy, or upstream service load may be causing delay. "
         "Please retry.";
}

Result<json> send_user_message_core(SessionMap& sessions, const TurnStartRequest& r) {
  auto session = TRY(get_session_clone(sessions, session_key_for_provider(r.workspace_id, r.provider_profile_id)));
  session->mode_enforcement_enabled.store(r.mode_enforcement);
  auto language = normalize_preferred_language(r.preferred_language);
  auto spec_root = normalize_custom_spec_root(r.custom_spec_root);
  auto access = r.access_mode.value_or("current");
  auto input = build_turn_input(r.text, r.images);
  // Returns before the thread's recorded mode or its turn marks are touched.
  if (input.empty()) return Err("empty user message");

  auto recorded = session->get_thread_effective_mode(r.thread_id);
  const json* requested = r.collaboration_mode ? &*r.collaboration_mode : nullptr;
  auto resolved = policy::resolve_policy(requested, recorded ? std::optional<std::string_view>(*recorded) : std::nullopt);
  const auto& workspace_path = session->entry().path;
  auto execution = resolve_execution_policy(access, workspace_path, spec_root, resolved.effective_mode, r.mode_enforcement);
  if (execution.override_reason)
    log::info("[collaboration_mode_enforcement] decision=override_execution_policy workspace_id={} thread_id={} "
              "effective_mode={} requested_access_mode={} sandbox_policy=readOnly approval_policy=on-request reason={}",
              r.workspace_id, r.thread_id, resolved.effective_mode, access, *execution.override_reason);

  json params = {{"threadId", r.thread_id},
                 {"cwd", workspace_path},
                 {"approvalPolicy", execution.approval_policy},
                 {"sandboxPolicy", execution.sandbox_policy},
                 {"model", json_util::text_or_null(r.model)},
                 {"effort", json_util::text_or_null(r.effort)},
                 {"reasoning", build_reasoning_config(r.effort)}};
  // Read once into a local, so the directive and the collaborationMode field stay exclusive even
  // if another turn clears the flag in between.
  bool collaboration = session->collaboration_mode_supported.load();
  if (!collaboration) inject_mode_fallback_prompt(input, resolved.effective_mode);
  // Copied only after the directive may have been added; an earlier copy would miss it.
  params["input"] = input;
  if (collaboration) {
    auto applied = policy::apply_policy_to_collaboration_mode(requested ? *requested : json::object(), resolved);
    params["collaborationMode"] = ensure_collaboration_mode_defaults(std::move(applied), r.model, r.effort);
  }
  // Recorded before the send, for get_thread_effective_mode to find on a later turn. A mode that
  // does not normalize clears the entry, so no stale mode is left behind.
  if (auto mode = policy::normalize_mode(resolved.effective_mode))
    session->thread_mode_state().set(r.thread_id, *mode);
  else
    session->clear_thread_effective_mode(r.thread_id);
  log::debug("[turn/start][collaboration_mode] workspace_id={} thread_id={} selected_mode={} effective_mode={} "
             "policy_version={} fallback_reason={}",
             r.workspace_id, r.thread_id, resolved.selected_mode.value_or("missing"), resolved.effective_mode,
             resolved.policy_version, resolved.fallback_reason.value_or("none"));
  if (language) params["preferredLanguage"] = *language;

  auto timeout = session->initial_turn_start_timeout();
  // Set before the send, which returns only once there is an answer or a failure.
  session->note_codex_turn_start_pending(r.thread_id, timeout);
  session->start_codex_turn_timing(r.thread_id, app_server::now_millis());
  auto sent = session->send_request_with_timeout("turn/start", params, timeout);

  // No answer at all: only an unknown thread is retried, every other failure goes back to the
  // caller.
  if (!sent) {
    session->clear_codex_foreground_work(r.thread_id, std::nullopt);
    if (is_thread_not_found_error_message(sent.error())) {
      auto retried = retry_turn_start_after_thread_resume(r.workspace_id, r.thread_id, *session, params, timeout,
                                                          sent.error());
      if (retried) return retried;
      log::warn("[turn/start][thread_resume_retry] workspace_id={} thread_id={} outcome=failed error={}",
                r.workspace_id, r.thread_id, retried.error());
      // The retry may have failed in mid-send with its own mark still set. The error returned next
      // is the first one; the retry's error appears only in the log.
      session->clear_codex_foreground_work(r.thread_id, std::nullopt);
      return Err(sent.error());
    }
    // Only this exact text is turned into the first-packet message, which carries the timeout that
    // was used.
    if (sent.error() == "request timed out") return Err(first_packet_timeout_text(timeout));
    return Err(sent.error());
  }

  json answer = std::move(*sent);
  session->record_codex_turn_start_response(r.thread_id, app_server::now_millis());
  if (thread_not_found(answer)) {
    session->clear_codex_foreground_work(r.thread_id, std::nullopt);
    // Unlike the failed send above, a failed retry does not return here: the first answer is kept
    // and passes through the checks below.
    auto retried = retry_turn_start_after_thread_resume(r.workspace_id, r.thread_id, *session, params, timeout,
                                                        error_text(answer));
    if (retried)
      answer = std::move(*retried);
    else
      log::warn("[turn/start][thread_resume_retry] workspace_id={} thread_id={} outcome=failed error={}",
                r.workspace_id, r.thread_id, retried.error());
  }
  if (answer.contains("error")) session->clear_codex_foreground_work(r.thread_id, std::nullopt);
  // From here on, the turn is sent again only if it carried a collaboration mode and was refused
  // for exactly that; any other answer, good or bad, is final.
  if (!params.contains("collaborationMode") || !is_collaboration_mode_capability_error(answer)) return answer;

  log::warn("[turn/start][collaboration_mode] workspace_id={} thread_id={} capability=unsupported "
            "action=retry_without_collaboration_mode",
            r.workspace_id, r.thread_id);
  // Later turns on this session then start with the directive and skip the refused attempt.
  session->collaboration_mode_supported.store(false);
  params.erase("collaborationMode");
  // The input holds no directive yet, because one is added up front only when collaborationMode is
  // left out; so this cannot double it.
  if (params["input"].is_array()) inject_mode_fallback_prompt(params["input"], resolved.effective_mode);
  // The refused turn's mark was cleared with its error answer: this one runs.
  session->note_codex_turn_start_pending(r.thread_id, timeout);
  session->start_codex_turn_timing(r.thread_id, app_server::now_millis());
  auto again = TRY(session->send_request("turn/start", params));
  session->record_codex_turn_start_response(r.thread_id, app_server::now_millis());
  // An error in this answer is returned as it is, with the mark cleared; there is no further
  // retry.
  if (again.contains("error")) session->clear_codex_foreground_work(r.thread_id, std::nullopt);
  return again;
}

}  // namespace tolvex::codex_threads
