// The engine router's sends: engine_send_message (a streamed turn) and
// engine_send_message_sync (a turn waited for within kSyncSendTimeout).
#include "engine/router.h"

#include <condition_variable>
#include <mutex>

#include <nlohmann/json.hpp>

#include "agent_cli/discovery.h"
#include "command_registry/dispatcher.h"
#include "core/crypto.h"
#include "core/log.h"
#include "core/unicode.h"
#include "engine/active_processes.h"
#include "engine/claude/session.h"
#include "engine/cli_engine.h"
#include "engine/gemini/session.h"
#include "engine/manager.h"
#include "engine/models.h"
#include "engine/opencode/session.h"
#include "engine/remote_bridge.h"
#include "engine/router_detail.h"
#include "engine/router_rules.h"
#include "engine/send_request.h"
#include "engine/status.h"
#include "engine/task_output.h"
#include "core/turn_threads.h"
#include "event_sink/event_sink.h"
#include "remote_backend/path.h"
#include "types/json_text_reader.h"
#include "types/json_writer.h"

namespace tolvex::engine {

using command_registry::AnswerValue;
using command_registry::CommandAnswer;
using nlohmann::json;

// The longest a synchronous message waits for its turn.
inline constexpr core::NamedTimeout kSyncSendTimeout{"engine.sync_send", std::chrono::seconds(900)};

namespace router_commands {

namespace {

namespace ev = events;

// The same source label goes to the pool's record_starting and record_failure, so a Claude start
// and a failed Claude send are filed under one name.
constexpr std::string_view kSendSource = "engine-send-message";

// Log form that keeps an absent value apart from an empty one: a missing model prints None, an
// empty one prints Some("").
std::string debug_form(const std::optional<std::string>& value) {
  return value ? "Some(\"" + *value + "\")" : std::string("None");
}

// Both entry points funnel through here, so the code below deals with one argument type. The
// synchronous caller passes no thread id. Only the type is taken from the engine field, and a
// missing continue_session counts as false.
MessageArgs message_args(const SyncParams& p, std::optional<std::string> thread_id = std::nullopt) {
  MessageArgs a;
  a.workspace_id = p.workspace_id;
  a.text = p.text;
  if (p.engine) a.engine = p.engine->type;
  a.model = p.model;
  a.effort = p.effort;
  a.disable_thinking = p.disable_thinking;
  a.access_mode = p.access_mode;
  a.images = p.images;
  a.continue_session = p.continue_session.value_or(false);
  a.thread_id = std::move(thread_id);
  a.session_id = p.session_id;
  a.fork_session_id = p.fork_session_id;
  a.agent = p.agent;
  a.variant = p.variant;
  a.custom_spec_root = p.custom_spec_root;
  // A JSON null is treated as if the field had been left out, so later tests of a.auto_session
  // need not look for null.
  if (p.auto_session && !p.auto_session->is_null()) a.auto_session = p.auto_session;
  return a;
}

// An absent string becomes an explicit JSON null, so the key it is assigned to still appears in
// the object.
json opt_json(const std::optional<std::string>& v) { return v ? json(*v) : json(nullptr); }

// The request forwarded to the daemon, as received.
// The session a Claude turn forks, trimmed; a blank one is refused.
Result<std::optional<std::string>> claude_fork_session_id(const MessageArgs& a) {
  // There are three outcomes: no id gives an empty optional and the turn is no fork, "  abc "
  // gives "abc", and "   " is an error. Callers can therefore test the optional alone to know
  // whether they are forking.
  if (!a.fork_session_id) return std::optional<std::string>();
  std::string trimmed(unicode::trim(*a.fork_session_id));
  if (trimmed.empty()) return Err("forkSessionId is required for Claude fork session");
  return std::optional<std::string>(std::move(trimmed));
}

// The requested Claude model, trimmed, when the CLI takes its shape.
std::optional<std::string> claude_runtime_model(const std::optional<std::string>& requested) {
  // An absent, blank or unfit model all come back as none. A caller that needs to know which it
  // was must compare with the original request, as send_claude does for its warning and its
  // fallback reason.
  if (!requested) return std::nullopt;
  std::string trimmed(unicode::trim(*requested));
  if (trimmed.empty() || !router::is_valid_claude_model_for_passthrough(trimmed)) return std::nullopt;
  return trimmed;
}

// What a Claude turn sends, asynchronous or not.
SendMessageParams claude_send_params(const MessageArgs& a, std::optional<std::string> model,
                                     std::optional<std::string> session_id, std::optional<std::string> fork,
                                     const std::optional<std::string>& spec_root) {
  // The fields are passed on as given; model, session id and fork must already be resolved by the
  // caller. When fork is set, both callers are expected to have settled the session id with the
  // fork in mind.
  return SendMessageParams{.text = a.text,
                           .model = std::move(model),
                           .effort = a.effort,
                           .disable_thinking = a.disable_thinking,
                           .access_mode = a.access_mode,
                           .images = a.images,
                           .continue_session = a.continue_session,
                           .session_id = std::move(session_id),
                           .fork_session_id = std::move(fork),
                           .custom_spec_root = spec_root};
}

// Every key is written even when its value is absent, as null, unlike the Codex parameters in
// send_codex, which leave absent keys out. The model goes out untouched, since the model rules
// here run only for local sends.
json remote_send_message_params(const MessageArgs& a) {
  json p = json::object();
  p["workspaceId"] = a.workspace_id;
  p["text"] = a.text;
  p["engine"] = a.engine ? json(engine_wire_name(*a.engine)) : json(nullptr);
  p["model"] = opt_json(a.model);
  p["effort"] = opt_json(a.effort);
  p["accessMode"] = opt_json(a.access_mode);
  p["threadId"] = opt_json(a.thread_id);
  p["sessionId"] = opt_json(a.session_id);
  p["forkSessionId"] = opt_json(a.fork_session_id);
  p["agent"] = opt_json(a.agent);
  p["variant"] = opt_json(a.variant);
  p["customSpecRoot"] = opt_json(a.custom_spec_root);
  p["disableThinking"] = a.disable_thinking;
  if (a.images) {
    json images = json::array();
    // Image paths are rewritten one by one for the remote side, in their original order. An empty
    // list stays an empty array, while no list at all becomes null.
    for (const auto& image : *a.images) images.push_back(remote_backend::normalize_path_for_remote(image));
    p["images"] = std::move(images);
  } else {
    p["images"] = nullptr;
  }
  p["continueSession"] = a.continue_session;
  p["autoSession"] = a.auto_session ? *a.auto_session : json(nullptr);
  return p;
}


// The engine's configured default model, trimmed; none when unset or blank.
std::optional<std::string> configured_model(const std::optional<EngineConfig>& config) {
  // No configuration, no default model and a blank default all end as none, so callers have one
  // case to handle.
  if (!config || !config->default_model) return std::nullopt;
  std::string trimmed(unicode::trim(*config->default_model));
  if (trimmed.empty()) return std::nullopt;
  return trimmed;
}

// No model requested goes straight to the configured default without a log line. A blank or
// foreign-looking one takes the same default, but is logged first when warn is set. The streamed
// send passes true and the synchronous one false.
std::optional<std::string> gemini_model(const std::optional<std::string>& model, bool warn,
                                        const std::optional<EngineConfig>& config) {
  if (!model) return configured_model(config);
  std::string trimmed(unicode::trim(*model));
  if (!trimmed.empty() && !router::is_likely_foreign_model_for_gemini(trimmed)) return trimmed;
  // The log shows the request as it came, before trimming, so a blank model appears as Some("  ")
  // and can be told from a foreign name.
  if (warn) log::warn("[engine_send_message] dropped invalid gemini model={}, fallback to default", debug_form(model));
  return configured_model(config);
}

// Nothing usable asked for: the engine's configured default model, else
// none, so OpenCode runs the model of the user's own configuration.
std::optional<std::string> opencode_model(const std::optional<std::string>& model, bool warn,
                                          const std::optional<EngineConfig>& config) {
  // A request for " x/y " yields "x/y" if it does not look like a legacy Claude id. A blank or
  // legacy id falls through to the configured default below, just as no request does, with a
  // warning only when warn is set.
  if (model) {
    std::string trimmed(unicode::trim(*model));
    if (!trimmed.empty() && !router::is_likely_legacy_claude_model_id(trimmed)) return trimmed;
    if (warn)
      log::warn("[engine_send_message] dropped invalid opencode model={}, fallback to default", debug_form(model));
  }
  return configured_model(config);
}


// Shared by Gemini and OpenCode, streamed or synchronous. It leaves session_id unset: the caller
// fills it in once it has the session. The agent flag decides whether agent and variant are
// carried; with false they are dropped even if the request named them.
SendMessageParams cli_params(const MessageArgs& a, std::optional<std::string> model,
                             const std::optional<std::string>& spec_root, bool agent) {
  return SendMessageParams{.text = a.text,
                           .model = std::move(model),
                           .effort = a.effort,
                           .access_mode = a.access_mode,
                           .images = a.images,
                           .continue_session = a.continue_session,
                           .agent = agent ? a.agent : std::nullopt,
                           .variant = agent ? a.variant : std::nullopt,
                           .custom_spec_root = spec_root};
}


// Runs the send on a thread of its own and waits for it within the limit;
// at the limit the turn's child is stopped, so nothing runs on unanswered.
Result<std::string> send_within_limit(EngineManager& m, std::shared_ptr<EngineSession> session,
                                      const std::string& turn_id, std::function<Result<std::string>()> send,
                                      std::string_view timeout_text) {
  // Where the sending thread leaves its result for the waiting one. The mutex guards result, and
  // an empty result means the send has not returned yet.
  struct Outcome {
    std::mutex mutex;
    std::condition_variable cv;
    std::optional<Result<std::string>> result;
  };
  // Shared ownership is needed because the waiter may give up first: after a timeout the sending
  // thread still writes its result here, and the last holder frees it.
  auto outcome = std::make_shared<Outcome>();
  bool started = m.turn_threads()->spawn([outcome, send = std::move(send)] {
    // The send runs before the mutex is taken. Holding the lock during it would keep the waiter
    // from waking at its limit, since a timed wait must take the mutex again before it returns.
    auto result = send();
    std::lock_guard lock(outcome->mutex);
    outcome->result = std::move(result);
    outcome->cv.notify_all();
  });
  // Nothing was started in this case, so waiting would only run out the whole limit.
  if (!started) return Err("the application is shutting down");
  std::unique_lock lock(outcome->mutex);
  // The predicate is checked under the lock, so a send that finished before the wait began is
  // still seen and its notification is not missed. A wake-up without a result simply goes on
  // waiting.
  if (core::wait_until(lock, outcome->cv, core::Deadline::after(kSyncSendTimeout.get()),
                       [&] { return outcome->result.has_value(); }))
    return std::move(*outcome->result);
  // The lock is released before the turn is interrupted, so the sending thread can store its
  // result and finish while the interrupt is under way.
  lock.unlock();
  if (auto stopped = session->interrupt_turn(turn_id); !stopped)
    log::warn("[engine_send_message_sync] stopping timed-out turn {}: {}", turn_id, stopped.error());
  // The caller gets the timeout text whether or not the interrupt worked; a failed interrupt is
  // only logged. A result that arrives from now on is discarded.
  return Err(std::string(timeout_text));
}

}  // namespace

// ---- engine_send_message ----
Result<SendReply> Router::send_message(const SendParams& p) { return send_reply(message_args(p.message, p.thread_id)); }

// The same path as send_message for callers that already hold a MessageArgs; a failure returns
// here as the error, and a reply is unwrapped into its command answer.
CommandAnswer Router::send_request(const MessageArgs& a) { return TRY(send_reply(a)).value(); }


Result<SendReply> Router::send_reply(const MessageArgs& a) {
  // In remote mode the request leaves before the auto-session check, the engine gate and the model
  // rules, none of which run on this side. The daemon's answer is passed on as it came.
  if (remote()) return SendReply::passed_on(TRY(call_remote("engine_send_message", remote_send_message_params(a))));
  TRY(check_auto_session(a));
  auto m = TRY(manager());
  auto active = m->get_active_engine();
  // The active engine is read once and kept, so the choice, the log and the override warning below
  // agree even if it changes meanwhile. Naming an engine applies to this message only; nothing
  // here switches the active one.
  auto engine = a.engine.value_or(active);
  auto s = settings();
  // The gate is checked before any session is looked up, so a refused engine starts nothing.
  if (auto gate = gate_error(engine, s)) return Err(std::string(*gate));
  log::info(
      "[engine_send_message] engine={} active_engine={} workspace_id={} model={} continue_session={} thread_id={} "
      "session_id={} fork_session_id={} agent={} variant={}",
      engine_display_name(engine), engine_display_name(active), a.workspace_id, debug_form(a.model),
      a.continue_session, debug_form(a.thread_id), debug_form(a.session_id), debug_form(a.fork_session_id),
      debug_form(a.agent), debug_form(a.variant));
  if (a.engine && *a.engine != active)
    log::warn("[engine_send_message] explicit engine {} overrides active engine {}", engine_display_name(engine),
              engine_display_name(active));
  auto spec_root = router::normalize_spec_root(a.custom_spec_root);
  switch (engine) {
    case EngineType::Codex: {
      // With a Codex sender installed the message is sent from here. Without one nothing is sent:
      // the answer names send_user_message in delegate_to, leaving the caller to issue that
      // command.
      if (d_.send_codex_message) return send_codex(a, spec_root);
      return SendReply(SendAnswer{.delegate_to = "send_user_message", .engine = "codex"});
    }
    case EngineType::Claude:
      return send_claude(*m, a, spec_root);
    case EngineType::Gemini:
      return send_gemini(*m, a, spec_root);
    case EngineType::OpenCode:
      return send_opencode(*m, a, spec_root);
  }
  // Reached only by an engine value outside the four cases, as each case returns.
  return Err("unknown engine");
}


// The message goes to the Codex turn command itself, which answers it.
Result<SendReply> Router::send_codex(const MessageArgs& a, const std::optional<std::string>& spec_root) {
  // Codex sends need a conversation that already exists, whereas the other engines fall back to
  // the turn id when no thread is given.
  if (!a.thread_id) return Err("threadId is required for codex engine_send_message");
  json params = json::object();
  params["workspaceId"] = a.workspace_id;
  params["threadId"] = *a.thread_id;
  params["text"] = a.text;
  // Optional fields are added only when present, so the turn command sees a missing key and not a
  // null.
  if (a.model) params["model"] = *a.model;
  if (a.effort) params["effort"] = *a.effort;
  if (a.access_mode) params["accessMode"] = *a.access_mode;
  if (a.images) params["images"] = *a.images;
  if (spec_root) params["customSpecRoot"] = *spec_root;
  // The command's answer is taken as text and wrapped in the reply without being parsed into a
  // SendAnswer.
  return SendReply::written(TRY(d_.send_codex_message(params)).text());
}


Result<SendReply> Router::send_claude(EngineManager& m, const MessageArgs& a, const std::optional<std::string>& spec_root) {
  auto entry = TRY(workspace(a.workspace_id));
  // The pool's hooks are optional, so each is tested before it is called, here and in the failure
  // path below.
  if (d_.pool->record_starting) d_.pool->record_starting(entry, kSendSource);
  auto session = session_for<claude::ClaudeSession>(m, EngineType::Claude, entry.id, entry.path);
  if (!session) return Err("the Claude engine is not available");
  // Decides how the turn is sent further down: with at least one non-blank image it takes the
  // plain send, otherwise the one that can compact and retry.
  bool images = router::has_nonblank_image(a.images);
  // A blank fork id returns an error here, before a turn id is made or any thread is started.
  auto fork = TRY(claude_fork_session_id(a));
  std::optional<std::string> session_id;  // none for a fork
  // When continuing, the given id wins over the session's current one, and both may be absent. A
  // new conversation takes the given id, then a prewarmed one, then a fresh UUID, so it ends with
  // an id in each case.
  if (!fork && a.continue_session) {
    session_id = a.session_id ? a.session_id : session->get_session_id();
  } else if (!fork) {
    session_id = a.session_id;
    if (!session_id) session_id = session->reusable_prewarmed_session_id();
    if (!session_id) session_id = crypto::uuid_v4();
  }
  auto runtime_model = claude_runtime_model(a.model);
  if (a.model && !runtime_model)
    log::warn("[engine_send_message] dropped invalid claude model={}, fallback to default", debug_form(a.model));
  // Records why the model was or was not used. No request gives "not-requested"; a request that
  // fails the shape check gives "invalid-shape"; an accepted one has no reason and
  // will_pass_to_cli is true. The last two cases keep requested_model as the user wrote it.
  ModelResolution resolution{.fallback_reason = !a.model        ? std::optional<std::string>("not-requested")
                                                 : runtime_model ? std::nullopt
                                                                 : std::optional<std::string>("invalid-shape"),
                             .requested_model = a.model,
                             .runtime_model = runtime_model,
                             .will_pass_to_cli = runtime_model.has_value()};

  auto params = claude_send_params(a, runtime_model, session_id, fork, spec_root);
  auto turn_id = router::new_turn_id("claude-turn-");
  // Without a thread from the caller, the turn id doubles as the thread id. The pair is registered
  // with the session before the send starts, so it is in place for the turn's first event.
  auto thread_id = a.thread_id.value_or(turn_id);
  session->register_turn_thread_id(turn_id, thread_id);
  ForwarderSetup setup{.turn_id = turn_id,
                       .thread_id = thread_id,
                       .item_id = router::new_turn_id("claude-item-"),
                       .reasoning_item_id = router::new_turn_id("claude-reasoning-"),
                       .emit = turn_emitter(entry.id, turn_id, EngineType::Claude, a.text, session_id),
                       .threads = m.turn_threads(),
                       .clock = d_.clock};
  // Subscribing must come before the send is spawned below. The two threads start in no fixed
  // order, and a late subscription could miss the turn's first events or an early error.
  auto receiver = session->subscribe();
  auto threads = m.turn_threads();
  // The receiver is held through a shared pointer so the closure can be copied without copying the
  // subscription. Session, pool and setup are captured by value because this method returns while
  // the thread runs.
  threads->spawn([receiver = std::make_shared<core::Broadcast<TurnEvent>::Receiver>(std::move(receiver)), setup,
                  entry, pool = d_.pool, session, running = running_]() mutable {
    ClaudeForwarderRuntimeContext context(entry, pool, session, setup.turn_id, setup.threads);
    run_claude_forwarder(std::move(*receiver), context, setup);
    // Runs when the forwarder returns for whatever reason, so a turn that never reported its
    // completion does not stay listed as running. Ending a turn that already left the table does
    // nothing.
    running->end(setup.turn_id);
  });
  record_metadata(a.auto_session, entry.id, "claude", session_id);
  // The send has a thread of its own because it lasts as long as the turn, while the caller is
  // answered at once. It shares terminal_seen with the forwarder, which is how it learns whether
  // an end was already reported.
  threads->spawn([params, images, session, turn_id, pool = d_.pool, entry, seen = setup.terminal_seen] {
    auto result =
        images ? session->send_message(params, turn_id) : session->send_message_with_auto_compact_retry(params, turn_id);
    // A failure is logged and recorded in the pool, then sent into the session's event stream if
    // no terminal event was seen. Skipping that last step when one was seen spares the page a
    // second ending. No prewarm follows a failure.
    if (!result) {
      log::error("Claude send_message failed: {}", result.error());
      if (pool->record_failure) pool->record_failure(entry, result.error(), kSendSource);
      // A send that failed before its turn said so ends the forwarder here.
      if (!seen->load()) session->emit(turn_id, ev::TurnError{entry.id, result.error(), std::nullopt});
      return;
    }
    // Prepares the next turn with this one's settings but none of its content. The fork id is
    // cleared because the fork has now been made, and the session is asked for its id again, since
    // a fork began with none. A failed prewarm is only logged: the finished turn is unaffected.
    SendMessageParams next = params;
    next.text.clear();
    next.images.reset();
    next.fork_session_id.reset();
    next.continue_session = true;
    next.session_id = session->get_session_id();
    if (auto warmed = session->prewarm(next); !warmed)
      log::warn("Claude prewarm (next turn) failed: {}", warmed.error());
  });
  StartedTurn turn{.id = turn_id};
  // Returned while the turn may still be running; its text and any later failure arrive as events
  // under this turn id. For a fork, session_id is empty here.
  return SendReply(SendAnswer{
      .engine = "claude",
      .model_resolution = resolution,
      .result = SendResult{.model_resolution = resolution, .session_id = session_id, .turn = turn},
      .session_id = session_id,
      .turn = turn});
}


// Gemini and OpenCode differ in their model rule, ids and forwarder.
template <class Session>
Result<SendReply> Router::send_cli(EngineManager& m, EngineType type, const MessageArgs& a, SendMessageParams params,
                               std::string_view prefix) {
  // Session must be the class that belongs to type, since type picks the instance and Session the
  // interface used on it. The caller has already chosen the model; only the session id is added to
  // params here.
  auto entry = TRY(workspace(a.workspace_id));
  auto session = session_for<Session>(m, type, entry.id, entry.path);
  if (!session) return Errf("the {} engine is not available", engine_display_name(type));
  std::optional<std::string> session_id = a.session_id;
  // A given id wins. Otherwise a continued conversation takes the session's current id, possibly
  // none, and a new one gets a fresh UUID.
  if (!session_id) session_id = a.continue_session ? session->get_session_id() : std::optional(crypto::uuid_v4());
  params.session_id = session_id;
  // The prefix only shapes the ids: "gemini" yields a turn id starting "gemini-turn-" and an item
  // id starting "gemini-item-".
  std::string name(prefix);
  auto turn_id = router::new_turn_id(name + "-turn-");
  ForwarderSetup setup{.turn_id = turn_id,
                       .thread_id = a.thread_id.value_or(turn_id),
                       .item_id = router::new_turn_id(name + "-item-"),
                       // A new conversation's id is none the agent knows yet: it names its own.
                       .emit = turn_emitter(entry.id, turn_id, type, a.text,
                                            a.continue_session ? session_id : std::nullopt),
                       .threads = m.turn_threads(),
                       .clock = d_.clock};
  // As with Claude, the subscription is taken before either thread starts, so the forwarder sees
  // the turn from its first event.
  auto receiver = std::make_shared<core::Broadcast<TurnEvent>::Receiver>(session->subscribe());
  auto threads = m.turn_threads();
  threads->spawn([receiver, setup, type, running = running_]() mutable {
    // Gemini is tested by name and everything else goes to the OpenCode forwarder, so a third
    // engine sent through this template would need its own branch.
    if (type == EngineType::Gemini)
      run_gemini_forwarder(std::move(*receiver), setup);
    else
      run_opencode_forwarder(std::move(*receiver), setup);
    running->end(setup.turn_id);
  });
  // Success needs nothing more here, as the events have told the page. A failure is turned into a
  // TurnError only if no terminal event was seen; otherwise the forwarder already has its ending.
  threads->spawn([session, params, turn_id, type, seen = setup.terminal_seen] {
    auto result = session->send_message(params, turn_id);
    if (result) return;
    log::error("{} send_message failed: {}", engine_display_name(type), result.error());
    if (!seen->load()) session->emit_turn_event(turn_id, ev::TurnError{session->workspace_id(), result.error(), std::nullopt});
  });
  // Recorded as soon as the turn is launched, without waiting to learn whether it succeeds. The
  // synchronous path records only after an answer.
  record_metadata(a.auto_session, entry.id, engine_wire_name(type), session_id);
  StartedTurn turn{.id = turn_id};
  return SendReply(SendAnswer{.engine = std::string(engine_wire_name(type)),
                              .result = SendResult{.turn = turn},
                              .session_id = session_id,
                              .turn = turn});
}


// The false passed to cli_params drops any agent and variant in the request, as they are OpenCode
// settings here.
Result<SendReply> Router::send_gemini(EngineManager& m, const MessageArgs& a, const std::optional<std::string>& spec_root) {
  return send_cli<gemini::GeminiSession>(m, EngineType::Gemini, a,
                                         cli_params(a, gemini_model(a.model, true, m.get_engine_config(EngineType::Gemini)), spec_root, false), "gemini");
}

// Passes true to cli_params, so the requested agent and variant reach the session.
Result<SendReply> Router::send_opencode(EngineManager& m, const MessageArgs& a,
                                    const std::optional<std::string>& spec_root) {
  return send_cli<opencode::OpenCodeSession>(m, EngineType::OpenCode, a,
                                             cli_params(a, opencode_model(a.model, true, m.get_engine_config(EngineType::OpenCode)), spec_root, true), "opencode");
}

// ---- engine_send_message_sync ----
// The wait runs on the engines' turn threads; the caller's thread is free at once.
Status Router::send_message_sync(const SyncParams& p, command_registry::Later<SyncReply> later) {
  // An error returned from this method means later is not called; once it returns success, later
  // has the outcome, be it an answer or an error. Keep to one or the other, or the caller is
  // answered twice.
  auto a = message_args(p);
  if (remote()) {
    // Blank text is refused before the daemon is called, so a prompt of spaces costs no round
    // trip.
    if (unicode::trim(a.text).empty()) return Err("Prompt text cannot be empty");
    remote_bridge::SendMessageSyncRequest r = a;
    auto [method, params] = remote_bridge::remote_engine_send_message_sync_request(
        std::move(r), [](const std::string& p) { return remote_backend::normalize_path_for_remote(p); });
    // The remote call completes on the caller's thread, so later has been called by the time this
    // returns. Only the local path below hands the wait to a turn thread.
    auto answer = call_remote(method, params);
    if (!answer) later(std::unexpected(std::move(answer.error())));
    else later(SyncReply::passed_on(*answer));
    return {};
  }
  TRY(check_auto_session(a));
  if (unicode::trim(a.text).empty()) return Err("Prompt text cannot be empty");
  auto m = TRY(manager());
  auto engine = a.engine.value_or(m->get_active_engine());
  // A configured refusal text turns Codex away here, ahead of the gate, so its message is the one
  // the caller sees.
  if (engine == EngineType::Codex && d_.sync_codex_refusal) return Err(*d_.sync_codex_refusal);
  if (auto gate = gate_error(engine, settings())) return Err(std::string(*gate));
  // The closure holds self and the manager by value, so both last until the turn has been
  // answered, however long after this call that is.
  auto self = shared_from_deps();
  bool started = m->turn_threads()->spawn([self, m, engine, a = std::move(a), later] {
    auto answer = self->run_sync(*m, engine, a);
    if (!answer) later(std::unexpected(std::move(answer.error())));
    else later(SyncReply(*answer));
  });
  // A refused spawn is reported through later and the method still returns success, so this
  // failure reaches the caller once.
  if (!started) later(Err("the application is shutting down"));
  return {};
}


// Blocks its thread until the turn has answered, failed or timed out, so it is to be run off the
// caller's thread. Claude, Gemini and OpenCode then use a second thread through send_within_limit.
Result<SyncAnswer> Router::run_sync(EngineManager& m, EngineType engine, const MessageArgs& a) {
  auto spec_root = router::normalize_spec_root(a.custom_spec_root);
  auto answer = [](EngineType type, const std::optional<std::string>& session_id, const std::string& text) {
    SyncAnswer out{.engine = std::string(engine_wire_name(type)), .text = text};
    // A Codex answer carries no session id, whatever is passed in.
    if (type != EngineType::Codex) out.session_id = session_id;
    return out;
  };
  // Codex returns before the workspace lookup and does not go through send_within_limit. Its
  // auto-session data is handed over with the request, so record_metadata is not called here.
  if (engine == EngineType::Codex) {
    codex_prompt::CodexPromptDeps deps{.ensure_session = d_.ensure_codex_session,
                                       .emit = emitter(),
                                       .record_auto_session_metadata = d_.record_auto_session_metadata};
    auto text = TRY(codex_prompt::run_codex_prompt_sync(
        deps, codex_prompt::CodexPromptRequest{.workspace_id = a.workspace_id,
                                               .prompt = a.text,
                                               .model = a.model,
                                               .effort = a.effort,
                                               .access_mode = a.access_mode,
                                               .spec_root = spec_root,
                                               .auto_session = a.auto_session}));
    return answer(engine, std::nullopt, text);
  }
  auto entry = TRY(workspace(a.workspace_id));
  if (engine == EngineType::Claude) {
    auto session = session_for<claude::ClaudeSession>(m, engine, entry.id, entry.path);
    if (!session) return Err("the Claude engine is not available");
    bool images = router::has_nonblank_image(a.images);
    auto fork = TRY(claude_fork_session_id(a));
    std::optional<std::string> session_id;
    // Two rules for the session id, chosen by a dependency flag. With the flag set, a fork has
    // none, a given id is kept, and otherwise only a continued conversation uses the current one:
    // given "a" with continue false yields "a", and nothing given yields none. Without it, the
    // shared resolver decides.
    if (!d_.sync_claude_keeps_given_session)
      session_id = router::resolve_claude_session_id_for_engine_send(fork, a.session_id, a.continue_session,
                                                                     session->get_session_id());
    else if (!fork)
      session_id = a.session_id ? a.session_id : a.continue_session ? session->get_session_id() : std::nullopt;
    auto params = claude_send_params(a, claude_runtime_model(a.model), session_id, fork, spec_root);
    auto turn_id = router::new_turn_id("claude-sync-");
    // The result is kept unopened, unlike the Gemini and OpenCode case below, because metadata may
    // have to be recorded even when the send failed.
    auto result = send_within_limit(
        m, session, turn_id,
        [session, params, turn_id, images] {
          return images ? session->send_message(params, turn_id)
                        : session->send_message_with_auto_compact_retry(params, turn_id);
        },
        "Claude response timed out");
    // With the flag set, metadata is recorded only after success. Without it, a failed turn is
    // recorded too, and the resolver is given the id the session holds after the failure.
    if (a.auto_session && d_.sync_claude_keeps_given_session) {
      if (result) record_metadata(a.auto_session, entry.id, "claude", session_id);
    } else if (a.auto_session) {
      auto reported = result ? session_id : session->get_session_id();
      record_metadata(a.auto_session, entry.id, "claude",
                      router::resolve_claude_auto_session_metadata_session_id(result.has_value(), session_id,
                                                                              reported));
    }
    // Only now does a failed send leave the method, once the metadata step above has run.
    return answer(engine, session_id, TRY(std::move(result)));
  }
  bool gemini = engine == EngineType::Gemini;
  // This lookup returns the common session type, which serves for sending and interrupting. The
  // current session id is read from the concrete types, hence the two casts; the one that does not
  // match gives null and leaves current alone.
  auto session = m.session_for(engine, entry.id, entry.path);
  if (!session) return Errf("the {} engine is not available", engine_display_name(engine));
  std::optional<std::string> current;
  if (auto g = std::dynamic_pointer_cast<gemini::GeminiSession>(session)) current = g->get_session_id();
  if (auto o = std::dynamic_pointer_cast<opencode::OpenCodeSession>(session)) current = o->get_session_id();
  std::optional<std::string> session_id = a.session_id;
  // Same order as the streamed send: the given id, the current one when continuing, else a fresh
  // UUID.
  if (!session_id) session_id = a.continue_session ? current : std::optional(crypto::uuid_v4());
  // False for warn keeps a dropped model out of the log on this path, though the fallback is the
  // same.
  auto params = gemini ? cli_params(a, gemini_model(a.model, false, m.get_engine_config(EngineType::Gemini)), spec_root, false)
                       : cli_params(a, opencode_model(a.model, false, m.get_engine_config(EngineType::OpenCode)), spec_root, true);
  params.session_id = session_id;
  auto turn_id = router::new_turn_id(gemini ? "gemini-sync-" : "opencode-sync-");
  // An error or timeout returns from here, so the metadata below is recorded only for a turn that
  // answered.
  auto text = TRY(send_within_limit(
      m, session, turn_id, [session, params, turn_id] { return session->send(params, turn_id); },
      gemini ? "Gemini response timed out" : "OpenCode response timed out"));
  record_metadata(a.auto_session, entry.id, engine_wire_name(engine), session_id);
  return answer(engine, session_id, text);
}

}  // namespace router_commands
}  // namespace tolvex::engine
