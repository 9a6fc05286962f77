/*
 * Delivers one message of a shared session to the chosen engine and keeps that engine's binding up
 * to date. The user turns in the snapshot are compared with the turn number stored in the binding,
 * which decides whether earlier turns are put in front of the text. Control then passes through
 * preparing the binding, a first meta write, the send itself, a second meta write and the answer.
 * An error up to and including the send goes back to the caller, while a failure of the second
 * write is only logged, because the message is already out.
 */
#include "shared_sessions/send.h"

#include <deque>

#include <nlohmann/json.hpp>

#include "codex_threads/model_selection.h"
#include "codex_threads/session_runtime.h"
#include "codex_threads/start_thread_retry.h"
#include "codex_threads/thread_ops.h"
#include "codex_threads/turn_start.h"
#include "core/log.h"
#include "core/unicode.h"
#include "engine/remote_bridge.h"

namespace tolvex::shared_sessions {

using nlohmann::json;

namespace {

constexpr std::string_view kPrefixHeader =
    "Shared session context sync. Continue from these recent turns before answering the new request:";
// Three bytes in UTF-8, so the budget below counts its size() and not one character.
constexpr std::string_view kEllipsis = "…";

// A missing key and a value that is not a string both give "", so callers handle malformed items
// like absent fields.
std::string item_string(const json& item, const char* key) {
  auto it = item.find(key);
  return it != item.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Trimmed, one line.
std::string flat_text(std::string_view text) {
  // Each newline turns into one space, so "a\n\nb" keeps two spaces between the letters. Without
  // this a message could spread over several lines of its "User: " or reply entry.
  std::string out(unicode::trim(text));
  for (auto& c : out)
    if (c == '\n') c = ' ';
  return out;
}

// The longest prefix of at most `bytes` that ends on a character boundary.
std::string_view utf8_prefix(std::string_view text, std::size_t bytes) {
  // text[bytes] is the first byte left out. While it is a continuation byte (10xxxxxx) the cut
  // lies inside a character and moves back: "a…" is four bytes, and a limit of 2 or 3 both give
  // "a". The early return also keeps that index in bounds.
  if (bytes >= text.size()) return text;
  while (bytes > 0 && (static_cast<unsigned char>(text[bytes]) & 0xC0) == 0x80) --bytes;
  return text.substr(0, bytes);
}

// The Codex thread id of a thread/start answer: its result's (or its own)
// "thread"."id", else "threadId"; trimmed, none when empty.
std::optional<std::string> started_thread_id(const json& answer) {
  const json& body = answer.is_object() && answer.contains("result") ? answer["result"] : answer;
  if (!body.is_object()) return std::nullopt;
  std::string id;
  if (auto thread = body.find("thread"); thread != body.end() && thread->is_object())
    id = item_string(*thread, "id");
  // Reached when "thread" is missing or its id is absent, not a string or "". An id of blanks only
  // is not empty here, so it does not fall back and ends as none after the trim.
  if (id.empty() && body.contains("threadId")) id = item_string(body, "threadId");
  auto trimmed = unicode::trim(id);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

// The Claude session an answer names ("sessionId" of the answer or of its result).
std::optional<std::string> answered_claude_session(const json& answer) {
  if (!answer.is_object()) return std::nullopt;
  // The answer's own id wins over the one in its result; a blank one does not end the search.
  for (const json* body : {&answer, answer.contains("result") ? &answer["result"] : nullptr}) {
    if (!body || !body->is_object()) continue;
    auto id = item_string(*body, "sessionId");
    if (!unicode::trim(id).empty()) return std::string(unicode::trim(id));
  }
  return std::nullopt;
}

Result<json> send_claude(const SendDeps& deps, const SendMessageRequest& r, const std::string& text,
                         const std::string& native) {
  if (!deps.claude_send) return Err("the Claude engine is not available");
  engine::MessageArgs args;
  args.workspace_id = r.workspace_id;
  args.text = text;
  args.engine = EngineType::Claude;
  args.model = r.model;
  args.effort = r.effort;
  args.disable_thinking = r.disable_thinking;
  args.access_mode = r.access_mode;
  args.images = r.images;
  args.custom_spec_root = r.custom_spec_root;
  args.thread_id = native;
  // Only an established thread is continued. For a placeholder, session_id stays unset, though
  // thread_id still carries the placeholder id.
  args.continue_session = binding_uses_established_native_thread(EngineType::Claude, native);
  if (args.continue_session) {
    auto trimmed = unicode::trim(native);
    // Drops everything up to the first colon: "claude:abc" gives "abc". Without a colon find
    // returns npos, npos + 1 wraps to 0, and the whole id is used.
    args.session_id = std::string(trimmed.substr(trimmed.find(':') + 1));
  }
  auto answer = TRY(deps.claude_send(args));
  return answer.to_value();
}

Result<json> send_codex(const SendDeps& deps, const SendMessageRequest& r, const std::string& text,
                        const std::string& native) {
  if (!deps.codex) return Err("the application state is not loaded");
  auto& service = *deps.codex;
  // A binding made before a restart names a thread of a session not running yet.
  auto profile = service.thread_provider_profile_id(r.workspace_id, native);
  // The same profile goes into the turn request below, so the turn is addressed to the provider
  // whose session was ensured here.
  TRY(service.ensure_codex_session_for_provider(r.workspace_id, profile));
  // The app-server refuses a turn without a model: the workspace's default,
  // as the Codex send picks it.
  auto model = unicode::trimmed_or_none(r.model);
  if (!model)
    model = codex_threads::resolve_workspace_fallback_model(service.workspaces(), r.workspace_id, [&](std::string_view id) {
      return codex_threads::model_list_core(service.sessions(), id);
    });
  codex_threads::TurnStartRequest request{.workspace_id = r.workspace_id,
                                          .thread_id = native,
                                          .text = text,
                                          .provider_profile_id = profile,
                                          .model = model,
                                          .effort = r.effort,
                                          .access_mode = r.access_mode,
                                          .images = r.images,
                                          .collaboration_mode = r.collaboration_mode,
                                          .preferred_language = r.preferred_language,
                                          .custom_spec_root = r.custom_spec_root,
                                          .mode_enforcement = service.mode_enforcement_enabled()};
  // TRY returns when the call itself fails. A call that went through can still answer with an
  // "error" member, which is checked separately.
  auto answer = TRY(codex_threads::send_user_message_core(service.sessions(), request));
  // A refused turn/start is no sent message: the turns stay unseen.
  if (answer.is_object() && answer.contains("error"))
    return Err(engine::error_mapper::extract_error_message(answer["error"], "Codex refused the turn"));
  return answer;
}

// The binding a send uses: the stored one, or a placeholder; for Codex
// without a thread yet, a new thread.
struct PreparedBinding {
  SharedEngineBinding binding;
  // Tells the caller that the binding holds a thread made during this send, so it has to replace a
  // stored binding instead of only refreshing its time.
  bool started_thread = false;
};

// Claude returns early even with a placeholder, because its real session id is taken from the
// answer after the send. Codex needs a real thread id first: an empty id, or one that starts with
// kCodexPendingPrefix, leads to a thread start. A stored Codex binding with any other id is used
// as it is.
Result<PreparedBinding> ensure_shared_session_native_binding(const SessionContext& context, const SendDeps& deps,
                                                             const SendMessageRequest& r, const SharedSessionMeta& meta,
                                                             std::uint64_t turns, std::uint64_t now) {
  PreparedBinding out;
  const auto* stored = meta.binding(r.engine);
  out.binding = stored ? *stored : placeholder_binding(r.engine, now);
  out.binding.last_used_at = context.now();
  if (r.engine == EngineType::Claude) return out;
  auto trimmed = unicode::trim(out.binding.native_thread_id);
  if (!trimmed.empty() && !trimmed.starts_with(kCodexPendingPrefix)) return out;
  if (!deps.codex) return Err("the application state is not loaded");
  auto answer = TRY(codex_threads::start_thread_with_runtime_retry_for_provider(*deps.codex, std::nullopt, std::nullopt,
                                                                                r.workspace_id));
  auto id = started_thread_id(answer);
  if (!id) return Err("Failed to create Codex binding thread");
  // Read again after the thread start, so both times tell when the thread came to exist and not
  // when the placeholder was made.
  auto started = context.now();
  out.binding.native_thread_id = *id;
  out.binding.created_at = started;
  out.binding.last_used_at = started;
  out.binding.last_synced_turn_seq = turns;
  out.started_thread = true;
  return out;
}

}  // namespace

std::optional<std::string> build_delta_sync_prefix(const std::vector<json>& items, std::uint64_t last_synced) {
  std::uint64_t turn = 0;
  std::optional<std::string> pending_user;
  // A sliding window: new blocks enter at the back and the oldest leaves at the front. With nine
  // complete unseen turns, turn 1 drops out and 2 to 9 remain.
  std::deque<std::string> blocks;
  for (const auto& item : items) {
    if (!item.is_object() || item_string(item, "kind") != "message") continue;
    auto role = item_string(item, "role");
    auto text = flat_text(item_string(item, "text"));
    if (role == "user") {
      // Blank user messages take a number too. Such a turn has nothing pending, so its replies
      // make no block, but the turns after it keep their numbers.
      ++turn;
      pending_user = text.empty() ? std::nullopt : std::optional(text);
    } else if (role == "assistant" && turn > last_synced) {
      // An empty reply leaves the user text pending, so a later reply in the same turn can still
      // be paired with it.
      if (text.empty() || !pending_user) continue;
      auto source = item.find("engineSource");
      std::string label = source != item.end() && source->is_string()
                              ? std::string(unicode::trim(source->get_ref<const std::string&>()))
                              : std::string("assistant");
      blocks.push_back("Turn " + std::to_string(turn) + "\nUser: " + *pending_user + "\n" + label + ": " + text);
      // Clearing the pending text makes further replies in this turn fail the check above, which
      // leaves one block for each turn.
      pending_user.reset();
      // The newest turns are the ones worth carrying.
      if (blocks.size() > kPrefixMaxTurns) blocks.pop_front();
    }
  }
  if (blocks.empty()) return std::nullopt;
  std::string out(kPrefixHeader);
  out += "\n\n";
  for (const auto& block : blocks) {
    // The 2 stands for the blank line added after the block.
    if (out.size() + block.size() + 2 <= kPrefixBudgetBytes) {
      out += block;
      out += "\n\n";
      continue;
    }
    // The block that crosses the budget keeps what fits, so the header never
    // goes out alone.
    std::size_t used = out.size() + kEllipsis.size() + 2;
    if (used < kPrefixBudgetBytes) {
      out += utf8_prefix(block, kPrefixBudgetBytes - used);
      out += kEllipsis;
    }
    // Blocks run from oldest to newest, so everything after the one that did not fit is left out,
    // even a shorter block.
    break;
  }
  // Takes off the blank line behind the last whole block; the caller adds its own separator before
  // the new request.
  return std::string(unicode::trim_end(out));
}

Result<SharedSendAnswer> send_shared_session_message(const SessionContext& context, const SendDeps& deps,
                                         const SendMessageRequest& r) {
  // Engine, thread id, workspace and stored session are all checked before this function starts a
  // Codex thread or changes the meta.
  TRY(check_supported_engine(r.engine));
  auto session_id = TRY(parse_shared_session_id(r.thread_id));
  TRY(ensure_known_workspace(*context.workspaces, r.workspace_id));
  auto loaded = TRY(load_meta_and_snapshot(r.workspace_id, session_id));
  auto now = context.now();
  std::vector<json> items = loaded.snapshot ? loaded.snapshot->items : std::vector<json>{};
  auto turns = count_user_turns(items);

  const auto* stored = loaded.meta.binding(r.engine);
  // Without a stored binding the engine counts as having seen nothing. With 5 turns and a binding
  // synced to 3, turns 4 and 5 are candidates for the prefix; if neither has a reply, the text
  // goes out unchanged.
  std::uint64_t seen = stored ? stored->last_synced_turn_seq : 0;
  std::string text = r.text;
  if (seen < turns)
    if (auto prefix = build_delta_sync_prefix(items, seen)) text = *prefix + "\n\nCurrent user request:\n" + r.text;

  auto prepared = TRY(ensure_shared_session_native_binding(context, deps, r, loaded.meta, turns, now));
  const std::string engine_key(engine::engine_wire_name(r.engine));

  // Before the send: the engine selected and its binding used (a new one, or
  // the thread just started, recorded whole).
  TRY(update_shared_session_meta(r.workspace_id, session_id, [&](SharedSessionMeta& m) -> Status {
    // An entry already in the meta stays as it is, apart from its time. Only a thread just started
    // overwrites it, since its new id would otherwise be lost and the next send would start yet
    // another thread.
    auto [it, added] = m.bindings_by_engine.try_emplace(engine_key, prepared.binding);
    if (!added && prepared.started_thread) it->second = prepared.binding;
    it->second.last_used_at = now;
    m.selected_engine = r.engine;
    m.updated_at = now;
    return {};
  }));
  const std::string native = prepared.binding.native_thread_id;

  auto answer = TRY(r.engine == EngineType::Claude ? send_claude(deps, r, text, native)
                                                   : send_codex(deps, r, text, native));

  // After the send: the engine has seen every turn, this one included. A
  // Claude session the answer names is the one the next send continues.
  std::optional<std::string> claude_native;
  if (r.engine == EngineType::Claude)
    if (auto session = answered_claude_session(answer)) claude_native = "claude:" + *session;
  auto done = now_millis(*context.clock);
  // These two values serve the answer if the write below fails; after a successful write the
  // recorded ones take their place.
  std::string native_after = claude_native.value_or(native);
  EngineType selected_after = r.engine;
  // No TRY here: the result is examined by hand, so that a failed write does not turn a delivered
  // message into an error.
  auto written = update_shared_session_meta(r.workspace_id, session_id, [&](SharedSessionMeta& m) -> Status {
    auto [it, added] = m.bindings_by_engine.try_emplace(engine_key, prepared.binding);
    auto& binding = it->second;
    binding.last_used_at = done;
    // The count was taken from the snapshot loaded before the send, so this message comes on top:
    // 5 counted turns are recorded as 6.
    binding.last_synced_turn_seq = turns + 1;
    if (claude_native) binding.native_thread_id = *claude_native;
    m.selected_engine = r.engine;
    m.updated_at = done;
    m.last_turn_seq = turns + 1;
    return {};
  });
  if (written) {
    if (const auto* binding = written->binding(r.engine)) native_after = binding->native_thread_id;
    selected_after = written->selected_engine;
  } else {
    // The turn exists already; an error would invite the same message again.
    log::warn("[shared_sessions] message sent, but session {} could not record it: {}", session_id, written.error());
  }

  json turn = nullptr;
  if (answer.is_object() && answer.contains("turn"))
    turn = answer["turn"];
  else if (answer.is_object() && answer.contains("result") && answer["result"].is_object() &&
           answer["result"].contains("turn"))
    turn = answer["result"]["turn"];
  // Both turn and result are copied out before the answer is moved into the response below;
  // reading them afterwards would find a moved-from value.
  json result = answer.is_object() && answer.contains("result") ? answer["result"] : answer;
  return SharedSendAnswer{.engine = r.engine,
                          .native_thread_id = native_after,
                          .response = std::move(answer),
                          .result = std::move(result),
                          .selected_engine = selected_after,
                          .shared_session_id = session_id,
                          .thread_id = r.thread_id,
                          .turn = std::move(turn)};
}

}  // namespace tolvex::shared_sessions

// Ties each JSON name to a member. The static is built on the first call and lives until the
// program ends, so the returned reference stays valid. Entries stand in byte order of their JSON
// names, the key order promised for this answer; put a new one in its sorted place.
const tolvex::types::RecordSchema& tolvex::types::RecordTraits<tolvex::shared_sessions::SharedSendAnswer>::schema() {
  using R = tolvex::shared_sessions::SharedSendAnswer;
  static const RecordSchema schema = make_record_schema<R>(
      "SharedSendAnswer", {field<&R::engine>("engine", Presence::Required),
                           field<&R::native_thread_id>("nativeThreadId", Presence::Required),
                           field<&R::response>("response", Presence::Required),
                           field<&R::result>("result", Presence::Required),
                           field<&R::selected_engine>("selectedEngine", Presence::Required),
                           field<&R::shared_session_id>("sharedSessionId", Presence::Required),
                           field<&R::thread_id>("threadId", Presence::Required),
                           field<&R::thread_kind>("threadKind", Presence::Required),
                           field<&R::turn>("turn", Presence::Required)});
  return schema;
}
