#pragma once
// An engine whose sessions are one per workspace, made on first use and kept
// until removed: the table, its lock, the stored configuration and the one
// turn-event broadcast every session of the engine reports on.
//
//   class GeminiEngine final : public SessionTableEngine<GeminiSession, EngineType::Gemini> {};
//
// `Session::create(workspace_id, workspace_path, config, events)` makes a
// session; removing one interrupts it.

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "engine/cli_engine.h"

namespace tolvex::engine {

template <class Session, EngineType kType>
class SessionTableEngine : public CliEngine {
 public:
  EngineType type() const override { return kType; }

  std::shared_ptr<EngineSession> session_for(const std::string& workspace_id,
                                             const std::filesystem::path& workspace_path) override {
    std::lock_guard lock(mutex_);
    auto& slot = sessions_[workspace_id];
    if (!slot) {
      slot = Session::create(workspace_id, workspace_path, config_, events_);
      if (closed_) slot->close();
    }
    return slot;
  }

  std::shared_ptr<EngineSession> find(const std::string& workspace_id) override {
    std::lock_guard lock(mutex_);
    auto it = sessions_.find(workspace_id);
    return it == sessions_.end() ? nullptr : it->second;
  }

  std::optional<Status> remove(const std::string& workspace_id) override {
    std::shared_ptr<Session> session;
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

  void close_all() override {
    for (const auto& session : [&] {
           std::lock_guard lock(mutex_);
           closed_ = true;
           std::vector<std::shared_ptr<Session>> out;
           for (const auto& [id, s] : sessions_) out.push_back(s);
           return out;
         }())
      session->close();
  }

  void set_configuration(const EngineConfig& config) override {
    std::lock_guard lock(mutex_);
    config_ = config;
  }

  core::Broadcast<TurnEvent>::Receiver subscribe() override { return events_->subscribe(); }

 protected:
  // The live sessions, copied out of the table so callers hold no lock.
  std::vector<std::shared_ptr<Session>> live_sessions() {
    std::lock_guard lock(mutex_);
    std::vector<std::shared_ptr<Session>> out;
    for (const auto& [id, session] : sessions_) out.push_back(session);
    return out;
  }

 private:
  std::mutex mutex_;
  std::optional<EngineConfig> config_;
  std::map<std::string, std::shared_ptr<Session>> sessions_;
  bool closed_ = false;
  std::shared_ptr<core::Broadcast<TurnEvent>> events_ = std::make_shared<core::Broadcast<TurnEvent>>(1024);
};

}  // namespace tolvex::engine
