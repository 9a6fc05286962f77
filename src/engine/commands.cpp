#include "engine/commands.h"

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
#include "engine/router_rules.h"
#include "engine/send_request.h"
#include "engine/status.h"
#include "engine/task_output.h"
#include "core/turn_threads.h"
#include "event_sink/event_sink.h"
#include "remote_backend/path.h"
#include "types/json_text_reader.h"
#include "types/json_writer.h"

namespace tolvex::engine::router_commands {

// An engine as a caller names it. The exact wire name reads everywhere; a
// remote client may also write it with blanks around it or in another case
// (" Gemini "). Anything else fails with the strict reading's own message.
struct EngineName {
  EngineType type = EngineType::Claude;
};

// A synchronous message; the streamed one also names the thread it continues.
struct SyncParams {
  std::string workspace_id, text;
  std::optional<EngineName> engine;
  std::optional<std::string> model, effort;
  bool disable_thinking = false;
  std::optional<std::string> access_mode;
  std::optional<std::vector<std::string>> images;
  bool continue_session = false;
  std::optional<std::string> session_id, fork_session_id, agent, variant, custom_spec_root;
  std::optional<nlohmann::json> auto_session;
};
struct SendParams {
  SyncParams message;
  std::optional<std::string> thread_id;
};

struct PrewarmParams {
  std::string workspace_id;
  std::optional<std::string> model, effort;
  std::optional<bool> disable_thinking;
  std::optional<std::string> access_mode, custom_spec_root;
  std::optional<bool> continue_session;
  std::optional<std::string> session_id;
};
struct WorkspaceParams {
  std::string workspace_id;
};
struct InterruptTurnParams {
  std::string workspace_id, turn_id;
  std::optional<EngineName> engine;
};
struct EngineTypeParams {
  EngineName engine_type;
};
struct EngineModelsParams {
  EngineName engine_type;
  bool force_refresh = false;
};
struct ArtifactParams {
  std::string workspace_id, path;
};

}  // namespace tolvex::engine::router_commands

namespace tolvex::types {

namespace {

using tolvex::engine::router_commands::EngineName;

ReadStatus engine_name_read_value(const Codec&, const nlohmann::json& value, void* out) {
  auto& name = *static_cast<EngineName*>(out);
  const Codec& strict = codec_of<engine::EngineType>();
  auto read = strict.read_value(strict, value, &name.type);
  if (read || !value.is_string()) return read;
  auto named = engine::parse_engine_type_string(value.get_ref<const std::string&>());
  if (!named) return read;
  name.type = *named;
  return {};
}

ReadStatus engine_name_read_text(const Codec& codec, TextReader& reader, void* out) {
  nlohmann::json value;
  TRY(reader.parse_any(value));
  return engine_name_read_value(codec, value, out);
}

void engine_name_write(const Codec&, JsonWriter& writer, const void* in) {
  writer.string_value(engine::engine_wire_name(static_cast<const EngineName*>(in)->type));
}

void engine_name_to_value(const Codec&, const void* in, nlohmann::json& out) {
  out = std::string(engine::engine_wire_name(static_cast<const EngineName*>(in)->type));
}

}  // namespace

template <>
struct CodecFor<EngineName> {
  static const Codec& get() {
    static const Codec codec{codec_of<engine::EngineType>().expecting, &engine_name_read_text,
                             &engine_name_read_value, &engine_name_write, &engine_name_to_value};
    return codec;
  }
};

}  // namespace tolvex::types

TOLVEX_DECLARE_RECORD(tolvex::engine::router_commands::SendParams);
TOLVEX_DECLARE_RECORD(tolvex::engine::router_commands::SyncParams);
TOLVEX_DECLARE_RECORD(tolvex::engine::router_commands::PrewarmParams);
TOLVEX_DECLARE_RECORD(tolvex::engine::router_commands::WorkspaceParams);
TOLVEX_DECLARE_RECORD(tolvex::engine::router_commands::InterruptTurnParams);
TOLVEX_DECLARE_RECORD(tolvex::engine::router_commands::EngineTypeParams);
TOLVEX_DECLARE_RECORD(tolvex::engine::router_commands::EngineModelsParams);
TOLVEX_DECLARE_RECORD(tolvex::engine::router_commands::ArtifactParams);

// A remote client's `autoSession` is checked by a dependency (the session
// catalog's record lives above this module), so the field takes any value.
const tolvex::types::RecordSchema& tolvex::types::RecordTraits<tolvex::engine::router_commands::SyncParams>::schema() {
  using P = tolvex::engine::router_commands::SyncParams;
  static const RecordSchema schema = make_record_schema<P>(
      "SyncParams",
      {field<&P::workspace_id>("workspaceId", Presence::Required), field<&P::text>("text", Presence::Required),
       field<&P::engine>("engine"), field<&P::model>("model"), field<&P::effort>("effort"),
       field<&P::disable_thinking>("disableThinking"), field<&P::access_mode>("accessMode"),
       field<&P::images>("images"), field<&P::continue_session>("continueSession"),
       field<&P::session_id>("sessionId"), field<&P::fork_session_id>("forkSessionId"), field<&P::agent>("agent"),
       field<&P::variant>("variant"), field<&P::custom_spec_root>("customSpecRoot"),
       field<&P::auto_session>("autoSession")});
  return schema;
}

const tolvex::types::RecordSchema& tolvex::types::RecordTraits<tolvex::engine::router_commands::SendParams>::schema() {
  using P = tolvex::engine::router_commands::SendParams;
  static const RecordSchema schema =
      make_record_schema<P>("SendParams", {flat<&P::message>(), field<&P::thread_id>("threadId")});
  return schema;
}

const tolvex::types::RecordSchema&
tolvex::types::RecordTraits<tolvex::engine::router_commands::PrewarmParams>::schema() {
  using P = tolvex::engine::router_commands::PrewarmParams;
  static const RecordSchema schema = make_record_schema<P>(
      "PrewarmParams",
      {field<&P::workspace_id>("workspaceId", Presence::Required), field<&P::model>("model"),
       field<&P::effort>("effort"), field<&P::disable_thinking>("disableThinking"),
       field<&P::access_mode>("accessMode"), field<&P::custom_spec_root>("customSpecRoot"),
       field<&P::continue_session>("continueSession"), field<&P::session_id>("sessionId")});
  return schema;
}

const tolvex::types::RecordSchema&
tolvex::types::RecordTraits<tolvex::engine::router_commands::WorkspaceParams>::schema() {
  using P = tolvex::engine::router_commands::WorkspaceParams;
  static const RecordSchema schema =
      make_record_schema<P>("WorkspaceParams", {field<&P::workspace_id>("workspaceId", Presence::Required)});
  return schema;
}

const tolvex::types::RecordSchema&
tolvex::types::RecordTraits<tolvex::engine::router_commands::InterruptTurnParams>::schema() {
  using P = tolvex::engine::router_commands::InterruptTurnParams;
  static const RecordSchema schema = make_record_schema<P>(
      "InterruptTurnParams", {field<&P::workspace_id>("workspaceId", Presence::Required),
                              field<&P::turn_id>("turnId", Presence::Required), field<&P::engine>("engine")});
  return schema;
}

const tolvex::types::RecordSchema&
tolvex::types::RecordTraits<tolvex::engine::router_commands::EngineTypeParams>::schema() {
  using P = tolvex::engine::router_commands::EngineTypeParams;
  static const RecordSchema schema = make_record_schema<P>(
      "EngineTypeParams", {field<&P::engine_type>("engineType", Presence::Required).read_as(ParamRule::Named)});
  return schema;
}

const tolvex::types::RecordSchema&
tolvex::types::RecordTraits<tolvex::engine::router_commands::EngineModelsParams>::schema() {
  using P = tolvex::engine::router_commands::EngineModelsParams;
  static const RecordSchema schema = make_record_schema<P>(
      "EngineModelsParams", {field<&P::engine_type>("engineType", Presence::Required).read_as(ParamRule::Named),
                             field<&P::force_refresh>("forceRefresh")});
  return schema;
}

const tolvex::types::RecordSchema&
tolvex::types::RecordTraits<tolvex::engine::router_commands::ArtifactParams>::schema() {
  using P = tolvex::engine::router_commands::ArtifactParams;
  static const RecordSchema schema = make_record_schema<P>(
      "ArtifactParams",
      {field<&P::workspace_id>("workspaceId", Presence::Required), field<&P::path>("path", Presence::Required)});
  return schema;
}

namespace tolvex::engine {

using command_registry::AnswerValue;
using command_registry::CommandAnswer;
using command_registry::CommandCall;
using nlohmann::json;

// The longest a synchronous message waits for its turn.
inline constexpr core::NamedTimeout kSyncSendTimeout{"engine.sync_send", std::chrono::seconds(900)};

namespace router_commands {

namespace {

namespace ev = events;

constexpr std::string_view kSendSource = "engine-send-message";

std::string debug_form(const std::optional<std::string>& value) {
  return value ? "Some(\"" + *value + "\")" : std::string("None");
}

std::string_view status_display_name(EngineType type) {
  switch (type) {
    case EngineType::Claude:
      return "Claude Code";
    case EngineType::Codex:
      return "Codex";
    case EngineType::Gemini:
      return "Gemini";
    case EngineType::OpenCode:
      return "OpenCode";
  }
  return "";
}

// "Claude", "Codex", "Gemini", "OpenCode".
std::string_view short_engine_name(EngineType type) {
  return type == EngineType::Claude ? std::string_view("Claude") : status_display_name(type);
}

// The gate text of a switched-off engine, or none.
std::optional<std::string_view> gate_error(EngineType type, const types::AppSettings& settings) {
  if (type == EngineType::Gemini && !settings.gemini_enabled) return kGeminiDisabledError;
  if (type == EngineType::OpenCode && !settings.opencode_enabled) return kOpenCodeDisabledError;
  return std::nullopt;
}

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
  a.continue_session = p.continue_session;
  a.thread_id = std::move(thread_id);
  a.session_id = p.session_id;
  a.fork_session_id = p.fork_session_id;
  a.agent = p.agent;
  a.variant = p.variant;
  a.custom_spec_root = p.custom_spec_root;
  if (p.auto_session && !p.auto_session->is_null()) a.auto_session = p.auto_session;
  return a;
}

command_registry::CommandAnswer as_answer(Result<json> value) {
  if (!value) return std::unexpected(std::move(value.error()));
  return AnswerValue(*value);
}

json opt_json(const std::optional<std::string>& v) { return v ? json(*v) : json(nullptr); }

// The request forwarded to the daemon, as received.
// The session a Claude turn forks, trimmed; a blank one is refused.
Result<std::optional<std::string>> claude_fork_session_id(const MessageArgs& a) {
  if (!a.fork_session_id) return std::optional<std::string>();
  std::string trimmed(unicode::trim(*a.fork_session_id));
  if (trimmed.empty()) return Err("forkSessionId is required for Claude fork session");
  return std::optional<std::string>(std::move(trimmed));
}

// The requested Claude model, trimmed, when the CLI takes its shape.
std::optional<std::string> claude_runtime_model(const std::optional<std::string>& requested) {
  if (!requested) return std::nullopt;
  std::string trimmed(unicode::trim(*requested));
  if (trimmed.empty() || !router::is_valid_claude_model_for_passthrough(trimmed)) return std::nullopt;
  return trimmed;
}

// What a Claude turn sends, asynchronous or not.
SendMessageParams claude_send_params(const MessageArgs& a, std::optional<std::string> model,
                                     std::optional<std::string> session_id, std::optional<std::string> fork,
                                     const std::optional<std::string>& spec_root) {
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
    for (const auto& image : *a.images) images.push_back(remote_backend::normalize_path_for_remote(image));
    p["images"] = std::move(images);
  } else {
    p["images"] = nullptr;
  }
  p["continueSession"] = a.continue_session;
  p["autoSession"] = a.auto_session ? *a.auto_session : json(nullptr);
  return p;
}

class Router {
 public:
  explicit Router(EngineCommandDeps deps) : d_(std::move(deps)) {
    if (!d_.pool) d_.pool = std::make_shared<ClaudePoolOps>();
  }

  // ---- shared ----
  Result<std::shared_ptr<EngineManager>> manager() const {
    auto m = d_.engines ? d_.engines() : nullptr;
    if (!m) return Err("the engines are not loaded");
    if (d_.sync_engine_configs) d_.sync_engine_configs();
    return m;
  }
  types::AppSettings settings() const { return d_.settings ? d_.settings() : types::AppSettings{}; }
  Result<types::WorkspaceEntry> workspace(const std::string& id) const {
    auto entry = d_.workspace ? d_.workspace(id) : std::nullopt;
    if (!entry) return Err("Workspace not found");
    return *entry;
  }
  bool remote() const { return d_.remote.on(); }
  Result<json> call_remote(std::string_view method, const json& params) const {
    return remote_bridge::call_remote_typed<json>(d_.remote.call, method, params);
  }
  AppServerEmit emitter() const {
    return [emitter = d_.emitter](event_sink::AppServerEvent event) {
      if (emitter) (void)emitter->emit_app_server_event(std::move(event));
    };
  }
  // A remote client's autoSession must read as the catalog's record.
  Status check_auto_session(const MessageArgs& a) const {
    if (!a.auto_session || !d_.check_auto_session) return {};
    return d_.check_auto_session(*a.auto_session);
  }
  void record_metadata(const std::optional<json>& metadata, const std::string& workspace_id, std::string_view engine,
                       const std::optional<std::string>& session_id) const {
    if (!metadata || !session_id || !d_.record_auto_session_metadata) return;
    d_.record_auto_session_metadata(workspace_id, std::string(engine) + ":" + *session_id, *metadata);
  }

  template <class S>
  static std::shared_ptr<S> session_for(EngineManager& m, EngineType type, const std::string& ws,
                                        const std::string& path) {
    return std::dynamic_pointer_cast<S>(m.session_for(type, ws, path));
  }
  template <class S>
  static std::shared_ptr<S> existing_session(EngineManager& m, EngineType type, const std::string& ws) {
    auto* cli = m.engine(type);
    return cli ? std::dynamic_pointer_cast<S>(cli->find(ws)) : nullptr;
  }

  // ---- engine_send_message ----
  CommandAnswer send_message(const SendParams& p) { return send_request(message_args(p.message, p.thread_id)); }

  CommandAnswer send_request(const MessageArgs& a) {
    if (remote()) return AnswerValue(TRY(call_remote("engine_send_message", remote_send_message_params(a))));
    TRY(check_auto_session(a));
    auto m = TRY(manager());
    auto active = m->get_active_engine();
    auto engine = a.engine.value_or(active);
    auto s = settings();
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
        if (d_.send_codex_message) return send_codex(a, spec_root);
        json out = json::object();
        out["delegateTo"] = "send_user_message";
        out["engine"] = "codex";
        return AnswerValue(out);
      }
      case EngineType::Claude:
        return send_claude(*m, a, spec_root);
      case EngineType::Gemini:
        return send_gemini(*m, a, spec_root);
      case EngineType::OpenCode:
        return send_opencode(*m, a, spec_root);
    }
    return Err("unknown engine");
  }

  // The message goes to the Codex turn command itself, which answers it.
  CommandAnswer send_codex(const MessageArgs& a, const std::optional<std::string>& spec_root) {
    if (!a.thread_id) return Err("threadId is required for codex engine_send_message");
    json params = json::object();
    params["workspaceId"] = a.workspace_id;
    params["threadId"] = *a.thread_id;
    params["text"] = a.text;
    if (a.model) params["model"] = *a.model;
    if (a.effort) params["effort"] = *a.effort;
    if (a.access_mode) params["accessMode"] = *a.access_mode;
    if (a.images) params["images"] = *a.images;
    if (spec_root) params["customSpecRoot"] = *spec_root;
    return d_.send_codex_message(params);
  }

  CommandAnswer send_claude(EngineManager& m, const MessageArgs& a, const std::optional<std::string>& spec_root) {
    auto entry = TRY(workspace(a.workspace_id));
    if (d_.pool->record_starting) d_.pool->record_starting(entry, kSendSource);
    auto session = session_for<claude::ClaudeSession>(m, EngineType::Claude, entry.id, entry.path);
    if (!session) return Err("the Claude engine is not available");
    bool images = router::has_nonblank_image(a.images);
    auto fork = TRY(claude_fork_session_id(a));
    std::optional<std::string> session_id;  // none for a fork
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
    json resolution = json::object();
    resolution["requestedModel"] = opt_json(a.model);
    resolution["runtimeModel"] = opt_json(runtime_model);
    resolution["willPassToCli"] = runtime_model.has_value();
    resolution["fallbackReason"] = !a.model ? json("not-requested") : runtime_model ? json(nullptr) : json("invalid-shape");

    auto params = claude_send_params(a, runtime_model, session_id, fork, spec_root);
    auto turn_id = router::new_turn_id("claude-turn-");
    auto thread_id = a.thread_id.value_or(turn_id);
    session->register_turn_thread_id(turn_id, thread_id);
    ForwarderSetup setup{.turn_id = turn_id,
                         .thread_id = thread_id,
                         .item_id = router::new_turn_id("claude-item-"),
                         .reasoning_item_id = router::new_turn_id("claude-reasoning-"),
                         .emit = emitter(),
                         .threads = m.turn_threads(),
                         .clock = d_.clock};
    auto receiver = session->subscribe();
    auto threads = m.turn_threads();
    threads->spawn([receiver = std::make_shared<core::Broadcast<TurnEvent>::Receiver>(std::move(receiver)), setup,
                    entry, pool = d_.pool, session]() mutable {
      ClaudeForwarderRuntimeContext context(entry, pool, session, setup.turn_id, setup.threads);
      run_claude_forwarder(std::move(*receiver), context, setup);
    });
    record_metadata(a.auto_session, entry.id, "claude", session_id);
    threads->spawn([params, images, session, turn_id, pool = d_.pool, entry, seen = setup.terminal_seen] {
      auto result =
          images ? session->send_message(params, turn_id) : session->send_message_with_auto_compact_retry(params, turn_id);
      if (!result) {
        log::error("Claude send_message failed: {}", result.error());
        if (pool->record_failure) pool->record_failure(entry, result.error(), kSendSource);
        // A send that failed before its turn said so ends the forwarder here.
        if (!seen->load()) session->emit(turn_id, ev::TurnError{entry.id, result.error(), std::nullopt});
        return;
      }
      SendMessageParams next = params;
      next.text.clear();
      next.images.reset();
      next.fork_session_id.reset();
      next.continue_session = true;
      next.session_id = session->get_session_id();
      if (auto warmed = session->prewarm(next); !warmed)
        log::warn("Claude prewarm (next turn) failed: {}", warmed.error());
    });
    json turn = json::object();
    turn["id"] = turn_id;
    turn["status"] = "started";
    json result = json::object();
    result["sessionId"] = opt_json(session_id);
    result["modelResolution"] = resolution;
    result["turn"] = turn;
    json out = result;
    out["engine"] = "claude";
    out["result"] = result;
    return AnswerValue(out);
  }

  // Gemini and OpenCode differ in their model rule, ids and forwarder.
  template <class Session>
  CommandAnswer send_cli(EngineManager& m, EngineType type, const MessageArgs& a, SendMessageParams params,
                         std::string_view prefix) {
    auto entry = TRY(workspace(a.workspace_id));
    auto session = session_for<Session>(m, type, entry.id, entry.path);
    if (!session) return Errf("the {} engine is not available", engine_display_name(type));
    std::optional<std::string> session_id = a.session_id;
    if (!session_id) session_id = a.continue_session ? session->get_session_id() : std::optional(crypto::uuid_v4());
    params.session_id = session_id;
    std::string name(prefix);
    auto turn_id = router::new_turn_id(name + "-turn-");
    ForwarderSetup setup{.turn_id = turn_id,
                         .thread_id = a.thread_id.value_or(turn_id),
                         .item_id = router::new_turn_id(name + "-item-"),
                         .emit = emitter(),
                         .threads = m.turn_threads(),
                         .clock = d_.clock};
    auto receiver = std::make_shared<core::Broadcast<TurnEvent>::Receiver>(session->subscribe());
    auto threads = m.turn_threads();
    threads->spawn([receiver, setup, type]() mutable {
      if (type == EngineType::Gemini)
        run_gemini_forwarder(std::move(*receiver), setup);
      else
        run_opencode_forwarder(std::move(*receiver), setup);
    });
    threads->spawn([session, params, turn_id, type, seen = setup.terminal_seen] {
      auto result = session->send_message(params, turn_id);
      if (result) return;
      log::error("{} send_message failed: {}", engine_display_name(type), result.error());
      if (!seen->load()) session->emit_turn_event(turn_id, ev::TurnError{session->workspace_id(), result.error(), std::nullopt});
    });
    record_metadata(a.auto_session, entry.id, engine_wire_name(type), session_id);
    json turn = json::object();
    turn["id"] = turn_id;
    turn["status"] = "started";
    json out = json::object();
    out["engine"] = engine_wire_name(type);
    out["sessionId"] = opt_json(session_id);
    out["turn"] = turn;
    out["result"] = json{{"turn", turn}};
    return AnswerValue(out);
  }

  static std::optional<std::string> gemini_model(const std::optional<std::string>& model, bool warn,
                                                 const std::optional<EngineConfig>& config) {
    if (!model) return configured_model(config);
    std::string trimmed(unicode::trim(*model));
    if (!trimmed.empty() && !router::is_likely_foreign_model_for_gemini(trimmed)) return trimmed;
    if (warn) log::warn("[engine_send_message] dropped invalid gemini model={}, fallback to default", debug_form(model));
    return configured_model(config);
  }
  // Nothing usable asked for: the engine's configured default model, else
  // none, so OpenCode runs the model of the user's own configuration.
  static std::optional<std::string> opencode_model(const std::optional<std::string>& model, bool warn,
                                                   const std::optional<EngineConfig>& config) {
    if (model) {
      std::string trimmed(unicode::trim(*model));
      if (!trimmed.empty() && !router::is_likely_legacy_claude_model_id(trimmed)) return trimmed;
      if (warn)
        log::warn("[engine_send_message] dropped invalid opencode model={}, fallback to default", debug_form(model));
    }
    return configured_model(config);
  }
  static std::optional<std::string> configured_model(const std::optional<EngineConfig>& config) {
    if (!config || !config->default_model) return std::nullopt;
    std::string trimmed(unicode::trim(*config->default_model));
    if (trimmed.empty()) return std::nullopt;
    return trimmed;
  }

  static SendMessageParams cli_params(const MessageArgs& a, std::optional<std::string> model,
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

  CommandAnswer send_gemini(EngineManager& m, const MessageArgs& a, const std::optional<std::string>& spec_root) {
    return send_cli<gemini::GeminiSession>(m, EngineType::Gemini, a,
                                           cli_params(a, gemini_model(a.model, true, m.get_engine_config(EngineType::Gemini)), spec_root, false), "gemini");
  }
  CommandAnswer send_opencode(EngineManager& m, const MessageArgs& a, const std::optional<std::string>& spec_root) {
    return send_cli<opencode::OpenCodeSession>(m, EngineType::OpenCode, a,
                                               cli_params(a, opencode_model(a.model, true, m.get_engine_config(EngineType::OpenCode)), spec_root, true),
                                               "opencode");
  }

  // ---- engine_send_message_sync ----
  // The wait runs on the engines' turn threads; the caller's thread is free at once.
  Status send_message_sync(const SyncParams& p, command_registry::Later<AnswerValue> later) {
    auto a = message_args(p);
    if (remote()) {
      if (unicode::trim(a.text).empty()) return Err("Prompt text cannot be empty");
      remote_bridge::SendMessageSyncRequest r = a;
      auto [method, params] = remote_bridge::remote_engine_send_message_sync_request(
          std::move(r), [](const std::string& p) { return remote_backend::normalize_path_for_remote(p); });
      later(as_answer(call_remote(method, params)));
      return {};
    }
    TRY(check_auto_session(a));
    if (unicode::trim(a.text).empty()) return Err("Prompt text cannot be empty");
    auto m = TRY(manager());
    auto engine = a.engine.value_or(m->get_active_engine());
    if (engine == EngineType::Codex && d_.sync_codex_refusal) return Err(*d_.sync_codex_refusal);
    if (auto gate = gate_error(engine, settings())) return Err(std::string(*gate));
    auto self = shared_from_deps();
    bool started = m->turn_threads()->spawn([self, m, engine, a = std::move(a), later] {
      later(as_answer(self->run_sync(*m, engine, a)));
    });
    if (!started) later(Err("the application is shutting down"));
    return {};
  }

  // Runs the send on a thread of its own and waits for it within the limit;
  // at the limit the turn's child is stopped, so nothing runs on unanswered.
  static Result<std::string> send_within_limit(EngineManager& m, std::shared_ptr<EngineSession> session,
                                               const std::string& turn_id, std::function<Result<std::string>()> send,
                                               std::string_view timeout_text) {
    struct Outcome {
      std::mutex mutex;
      std::condition_variable cv;
      std::optional<Result<std::string>> result;
    };
    auto outcome = std::make_shared<Outcome>();
    bool started = m.turn_threads()->spawn([outcome, send = std::move(send)] {
      auto result = send();
      std::lock_guard lock(outcome->mutex);
      outcome->result = std::move(result);
      outcome->cv.notify_all();
    });
    if (!started) return Err("the application is shutting down");
    std::unique_lock lock(outcome->mutex);
    if (core::wait_until(lock, outcome->cv, core::Deadline::after(kSyncSendTimeout.get()),
                         [&] { return outcome->result.has_value(); }))
      return std::move(*outcome->result);
    lock.unlock();
    if (auto stopped = session->interrupt_turn(turn_id); !stopped)
      log::warn("[engine_send_message_sync] stopping timed-out turn {}: {}", turn_id, stopped.error());
    return Err(std::string(timeout_text));
  }

  Result<json> run_sync(EngineManager& m, EngineType engine, const MessageArgs& a) {
    auto spec_root = router::normalize_spec_root(a.custom_spec_root);
    auto answer = [](EngineType type, const std::optional<std::string>& session_id, const std::string& text) {
      nlohmann::ordered_json out;
      out["engine"] = engine_wire_name(type);
      if (type != EngineType::Codex) out["sessionId"] = session_id ? json(*session_id) : json(nullptr);
      out["text"] = text;
      return json(out);
    };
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
      auto session_id = router::resolve_claude_session_id_for_engine_send(fork, a.session_id, a.continue_session,
                                                                          session->get_session_id());
      auto params = claude_send_params(a, claude_runtime_model(a.model), session_id, fork, spec_root);
      auto turn_id = router::new_turn_id("claude-sync-");
      auto result = send_within_limit(
          m, session, turn_id,
          [session, params, turn_id, images] {
            return images ? session->send_message(params, turn_id)
                          : session->send_message_with_auto_compact_retry(params, turn_id);
          },
          "Claude response timed out");
      if (a.auto_session) {
        auto reported = result ? session_id : session->get_session_id();
        record_metadata(a.auto_session, entry.id, "claude",
                        router::resolve_claude_auto_session_metadata_session_id(result.has_value(), session_id,
                                                                                reported));
      }
      return answer(engine, session_id, TRY(std::move(result)));
    }
    bool gemini = engine == EngineType::Gemini;
    auto session = m.session_for(engine, entry.id, entry.path);
    if (!session) return Errf("the {} engine is not available", engine_display_name(engine));
    std::optional<std::string> current;
    if (auto g = std::dynamic_pointer_cast<gemini::GeminiSession>(session)) current = g->get_session_id();
    if (auto o = std::dynamic_pointer_cast<opencode::OpenCodeSession>(session)) current = o->get_session_id();
    std::optional<std::string> session_id = a.session_id;
    if (!session_id) session_id = a.continue_session ? current : std::optional(crypto::uuid_v4());
    auto params = gemini ? cli_params(a, gemini_model(a.model, false, m.get_engine_config(EngineType::Gemini)), spec_root, false)
                         : cli_params(a, opencode_model(a.model, false, m.get_engine_config(EngineType::OpenCode)), spec_root, true);
    params.session_id = session_id;
    auto turn_id = router::new_turn_id(gemini ? "gemini-sync-" : "opencode-sync-");
    auto text = TRY(send_within_limit(
        m, session, turn_id, [session, params, turn_id] { return session->send(params, turn_id); },
        gemini ? "Gemini response timed out" : "OpenCode response timed out"));
    record_metadata(a.auto_session, entry.id, engine_wire_name(engine), session_id);
    return answer(engine, session_id, text);
  }

  // ---- engine_prewarm ----
  CommandAnswer prewarm(const PrewarmParams& p) {
    const auto& workspace_id = p.workspace_id;
    const auto& model = p.model;
    // Not given: the session's own default.
    bool disable_thinking = p.disable_thinking.value_or(false);
    bool continue_session = p.continue_session.value_or(false);
    auto answer = [](const std::optional<std::string>& id) {
      json out = json::object();
      out["engine"] = "claude";
      out["prewarmedSessionId"] = opt_json(id);
      return AnswerValue(out);
    };
    if (remote()) return answer(std::nullopt);
    auto entry = TRY(workspace(workspace_id));
    auto m = TRY(manager());
    auto session = session_for<claude::ClaudeSession>(*m, EngineType::Claude, entry.id, entry.path);
    if (!session) return Err("the Claude engine is not available");
    std::optional<std::string> valid_model;
    if (model) {
      std::string trimmed(unicode::trim(*model));
      if (router::is_valid_claude_model_for_passthrough(trimmed)) valid_model = trimmed;
    }
    std::optional<std::string> resume;
    if (continue_session) {
      resume = sanitize_prewarm_session_id(p.session_id);
      if (!resume) return answer(std::nullopt);
    }
    SendMessageParams params{.model = valid_model,
                             .effort = p.effort,
                             .disable_thinking = disable_thinking,
                             .access_mode = p.access_mode,
                             .continue_session = continue_session,
                             .session_id = resume,
                             .custom_spec_root = router::normalize_spec_root(p.custom_spec_root)};
    return answer(TRY(session->prewarm(params)));
  }

  // ---- interrupts ----
  Status interrupt(const WorkspaceParams& p) {
    if (remote()) {
      auto [method, params] = remote_bridge::remote_engine_interrupt_request(p.workspace_id);
      TRY(call_remote(method, params));
      return {};
    }
    auto m = TRY(manager());
    auto active = m->get_active_engine();
    if (active == EngineType::Codex) {
      log::info("engine_interrupt called for Codex workspace: {}", p.workspace_id);
      return {};
    }
    auto* cli = m->engine(active);
    auto session = cli ? cli->find(p.workspace_id) : nullptr;
    if (session) TRY(session->interrupt());
    return {};
  }

  Status interrupt_turn(const InterruptTurnParams& p) {
    std::optional<EngineType> engine;
    if (p.engine) engine = p.engine->type;
    if (remote()) {
      json params = json::object();
      params["workspaceId"] = p.workspace_id;
      params["turnId"] = p.turn_id;
      params["engine"] = engine ? json(engine_wire_name(*engine)) : json(nullptr);
      TRY(call_remote("engine_interrupt_turn", params));
      return {};
    }
    auto m = TRY(manager());
    auto target = engine.value_or(m->get_active_engine());
    if (target == EngineType::Codex) return {};
    auto* cli = m->engine(target);
    auto session = cli ? cli->find(p.workspace_id) : nullptr;
    if (session) TRY(session->interrupt_turn(p.turn_id));
    return {};
  }

  // ---- status, models, configuration ----
  CommandAnswer detect_engines() {
    if (remote()) return AnswerValue::of(TRY(remote_bridge::call_remote_typed<std::vector<EngineStatus>>(
        d_.remote.call, "detect_engines", json::object())));
    auto s = settings();
    auto statuses = TRY(manager())->detect_engines_with_gates(s.gemini_enabled, s.opencode_enabled);
    return AnswerValue::of(std::vector<EngineStatus>(statuses.begin(), statuses.end()));
  }

  CommandAnswer engine_models(EngineType type, bool force_refresh) {
    if (remote()) {
      json params = json::object();
      params["engineType"] = engine_wire_name(type);
      params["forceRefresh"] = force_refresh;
      return AnswerValue::of(TRY(
          remote_bridge::call_remote_typed<std::vector<ModelInfo>>(d_.remote.call, "get_engine_models", params)));
    }
    auto s = settings();
    if (auto gate = gate_error(type, s)) {
      if (d_.detect_before_answering) return AnswerValue::of(std::vector<ModelInfo>{});
      return Err(std::string(*gate));
    }
    auto m = TRY(manager());
    if (d_.detect_before_answering && type != EngineType::OpenCode) return AnswerValue::of(detected(*m, type).models);
    auto cached_models = [&]() -> std::vector<ModelInfo> {
      auto cached = m->get_engine_status(type);
      return cached ? cached->models : std::vector<ModelInfo>{};
    };
    std::vector<ModelInfo> models;
    auto config = m->get_engine_config(type);
    std::optional<std::string> bin = config ? config->bin_path : std::nullopt;
    switch (type) {
      case EngineType::Claude:
      case EngineType::Codex:
        if (!force_refresh)
          if (auto cached = cached_models(); !cached.empty()) return AnswerValue::of(cached);
        return AnswerValue::of(m->detect_single_engine_with_gates(type, s.gemini_enabled, s.opencode_enabled).models);
      case EngineType::Gemini:
        models = status::detect_gemini_status(bin).models;
        break;
      case EngineType::OpenCode:
        if (auto resolved = agent_cli::resolve_safe_opencode_binary(bin))
          if (auto listed = status::get_opencode_models(resolved->string(), agent_cli::build_codex_path_env(bin)))
            models = std::move(*listed);
        break;
    }
    if (models.empty()) models = d_.detect_before_answering ? detected(*m, type).models : cached_models();
    return AnswerValue::of(models);
  }

  // The engine's status in a detection of all four with the gates of now.
  EngineStatus detected(EngineManager& m, EngineType type) {
    auto s = settings();
    auto all = m.detect_engines_with_gates(s.gemini_enabled, s.opencode_enabled);
    for (auto& status : all)
      if (status.engine_type == type) return status;
    return EngineStatus{.engine_type = type};
  }

  CommandAnswer engine_status(EngineType type) {
    if (remote()) {
      json params = json::object();
      params["engineType"] = engine_wire_name(type);
      auto value = TRY(call_remote("get_engine_status", params));
      if (value.is_null()) return AnswerValue(nullptr);
      return AnswerValue::of(TRY(types::record_from_json_value<EngineStatus>(value)));
    }
    auto m = TRY(manager());
    if (d_.detect_before_answering) return AnswerValue::of(detected(*m, type));
    auto cached = m->get_engine_status(type);
    if (!cached) return AnswerValue(nullptr);
    return AnswerValue::of(*cached);
  }

  Status switch_engine(EngineType type) {
    if (remote()) {
      json params = json::object();
      params["engineType"] = engine_wire_name(type);
      TRY(call_remote("switch_engine", params));
      return {};
    }
    auto s = settings();
    if (auto gate = gate_error(type, s)) return Err(std::string(*gate));
    auto m = TRY(manager());
    if (d_.detect_before_answering) {
      // The program is looked for now: a cached answer may be about another one.
      if (!detected(*m, type).installed) return Errf("{} is not installed", short_engine_name(type));
      m->set_active_engine(type);
      return {};
    }
    auto cached = m->get_engine_status(type);
    bool installed = cached ? cached->installed
                            : m->detect_single_engine_with_gates(type, s.gemini_enabled, s.opencode_enabled).installed;
    if (!installed) return Errf("{} is not installed. Please install it first.", status_display_name(type));
    m->set_active_engine(type);
    return {};
  }

  CommandAnswer active_engine() {
    if (remote()) return AnswerValue(TRY(call_remote("get_active_engine", json::object())));
    return AnswerValue(json(engine_wire_name(TRY(manager())->get_active_engine())));
  }

  CommandAnswer available_engines() {
    auto s = settings();
    json out = json::array();
    for (const auto& status : TRY(manager())->get_all_statuses())
      if (status.installed && !gate_error(status.engine_type, s)) out.push_back(engine_wire_name(status.engine_type));
    return AnswerValue(out);
  }

  CommandAnswer is_available(EngineType type) {
    auto s = settings();
    if (gate_error(type, s)) return AnswerValue(json(false));
    auto m = TRY(manager());
    if (auto cached = m->get_engine_status(type)) return AnswerValue(json(cached->installed));
    return AnswerValue(json(m->detect_single_engine_with_gates(type, s.gemini_enabled, s.opencode_enabled).installed));
  }

  // ---- diagnostics ----
  CommandAnswer process_diagnostics() {
    auto sampled = static_cast<std::uint64_t>(std::max<std::int64_t>(0, d_.clock->now_ms()));
    if (remote()) return AnswerValue(active_processes::remote_engine_active_process_diagnostics(sampled));
    auto m = TRY(manager());
    std::vector<active_processes::WorkspaceEntry> entries;
    auto list = [&](EngineType type) -> std::vector<std::pair<std::string, std::shared_ptr<EngineSession>>> {
      std::vector<std::pair<std::string, std::shared_ptr<EngineSession>>> out;
      auto* cli = m->engine(type);
      if (!cli) return out;
      for (const auto& ws : cli->list())
        if (auto session = cli->find(ws)) out.emplace_back(ws, std::move(session));
      return out;
    };
    for (auto& [ws, session] : list(EngineType::Claude)) {
      auto claude_session = std::dynamic_pointer_cast<claude::ClaudeSession>(session);
      if (!claude_session) continue;
      active_processes::WorkspaceEntry entry{ws, EngineType::Claude, {}};
      for (auto pid : claude_session->active_process_ids())
        entry.processes.push_back({static_cast<std::uint32_t>(pid), 0});
      entries.push_back(std::move(entry));
    }
    for (auto& [ws, session] : list(EngineType::OpenCode)) {
      auto o = std::dynamic_pointer_cast<opencode::OpenCodeSession>(session);
      if (!o) continue;
      active_processes::WorkspaceEntry entry{ws, EngineType::OpenCode, {}};
      for (auto [pid, age] : o->active_process_snapshot(sampled))
        entry.processes.push_back({static_cast<std::uint32_t>(pid), age});
      if (!entry.processes.empty()) entries.push_back(std::move(entry));
    }
    for (auto& [ws, session] : list(EngineType::Gemini)) {
      auto g = std::dynamic_pointer_cast<gemini::GeminiSession>(session);
      if (!g) continue;
      active_processes::WorkspaceEntry entry{ws, EngineType::Gemini, {}};
      for (const auto& snap : g->active_process_snapshots(static_cast<std::int64_t>(sampled)))
        entry.processes.push_back({static_cast<std::uint32_t>(snap.pid), snap.age_ms});
      if (!entry.processes.empty()) entries.push_back(std::move(entry));
    }
    auto candidates = active_processes::collect_stale_child_candidates(entries);
    return AnswerValue(active_processes::build_engine_active_process_diagnostics(sampled, std::move(entries), candidates));
  }

  // The router shares itself with its deferred sends.
  std::shared_ptr<Router> shared_from_deps() { return self_.lock(); }
  void set_self(const std::shared_ptr<Router>& self) { self_ = self; }

  const EngineCommandDeps& deps() const { return d_; }

 private:
  EngineCommandDeps d_;
  std::weak_ptr<Router> self_;
};

}  // namespace

}  // namespace router_commands

Status register_engine(command_registry::Binder& binder, EngineCommandDeps deps, MessageSend* send) {
  auto router = std::make_shared<router_commands::Router>(deps);
  router->set_self(router);
  if (send) *send = [router](const MessageArgs& args) { return router->send_request(args); };
  using task_output::EngineTaskOutputArtifactTailResponse;
  TRY((binder.bind<router_commands::ArtifactParams, EngineTaskOutputArtifactTailResponse>(
      "engine_task_output_read_artifact",
      [deps](const router_commands::ArtifactParams& p) -> Result<EngineTaskOutputArtifactTailResponse> {
        if (deps.remote.on()) {
          nlohmann::json params = nlohmann::json::object();
          params["workspaceId"] = p.workspace_id;
          params["path"] = p.path;
          return remote_bridge::call_remote_typed<EngineTaskOutputArtifactTailResponse>(
              deps.remote.call, "engine_task_output_read_artifact", params);
        }
        auto folder = deps.workspace_path ? deps.workspace_path(p.workspace_id) : std::nullopt;
        if (!folder) return Err("Workspace not found: " + p.workspace_id);
        return task_output::read_task_output_artifact_tail_inner(*folder, p.path);
      })));

  using namespace router_commands;
  using command_registry::Later;
  using command_registry::NoParams;
  auto bind_typed = [&](std::string_view name, std::function<CommandAnswer(EngineType)> fn) {
    return binder.bind_command(name, [fn = std::move(fn)](CommandCall& call) -> CommandAnswer {
      return fn(TRY(call.param<EngineType>("engineType")));
    });
  };
  TRY((binder.bind<SendParams, AnswerValue>("engine_send_message",
                                            [router](const SendParams& p) { return router->send_message(p); })));
  TRY((binder.bind_later<SyncParams, AnswerValue>(
      "engine_send_message_sync",
      [router](const SyncParams& p, Later<AnswerValue> later) { return router->send_message_sync(p, std::move(later)); })));
  TRY((binder.bind<PrewarmParams, AnswerValue>("engine_prewarm",
                                               [router](const PrewarmParams& p) { return router->prewarm(p); })));
  TRY((binder.bind_ok<WorkspaceParams>("engine_interrupt",
                                       [router](const WorkspaceParams& p) { return router->interrupt(p); })));
  TRY((binder.bind_ok<InterruptTurnParams>(
      "engine_interrupt_turn", [router](const InterruptTurnParams& p) { return router->interrupt_turn(p); })));
  TRY((binder.bind<NoParams, AnswerValue>("detect_engines", [router] { return router->detect_engines(); })));
  TRY((binder.bind<EngineTypeParams, AnswerValue>(
      "get_engine_status", [router](const EngineTypeParams& p) { return router->engine_status(p.engine_type.type); })));
  TRY(binder.bind_command("get_all_engine_statuses", [router](CommandCall&) -> CommandAnswer {
    return AnswerValue::of(TRY(router->manager())->get_all_statuses());
  }));
  TRY((binder.bind<NoParams, AnswerValue>("get_active_engine", [router] { return router->active_engine(); })));
  TRY((binder.bind_ok<EngineTypeParams>(
      "switch_engine", [router](const EngineTypeParams& p) { return router->switch_engine(p.engine_type.type); })));
  TRY(binder.bind_command("get_available_engines", [router](CommandCall&) { return router->available_engines(); }));
  TRY(bind_typed("is_engine_available", [router](EngineType t) { return router->is_available(t); }));
  TRY((binder.bind<EngineModelsParams, AnswerValue>("get_engine_models", [router](const EngineModelsParams& p) {
    return router->engine_models(p.engine_type.type, p.force_refresh);
  })));
  TRY(bind_typed("get_engine_config", [router](EngineType t) -> CommandAnswer {
    auto config = TRY(router->manager())->get_engine_config(t);
    if (!config) return AnswerValue(nullptr);
    return AnswerValue::of(*config);
  }));
  // Memory only: the settings file is not written.
  TRY(binder.bind_command("set_engine_config", [router](CommandCall& call) -> CommandAnswer {
    auto type = TRY(call.param<EngineType>("engineType"));
    auto config = TRY(call.param<EngineConfig>("config"));
    TRY(router->manager())->set_engine_config(type, std::move(config));
    return AnswerValue(nullptr);
  }));
  TRY(binder.bind_command("get_engine_active_process_diagnostics",
                          [router](CommandCall&) { return router->process_diagnostics(); }));
  return {};
}

}  // namespace tolvex::engine
