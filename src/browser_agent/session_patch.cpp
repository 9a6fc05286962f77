/*
 * Carries page changes into a stored session and turns each applied one into an event for the
 * front end. start() appends under the queue's mutex and posts run() to the command pool when no
 * runner is active; run() pops one patch at a time, passes it to apply_session_patch and emits the
 * result. The running_ flag, guarded by that mutex, keeps a single runner and so the order.
 */
#include "browser_agent/session_patch.h"

#include <algorithm>

#include "browser_agent/renderers.h"
#include "browser_agent/sessions.h"
#include "browser_agent/url_policy.h"
#include "core/executor.h"
#include "core/unicode.h"
#include "event_sink/event_sink.h"

namespace tolvex::browser_agent {

std::optional<BrowserWebviewEvent> apply_session_patch(SessionRegistry& sessions, const std::string& session_id,
                                                       const SessionPatch& patch) {
  std::uint64_t at = sessions.now();
  BrowserSessionStatus status{};
  std::uint64_t stamped = at;
  // The callback runs under the registry's lock, so the status and time reported below are the
  // ones this patch left stored.
  bool found = sessions.modify(session_id, [&](BrowserSession& s) {
    if (patch.url) {
      // The URL must already be in normalized form: it fills both fields and feeds the origin.
      s.url = *patch.url;
      s.normalized_url = *patch.url;
      s.origin = origin_from_normalized_url(*patch.url);
    }
    if (patch.title) {
      // A blank title clears the stored one, while the event still carries the text as sent.
      if (unicode::trim(*patch.title).empty())
        s.title.reset();
      else
        s.title = patch.title;
    }
    // Closed is final: a renderer's patch queued before the close (a page
    // still loading) does not bring the session back.
    if (patch.status && s.status != BrowserSessionStatus::Closed) s.status = *patch.status;
    if (patch.error_code) s.error_code = patch.error_code;
    if (patch.diagnostic_message) s.diagnostic_message = patch.diagnostic_message;
    // The stamp never runs back: with updated_at 1000 and a clock reading of 990 it stays 1000.
    stamped = std::max(s.updated_at, at);
    s.updated_at = stamped;
    s.last_activated_at = stamped;
    status = s.status;
  });
  if (!found) return std::nullopt;
  return BrowserWebviewEvent{.browser_session_id = session_id,
                             .label = std::string(kDockWebviewLabel),
                             .url = patch.url,
                             .title = patch.title,
                             .status = status,
                             .occurred_at = stamped,
                             .error_code = patch.error_code,
                             .diagnostic_message = patch.diagnostic_message};
}

PatchQueue::PatchQueue(std::shared_ptr<SessionRegistry> sessions, std::shared_ptr<event_sink::FrontendEmitter> emitter)
    : sessions_(sessions), emitter_(std::move(emitter)) {}

void PatchQueue::start(const std::string& session_id, SessionPatch patch) {
  {
    std::lock_guard lock(mutex_);
    queue_.emplace_back(session_id, std::move(patch));
    if (running_) return;
    running_ = true;
  }
  // The posted task holds a share of the queue, so the queue must itself be owned by a shared_ptr.
  auto self = shared_from_this();
  // When the pool refuses the task, this thread does the work; otherwise running_ would stay true
  // with no runner.
  if (!core::command_pool().post([self] { self->run(); })) run();
}

void PatchQueue::run() {
  while (true) {
    std::pair<std::string, SessionPatch> next;
    {
      std::lock_guard lock(mutex_);
      if (queue_.empty()) {
        // Cleared under the same lock that saw the queue empty, so a patch added right after finds
        // no runner and posts a new one.
        running_ = false;
        return;
      }
      next = std::move(queue_.front());
      queue_.pop_front();
    }
    // Applied and emitted outside the lock, so start() can queue more meanwhile.
    auto event = apply_session_patch(*sessions_, next.first, next.second);
    if (event && emitter_) (void)event_sink::emit_record(*emitter_, kWebviewEvent, *event);
  }
}

void PatchQueue::drain() {
  {
    std::lock_guard lock(mutex_);
    // An active runner takes the remaining patches; this call does not wait for it.
    if (running_) return;
    running_ = true;
  }
  run();
}

}  // namespace tolvex::browser_agent

namespace tolvex::types {

using namespace tolvex::browser_agent;

const RecordSchema& RecordTraits<BrowserWebviewEvent>::schema() {
  using R = BrowserWebviewEvent;
  static const RecordSchema schema = make_record_schema<R>(
      "BrowserWebviewEvent",
      {field<&R::browser_session_id>("browserSessionId"), field<&R::label>("label"), field<&R::url>("url"),
       field<&R::title>("title"), field<&R::status>("status"), field<&R::occurred_at>("occurredAt"),
       field<&R::error_code>("errorCode"), field<&R::diagnostic_message>("diagnosticMessage")});
  return schema;
}

}  // namespace tolvex::types
