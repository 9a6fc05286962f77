#pragma once
// The run console: one terminal per workspace ("runtime-console") that runs
// the workspace's project or a typed command, and the record of that run the
// front end reads.
//
// The script goes to a private file and the console types only "/bin/sh
// <file>", so it runs the same under any login shell and the shell's echo of
// the typed line never contains the exit marker. Commands of one workspace
// run one at a time, so a record never mixes two runs.

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "core/result.h"
#include "core/sync.h"
#include "runtime_log/profiles.h"
#include "terminal/terminals.h"
#include "types/json_codec.h"

namespace tolvex::event_sink {
class FrontendEmitter;
}

namespace tolvex::runtime_log {

inline constexpr std::string_view kStatusChangedEvent = "runtime-log:status-changed";
inline constexpr std::string_view kSessionExitedEvent = "runtime-log:session-exited";

// One workspace's run; also the form the front end receives (every key
// written, absent values as null).
struct RuntimeSessionRecord {
  std::string workspace_id;
  std::string terminal_id;
  std::string status;  // "idle", "starting", "running", "stopping", "stopped", "failed"
  std::optional<std::string> command_preview;
  std::optional<std::string> profile_id;
  std::optional<std::string> detected_stack;
  std::optional<std::uint64_t> started_at_ms;
  std::optional<std::uint64_t> stopped_at_ms;
  std::optional<std::int32_t> exit_code;
  std::optional<std::string> error;
};

// Milliseconds since the epoch; 0 before it.
std::uint64_t now_ms();

class RunConsoles {
 public:
  core::Synchronized<std::map<std::string, RuntimeSessionRecord>> records;
  // Serialises the commands of one workspace.
  std::shared_ptr<std::mutex> workspace_lock(const std::string& workspace_id);
  // The script file of each workspace's last start, removed at the next start or stop.
  core::Synchronized<std::map<std::string, std::filesystem::path>> scripts;

 private:
  std::mutex locks_mutex_;
  std::map<std::string, std::shared_ptr<std::mutex>> locks_;
};

struct RunConsoleDeps {
  std::shared_ptr<RunConsoles> consoles;
  std::shared_ptr<terminal::TerminalRegistry> terminals;
  terminal::TerminalEnvironment terminal_env;
  std::shared_ptr<event_sink::FrontendEmitter> emitter;
  // The private folder of the run scripts (made 0700 on first use).
  std::filesystem::path scripts_dir;
};

Result<std::vector<RuntimeProfileDescriptor>> runtime_log_detect_profiles(const RunConsoleDeps& deps,
                                                                       const std::string& workspace_id);
Result<RuntimeSessionRecord> runtime_log_start(const RunConsoleDeps& deps, const std::string& workspace_id,
                                               const std::optional<std::string>& profile_id,
                                               const std::optional<std::string>& command_override);
Result<RuntimeSessionRecord> runtime_log_stop(const RunConsoleDeps& deps, const std::string& workspace_id);
// With `started_at_ms` naming another run than the record's, nothing changes
// and nothing is closed: a late mark never ends a newer run.
Result<RuntimeSessionRecord> runtime_log_mark_exit(const RunConsoleDeps& deps, const std::string& workspace_id,
                                                   std::int32_t exit_code, std::optional<std::uint64_t> started_at_ms);
Result<std::optional<RuntimeSessionRecord>> runtime_log_get_session(const RunConsoleDeps& deps,
                                                                    const std::string& workspace_id);

}  // namespace tolvex::runtime_log

TOLVEX_DECLARE_RECORD(tolvex::runtime_log::RuntimeSessionRecord);
