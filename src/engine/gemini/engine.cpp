#include "engine/gemini/engine.h"

#include <map>
#include <mutex>

#include "core/log.h"
#include "engine/gemini/session.h"

namespace tolvex::engine::gemini {

namespace {

class GeminiEngine final : public CliEngine {
 public:
  EngineType type() const override { return EngineType::Gemini; }

  std::shared_ptr<EngineSession> session_for(const std::string& workspace_id,
                                             const std::filesystem::path& workspace_path) override {
    std::lock_guard lock(mutex_);
    auto& slot = sessions_[workspace_id];
    if (!slot) slot = GeminiSession::create(workspace_id, workspace_path, config_, events_);
    return slot;
  }

  std::shared_ptr<EngineSession> find(const std::string& workspace_id) override {
    std::lock_guard lock(mutex_);
    auto it = sessions_.find(workspace_id);
    return it == sessions_.end() ? nullptr : it->second;
  }

  std::optional<Status> remove(const std::string& workspace_id) override {
    std::shared_ptr<GeminiSession> session;
    {
      std::lock_guard lock(mutex_);
      auto it = sessions_.find(workspace_id);
      if (it == sessions_.end()) return std::nullopt;
      session = std::move(it->second);
      sessions_.erase(it);
    }
    return session->interrupt();
  }

  std::vector<std::string> list() override {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    for (const auto& [id, session] : sessions_) out.push_back(id);
    return out;
  }

  void set_configuration(const EngineConfig& config) override {
    std::lock_guard lock(mutex_);
    config_ = config;
  }

  core::Broadcast<TurnEvent>::Receiver subscribe() override { return events_->subscribe(); }

  void forget_deleted_session(const std::string& session_id) override {
    std::vector<std::shared_ptr<GeminiSession>> live;
    {
      std::lock_guard lock(mutex_);
      for (const auto& [id, session] : sessions_) live.push_back(session);
    }
    for (const auto& session : live) session->forget_deleted_session(session_id);
  }

 private:
  std::mutex mutex_;
  std::optional<EngineConfig> config_;
  std::map<std::string, std::shared_ptr<GeminiSession>> sessions_;
  std::shared_ptr<core::Broadcast<TurnEvent>> events_ = std::make_shared<core::Broadcast<TurnEvent>>(1024);
};

}  // namespace

std::unique_ptr<CliEngine> make_gemini_engine() { return std::make_unique<GeminiEngine>(); }

std::shared_ptr<GeminiSession> as_gemini_session(const std::shared_ptr<EngineSession>& session) {
  return std::dynamic_pointer_cast<GeminiSession>(session);
}

}  // namespace tolvex::engine::gemini
