#pragma once
// One operation on a session's page, behind a gate of the settings, the
// user's confirmation and the action's class. Every request is answered with
// a preview, an audit entry and a snapshot comparison; nothing is kept.

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "browser_agent/types.h"

namespace tolvex::browser_agent {

class DockShell;
class RendererBindings;
class SessionRegistry;

struct BrowserActionRequest {
  std::string browser_session_id;
  std::string action;
  std::optional<std::string> target_id;
  std::optional<std::string> value;
  std::string reason;
  std::string requested_by;
  bool confirmed = false;
};

struct BrowserActionGateResolution {
  bool allowed = false;
  std::vector<std::string> blocked_reasons;
};

struct BrowserActionPreview {
  std::string action_id;
  std::string browser_session_id;
  std::string action;
  std::optional<std::string> target_id;
  std::optional<std::string> target_description;
  std::optional<std::string> value_preview;
  std::string reason;
  std::string risk_level;
  bool requires_user_confirmation = true;
  bool blocked_by_default = true;
  std::optional<std::string> before_snapshot_id;
  std::optional<std::string> after_snapshot_id;
  std::string expected_effect;
  std::string privacy_notice;
  BrowserActionGateResolution gate;
};

struct BrowserActionSnapshotComparison {
  std::optional<std::string> before_snapshot_id;
  std::optional<std::string> after_snapshot_id;
  std::string state;
  std::vector<std::string> diagnostics;
};

struct BrowserActionAuditEntry {
  std::string action_id;
  std::string browser_session_id;
  std::uint64_t requested_at = 0;
  std::optional<std::uint64_t> completed_at;
  std::string action;
  std::optional<std::string> target_description;
  std::string outcome;
  std::optional<std::string> diagnostic_message;
  std::optional<std::string> before_snapshot_id;
  std::optional<std::string> after_snapshot_id;
  std::optional<BrowserActionSnapshotComparison> comparison;
};

struct BrowserActionResult {
  std::string outcome;
  BrowserActionAuditEntry audit_entry;
  std::optional<BrowserActionPreview> preview;
};

// Identifiers from a millisecond time stamp: a second one in the same
// millisecond gets "-2", "-3", ...
class IdStamps {
 public:
  std::string next(std::uint64_t ms);

 private:
  std::mutex mutex_;
  std::uint64_t last_ = 0;
  int count_ = 0;
};

struct ActionContext {
  const BrowserAgentSettings& settings;
  SessionRegistry& sessions;
  const RendererBindings& renderers;
  DockShell* shell;  // none: no renderer to reach
  IdStamps& ids;
};

BrowserActionResult run_browser_agent_action(const ActionContext& context, const BrowserActionRequest& request);

}  // namespace tolvex::browser_agent

TOLVEX_DECLARE_RECORD(tolvex::browser_agent::BrowserActionRequest);
TOLVEX_DECLARE_RECORD(tolvex::browser_agent::BrowserActionGateResolution);
TOLVEX_DECLARE_RECORD(tolvex::browser_agent::BrowserActionPreview);
TOLVEX_DECLARE_RECORD(tolvex::browser_agent::BrowserActionSnapshotComparison);
TOLVEX_DECLARE_RECORD(tolvex::browser_agent::BrowserActionAuditEntry);
TOLVEX_DECLARE_RECORD(tolvex::browser_agent::BrowserActionResult);
