#pragma once
// The browser sessions of every workspace, in memory only: one page each
// (a tab), with its URL, title, state and last snapshot and action.
//
//   SessionRegistry sessions;
//   auto session = TRY(sessions.create({.workspaceId = "w", .url = "https://a.test", .ownerSurface = "dock"}, settings));

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "browser_agent/types.h"
#include "core/result.h"
#include "core/sync.h"

namespace tolvex::core {
class Clock;
}

namespace tolvex::browser_agent {

class DockShell;
class RendererBindings;

// Finished sessions older than this go at the next clean-up (30 minutes).
inline constexpr std::uint64_t kDefaultMaxClosedAgeMs = 1'800'000;

// Milliseconds since the epoch; 0 before it.
std::uint64_t browser_now_ms(const core::Clock& clock);

class SessionRegistry {
 public:
  explicit SessionRegistry(const core::Clock* clock = nullptr);

  Result<BrowserSession> create(const CreateBrowserSessionRequest& request, const BrowserAgentSettings& settings);
  // Newest `updatedAt` first; every workspace when none is named.
  std::vector<BrowserSession> list(const std::optional<std::string>& workspace_id) const;
  Result<BrowserSession> update(const UpdateBrowserSessionRequest& request);
  // Marks the session closed, then closes the dock window and hides the dock
  // webview where they show it (never under the registry's lock).
  Result<BrowserSession> close(const std::string& session_id, RendererBindings& renderers, DockShell* shell);
  BrowserSessionCleanupResult cleanup(std::optional<std::uint64_t> max_closed_age_ms);

  std::optional<BrowserSession> find(const std::string& session_id) const;
  void insert(BrowserSession session);
  // Applies fn to the stored session under the lock; false when it is gone.
  template <class F>
  bool modify(const std::string& session_id, F&& fn) {
    return sessions_.with([&](Map& map) {
      auto it = map.find(session_id);
      if (it == map.end()) return false;
      fn(it->second);
      return true;
    });
  }
  std::uint64_t now() const;

 private:
  using Map = std::map<std::string, BrowserSession>;
  const core::Clock* clock_;
  core::Synchronized<Map> sessions_;
};

// "Browser Agent · " and the trimmed surface, or "Browser Agent".
std::string session_label(const std::string& owner_surface);

}  // namespace tolvex::browser_agent
