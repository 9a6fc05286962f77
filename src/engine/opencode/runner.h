#pragma once
// Running the short `opencode` sub-commands: the enabled check, the program
// lookup and one bounded child per call, in the workspace's folder.
//
//   auto run = TRY(run_opencode_checked(env.config(), folder, {"mcp", "list"}, "mcp list"));
//   use(run.out);  // UTF-8, ANSI sequences removed
//
// Every child ends within kCommandTimeout: past it its group is killed and
// reaped, and the call fails.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/deadline.h"
#include "core/process.h"
#include "core/result.h"
#include "engine/engine_types.h"

namespace tolvex::engine::opencode {

inline constexpr core::NamedTimeout kCommandTimeout{"opencode.command", std::chrono::seconds(60)};
inline constexpr core::NamedTimeout kPickerTimeout{"opencode.auth_picker", std::chrono::seconds(12)};
inline constexpr core::NamedTimeout kPreviewWait{"opencode.picker_preview", std::chrono::milliseconds(900)};
// How long a terminal gets to fail before the sign-in counts as started.
inline constexpr core::NamedTimeout kTerminalStartWait{"opencode.terminal_start", std::chrono::seconds(2)};
inline constexpr core::NamedTimeout kListCacheTtl{"opencode.list_cache", std::chrono::seconds(30)};

// What the OpenCode commands read from the program, each a fresh copy.
struct OpenCodeEnv {
  // The "opencodeEnabled" setting.
  std::function<bool()> enabled;
  // The folder of a registered workspace; none for an unknown id.
  std::function<std::optional<std::string>(const std::string& workspace_id)> workspace_path;
  // The OpenCode engine configuration, when one is stored.
  std::function<std::optional<EngineConfig>()> config;
  // Called after a session was deleted, for the session catalog's records of it.
  std::function<void(const std::string& workspace_id, const std::string& session_id)> clean_catalog_metadata_after_delete;
  const core::Clock* clock = &core::Clock::real();

  std::optional<EngineConfig> engine_config() const { return config ? config() : std::nullopt; }
  Result<std::string> workspace(const std::string& id, std::string_view missing = "Workspace not found") const;
};

Status ensure_opencode_enabled(const OpenCodeEnv& env);
// The configured binPath when its name is "opencode", else the usual search.
Result<std::string> resolve_opencode_bin(const std::optional<EngineConfig>& config);
// The program with the application's environment, OPENCODE_HOME set to the
// configured home; no arguments and no folder yet.
Result<process::RunOptions> build_opencode_command(const std::optional<EngineConfig>& config);

struct CliRun {
  process::ExitStatus status;
  std::string out;      // valid UTF-8, ANSI sequences removed
  std::string err;      // the same
  std::string raw_err;  // valid UTF-8, sequences kept
  bool success() const { return status.success(); }
};

// "Failed to execute opencode <words>: <system error>" when it cannot start;
// "opencode <words> timed out after <n>s" past the limit.
Result<CliRun> run_opencode(const std::optional<EngineConfig>& config, const std::string& cwd,
                            std::vector<std::string> args, std::string_view words,
                            std::optional<std::string> stdin_data = std::nullopt,
                            core::Duration limit = kCommandTimeout.get());
// The same, and "opencode <words> failed: <trimmed stderr>" for a failing exit.
Result<CliRun> run_opencode_checked(const std::optional<EngineConfig>& config, const std::string& cwd,
                                    std::vector<std::string> args, std::string_view words);

// OpenCode's data folder, where it keeps opencode.db: $XDG_DATA_HOME/opencode,
// else ~/.local/share/opencode.
std::filesystem::path opencode_data_folder();

// opencode sets up its store (opencode.db in its data folder) on its first
// run, any sub-command's, without guarding against another opencode doing the
// same: of several started at once on a new store all but one may fail with
// its migration error ("Failed query: CREATE TABLE ...") or "database is
// locked". Every opencode this program starts holds one of these from before
// its spawn: while the data folder it names has no store yet, such runs go
// one at a time, each until it lets go of this (a turn does at its first line
// of output, by when the store is set up); once the store exists
// they run side by side. A run waits at most kStoreSetupWait for another.
inline constexpr core::NamedTimeout kStoreSetupWait{"opencode.store_setup_wait", std::chrono::seconds(60)};

class StoreSetupTurn {
 public:
  // For the data folder of the environment every opencode child gets.
  StoreSetupTurn();
  explicit StoreSetupTurn(std::filesystem::path data_folder);
  ~StoreSetupTurn();
  StoreSetupTurn(const StoreSetupTurn&) = delete;
  StoreSetupTurn& operator=(const StoreSetupTurn&) = delete;

 private:
  std::string folder_;
  bool setting_up_ = false;
};

// Text that would read as an option of the program.
Status refuse_option_like(std::string_view value, std::string_view what);

}  // namespace tolvex::engine::opencode
