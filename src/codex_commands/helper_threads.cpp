/*
 * Runs one prompt as a single turn on a hidden app-server thread and gives back the streamed text,
 * with the prompt builders and answer parsers for titles and run metadata around it. A caller
 * builds a prompt, passes it to run_helper_thread with the kind that supplies limits and error
 * texts, and then parses the returned string. The run starts the thread, reports it through the
 * hooks, registers a channel for its notifications and only then sends the turn. A guard object
 * undoes the registration and archives the thread when the run ends. The code keeps no mutable
 * state between runs.
 */
#include "codex_commands/helper_threads.h"

#include "backend/app_server/session.h"
#include "codex/run_metadata.h"
#include "core/channel.h"
#include "core/json_util.h"
#include "core/unicode.h"
#include "types/json_io.h"

namespace tolvex::codex_commands {

using nlohmann::json;

namespace {

// These limits cover the wait for the streamed answer, because the deadline is set after
// "turn/start" has been answered. They have static storage, so the kinds below can point to them.
constexpr core::NamedTimeout kTitleWait{"codex_commands.title_generation", std::chrono::seconds(30)};
constexpr core::NamedTimeout kRunMetadataWait{"codex_commands.run_metadata_generation", std::chrono::seconds(60)};
constexpr core::NamedTimeout kCommitMessageWait{"codex_commands.commit_message_generation", std::chrono::seconds(60)};

// error.message when it is a string, else the default.
std::string response_error_text(const json& error, std::string_view fallback) {
  // An error such as {"code": 1} or one whose message is a number gives the fallback. An empty
  // message string is returned as it is.
  if (const json* message = json_util::member(error, "message"); message && message->is_string())
    return message->get<std::string>();
  return std::string(fallback);
}

// Runs at the end of the capture, whatever path leaves it.
class CaptureGuard {
 public:
  // Holds its own shared pointer, so the session still exists when the destructor uses it.
  CaptureGuard(std::shared_ptr<backend::app_server::WorkspaceSession> session, std::string thread_id)
      : session_(std::move(session)), thread_id_(std::move(thread_id)) {}
  // A copy would unregister and archive the same thread a second time.
  CaptureGuard(const CaptureGuard&) = delete;
  CaptureGuard& operator=(const CaptureGuard&) = delete;
  ~CaptureGuard() {
    // Runs on a completed turn, a timeout, a closed channel and a refused turn alike. The caller
    // of run_helper_thread gets its result only after the archive request below has returned.
    session_->remove_background_thread(thread_id_);
    // The helper thread is not kept; its answer and failure do not matter.
    (void)session_->send_request("thread/archive", json{{"threadId", thread_id_}});
  }

 private:
  std::shared_ptr<backend::app_server::WorkspaceSession> session_;
  std::string thread_id_;
};

}  // namespace

// A const object at namespace scope has internal linkage by default; the extern declarations in
// the header are what let other source files use these three. The string views point at literals,
// so they stay valid.
const HelperThreadKind kTitleHelper{.session_purpose = "title-generation",
                                    .owner_feature = "threads",
                                    .thread_start_default = "Unknown error starting title thread",
                                    .turn_start_default = "Unknown error starting title generation turn",
                                    .turn_error_default = "Unknown error during title generation",
                                    .timeout_error = "Timeout waiting for thread title generation",
                                    .wait_limit = &kTitleWait};
const HelperThreadKind kRunMetadataHelper{.session_purpose = "run-metadata",
                                          .owner_feature = "tasks",
                                          .thread_start_default = "Unknown error starting thread",
                                          .turn_start_default = "Unknown error starting turn",
                                          .turn_error_default = "Unknown error during metadata generation",
                                          .timeout_error = "Timeout waiting for metadata generation",
                                          .wait_limit = &kRunMetadataWait};
const HelperThreadKind kCommitMessageHelper{.session_purpose = "commit-message",
                                            .owner_feature = "git",
                                            .thread_start_default = "Unknown error starting thread",
                                            .turn_start_default = "Unknown error starting turn",
                                            .turn_error_default = "Unknown error during commit message generation",
                                            .timeout_error = "Timeout waiting for commit message generation",
                                            .wait_limit = &kCommitMessageWait};

// The title helper, for example, gets sessionPurpose "title-generation" and ownerFeature
// "threads"; the other three values are the same for the three kinds.
json hidden_auto_session_metadata(std::string_view session_purpose, std::string_view owner_feature) {
  return json{{"sessionPurpose", std::string(session_purpose)},
              {"ownerFeature", std::string(owner_feature)},
              {"visibility", "hidden"},
              {"createdBy", "system"},
              {"autoArchive", true}};
}

// The first candidate that exists decides, even when it has the wrong type: {"result":
// {"threadId": 7}, "threadId": "a"} is an error, not "a".
Result<std::string> helper_thread_id(const json& response) {
  const json* found = nullptr;
  const json* result = json_util::member(response, "result");
  if (result) {
    found = json_util::member(*result, "threadId");
    if (!found)
      if (const json* thread = json_util::member(*result, "thread")) found = json_util::member(*thread, "id");
  }
  // Reached when result is absent or holds neither form of the id, so a response without the
  // result wrapper is read the same way.
  if (!found) found = json_util::member(response, "threadId");
  if (!found)
    if (const json* thread = json_util::member(response, "thread")) found = json_util::member(*thread, "id");
  if (found && found->is_string()) return found->get<std::string>();
  return Err("Failed to get threadId from thread/start response: " + types::write_json(response, types::JsonForm::Answer));
}

// Blocks the calling thread until the turn ends. A request can fail in two ways, both checked:
// send_request itself fails and TRY passes that on, or it succeeds with a response that carries an
// "error" member. A failure before the guard exists returns without unregistering or archiving.
Result<std::string> run_helper_thread(const std::shared_ptr<backend::app_server::WorkspaceSession>& session,
                                      const std::string& workspace_id, const std::string& prompt,
                                      const HelperThreadKind& kind, const HelperThreadHooks& hooks) {
  const std::string& cwd = session->entry().path;
  // The approval policy is "never" because nobody could answer: the thread is hidden and the loop
  // below handles no approval requests.
  auto started = TRY(session->send_request("thread/start", json{{"cwd", cwd}, {"approvalPolicy", "never"}}));
  if (const json* error = json_util::member(started, "error"))
    return Err(response_error_text(*error, kind.thread_start_default));
  auto thread_id = TRY(helper_thread_id(started));

  // The record and the hide event go out before the turn is sent, so both precede the thread's
  // first answer text. Either hook may be empty.
  if (hooks.record_hidden_session)
    hooks.record_hidden_session(workspace_id, thread_id,
                                hidden_auto_session_metadata(kind.session_purpose, kind.owner_feature));
  if (hooks.emit)
    hooks.emit(workspace_id, json{{"method", "codex/backgroundThread"},
                                  {"params", {{"threadId", thread_id}, {"action", "hide"}}}});

  // Registered before "turn/start" is sent. Notifications can arrive as soon as the server has the
  // turn, and with a later registration the first deltas could be missed.
  auto channel = core::Channel<json>::make();
  session->register_background_thread(thread_id, channel);
  // Must directly follow the registration: from here on each return, including those inside TRY,
  // goes through its destructor.
  CaptureGuard capture(session, thread_id);

  // The turn runs in the workspace's own directory, so the read-only sandbox keeps a text
  // generator from changing the user's files.
  auto turn = TRY(session->send_request(
      "turn/start", json{{"threadId", thread_id},
                         {"input", json::array({json{{"type", "text"}, {"text", prompt}}})},
                         {"cwd", cwd},
                         {"approvalPolicy", "never"},
                         {"sandboxPolicy", {{"type", "readOnly"}}}}));
  if (const json* error = json_util::member(turn, "error"))
    return Err(response_error_text(*error, kind.turn_start_default));

  // One deadline for the whole answer, not renewed by each message. With the title limit, deltas
  // after 10 and 25 seconds followed by silence still end in a timeout at 30.
  auto deadline = core::Deadline::after(kind.wait_limit->get());
  std::string text;
  for (;;) {
    auto message = channel->receive(deadline);
    if (!message) {
      // A channel closed early counts as the end of the answer, and the text may be partial or
      // empty. Callers therefore have to reject an empty answer themselves.
      if (message.error() == core::RecvError::Closed) return text;
      return Err(std::string(kind.timeout_error));
    }
    const json* method = json_util::member(*message, "method");
    // Messages without a string method, and methods not named below, are skipped but do not extend
    // the wait.
    if (!method || !method->is_string()) continue;
    const auto& name = method->get_ref<const std::string&>();
    const json* params = json_util::member(*message, "params");
    if (name == "item/agentMessage/delta") {
      // "Fix lo" and then "gin" give "Fix login". A missing or non-string delta is ignored rather
      // than failing the run.
      if (const json* delta = params ? json_util::member(*params, "delta") : nullptr; delta && delta->is_string())
        text += delta->get_ref<const std::string&>();
    } else if (name == "turn/completed") {
      // A turn the model refused ends here, failed, with the service's text.
      const json* turn = params ? json_util::member(*params, "turn") : nullptr;
      const json* status = turn ? json_util::member(*turn, "status") : nullptr;
      // Only the status "failed" is an error. A missing or different status returns the text
      // collected so far.
      if (status && status->is_string() && *status == "failed") {
        const json* error = json_util::member(*turn, "error");
        const json* message = error ? json_util::member(*error, "message") : nullptr;
        if (message && message->is_string()) return Err(message->get<std::string>());
        return Err(std::string(kind.turn_error_default));
      }
      return text;
    } else if (name == "turn/error") {
      // Here error is read as a plain string, while a failed "turn/completed" carries an object
      // with a message.
      const json* error = params ? json_util::member(*params, "error") : nullptr;
      if (error && error->is_string()) return Err(error->get<std::string>());
      return Err(std::string(kind.turn_error_default));
    }
  }
}

// Case and surrounding spaces do not matter: " ZH-CN " becomes "zh-cn" and selects Chinese. A
// language outside the four listed, such as "fr" or "zh-tw", gets English, as does a missing one.
std::string thread_title_prompt(std::string_view user_message, const std::optional<std::string>& preferred_language) {
  auto language = unicode::to_lower(unicode::trim(preferred_language.value_or("en")));
  bool chinese = language == "zh" || language == "zh-cn" || language == "zh-hans" || language == "chinese";
  std::string prompt =
      "Generate a concise title for a coding chat thread from the first user message. Return only the title text, "
      "no quotes, no punctuation-only output, no markdown. Keep it between 3 and 8 words.\n";
  prompt += chinese ? "Output language: Simplified Chinese." : "Output language: English.";
  prompt += "\n\nFirst user message:\n";
  prompt += unicode::trim(user_message);
  return prompt;
}

// For the answer "Fix login" in double quotes, followed by \r\n and more text, the first line is
// cut at \n, the \r is dropped, then the quotes, leaving Fix login. An answer that begins with a
// line break has an empty first line and is an error.
Result<std::string> title_from_answer(std::string_view answer) {
  // Without a line break find returns npos, and substr then takes the whole answer.
  std::string_view line = answer.substr(0, answer.find('\n'));
  // The size comparison tells whether a line break was found; only then is the \r part of a line
  // ending.
  if (line.size() < answer.size() && line.ends_with('\r')) line.remove_suffix(1);
  line = unicode::trim(line);
  while (line.starts_with('"')) line.remove_prefix(1);
  while (line.ends_with('"')) line.remove_suffix(1);
  // Also catches an answer made of nothing but quotes.
  if (line.empty()) return Err("No thread title was generated");
  return std::string(line);
}

// The keys asked for here must match those run_metadata_from_answer reads, so change both
// together.
std::string run_metadata_prompt(std::string_view task) {
  std::string prompt =
      "You create concise run metadata for a coding task.\n"
      "Return ONLY a JSON object with keys:\n"
      "- title: short, clear, 3-7 words, Title Case\n"
      "- worktreeName: lower-case, kebab-case slug prefixed with one of: feat/, fix/, chore/, test/, docs/, "
      "refactor/, perf/, build/, ci/, style/.\n"
      "\n"
      "Choose fix/ when the task is a bug fix, error, regression, crash, or cleanup. Use the closest match for "
      "chores/tests/docs/refactors/perf/build/ci/style. Otherwise use feat/.\n"
      "\n"
      "Examples:\n"
      "{\"title\":\"Fix Login Redirect Loop\",\"worktreeName\":\"fix/login-redirect-loop\"}\n"
      "{\"title\":\"Add Workspace Home View\",\"worktreeName\":\"feat/workspace-home\"}\n"
      "{\"title\":\"Update Lint Config\",\"worktreeName\":\"chore/update-lint-config\"}\n"
      "{\"title\":\"Add Coverage Tests\",\"worktreeName\":\"test/add-coverage-tests\"}\n"
      "\n"
      "Task:\n";
  prompt += unicode::trim(task);
  return prompt;
}

// Fails on the first thing missing, in the order text, JSON, title, worktree name. The model may
// not follow the prompt, so nothing about the shape of its answer is assumed.
Result<RunMetadata> run_metadata_from_answer(std::string_view answer) {
  auto text = unicode::trim(answer);
  if (text.empty()) return Err("No metadata was generated");
  auto value = codex::run_metadata::extract_json_value(text);
  if (!value) return Err("Failed to parse metadata JSON");
  const json* title = json_util::member(*value, "title");
  // A view into value, which lives to the end of the function; the result gets a copy. A title
  // that is not a string or is blank is treated like a missing one.
  std::string_view title_text = title && title->is_string() ? unicode::trim(title->get_ref<const std::string&>()) : "";
  if (title_text.empty()) return Err("Missing title in metadata");
  const json* name = json_util::member(*value, "worktreeName");
  // The snake_case key is tried only when worktreeName is absent; a worktreeName of the wrong type
  // is an error even if the other key is good.
  if (!name) name = json_util::member(*value, "worktree_name");
  if (!name || !name->is_string()) return Err("Missing worktree name in metadata");
  // The name goes through the sanitizer because the prompt can ask for a slug but not enforce one.
  return RunMetadata{.title = std::string(title_text),
                     .worktree_name =
                         codex::run_metadata::sanitize_run_worktree_name(name->get_ref<const std::string&>())};
}

}  // namespace tolvex::codex_commands

const tolvex::types::RecordSchema& tolvex::types::RecordTraits<tolvex::codex_commands::RunMetadata>::schema() {
  using R = tolvex::codex_commands::RunMetadata;
  // The page sees the key worktreeName, although the field is worktree_name.
  static const RecordSchema schema = make_record_schema<R>(
      "RunMetadata",
      {field<&R::title>("title", Presence::Required), field<&R::worktree_name>("worktreeName", Presence::Required)});
  return schema;
}
