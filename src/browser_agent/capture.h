#pragma once
// Read-only snapshots of the page a Browser Dock renderer shows, and the
// evidence kept of each.
//
// The capture script runs in the renderer's isolated world and posts its
// facts back in Base64url chunks through the world's message handler; the
// bridge files them under a capture id that a running capture registered for
// that renderer, and the capture takes the joined payload or times out.
//
//   auto snapshot = TRY(capture_browser_agent_snapshot(context, session_id));

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "browser_agent/snapshot.h"
#include "core/deadline.h"
#include "core/result.h"
#include "core/sync.h"

namespace tolvex::browser_agent {

class DockShell;
class IdStamps;
class RendererBindings;
class SessionRegistry;

// How long a capture waits for the page's facts (80 polls of 50 ms before).
inline constexpr core::NamedTimeout kBrowserCaptureWait{"browser_capture_wait", std::chrono::milliseconds(4000)};
inline constexpr std::size_t kMaxCaptureChunks = 256;

// Chunks of running captures, keyed by capture id.
class CaptureBridge {
 public:
  // Opens a slot for chunks of this capture from this renderer only.
  void expect(const std::string& capture_id, const std::string& label, const std::string& session_id);
  // One message of a renderer's page. True when it was a capture chunk
  // (filed or dropped); false for any other message.
  bool handle_message(const std::string& label, std::string_view json);
  // Waits until the capture's chunks are all in, then answers the decoded
  // payload; none at the deadline or when it does not decode. The slot goes
  // either way.
  std::optional<std::string> wait_payload(const std::string& capture_id, core::Deadline deadline);
  bool has(const std::string& capture_id) const;

 private:
  struct State {
    std::string label;
    std::string session_id;
    std::vector<std::optional<std::string>> chunks;
    bool complete() const;
  };
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::map<std::string, State> states_;
};

// The wrapper evaluated in the renderer: the capture script, its result
// posted in chunks under the capture id.
std::string browser_capture_bridge_script(const std::string& session_id, const std::string& capture_id);
std::string_view browser_capture_script();

// Evidence of every capture while the program runs.
using EvidenceMap = core::Synchronized<std::map<std::string, BrowserEvidenceRecord>>;

struct CaptureContext {
  SessionRegistry& sessions;
  const RendererBindings& renderers;
  DockShell* shell;  // none: no renderer to reach
  CaptureBridge& bridge;
  EvidenceMap& evidence;
  IdStamps& ids;
  std::function<BrowserAgentSettings()> settings;
};

Result<BrowserContextSnapshot> capture_browser_agent_snapshot(const CaptureContext& context,
                                                              const std::string& session_id);

// Every record (or one workspace's), newest first; past their time as "expired".
std::vector<BrowserEvidenceRecord> list_browser_agent_evidence(const EvidenceMap& evidence,
                                                               const std::optional<std::string>& workspace_id,
                                                               std::uint64_t now);
BrowserEvidenceCleanupResult cleanup_browser_agent_evidence(EvidenceMap& evidence, std::uint64_t now);

// The title (or URL) and, on a second line, the first 360 characters of the
// page's main text.
std::string snapshot_summary(const BrowserContextSnapshot& snapshot);

// True for a page on this machine (localhost, 127.x, ::1).
bool is_workspace_local_snapshot(const BrowserSession& session);
// A low-confidence guess of the route file a local page comes from.
std::vector<BrowserCodeCandidate> browser_code_candidates_for_session(const BrowserSession& session);

}  // namespace tolvex::browser_agent
