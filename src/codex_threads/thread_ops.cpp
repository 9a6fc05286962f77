/*
 * Turns each thread operation into one JSON request on a session that is already running, and
 * reads ids and error texts out of the response. Functions that take the session map first turn
 * workspace and profile into a key and copy out the session pointer, so an unconnected workspace
 * fails before anything is sent. Start, resume, fork and archive also keep state on the session: a
 * pending mark while a thread is created, and an effective mode per thread that is inherited or
 * cleared once the response is in. The extractors near the end serve these functions and accept
 * several response shapes.
 */
#include "codex_threads/thread_ops.h"

#include <algorithm>
#include <vector>

#include "backend/app_server/session.h"
#include "core/json_util.h"
#include "core/strings.h"
#include "types/json_io.h"
#include "core/unicode.h"
#include "vendors/codex_provider_profile.h"

namespace tolvex::codex_threads {

using nlohmann::json;
using json_util::member;

namespace {

Result<SessionPtr> session_for(SessionMap& sessions, std::string_view workspace_id,
                               const std::optional<std::string>& profile_id) {
  return get_session_clone(sessions, session_key_for_provider(workspace_id, profile_id));
}

// A string member, or nothing (also for other types).
std::optional<std::string> string_member(const json& object, std::string_view key) {
  auto* v = member(object, key);
  if (v && v->is_string()) return v->get<std::string>();
  return std::nullopt;
}

// The first present member of the candidates decides: a string is the id,
// anything else none.
std::optional<std::string> first_present_string(const json& object,
                                                std::initializer_list<std::initializer_list<std::string_view>> paths) {
  // Each path is walked from the root again, and a missing key moves on to the next path. A value
  // of another type ends the search: with {"result":{"threadId":5,"thread":{"id":"a"}}} the thread
  // id paths stop at 5 and give none, not "a".
  for (const auto& path : paths) {
    const json* at = &object;
    for (auto key : path) {
      at = member(*at, key);
      if (!at) break;
    }
    if (!at) continue;
    if (at->is_string()) return at->get<std::string>();
    return std::nullopt;
  }
  return std::nullopt;
}

// None does not mean there is no error: {"error":{"code":7}} has neither a message nor a plain
// string and gives none too. Callers that must notice such an error also test for the key itself.
std::optional<std::string> error_text_of(const json& holder) {
  auto* error = member(holder, "error");
  if (!error) return std::nullopt;
  if (auto message = string_member(*error, "message")) return message;
  if (error->is_string()) return error->get<std::string>();
  return std::nullopt;
}

// Lists key names without their values, so the error text shows the response's shape but not its
// content. A null pointer or a non-object gives "[]"; {"b":1,"a":2} gives ["a", "b"].
std::string quoted_key_list(const json* object) {
  std::vector<std::string> keys;
  if (object && object->is_object())
    for (const auto& [k, v] : object->items()) keys.push_back(k);
  std::sort(keys.begin(), keys.end());
  std::string out = "[";
  for (std::size_t i = 0; i < keys.size(); ++i) {
    if (i) out += ", ";
    out += types::write_json(json(keys[i]), types::JsonForm::Answer);
  }
  return out + "]";
}

}  // namespace

std::string session_key_for_provider(std::string_view workspace_id, const std::optional<std::string>& profile_id) {
  // Trimming comes before the comparison, so " __disk__ " and a blank profile reach the same
  // session as no profile at all.
  auto profile = unicode::trimmed_or_none(profile_id).value_or(std::string(kDiskProfile));
  if (profile == kDiskProfile) return std::string(workspace_id);
  return vendors::provider_profile::codex_runtime_key(workspace_id, profile);
}

Result<SessionPtr> get_session_clone(SessionMap& sessions, const std::string& key) {
  // The copied shared pointer keeps the session alive through the request, even if its entry
  // leaves the map meanwhile. A null pointer stored under the key reads the same as a missing key.
  auto found = sessions.with([&](auto& map) -> SessionPtr {
    auto it = map.find(key);
    return it == map.end() ? nullptr : it->second;
  });
  if (!found) return Err("workspace not connected");
  return found;
}

Result<json> start_thread_core(SessionMap& sessions, std::string_view workspace_id,
                               const std::optional<std::string>& profile_id, const std::optional<std::string>& model) {
  auto session = TRY(session_for(sessions, workspace_id, profile_id));
  json params = {{"approvalPolicy", "on-request"}, {"cwd", session->entry().path}};
  // A blank model is left out of the request rather than sent as an empty string.
  if (auto m = unicode::trimmed_or_none(model)) params["model"] = *m;
  // Set before the request goes out, because the new thread has no id yet that work could be noted
  // under. It gets the same time limit as the request.
  session->note_codex_thread_create_pending(kThreadStartTimeout.get());
  auto answer = session->send_request_with_timeout("thread/start", std::move(params), kThreadStartTimeout.get());
  // Only the placeholder: a turn of another thread keeps its mark.
  session->clear_codex_foreground_work(kThreadCreatePending, std::nullopt);
  // Checked after the mark is cleared, so a failed or timed-out start does not leave the
  // placeholder behind.
  if (!answer) return Err(answer.error());
  return validate_thread_start_response(std::move(*answer));
}

Result<json> validate_thread_start_response(json answer) {
  // Error text is looked for before the thread id, so a response holding both counts as a failure.
  if (auto error = extract_error_message_from_response(answer)) return Err("thread/start failed: " + *error);
  if (extract_thread_id_from_response(answer)) return answer;
  const json* result = member(answer, "result");
  // Covers an error without readable text. {"error":{"code":7}} passes the two checks above and
  // ends as root_keys=["error"]; result_keys=[]; has_error=true.
  bool has_error = member(answer, "error") != nullptr || (result && member(*result, "error") != nullptr);
  return Err("invalid_thread_start_response: root_keys=" + quoted_key_list(&answer) +
             "; result_keys=" + quoted_key_list(result) + "; has_error=" + (has_error ? "true" : "false"));
}

Result<json> resume_thread_core(SessionMap& sessions, std::string_view workspace_id, const std::string& thread_id,
                                const std::optional<std::string>& profile_id) {
  auto session = TRY(session_for(sessions, workspace_id, profile_id));
  auto answer = TRY(session->send_request("thread/resume", json{{"threadId", thread_id}}));
  auto resumed = extract_thread_id_from_response(answer);
  // A mode already held by the resumed thread is kept; inheriting is for a thread the session has
  // no mode for.
  if (!resumed || session->get_thread_effective_mode(*resumed)) return answer;
  // A parent named in the response takes precedence over the requested thread. Without one, a
  // request for "t1" answered with "t2" gives t2 the mode of t1, and the same id back changes
  // nothing. The outcome of inheriting is dropped, so it cannot turn a resumed thread into a
  // failure.
  if (auto parent = extract_parent_thread_id_from_response(answer))
    (void)session->inherit_thread_effective_mode(*parent, *resumed);
  else if (*resumed != thread_id)
    (void)session->inherit_thread_effective_mode(thread_id, *resumed);
  return answer;
}

Result<json> fork_thread_core(SessionMap& sessions, std::string_view workspace_id, const std::string& thread_id,
                              const std::optional<std::string>& profile_id,
                              const std::optional<std::string>& message_id,
                              const std::optional<std::string>& before_turn_id) {
  auto session = TRY(session_for(sessions, workspace_id, profile_id));
  json params = {{"threadId", thread_id}};
  if (auto m = unicode::trimmed_or_none(message_id)) params["messageId"] = *m;
  if (auto t = unicode::trimmed_or_none(before_turn_id)) params["beforeTurnId"] = *t;
  auto answer = TRY(session->send_request("thread/fork", std::move(params)));
  // The source of the mode is the requested thread, with no look at a parent in the response. If
  // the response repeats the requested id there is no child to pass the mode to.
  if (auto child = extract_thread_id_from_response(answer); child && *child != thread_id)
    (void)session->inherit_thread_effective_mode(thread_id, *child);
  return answer;
}

namespace {

Result<json> archive_on(const SessionPtr& session, const std::string& thread_id,
                        std::optional<core::Duration> timeout) {
  json params = {{"threadId", thread_id}};
  // Both branches move params, but just one of them runs.
  auto answer = timeout ? session->send_request_with_timeout("thread/archive", std::move(params), *timeout)
                        : session->send_request("thread/archive", std::move(params));
  // When the send fails, this returns before the mode is cleared, so the thread keeps its mode.
  if (!answer) return Err(answer.error());
  session->clear_thread_effective_mode(thread_id);
  return answer;
}

}  // namespace

Result<json> archive_thread_core(SessionMap& sessions, std::string_view workspace_id, const std::string& thread_id,
                                 const std::optional<std::string>& profile_id) {
  return archive_on(TRY(session_for(sessions, workspace_id, profile_id)), thread_id, std::nullopt);
}

// Differs from the plain archive only in its time limit. A failure still comes back as an error,
// and ignoring it is up to the caller.
Result<json> archive_thread_best_effort_core(SessionMap& sessions, std::string_view workspace_id,
                                             const std::string& thread_id, const std::optional<std::string>& profile_id,
                                             core::Duration timeout) {
  return archive_on(TRY(session_for(sessions, workspace_id, profile_id)), thread_id, timeout);
}

Result<json> unarchive_thread_on(const SessionPtr& session, const std::string& thread_id, core::Duration timeout) {
  auto answer = TRY(session->send_request_with_timeout("thread/unarchive", json{{"threadId", thread_id}}, timeout));
  // Tests for the key and not for readable text, so {"error":{"code":7}} fails as well, with the
  // fallback message.
  if (answer.contains("error"))
    return Err(extract_error_message_from_response(answer).value_or("thread/unarchive failed"));
  return answer;
}

Result<json> model_list_core(SessionMap& sessions, std::string_view workspace_id) {
  // The bare workspace id is the key that session_key_for_provider gives for the default profile.
  auto session = TRY(get_session_clone(sessions, std::string(workspace_id)));
  return session->send_request("model/list", json::object());
}

Result<json> skills_list_core(SessionMap& sessions, std::string_view workspace_id,
                              const std::vector<std::string>& custom_roots) {
  auto session = TRY(get_session_clone(sessions, std::string(workspace_id)));
  const std::string& cwd = session->entry().path;
  // The app-server reads "cwds"; "cwd" is kept for older ones.
  json params = {{"cwd", cwd}, {"cwds", json::array({cwd})}, {"forceReload", true}, {"customSkillRoots", custom_roots}};
  return session->send_request("skills/list", std::move(params));
}

Result<json> skills_list_result(SessionMap& sessions, std::string_view workspace_id,
                                const std::vector<std::string>& custom_roots) {
  auto answer = TRY(skills_list_core(sessions, workspace_id, custom_roots));
  if (answer.contains("error"))
    return Err(extract_error_message_from_response(answer).value_or("skills/list failed"));
  // A response without "result" succeeds with JSON null, so callers have to cope with null as well
  // as a real result.
  return answer.contains("result") ? answer["result"] : json(nullptr);
}

Result<json> list_threads_core(SessionMap& sessions, std::string_view workspace_id,
                               const std::optional<std::string>& profile_id, const std::optional<std::string>& cursor,
                               std::optional<std::uint32_t> limit, std::optional<core::Duration> timeout) {
  auto session = TRY(session_for(sessions, workspace_id, profile_id));
  // Both keys are sent even when unset, with null as the value, unlike the optional fields of
  // start and fork, which are left out.
  json params = {{"cursor", json_util::text_or_null(cursor)}, {"limit", limit ? json(*limit) : json(nullptr)}};
  if (timeout) return session->send_request_with_timeout("thread/list", std::move(params), *timeout);
  return session->send_request("thread/list", std::move(params));
}

Result<json> start_review_request(const SessionPtr& session, const std::string& thread_id, const json& target,
                                  const std::optional<std::string>& delivery) {
  json params = {{"target", target}, {"threadId", thread_id}};
  // Passed on untrimmed, so an empty string that was given is still sent.
  if (delivery) params["delivery"] = *delivery;
  return session->send_request("review/start", std::move(params));
}

// The value returned makes session_key_for_provider yield the plain workspace id.
std::string resolve_thread_provider_profile_id(std::string_view, std::string_view) { return std::string(kDiskProfile); }

Status record_codex_provider_binding(std::string_view, std::string_view, std::string_view) { return {}; }

// Paths under "result" come before those at the root:
// {"threadId":"a","result":{"thread":{"id":"b"}}} gives "b". The root paths let a bare result
// object be read too.
std::optional<std::string> extract_thread_id_from_response(const json& answer) {
  return first_present_string(answer, {{"result", "threadId"},
                                       {"result", "thread_id"},
                                       {"result", "thread", "id"},
                                       {"threadId"},
                                       {"thread_id"},
                                       {"thread", "id"}});
}

// Looks inside "result" alone, so a parent id at the root is not found.
// {"result":{"thread":{"id":"c","parentId":"p"}}} gives "p".
std::optional<std::string> extract_parent_thread_id_from_response(const json& answer) {
  auto* result = member(answer, "result");
  if (!result) return std::nullopt;
  return first_present_string(*result, {{"parentThreadId"},
                                        {"parent_thread_id"},
                                        {"parentId"},
                                        {"parent_id"},
                                        {"thread", "parentId"},
                                        {"thread", "parent_id"}});
}

// The root error goes first, and one without readable text falls through to result.error:
// {"error":{"code":7},"result":{"error":"x"}} gives "x".
std::optional<std::string> extract_error_message_from_response(const json& answer) {
  if (auto text = error_text_of(answer)) return text;
  if (auto* result = member(answer, "result")) return error_text_of(*result);
  return std::nullopt;
}

// Matches a phrase anywhere in the text, so a prefix such as "thread/resume failed: " does no
// harm. The phrases must stay lower case, since the text is lowered first. "Thread t1 not found"
// does not match, because the id splits the phrase.
bool is_thread_not_found_error_message(std::string_view text) {
  auto lower = core::ascii_lower(text);
  for (std::string_view phrase : {"thread not found", "thread_not_found", "conversation not found",
                                  "conversation_not_found"})
    if (lower.find(phrase) != std::string::npos) return true;
  return false;
}

}  // namespace tolvex::codex_threads
