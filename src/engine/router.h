#pragma once
// The engine router: what the engine commands do once their parameters are
// read. It sends a message to the workspace's Claude, Gemini or OpenCode
// session (streamed, or waited for within kSyncSendTimeout), hands Codex
// messages on, pre-warms Claude, interrupts, and answers the engines' status,
// models and live children; in remote mode most of it goes to the daemon.
// commands.cpp binds it:
//
//   auto router = std::make_shared<Router>(deps);
//   router->set_self(router);
//   binder.bind<SendParams, AnswerValue>("engine_send_message",
//                                        [router](const SendParams& p) { return router->send_message(p); });

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "command_registry/binder.h"
#include "core/result.h"
#include "engine/active_processes.h"
#include "engine/commands.h"
#include "engine/engine_types.h"
#include "engine/pending_requests.h"
#include "engine/running_turns.h"
#include "engine/send_request.h"
#include "types/json_codec.h"

namespace tolvex::engine {

class EngineManager;

namespace router_commands {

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
  // Required on the desktop; the daemon reads an absent one as false
  // (EngineCommandDeps::continue_session_defaults_false).
  std::optional<bool> continue_session;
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
struct EngineConfigParams {
  EngineName engine_type;
  EngineConfig config;
};

// A synchronous message's answer: the engine's reply text and, for the CLI
// engines, the session it ran in (null when it has none; Codex names none).
struct SyncAnswer {
  std::string engine;
  std::optional<std::optional<std::string>> session_id;
  std::string text;
};
using SyncReply = command_registry::AnswerOf<SyncAnswer>;

// An approval or question a turn still waits on, as the turn sent it.
struct PendingServerRequest {
  nlohmann::json id;
  std::string method;
  nlohmann::json params;
};

// engine_send_message's answer, keys in the order the page has always
// received them. Claude and the CLI engines give the started turn and the
// session both at the top and under "result" (the app-server's answer shape,
// which callers of either command read); Claude adds how its model was
// resolved; the desktop answers a Codex message only with where to send it.
struct StartedTurn {
  std::string id;
  std::string status = "started";
};
struct ModelResolution {
  std::optional<std::string> fallback_reason;
  std::optional<std::string> requested_model;
  std::optional<std::string> runtime_model;
  bool will_pass_to_cli = false;
};
struct SendResult {
  std::optional<ModelResolution> model_resolution;
  std::optional<std::optional<std::string>> session_id;  // Claude's: null for a fork
  StartedTurn turn;
};
struct SendAnswer {
  std::optional<std::string> delegate_to;
  std::string engine;
  std::optional<ModelResolution> model_resolution;
  std::optional<SendResult> result;
  std::optional<std::optional<std::string>> session_id;  // null when the turn has none yet
  std::optional<StartedTurn> turn;
};
// Also Codex's own answer when the daemon hands the message to its turn
// command, and a remote daemon's answer, passed on as they came.
using SendReply = command_registry::AnswerOf<SendAnswer>;

// A pre-warm's answer: the Claude session kept warm, none when none was.
struct PrewarmAnswer {
  std::string engine = "claude";
  std::optional<std::string> prewarmed_session_id;
};

// The router of the engine commands; shared by its bindings and by the
// deferred sends it starts (set_self).
class Router {
 public:
  explicit Router(EngineCommandDeps deps);
  // The router hands itself to the synchronous sends it starts.
  void set_self(const std::shared_ptr<Router>& self);

  // The engines, their configurations brought up to date first.
  Result<std::shared_ptr<EngineManager>> manager() const;

  // ---- engine_send_message ----
  Result<SendReply> send_message(const SendParams& p);
  Result<SendReply> send_reply(const MessageArgs& a);
  command_registry::CommandAnswer send_request(const MessageArgs& a);
  // ---- engine_send_message_sync ----
  Status send_message_sync(const SyncParams& p, command_registry::Later<SyncReply> later);
  // ---- engine_prewarm ----
  Result<PrewarmAnswer> prewarm(const PrewarmParams& p);
  // ---- interrupts ----
  Status interrupt(const WorkspaceParams& p);
  Status interrupt_turn(const InterruptTurnParams& p);
  // ---- status, models, configuration ----
  Result<std::vector<EngineStatus>> detect_engines();
  Result<std::vector<ModelInfo>> engine_models(EngineType type, bool force_refresh);
  // None before anything was detected.
  Result<std::optional<EngineStatus>> engine_status(EngineType type);
  Status switch_engine(EngineType type);
  // The daemon's answer passes on as it came.
  Result<command_registry::AnswerOf<EngineType>> active_engine();
  Result<std::vector<EngineType>> available_engines();
  Result<bool> is_available(EngineType type);
  // ---- diagnostics ----
  Result<active_processes::ActiveProcessDiagnostics> process_diagnostics();
  // ---- list_pending_server_requests ----
  // The workspace's approvals and questions still waiting, as they were sent.
  Result<std::vector<PendingServerRequest>> pending_requests(const WorkspaceParams& p);
  // ---- list_running_turns ----
  // The workspace's Claude, Gemini and OpenCode turns still running, with
  // what each has sent so far.
  Result<std::vector<RunningTurn>> running_turns(const WorkspaceParams& p);

 private:
  types::AppSettings settings() const;
  Result<types::WorkspaceEntry> workspace(const std::string& id) const;
  bool remote() const;
  Result<nlohmann::json> call_remote(std::string_view method, const nlohmann::json& params) const;
  AppServerEmit emitter() const;
  // The emitter of one streamed turn, which also keeps what it sends for a
  // page that opens while it runs (begun here, ended with the forwarder).
  AppServerEmit turn_emitter(const std::string& workspace_id, const std::string& turn_id, EngineType engine,
                             const std::string& prompt, const std::optional<std::string>& session_id) const;
  Status check_auto_session(const MessageArgs& a) const;
  void record_metadata(const std::optional<nlohmann::json>& metadata, const std::string& workspace_id,
                       std::string_view engine, const std::optional<std::string>& session_id) const;

  Result<SendReply> send_codex(const MessageArgs& a, const std::optional<std::string>& spec_root);
  Result<SendReply> send_claude(EngineManager& m, const MessageArgs& a,
                                              const std::optional<std::string>& spec_root);
  template <class Session>
  Result<SendReply> send_cli(EngineManager& m, EngineType type, const MessageArgs& a,
                                           SendMessageParams params, std::string_view prefix);
  Result<SendReply> send_gemini(EngineManager& m, const MessageArgs& a,
                                              const std::optional<std::string>& spec_root);
  Result<SendReply> send_opencode(EngineManager& m, const MessageArgs& a,
                                                const std::optional<std::string>& spec_root);
  Result<SyncAnswer> run_sync(EngineManager& m, EngineType engine, const MessageArgs& a);
  EngineStatus detected(EngineManager& m, EngineType type);
  std::shared_ptr<Router> shared_from_deps();

  EngineCommandDeps d_;
  std::weak_ptr<Router> self_;
  // Every request the turns sent, until it is answered.
  std::shared_ptr<PendingRequests> pending_ = std::make_shared<PendingRequests>();
  std::shared_ptr<RunningTurns> running_ = std::make_shared<RunningTurns>();
};

}  // namespace router_commands
}  // namespace tolvex::engine

TOLVEX_DECLARE_RECORD(tolvex::engine::router_commands::SendParams);
TOLVEX_DECLARE_RECORD(tolvex::engine::router_commands::SyncParams);
TOLVEX_DECLARE_RECORD(tolvex::engine::router_commands::PrewarmParams);
TOLVEX_DECLARE_RECORD(tolvex::engine::router_commands::PrewarmAnswer);
TOLVEX_DECLARE_RECORD(tolvex::engine::router_commands::SyncAnswer);
TOLVEX_DECLARE_RECORD(tolvex::engine::router_commands::StartedTurn);
TOLVEX_DECLARE_RECORD(tolvex::engine::router_commands::ModelResolution);
TOLVEX_DECLARE_RECORD(tolvex::engine::router_commands::SendResult);
TOLVEX_DECLARE_RECORD(tolvex::engine::router_commands::SendAnswer);
TOLVEX_DECLARE_RECORD(tolvex::engine::router_commands::PendingServerRequest);
TOLVEX_DECLARE_RECORD(tolvex::engine::router_commands::WorkspaceParams);
TOLVEX_DECLARE_RECORD(tolvex::engine::router_commands::InterruptTurnParams);
TOLVEX_DECLARE_RECORD(tolvex::engine::router_commands::EngineTypeParams);
TOLVEX_DECLARE_RECORD(tolvex::engine::router_commands::EngineConfigParams);
TOLVEX_DECLARE_RECORD(tolvex::engine::router_commands::EngineModelsParams);
