/*
 * Adapts a shared ClaudeSessionManager to the CliEngine interface. Most calls pass straight to the
 * manager, which holds the sessions; the adapter has no state beyond its pointer to it. Removal is
 * the one call with steps of its own: the session leaves the manager, is marked disposed and is
 * then interrupted.
 */
#include "engine/claude/engine.h"

#include "engine/claude/manager.h"

namespace tolvex::engine::claude {

namespace {

class ClaudeEngine final : public CliEngine {
 public:
  explicit ClaudeEngine(std::shared_ptr<ClaudeSessionManager> sessions) : sessions_(std::move(sessions)) {}

  EngineType type() const override { return EngineType::Claude; }

  std::shared_ptr<EngineSession> session_for(const std::string& workspace_id,
                                             const std::filesystem::path& workspace_path) override {
    return sessions_->get_or_create_session(workspace_id, workspace_path);
  }

  std::shared_ptr<EngineSession> find(const std::string& workspace_id) override {
    return sessions_->get_session(workspace_id);
  }

  // An empty optional means no session was there. A status reports how stopping its children went,
  // and even on a failed stop the session is already out of the manager.
  std::optional<Status> remove(const std::string& workspace_id) override {
    auto session = sessions_->remove_session(workspace_id);
    if (!session) return std::nullopt;
    session->mark_disposed();
    return session->interrupt();
  }

  std::vector<std::string> list() override {
    std::vector<std::string> out;
    // Only the ids are copied out; the order is whatever list_sessions yields.
    for (auto& [id, session] : sessions_->list_sessions()) out.push_back(id);
    return out;
  }

  void close_all() override { sessions_->close_all(); }

  void set_configuration(const EngineConfig& config) override { sessions_->set_config(config); }

  core::Broadcast<TurnEvent>::Receiver subscribe() override { return sessions_->subscribe(); }

  // The task holds the manager weakly and lives as long as it does.
  void start_reaper(core::Scheduler& scheduler) override {
    sessions_->keep_reaper(start_claude_reaper(scheduler, sessions_));
  }

  void set_question_resume_sink(QuestionDiagnosticSink sink) override {
    sessions_->set_ask_user_question_resume_diagnostic_sink(std::move(sink));
  }

  void forget_deleted_session(const std::string& session_id) override {
    sessions_->forget_deleted_session(session_id);
  }

 private:
  std::shared_ptr<ClaudeSessionManager> sessions_;
};

}  // namespace

std::unique_ptr<CliEngine> make_claude_engine(std::shared_ptr<ClaudeSessionManager> sessions) {
  // A caller that passes its own manager shares its sessions with this engine; with null, the
  // engine holds the only pointer handed out here.
  if (!sessions) sessions = std::make_shared<ClaudeSessionManager>();
  return std::make_unique<ClaudeEngine>(std::move(sessions));
}

}  // namespace tolvex::engine::claude
