/*
 * Runs one prompt as a turn on a fresh Codex thread and blocks until there is an answer or an
 * error. The run starts the thread, registers a capture channel for it, starts the turn and then
 * reads that channel under one deadline. Streamed deltas build up the text, item snapshots replace
 * it, and the completion message supplies it only when nothing usable was gathered. The extractors
 * accept several message shapes and return none when nothing matches, so the receive loop can try
 * them in turn. Once the channel is registered, each return first removes it and asks for the
 * thread to be archived.
 */
#include "engine/codex_prompt_service.h"

#include "backend/app_server/session.h"
#include "core/channel.h"
#include "core/strings.h"
#include "core/unicode.h"
#include "engine/remote_bridge.h"

namespace tolvex::engine::codex_prompt {

using nlohmann::json;

namespace {

bool nonblank(std::string_view text) { return !unicode::trim(text).empty(); }

// Null for a value that is no object as well as for a missing key, so lookups need no type check
// first. A key holding JSON null is still found. The pointer refers into the given value and lives
// no longer than it.
const json* member_of(const json& value, const char* key) {
  if (!value.is_object()) return nullptr;
  auto it = value.find(key);
  return it == value.end() ? nullptr : &*it;
}

std::optional<std::string> method_of(const json& message) {
  const auto* method = member_of(message, "method");
  if (!method || !method->is_string()) return std::nullopt;
  return method->get<std::string>();
}

// Removes the capture channel of the thread once, on every path after it was
// registered.
class BackgroundCallbackGuard {
 public:
  BackgroundCallbackGuard(std::shared_ptr<backend::app_server::WorkspaceSession> session, std::string thread_id)
      : session_(std::move(session)), thread_id_(std::move(thread_id)) {}
  // Disarms before removing, so a second call does nothing.
  void cleanup() {
    if (!armed_) return;
    armed_ = false;
    session_->remove_background_thread(thread_id_);
  }

 private:
  std::shared_ptr<backend::app_server::WorkspaceSession> session_;
  std::string thread_id_;
  bool armed_ = true;
};

// Looks under "result" first, then at the response itself, and in each prefers "threadId" to
// "thread.id": {"result":{"thread":{"id":"t1"}}} gives t1. The first id found settles it, so one
// that is not a string gives none without a further search.
std::optional<std::string> thread_id_of(const json& response) {
  for (const json* holder : {member_of(response, "result"), &response}) {
    if (!holder) continue;
    if (const auto* id = member_of(*holder, "threadId")) return id->is_string() ? std::optional(id->get<std::string>()) : std::nullopt;
    if (const auto* thread = member_of(*holder, "thread"))
      if (const auto* id = member_of(*thread, "id"))
        return id->is_string() ? std::optional(id->get<std::string>()) : std::nullopt;
  }
  return std::nullopt;
}

}  // namespace

// A missing mode counts as read-only, and so does an unknown one, so only the two exact names
// below grant more access.
json sandbox_policy(const std::optional<std::string>& access_mode, const std::string& workspace_path,
                    const std::optional<std::string>& spec_root) {
  std::string mode = access_mode.value_or("read-only");
  if (mode == "full-access") return json{{"type", "dangerFullAccess"}};
  if (mode == "current") {
    json roots = json::array({workspace_path});
    // The spec root is added only when it differs from the workspace path, which keeps the same
    // root from being listed twice.
    if (spec_root && !spec_root->empty() && *spec_root != workspace_path) roots.push_back(*spec_root);
    return json{{"type", "workspaceWrite"}, {"writableRoots", std::move(roots)}, {"networkAccess", true}};
  }
  return json{{"type", "readOnly"}};
}

// The type decides on its own when it names an agent or assistant message, in either spelling and
// any case. Otherwise the assistant role counts only with an absent, empty or plain "message"
// type: role "assistant" with type "reasoning" is refused.
bool is_agent_message_item(const json& item) {
  const auto* type = member_of(item, "type");
  std::string kind = type && type->is_string() ? core::ascii_lower(type->get<std::string>()) : "";
  if (kind == "agentmessage" || kind == "agent_message" || kind == "assistantmessage" || kind == "assistant_message")
    return true;
  const auto* role = member_of(item, "role");
  if (!role || !role->is_string() || core::ascii_lower(role->get<std::string>()) != "assistant") return false;
  return kind.empty() || kind == "message";
}

// Searches a value recursively for its text; blank text counts as none. Array pieces are joined
// without a separator, so ["Hel", "lo"] gives "Hello".
std::optional<std::string> text_from_content_value(const json& value) {
  if (value.is_string()) {
    const auto& text = value.get_ref<const std::string&>();
    if (!nonblank(text)) return std::nullopt;
    return text;
  }
  if (value.is_array()) {
    std::string joined;
    for (const auto& element : value)
      if (auto text = text_from_content_value(element)) joined += *text;
    if (!nonblank(joined)) return std::nullopt;
    return joined;
  }
  if (!value.is_object()) return std::nullopt;
  // The first of these keys that holds a string settles the result, even when it is blank. A key
  // holding an array or object is passed over here; "content" gets its second chance in the nested
  // search below.
  for (const char* key : {"delta", "text", "output_text", "outputText", "content", "summary"}) {
    const auto* field = member_of(value, key);
    if (field && field->is_string()) {
      if (!nonblank(field->get_ref<const std::string&>())) return std::nullopt;
      return field->get<std::string>();
    }
  }
  for (const char* key : {"content", "parts", "output"}) {
    const auto* field = member_of(value, key);
    if (!field) continue;
    if (auto text = text_from_content_value(*field); text && nonblank(*text)) return text;
  }
  return std::nullopt;
}

// The text of a streaming message, or none for other methods. A string "delta" or "text" is
// returned untouched, blank or not, because a lone space or newline between two words is part of
// the answer.
std::optional<std::string> extract_codex_text_delta(const json& message) {
  auto method = method_of(message);
  if (!method) return std::nullopt;
  if (*method != "text:delta" && *method != "text/delta" && *method != "item/agentMessage/delta" &&
      *method != "item/agentMessage/textDelta" && *method != "item/agentMessage/text/delta")
    return std::nullopt;
  const auto* params = member_of(message, "params");
  if (!params) return std::nullopt;
  if (const auto* delta = member_of(*params, "delta"); delta && delta->is_string()) return delta->get<std::string>();
  if (const auto* text = member_of(*params, "text"); text && text->is_string()) return text->get<std::string>();
  for (const char* key : {"part", "item", "message", "content"})
    if (const auto* field = member_of(*params, key))
      if (auto text = text_from_content_value(*field)) return text;
  return std::nullopt;
}

// Gathers texts depth first, in array order and in the key order below. A recognised message is
// not searched further, even if it yields no text, so a message nested in it is not counted again.
void collect_agent_message_texts(const json& value, std::vector<std::string>& out) {
  if (value.is_array()) {
    for (const auto& element : value) collect_agent_message_texts(element, out);
    return;
  }
  if (!value.is_object()) return;
  if (is_agent_message_item(value)) {
    if (auto text = text_from_content_value(value)) out.push_back(std::move(*text));
    return;
  }
  for (const char* key : {"item", "message", "turn", "result", "output", "items", "messages"})
    if (const auto* field = member_of(value, key)) collect_agent_message_texts(*field, out);
}

// Trims each message, drops the blank ones and joins the rest by newlines: "Hi ", " " and "there"
// give "Hi\nthere".
std::optional<std::string> extract_agent_message_collection_text(const json& value) {
  std::vector<std::string> texts;
  collect_agent_message_texts(value, texts);
  std::string joined;
  for (const auto& text : texts) {
    auto trimmed = unicode::trim(text);
    if (trimmed.empty()) continue;
    if (!joined.empty()) joined += '\n';
    joined += trimmed;
  }
  if (joined.empty()) return std::nullopt;
  return joined;
}

std::optional<std::string> extract_agent_message_snapshot_text(const json& message) {
  auto method = method_of(message);
  if (!method || (*method != "item/completed" && *method != "item/updated")) return std::nullopt;
  const auto* params = member_of(message, "params");
  const auto* item = params ? member_of(*params, "item") : nullptr;
  if (!item || !is_agent_message_item(*item)) return std::nullopt;
  return text_from_content_value(*item);
}

std::optional<std::string> extract_turn_completed_text(const json& message) {
  if (method_of(message) != "turn/completed") return std::nullopt;
  const auto* params = member_of(message, "params");
  if (!params) return std::nullopt;
  // The sources are tried from most to least direct and the first hit wins. A top-level string
  // ends the search even when blank; the check after the lambda then turns it into none.
  auto found = [&]() -> std::optional<std::string> {
    for (const char* key : {"text", "summary", "output_text", "outputText", "content"})
      if (const auto* field = member_of(*params, key); field && field->is_string()) return field->get<std::string>();
    if (auto text = extract_agent_message_collection_text(*params)) return text;
    // Stands in for absent keys, since both extractors find no text in null. It is declared
    // outside the inner lambda because that returns a reference to it.
    const json null_value;
    auto at = [&](const char* key) -> const json& {
      const auto* field = member_of(*params, key);
      return field ? *field : null_value;
    };
    if (auto text = text_from_content_value(at("result"))) return text;
    if (auto text = extract_agent_message_collection_text(at("turn"))) return text;
    if (auto text = extract_agent_message_collection_text(at("result"))) return text;
    if (auto text = extract_agent_message_collection_text(at("items"))) return text;
    if (auto text = text_from_content_value(at("output"))) return text;
    return text_from_content_value(at("content"));
  }();
  if (!found || !nonblank(*found)) return std::nullopt;
  return found;
}

Result<std::string> run_codex_prompt_sync(const CodexPromptDeps& deps, const CodexPromptRequest& request) {
  if (!deps.ensure_session) return Err("workspace not connected");
  auto session = TRY(deps.ensure_session(request.workspace_id));
  if (!session) return Err("workspace not connected");
  const std::string workspace_path = session->entry().path;

  // A request can fail in two ways: the call itself returns an error, or it succeeds with a reply
  // that has an "error" member. Both are checked, here and for the turn.
  auto started = TRY(session->send_request("thread/start", json{{"cwd", workspace_path}, {"approvalPolicy", "never"}}));
  if (const auto* error = member_of(started, "error"))
    return Err(error_mapper::extract_error_message(*error, "Unknown error starting Codex thread"));
  auto thread_id = thread_id_of(started);
  if (!thread_id) return Err("Failed to get thread id for Codex prompt");

  if (request.auto_session && deps.record_auto_session_metadata)
    deps.record_auto_session_metadata(request.workspace_id, *thread_id, *request.auto_session);

  if (deps.emit) {
    json message{{"method", "codex/backgroundThread"}, {"params", {{"threadId", *thread_id}, {"action", "hide"}}}};
    deps.emit(event_sink::AppServerEvent{request.workspace_id, std::move(message), std::nullopt});
  }

  // Registered before the turn starts, so that messages sent right after the start have a channel
  // to go to.
  auto capture = core::Channel<json>::make();
  session->register_background_thread(*thread_id, capture);
  BackgroundCallbackGuard guard(session, *thread_id);
  // Stops the capture first, then asks for the archive. The request's result is dropped, so a
  // failed archive does not change what the caller gets.
  auto archive = [&] {
    guard.cleanup();
    (void)session->send_request("thread/archive", json{{"threadId", *thread_id}});
  };

  json turn_params{{"threadId", *thread_id},
                   {"input", json::array({json{{"type", "text"}, {"text", request.prompt}}})},
                   {"cwd", workspace_path},
                   {"approvalPolicy", "never"},
                   {"sandboxPolicy", sandbox_policy(request.access_mode, workspace_path, request.spec_root)},
                   {"model", request.model ? json(*request.model) : json(nullptr)},
                   {"effort", request.effort ? json(*request.effort) : json(nullptr)}};
  auto turn = session->send_request("turn/start", std::move(turn_params));
  if (!turn) {
    archive();
    return Err(turn.error());
  }
  if (const auto* error = member_of(*turn, "error")) {
    archive();
    return Err(error_mapper::extract_error_message(*error, "Unknown error starting Codex turn"));
  }

  std::string accumulated;
  std::optional<std::string> failure;
  bool completed = false;
  // One deadline for the whole turn, counted from the accepted start; incoming messages do not
  // extend it.
  auto deadline = core::Deadline::after(kCodexPromptTimeout.get());
  for (;;) {
    auto message = capture->receive(deadline);
    if (!message) {
      if (message.error() == core::RecvError::Timeout) failure = "Timeout waiting for Codex response";
      // A session that ended mid-turn closes the channel: the partial text is
      // not an answer.
      else if (!completed) failure = "Codex session closed before the turn completed";
      break;
    }
    // Tried before the method checks, since deltas come under several method names. One without
    // usable text falls through and is ignored.
    if (auto delta = extract_codex_text_delta(*message)) {
      accumulated += *delta;
      continue;
    }
    auto method = method_of(*message);
    if (!method) continue;
    if (*method == "turn/error") {
      std::optional<json> error;
      if (const auto* params = member_of(*message, "params"))
        if (const auto* e = member_of(*params, "error")) error = *e;
      failure = error_mapper::extract_error_message(error, "Unknown Codex turn error");
      break;
    }
    if (*method == "item/updated" || *method == "item/completed") {
      // A snapshot holds the item's whole text, so it replaces the deltas: "Hel" and "lo" followed
      // by the snapshot "Hello" stay "Hello". With several messages in a turn, a later snapshot
      // also replaces the earlier message's text.
      if (auto snapshot = extract_agent_message_snapshot_text(*message)) accumulated = std::move(*snapshot);
      continue;
    }
    if (*method == "turn/completed") {
      // Streamed text takes precedence; the completion's own text is only a fallback.
      if (!nonblank(accumulated))
        if (auto text = extract_turn_completed_text(*message)) accumulated = std::move(*text);
      completed = true;
      break;
    }
  }
  archive();
  // A failure outranks the text gathered so far, so a partial answer is never returned as a full
  // one.
  if (failure) return Err(*failure);
  std::string trimmed(unicode::trim(accumulated));
  if (trimmed.empty()) return Err("Codex returned empty response");
  return trimmed;
}

}  // namespace tolvex::engine::codex_prompt
