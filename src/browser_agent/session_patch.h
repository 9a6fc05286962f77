#pragma once
// Page news applied to a stored session and announced to the front end as
// "browser-agent://webview-event". Patches run off the caller's thread, one
// at a time in the order they were started, so the shell's hooks never wait.
//
//   patches.start(id, {.status = BrowserSessionStatus::Ready, .url = url});

#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "browser_agent/types.h"

namespace tolvex::event_sink {
class FrontendEmitter;
}

namespace tolvex::browser_agent {

class SessionRegistry;

inline constexpr std::string_view kWebviewEvent = "browser-agent://webview-event";

struct SessionPatch {
  std::optional<BrowserSessionStatus> status;
  // A page's own URL: the session follows it. A refused navigation carries no
  // URL, so the session keeps naming the page it still shows.
  std::optional<std::string> url;
  std::optional<std::string> title;
  std::optional<std::string> error_code;
  std::optional<std::string> diagnostic_message;
};

struct BrowserWebviewEvent {
  std::string browser_session_id;
  std::string label;
  std::optional<std::string> url;
  std::optional<std::string> title;
  BrowserSessionStatus status = BrowserSessionStatus::Idle;
  std::uint64_t occurred_at = 0;
  std::optional<std::string> error_code;
  std::optional<std::string> diagnostic_message;
};

// Applies one patch now; none when the session is gone (nothing changes).
std::optional<BrowserWebviewEvent> apply_session_patch(SessionRegistry& sessions, const std::string& session_id,
                                                       const SessionPatch& patch);

class PatchQueue : public std::enable_shared_from_this<PatchQueue> {
 public:
  PatchQueue(std::shared_ptr<SessionRegistry> sessions, std::shared_ptr<event_sink::FrontendEmitter> emitter);
  // Queues the patch; a worker of the command pool applies it and emits.
  void start(const std::string& session_id, SessionPatch patch);
  // Applies every queued patch on this thread (tests; exit).
  void drain();

 private:
  void run();
  std::shared_ptr<SessionRegistry> sessions_;
  std::shared_ptr<event_sink::FrontendEmitter> emitter_;
  std::mutex mutex_;
  std::deque<std::pair<std::string, SessionPatch>> queue_;
  bool running_ = false;
};

}  // namespace tolvex::browser_agent

TOLVEX_DECLARE_RECORD(tolvex::browser_agent::BrowserWebviewEvent);
