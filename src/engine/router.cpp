#include "engine/router.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>

#include <nlohmann/json.hpp>

#include "agent_cli/discovery.h"
#include "codex/config.h"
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


// A remote client's `autoSession` is checked by a dependency (the session
// catalog's record lives above this module), so the field takes any value.
const tolvex::types::RecordSchema& tolvex::types::RecordTraits<tolvex::engine::router_commands::SyncParams>::schema() {
  using P = tolvex::engine::router_commands::SyncParams;
  static const RecordSchema schema = make_record_schema<P>(
      "SyncParams",
      {field<&P::workspace_id>("workspaceId", Presence::Required), field<&P::text>("text", Presence::Required),
       field<&P::engine>("engine"), field<&P::model>("model"), field<&P::effort>("effort"),
       field<&P::disable_thinking>("disableThinking"), field<&P::access_mode>("accessMode"),
       field<&P::images>("images"),
       field<&P::continue_session>("continueSession").read_as(ParamRule::Typed),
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
tolvex::types::RecordTraits<tolvex::engine::router_commands::PendingServerRequest>::schema() {
  using R = tolvex::engine::router_commands::PendingServerRequest;
  static const RecordSchema schema = make_record_schema<R>(
      "PendingServerRequest", {field<&R::id>("id", Presence::Required), field<&R::method>("method", Presence::Required),
                               field<&R::params>("params")});
  return schema;
}

const tolvex::types::RecordSchema&
tolvex::types::RecordTraits<tolvex::engine::router_commands::PrewarmAnswer>::schema() {
  using R = tolvex::engine::router_commands::PrewarmAnswer;
  static const RecordSchema schema = make_record_schema<R>(
      "PrewarmAnswer",
      {field<&R::engine>("engine", Presence::Required), field<&R::prewarmed_session_id>("prewarmedSessionId")});
  return schema;
}

const tolvex::types::RecordSchema&
tolvex::types::RecordTraits<tolvex::engine::router_commands::SyncAnswer>::schema() {
  using R = tolvex::engine::router_commands::SyncAnswer;
  static const RecordSchema schema = make_record_schema<R>(
      "SyncAnswer", {field<&R::engine>("engine"), field<&R::session_id>("sessionId", Presence::Default, Emit::SkipNone),
                     field<&R::text>("text")});
  return schema;
}

const tolvex::types::RecordSchema&
tolvex::types::RecordTraits<tolvex::engine::router_commands::StartedTurn>::schema() {
  using R = tolvex::engine::router_commands::StartedTurn;
  static const RecordSchema schema =
      make_record_schema<R>("EngineStartedTurn", {field<&R::id>("id"), field<&R::status>("status")});
  return schema;
}

const tolvex::types::RecordSchema&
tolvex::types::RecordTraits<tolvex::engine::router_commands::ModelResolution>::schema() {
  using R = tolvex::engine::router_commands::ModelResolution;
  static const RecordSchema schema = make_record_schema<R>(
      "ClaudeModelResolution",
      {field<&R::fallback_reason>("fallbackReason"), field<&R::requested_model>("requestedModel"),
       field<&R::runtime_model>("runtimeModel"), field<&R::will_pass_to_cli>("willPassToCli")});
  return schema;
}

const tolvex::types::RecordSchema&
tolvex::types::RecordTraits<tolvex::engine::router_commands::SendResult>::schema() {
  using R = tolvex::engine::router_commands::SendResult;
  static const RecordSchema schema = make_record_schema<R>(
      "EngineSendResult",
      {field<&R::model_resolution>("modelResolution", Presence::Default, Emit::SkipNone),
       field<&R::session_id>("sessionId", Presence::Default, Emit::SkipNone), field<&R::turn>("turn")});
  return schema;
}

const tolvex::types::RecordSchema&
tolvex::types::RecordTraits<tolvex::engine::router_commands::SendAnswer>::schema() {
  using R = tolvex::engine::router_commands::SendAnswer;
  static const RecordSchema schema = make_record_schema<R>(
      "EngineSendAnswer",
      {field<&R::delegate_to>("delegateTo", Presence::Default, Emit::SkipNone), field<&R::engine>("engine"),
       field<&R::model_resolution>("modelResolution", Presence::Default, Emit::SkipNone),
       field<&R::result>("result", Presence::Default, Emit::SkipNone),
       field<&R::session_id>("sessionId", Presence::Default, Emit::SkipNone),
       field<&R::turn>("turn", Presence::Default, Emit::SkipNone)});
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
tolvex::types::RecordTraits<tolvex::engine::router_commands::EngineConfigParams>::schema() {
  using P = tolvex::engine::router_commands::EngineConfigParams;
  static const RecordSchema schema = make_record_schema<P>(
      "EngineConfigParams", {field<&P::engine_type>("engineType", Presence::Required).read_as(ParamRule::Named),
                             field<&P::config>("config", Presence::Required)});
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


namespace tolvex::engine {

using command_registry::AnswerValue;
using command_registry::CommandAnswer;
using nlohmann::json;

namespace router_commands {

namespace {

}  // namespace

std::optional<std::string_view> gate_error(EngineType type, const types::AppSettings& settings) {
  if (type == EngineType::Gemini && !settings.gemini_enabled) return kGeminiDisabledError;
  if (type == EngineType::OpenCode && !settings.opencode_enabled) return kOpenCodeDisabledError;
  return std::nullopt;
}

Router::Router(EngineCommandDeps deps) : d_(std::move(deps)) {
  if (!d_.pool) d_.pool = std::make_shared<ClaudePoolOps>();
}


// ---- shared ----
Result<std::shared_ptr<EngineManager>> Router::manager() const {
  auto m = d_.engines ? d_.engines() : nullptr;
  if (!m) return Err("the engines are not loaded");
  if (d_.sync_engine_configs) d_.sync_engine_configs();
  return m;
}

types::AppSettings Router::settings() const { return d_.settings ? d_.settings() : types::AppSettings{}; }

Result<types::WorkspaceEntry> Router::workspace(const std::string& id) const {
  auto entry = d_.workspace ? d_.workspace(id) : std::nullopt;
  if (!entry) return Err("Workspace not found");
  return *entry;
}

bool Router::remote() const { return d_.remote.on(); }

Result<json> Router::call_remote(std::string_view method, const json& params) const {
  return remote_bridge::call_remote_typed<json>(d_.remote.call, method, params);
}

AppServerEmit Router::emitter() const {
  return [emitter = d_.emitter, pending = pending_](event_sink::AppServerEvent event) {
    pending->note(event);
    if (emitter) (void)emitter->emit_app_server_event(std::move(event));
  };
}

AppServerEmit Router::turn_emitter(const std::string& workspace_id, const std::string& turn_id, EngineType engine,
                                   const std::string& prompt, const std::optional<std::string>& session_id) const {
  running_->begin(workspace_id, turn_id, std::string(engine_wire_name(engine)), prompt, session_id);
  return [emitter = d_.emitter, pending = pending_, running = running_, turn_id](event_sink::AppServerEvent event) {
    pending->note(event);
    running->note(turn_id, event.message);
    if (emitter) (void)emitter->emit_app_server_event(std::move(event));
  };
}

Result<std::vector<RunningTurn>> Router::running_turns(const WorkspaceParams& p) {
  if (remote())
    return remote_bridge::call_remote_typed<std::vector<RunningTurn>>(d_.remote.call, "list_running_turns",
                                                                      json{{"workspaceId", p.workspace_id}});
  auto entry = TRY(workspace(p.workspace_id));
  return running_->of_workspace(entry.id);
}

Result<std::vector<PendingServerRequest>> Router::pending_requests(const WorkspaceParams& p) {
  if (remote())
    return remote_bridge::call_remote_typed<std::vector<PendingServerRequest>>(
        d_.remote.call, "list_pending_server_requests", json{{"workspaceId", p.workspace_id}});
  auto entry = TRY(workspace(p.workspace_id));
  auto m = TRY(manager());
  // Only a session that exists holds requests: none is made for the asking.
  std::shared_ptr<claude::ClaudeSession> claude;
  auto live = m->claude_session_workspace_ids();
  if (std::ranges::find(live, entry.id) != live.end())
    claude = session_for<claude::ClaudeSession>(*m, EngineType::Claude, entry.id, entry.path);
  auto waiting = pending_->waiting(entry.id, [&](const json& id) {
    return claude && (claude->has_pending_approval_request(id) || claude->has_pending_user_input(id));
  });
  std::vector<PendingServerRequest> out;
  for (const auto& message : waiting)
    if (auto request = types::record_from_json_value<PendingServerRequest>(message)) out.push_back(std::move(*request));
  return out;
}

// A remote client's autoSession must read as the catalog's record.
Status Router::check_auto_session(const MessageArgs& a) const {
  if (!a.auto_session || !d_.check_auto_session) return {};
  return d_.check_auto_session(*a.auto_session);
}

void Router::record_metadata(const std::optional<json>& metadata, const std::string& workspace_id,
                             std::string_view engine, const std::optional<std::string>& session_id) const {
  if (!metadata || !session_id || !d_.record_auto_session_metadata) return;
  d_.record_auto_session_metadata(workspace_id, std::string(engine) + ":" + *session_id, *metadata);
}

// ---- engine_prewarm ----
Result<PrewarmAnswer> Router::prewarm(const PrewarmParams& p) {
  const auto& workspace_id = p.workspace_id;
  const auto& model = p.model;
  // Not given: the session's own default.
  bool disable_thinking = p.disable_thinking.value_or(false);
  bool continue_session = p.continue_session.value_or(false);
  auto answer = [](std::optional<std::string> id) { return PrewarmAnswer{.prewarmed_session_id = std::move(id)}; };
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
Status Router::interrupt(const WorkspaceParams& p) {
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


Status Router::interrupt_turn(const InterruptTurnParams& p) {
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
Result<std::vector<EngineStatus>> Router::detect_engines() {
  if (remote())
    return remote_bridge::call_remote_typed<std::vector<EngineStatus>>(d_.remote.call, "detect_engines", json::object());
  auto s = settings();
  // Asked for by name ("Detect again"): every program is started anew.
  status::forget_probed_versions();
  auto statuses = TRY(manager())->detect_engines_with_gates(s.gemini_enabled, s.opencode_enabled);
  return std::vector<EngineStatus>(statuses.begin(), statuses.end());
}


Result<std::vector<ModelInfo>> Router::engine_models(EngineType type, bool force_refresh) {
  if (remote()) {
    json params = json::object();
    params["engineType"] = engine_wire_name(type);
    params["forceRefresh"] = force_refresh;
    return remote_bridge::call_remote_typed<std::vector<ModelInfo>>(d_.remote.call, "get_engine_models", params);
  }
  auto s = settings();
  if (auto gate = gate_error(type, s)) {
    if (d_.detect_before_answering) return std::vector<ModelInfo>{};
    return Err(std::string(*gate));
  }
  auto m = TRY(manager());
  if (d_.detect_before_answering && type != EngineType::OpenCode) return detected(*m, type).models;
  auto cached_models = [&]() -> std::vector<ModelInfo> {
    auto cached = m->get_engine_status(type);
    return cached ? cached->models : std::vector<ModelInfo>{};
  };
  std::vector<ModelInfo> models;
  auto config = m->get_engine_config(type);
  std::optional<std::string> bin = config ? config->bin_path : std::nullopt;
  switch (type) {
    case EngineType::Claude:
      if (!force_refresh)
        if (auto cached = cached_models(); !cached.empty()) return cached;
      return m->detect_single_engine_with_gates(type, s.gemini_enabled, s.opencode_enabled).models;
    case EngineType::Codex: {
      // Codex's configuration is read at every ask: the model a turn runs
      // with is the one config.toml names now, not at the last detection.
      models = force_refresh ? std::vector<ModelInfo>{} : cached_models();
      if (models.empty()) models = m->detect_single_engine_with_gates(type, s.gemini_enabled, s.opencode_enabled).models;
      auto configured = codex::config::read_config_model(std::nullopt);
      return status::with_configured_codex_model(std::move(models), configured ? *configured : std::nullopt);
    }
    case EngineType::Gemini:
      models = status::detect_gemini_status(bin).models;
      break;
    case EngineType::OpenCode: {
      // Listed anew at every ask: a model added to OpenCode's own
      // configuration shows at once. On the desktop a failure is told in
      // words, never as a list (neither an empty one nor the models of an
      // earlier detection); the daemon answers the detected models instead.
      auto resolved = agent_cli::resolve_safe_opencode_binary(bin);
      if (!resolved) {
        if (d_.detect_before_answering) break;
        return Err(std::move(resolved.error()));
      }
      auto listed = status::get_opencode_models(resolved->string(), agent_cli::build_codex_path_env(bin));
      if (!listed) {
        if (d_.detect_before_answering) break;
        return Err(std::move(listed.error()));
      }
      models = std::move(*listed);
      break;
    }
  }
  if (models.empty()) models = d_.detect_before_answering ? detected(*m, type).models : cached_models();
  return models;
}


// The engine's status in a detection of all four with the gates of now.
EngineStatus Router::detected(EngineManager& m, EngineType type) {
  auto s = settings();
  auto all = m.detect_engines_with_gates(s.gemini_enabled, s.opencode_enabled);
  for (auto& status : all)
    if (status.engine_type == type) return status;
  return EngineStatus{.engine_type = type};
}


Result<std::optional<EngineStatus>> Router::engine_status(EngineType type) {
  if (remote()) {
    json params = json::object();
    params["engineType"] = engine_wire_name(type);
    auto value = TRY(call_remote("get_engine_status", params));
    if (value.is_null()) return std::nullopt;
    return TRY(types::record_from_json_value<EngineStatus>(value));
  }
  auto m = TRY(manager());
  if (d_.detect_before_answering) return detected(*m, type);
  return m->get_engine_status(type);
}


Status Router::switch_engine(EngineType type) {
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
    if (!detected(*m, type).installed) return Errf("{} is not installed", engine_display_name(type));
    m->set_active_engine(type);
    return {};
  }
  auto cached = m->get_engine_status(type);
  bool installed = cached ? cached->installed
                          : m->detect_single_engine_with_gates(type, s.gemini_enabled, s.opencode_enabled).installed;
  if (!installed) return Errf("{} is not installed. Please install it first.", engine_product_name(type));
  m->set_active_engine(type);
  return {};
}


Result<command_registry::AnswerOf<EngineType>> Router::active_engine() {
  using Answer = command_registry::AnswerOf<EngineType>;
  if (remote()) return Answer::passed_on(TRY(call_remote("get_active_engine", json::object())));
  return Answer(TRY(manager())->get_active_engine());
}


Result<std::vector<EngineType>> Router::available_engines() {
  auto s = settings();
  std::vector<EngineType> out;
  for (const auto& status : TRY(manager())->get_all_statuses())
    if (status.installed && !gate_error(status.engine_type, s)) out.push_back(status.engine_type);
  return out;
}


Result<bool> Router::is_available(EngineType type) {
  auto s = settings();
  if (gate_error(type, s)) return false;
  auto m = TRY(manager());
  if (auto cached = m->get_engine_status(type)) return cached->installed;
  return m->detect_single_engine_with_gates(type, s.gemini_enabled, s.opencode_enabled).installed;
}


// ---- diagnostics ----
Result<active_processes::ActiveProcessDiagnostics> Router::process_diagnostics() {
  auto sampled = static_cast<std::uint64_t>(std::max<std::int64_t>(0, d_.clock->now_ms()));
  if (remote()) return active_processes::remote_engine_active_process_diagnostics(sampled);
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
  return active_processes::build_engine_active_process_diagnostics(sampled, std::move(entries), candidates);
}

// The router shares itself with its deferred sends.
std::shared_ptr<Router> Router::shared_from_deps() { return self_.lock(); }

void Router::set_self(const std::shared_ptr<Router>& self) { self_ = self; }



}  // namespace router_commands
}  // namespace tolvex::engine
