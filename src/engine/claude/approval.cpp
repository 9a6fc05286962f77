// Answers to approvals and questions, arriving on the command's thread while
// the turn's thread waits.

#include "core/log.h"
#include "core/strings.h"
#include "engine/claude/message_content.h"
#include "engine/claude/session.h"
#include "types/json_io.h"

namespace tolvex::engine::claude {

using nlohmann::json;
namespace ev = engine::events;

// Creates the turn's signal on first use and hands back the same shared object afterwards, so the
// waiting side and the answering side meet on one signal whichever of them comes first.
std::shared_ptr<core::WakeSignal> ClaudeSession::approval_notify(const std::string& turn_id) {
  return approval_notifies_.with([&](auto& m) {
    auto& slot = m[turn_id];
    if (!slot) slot = std::make_shared<core::WakeSignal>();
    return slot;
  });
}

std::shared_ptr<core::WakeSignal> ClaudeSession::user_input_notify(const std::string& turn_id) {
  return user_input_notifies_.with([&](auto& m) {
    auto& slot = m[turn_id];
    if (!slot) slot = std::make_shared<core::WakeSignal>();
    return slot;
  });
}

// An approval passes through three stages: unanswered, being applied, and finished with a resume
// message stored. The checks follow that order, and each stage is entered before the previous one
// is left, so an approval moving on between two checks is still noticed. Reordering them could
// make a busy turn look idle.
bool ClaudeSession::approval_outstanding(const std::string& turn_id) {
  return has_pending_approval_request_for_turn(turn_id) ||
         resolving_approvals_.with([&](auto& m) { return m.contains(turn_id); }) ||
         approval_resume_messages_.with([&](auto& m) { return m.contains(turn_id); });
}

bool ClaudeSession::has_pending_approval_request(const json& request_id) {
  auto key = normalize_request_id_key(request_id);
  if (!key) return false;
  return pending_approval_requests_.with([&](auto& m) { return m.contains(*key); });
}

bool ClaudeSession::has_pending_approval_request_for_turn(const std::string& turn_id) {
  // The map is keyed by request and holds the turn as its value, hence the scan.
  return pending_approval_requests_.with([&](auto& m) {
    for (const auto& [k, t] : m)
      if (t == turn_id) return true;
    return false;
  });
}

std::optional<std::string> ClaudeSession::format_synthetic_approval_completion_text(
    const std::vector<SyntheticApprovalSummaryEntry>& entries) {
  std::vector<std::string> lines;
  for (const auto& e : entries) {
    // Blank summaries are dropped before counting. Two entries "a" and " b " give the heading
    // followed by "- a" and "- b"; a single one is returned bare, without heading or bullet; none
    // at all gives no text.
    auto t = core::trim(e.summary);
    if (!t.empty()) lines.emplace_back(t);
  }
  if (lines.empty()) return std::nullopt;
  if (lines.size() == 1) return lines[0];
  std::string out = "Completed approved operations:";
  for (const auto& l : lines) out += "\n- " + l;
  return out;
}

std::string ClaudeSession::format_synthetic_approval_resume_message(
    const std::vector<SyntheticApprovalSummaryEntry>& entries) {
  // The fallback sentence serves an empty list as well as one whose summaries are all blank. Only
  // the empty list skips the tagged JSON block below.
  std::string s = format_synthetic_approval_completion_text(entries).value_or("Approval handling finished.");
  constexpr std::string_view kTail = "Please continue from the current workspace state and finish the original task.";
  if (entries.empty()) return s + "\n" + std::string(kTail);
  // Keys in the order summary, path, kind, status.
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const auto& e : entries) {
    nlohmann::ordered_json o = nlohmann::ordered_json::object();
    o["summary"] = e.summary;
    // An absent path or kind leaves its key out instead of writing null.
    if (e.path) o["path"] = *e.path;
    if (e.kind) o["kind"] = *e.kind;
    o["status"] = e.status;
    list.push_back(std::move(o));
  }
  return "<tolvex-approval-resume>" + types::write_json(list, types::JsonForm::Answer) + "</tolvex-approval-resume>\n" +
         s + "\n" + std::string(kTail);
}

Status ClaudeSession::respond_to_approval_request(const json& request_id, const json& result) {
  // Everything up to the claim below only validates, so a malformed or unsupported answer leaves
  // the request pending and it can be answered again.
  auto key = normalize_request_id_key(request_id);
  if (!key) return Err("invalid request_id for Claude approval");
  std::optional<std::string> decision;
  // The decision may be a bare string or the "decision" member of an object. Case and outer spaces
  // are ignored, so " Accept " and {"decision":"accept"} mean the same.
  if (result.is_string()) {
    decision = result.get<std::string>();
  } else if (result.is_object()) {
    auto it = result.find("decision");
    if (it != result.end() && it->is_string()) decision = it->get<std::string>();
  }
  if (!decision) return Err("invalid result for Claude approval");
  auto d = core::ascii_lower(core::trim(*decision));
  if (d != "accept" && d != "decline") return Err("unsupported Claude approval result: " + d);
  // The request leaves the pending map and joins its turn's resolving count
  // in one step, so a reader that sees the CLI end in between still waits.
  auto turn = pending_approval_requests_.with([&](auto& m) -> std::optional<std::string> {
    auto it = m.find(*key);
    if (it == m.end()) return std::nullopt;
    auto t = it->second;
    // Erasing is the claim: a second answer to the same request finds no entry and ends in the
    // unknown request_id error, so one approval cannot apply its file change twice.
    m.erase(it);
    resolving_approvals_.with([&](auto& r) { ++r[t]; });
    return t;
  });
  if (!turn) return Err("unknown request_id for Claude approval: " + *key);
  // Gives back the resolving count on whichever return is taken below, after any resume message
  // has been stored. The entry is erased at zero because approval_outstanding tests whether the
  // key is present, not its value: with two answers in progress the count goes 2, 1, then the key
  // disappears.
  struct Resolved {
    ClaudeSession& session;
    const std::string& turn;
    ~Resolved() {
      session.resolving_approvals_.with([&](auto& r) {
        if (auto it = r.find(turn); it != r.end() && --it->second <= 0) r.erase(it);
      });
    }
  } resolved{*this, *turn};
  bool accept = d == "accept";

  // Name and input must be read before emit_tool_completion runs, since building the completion
  // removes both from the caches.
  auto name = peek_tool_name(*key).value_or("");
  auto input = peek_tool_input_value(*key);
  bool file_tool = classify_claude_mode_blocked_tool(name) == ToolClass::FileChange;
  std::optional<LocalFileAction> action;
  std::optional<std::string> resolve_error;
  if (input) {
    auto resolved = resolve_local_file_action(workspace_path_, name, *input);
    if (resolved) action = std::move(*resolved);
    else resolve_error = resolved.error();
  } else {
    resolve_error = (name.empty() ? "Missing Claude tool metadata for approval request: "
                                  : "Missing Claude tool input for approval request: ") + *key;
  }
  // A missing name replaces whatever error the input led to, because without it the tool cannot be
  // identified.
  if (name.empty()) resolve_error = "Missing Claude tool metadata for approval request: " + *key;

  std::string own_text;
  SyntheticApprovalSummaryEntry entry;
  // Neither a file tool nor something that resolved to a local file action. Accepting here runs
  // nothing; the call is merely completed with a text telling that it has to be retried, and only
  // a decline is reported as an error.
  if (!file_tool && !action) {
    own_text = accept ? "Approval acknowledged. The blocked request was not executed automatically; retry after "
                        "changing Claude mode or permissions."
                      : "Blocked request was declined in the approval dialog.";
    emit_tool_completion(*turn, *key, own_text, accept ? std::nullopt : std::optional(own_text));
    entry = {.summary = own_text, .status = accept ? "completed" : "failed"};
    log::info("[claude] synthetic approval request acknowledged (request_id={}, result={})", *key, d);
  } else if (!accept) {
    own_text = "File change was declined in the approval dialog.";
    emit_tool_completion(*turn, *key, own_text, own_text);
    entry = {.summary = own_text, .status = "failed"};
  } else {
    // A file tool whose action could not be resolved becomes a failed result carrying the reason,
    // so it shares the failure branch with an action that was tried and failed.
    Result<SyntheticApprovalSummaryEntry> applied =
        action ? apply_local_file_action(workspace_path_, *action)
               : Result<SyntheticApprovalSummaryEntry>(std::unexpected(resolve_error.value_or("")));
    if (applied) {
      own_text = applied->summary;
      emit_tool_completion(*turn, *key, own_text, std::nullopt);
      entry = std::move(*applied);
    } else {
      own_text = applied.error();
      log::warn("[claude] failed to apply approved file change locally (request_id={}): {}", *key, own_text);
      emit_tool_completion(*turn, *key, own_text, own_text);
      entry = {.summary = own_text, .status = "failed"};
    }
  }
  entry.summary = std::string(core::trim(entry.summary));
  if (!entry.summary.empty())
    synthetic_approval_entries_.with([&](auto& m) { m[*turn].push_back(entry); });

  // Other requests of the turn are still unanswered, so this outcome just stays stored. With
  // requests A and B, the answer to A returns here and the answer to B collects both entries.
  if (has_pending_approval_request_for_turn(*turn)) return {};
  // Taking the entries out of the map lets a later round of approvals in the same turn start with
  // an empty list.
  auto entries = synthetic_approval_entries_.with([&](auto& m) {
    auto it = m.find(*turn);
    std::vector<SyntheticApprovalSummaryEntry> out;
    if (it != m.end()) {
      out = std::move(it->second);
      m.erase(it);
    }
    return out;
  });
  auto completion = format_synthetic_approval_completion_text(entries).value_or(std::string(core::trim(own_text)));
  // Looks the signal up without creating it, unlike approval_notify: a missing one means that no
  // turn is there to resume, and the turn is then completed from here.
  auto waiter = approval_notifies_.with([&](auto& m) -> std::shared_ptr<core::WakeSignal> {
    auto it = m.find(*turn);
    return it == m.end() ? nullptr : it->second;
  });
  if (waiter) {
    // The message has to be stored before the wake, or the woken turn could look for it and find
    // nothing.
    approval_resume_messages_.with([&](auto& m) { m[*turn] = format_synthetic_approval_resume_message(entries); });
    waiter->notify_waiters();
  } else {
    json r = json::object();
    r["syntheticApprovalResolved"] = true;
    r["approved"] = accept;
    r["text"] = completion;
    // The completion is emitted before the turn's state is cleared.
    emit(*turn, EngineEvent(ev::TurnCompleted{workspace_id_, std::move(r)}));
    clear_turn_ephemeral_state(*turn);
  }
  return {};
}

bool ClaudeSession::has_pending_user_input(const json& request_id) {
  auto key = normalize_request_id_key(request_id);
  if (!key) return false;
  return pending_user_inputs_.with([&](auto& m) { return m.contains(*key); });
}

Status ClaudeSession::respond_to_user_input(const json& request_id, const json& result) {
  auto key = normalize_request_id_key(request_id);
  if (!key) return Err("invalid request_id for AskUserQuestion");
  // Finding and erasing happen in one step, so a question accepts a single answer.
  auto turn = pending_user_inputs_.with([&](auto& m) -> std::optional<std::string> {
    auto it = m.find(*key);
    if (it == m.end()) return std::nullopt;
    auto t = it->second;
    m.erase(it);
    return t;
  });
  if (!turn) return Err("unknown request_id for AskUserQuestion: " + *key);
  auto answer = format_ask_user_answer(result);
  auto summary = summarize_user_input_response(result);
  // Only ids and counts are logged, not what the user answered.
  log::info(
      "Claude engine: AskUserQuestion response accepted (request_id={}, turn_id={}, answer_count={}, "
      "non_empty_answer_count={}, has_skipped_questions={})",
      *key, *turn, summary.answer_count, summary.non_empty_answer_count, summary.has_skipped_questions);
  // The answer and its request id are filed under the turn before the signal is raised, since the
  // woken side looks them up by turn.
  user_input_answers_.with([&](auto& m) { m[*turn] = answer; });
  user_input_request_by_turn_.with([&](auto& m) { m[*turn] = *key; });
  // Creates the signal if the turn has not asked for one yet.
  user_input_notify(*turn)->notify_one();
  return {};
}

void ClaudeSession::set_ask_user_question_resume_diagnostic_sink(QuestionDiagnosticSink sink) {
  question_diagnostic_sink_.set(std::move(sink));
}

void ClaudeSession::emit_question_diagnostic(const std::string& turn_id, std::optional<std::string> request_id,
                                             bool success, std::optional<std::string> error) {
  auto sink = question_diagnostic_sink_.get();
  if (!sink) return;
  // The thread id is optional: a turn without one is still reported.
  auto thread = turn_thread_ids_.with([&](auto& m) -> std::optional<std::string> {
    auto it = m.find(turn_id);
    if (it == m.end()) return std::nullopt;
    return it->second;
  });
  sink(ClaudeAskUserQuestionResumeDiagnostic{workspace_id_, turn_id, std::move(thread), std::move(request_id),
                                             std::move(error), success});
}

// The outer optional tells whether a diagnostic was pending, the inner one is its request id,
// which may itself be absent. Taking it removes it, so the same pending question is not reported
// twice.
std::optional<std::optional<std::string>> ClaudeSession::take_pending_question_diagnostic(const std::string& turn_id) {
  return pending_question_diagnostics_.with([&](auto& m) -> std::optional<std::optional<std::string>> {
    auto it = m.find(turn_id);
    if (it == m.end()) return std::nullopt;
    auto v = it->second;
    m.erase(it);
    return v;
  });
}

void ClaudeSession::emit_pending_ask_user_question_resume_failure(const std::string& turn_id,
                                                                  const std::string& message) {
  if (auto pending = take_pending_question_diagnostic(turn_id))
    emit_question_diagnostic(turn_id, *pending, false, message);
}

}  // namespace tolvex::engine::claude
