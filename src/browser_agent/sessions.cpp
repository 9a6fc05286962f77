/*
 * Keeps browser sessions in a map by id behind one lock, and hands out copies rather than
 * references into it. A session enters through create() or insert(), changes through update(),
 * modify() or close(), and leaves through cleanup() once it is finished and old enough. Times come
 * from the injected clock, read before the lock is taken, so updated_at is raised with max()
 * wherever an existing session changes here. Work on renderers and the shell follows after the
 * lock is released.
 */
#include "browser_agent/sessions.h"

#include <algorithm>
#include <chrono>

#include "browser_agent/platform.h"
#include "browser_agent/renderers.h"
#include "browser_agent/url_policy.h"
#include "core/crypto.h"
#include "core/deadline.h"
#include "core/unicode.h"

namespace tolvex::browser_agent {

namespace {

// Turns a refused verdict into an error: the diagnostic's own message when there is one, a general
// sentence otherwise. Callers ask only after seeing that the URL is not allowed.
Status url_refusal(const BrowserUrlValidationResult& verdict) {
  if (verdict.diagnostic) return Err(verdict.diagnostic->message);
  return Err("Browser Agent URL is blocked.");
}

// The states that cleanup() may remove; a session in any other state is kept whatever its age.
bool finished(BrowserSessionStatus status) {
  return status == BrowserSessionStatus::Failed || status == BrowserSessionStatus::Closed ||
         status == BrowserSessionStatus::Unsupported;
}

}  // namespace

std::uint64_t browser_now_ms(const core::Clock& clock) {
  auto since = clock.system_now().time_since_epoch();
  // A time before the epoch is negative and would wrap to a huge number in the unsigned cast.
  if (since.count() < 0) return 0;
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
}

std::string session_label(const std::string& owner_surface) {
  auto trimmed = unicode::trim(owner_surface);
  if (trimmed.empty()) return "Browser Agent";
  return "Browser Agent \u00B7 " + std::string(trimmed);
}

// The clock is borrowed, not owned, so a clock passed in must outlive the registry; null selects
// the real one.
SessionRegistry::SessionRegistry(const core::Clock* clock) : clock_(clock ? clock : &core::Clock::real()) {}

std::uint64_t SessionRegistry::now() const { return browser_now_ms(*clock_); }

Result<BrowserSession> SessionRegistry::create(const CreateBrowserSessionRequest& request,
                                               const BrowserAgentSettings& settings) {
  if (!settings.enabled) return Err("Browser Agent is disabled in settings.");
  auto verdict = validate_browser_url_for_workspace(request.url, request.workspace_id);
  // The refusal is a Status, so its error is rewrapped to fit the session result. Nothing has been
  // stored yet.
  if (!verdict.allowed) return std::unexpected(url_refusal(verdict).error());
  std::uint64_t at = now();
  // An allowed verdict must carry a normalized URL, as it is read without a check. The stored url
  // is this form, not the text of the request.
  const std::string& url = *verdict.normalized_url;
  BrowserSession session{.browser_session_id = "browser-session-" + crypto::uuid_v4(),
                         .workspace_id = request.workspace_id,
                         .label = session_label(request.owner_surface),
                         .url = url,
                         .normalized_url = url,
                         .origin = origin_from_normalized_url(url),
                         .status = BrowserSessionStatus::Loading,
                         .feature_phase = BrowserAgentFeaturePhase::ReadOnlySnapshot,
                         .platform_capability = current_platform_capability(),
                         .created_at = at,
                         .updated_at = at,
                         .last_activated_at = at};
  // Stores a copy, because the session is also returned to the caller.
  insert(session);
  return session;
}

std::vector<BrowserSession> SessionRegistry::list(const std::optional<std::string>& workspace_id) const {
  auto out = sessions_.with([&](const Map& map) {
    std::vector<BrowserSession> copies;
    for (const auto& [id, session] : map)
      if (!workspace_id || session.workspace_id == *workspace_id) copies.push_back(session);
    return copies;
  });
  // Sorting works on the copies, after the lock is released. Sessions with equal times keep the
  // map's order by id: times a=20, b=30, c=20 give b, a, c.
  std::stable_sort(out.begin(), out.end(),
                   [](const BrowserSession& a, const BrowserSession& b) { return a.updated_at > b.updated_at; });
  return out;
}

Result<BrowserSession> SessionRegistry::update(const UpdateBrowserSessionRequest& request) {
  std::uint64_t at = now();
  return sessions_.with([&](Map& map) -> Result<BrowserSession> {
    auto it = map.find(request.browser_session_id);
    if (it == map.end()) return Err("Browser session not found: " + request.browser_session_id);
    // Changes gather in a copy that replaces the stored session only at the end, so a refused URL
    // leaves it untouched, other fields included.
    BrowserSession next = it->second;
    if (request.url) {
      auto verdict = validate_browser_url_for_workspace(*request.url, request.workspace_id);
      if (!verdict.allowed) return std::unexpected(url_refusal(verdict).error());
      next.url = *verdict.normalized_url;
      next.normalized_url = *verdict.normalized_url;
      next.origin = origin_from_normalized_url(next.normalized_url);
    }
    if (request.status) next.status = *request.status;
    // An absent field means "leave as is", so this call cannot clear a title or an error code.
    if (request.title) next.title = request.title;
    if (request.last_snapshot_id) next.last_snapshot_id = request.last_snapshot_id;
    if (request.last_action_id) next.last_action_id = request.last_action_id;
    if (request.error_code) next.error_code = request.error_code;
    if (request.diagnostic_message) next.diagnostic_message = request.diagnostic_message;
    next.updated_at = std::max(next.updated_at, at);
    next.last_activated_at = at;
    it->second = next;
    return next;
  });
}

Result<BrowserSession> SessionRegistry::close(const std::string& session_id, RendererBindings& renderers,
                                              DockShell* shell) {
  std::uint64_t at = now();
  auto closed = sessions_.with([&](Map& map) -> Result<BrowserSession> {
    auto it = map.find(session_id);
    if (it == map.end()) return Err("Browser session not found: " + session_id);
    it->second.status = BrowserSessionStatus::Closed;
    it->second.updated_at = std::max(it->second.updated_at, at);
    it->second.closed_at = at;
    return it->second;
  });
  // For an unknown id the renderers are left alone.
  if (!closed) return closed;
  // Only the renderers that show this session go; failures do not undo the close.
  for (const auto& label : renderers.release(session_id)) {
    // Without a shell there is nothing to close or hide, yet release() has already dropped the
    // bindings.
    if (!shell) continue;
    if (label == kDockWindowLabel && shell->has_window(label)) (void)shell->close_window(label);
    if (label == kDockWebviewLabel && shell->has_webview(label)) (void)shell->hide_webview(label);
  }
  return closed;
}

BrowserSessionCleanupResult SessionRegistry::cleanup(std::optional<std::uint64_t> max_closed_age_ms) {
  std::uint64_t at = now();
  std::uint64_t max_age = max_closed_age_ms.value_or(kDefaultMaxClosedAgeMs);
  return sessions_.with([&](Map& map) {
    BrowserSessionCleanupResult result;
    for (auto it = map.begin(); it != map.end();) {
      // A clock behind the last update counts as age 0; plain unsigned subtraction would wrap and
      // make the session look ancient.
      std::uint64_t age = at > it->second.updated_at ? at - it->second.updated_at : 0;
      // The limit itself is still kept: with the default of 1,800,000 and an update at 1,000,000,
      // the session stays at 2,800,000 and goes at 2,800,001.
      if (finished(it->second.status) && age > max_age) {
        // The id is copied out before erase() destroys the entry; erase() then gives the next
        // position, so the loop must not advance again.
        result.removed_session_ids.push_back(it->first);
        it = map.erase(it);
      } else {
        ++it;
      }
    }
    result.retained_session_count = map.size();
    return result;
  });
}

std::optional<BrowserSession> SessionRegistry::find(const std::string& session_id) const {
  return sessions_.with([&](const Map& map) -> std::optional<BrowserSession> {
    auto it = map.find(session_id);
    if (it == map.end()) return std::nullopt;
    return it->second;
  });
}

void SessionRegistry::insert(BrowserSession session) {
  // A session with the same id is replaced, not rejected.
  sessions_.with([&](Map& map) { map.insert_or_assign(session.browser_session_id, std::move(session)); });
}

}  // namespace tolvex::browser_agent
