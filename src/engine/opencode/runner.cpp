/*
 * Runs short opencode sub-commands as child processes and hands back their exit status with
 * cleaned-up output. A call resolves the program, builds its arguments and environment, takes a
 * store setup turn, and then runs the child under a deadline. The turns share one process-wide set
 * of data folders behind a mutex, so runs on a folder without a store queue up while the others
 * pass straight through. Failures to resolve, start or finish in time come back as errors, whereas
 * a failing exit is an error only in the checked variant.
 */
#include "engine/opencode/runner.h"

#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <set>
#include <string>

#include "agent_cli/discovery.h"
#include "core/env.h"
#include "core/unicode.h"
#include "engine/opencode/parse_helpers.h"

namespace tolvex::engine::opencode {
namespace {

// The data folders whose store one run of this program is setting up.
struct StoreSetup {
  std::mutex mutex;
  std::condition_variable ended;
  std::set<std::string> running;
};

StoreSetup& store_setup() {
  static StoreSetup setup;
  return setup;
}

}  // namespace

std::filesystem::path opencode_data_folder() {
  auto data_home = env::get("XDG_DATA_HOME");
  std::filesystem::path base = data_home && !data_home->empty()
                                   ? std::filesystem::path(*data_home)
                                   : std::filesystem::path(env::home_dir()) / ".local" / "share";
  return base / "opencode";
}

StoreSetupTurn::StoreSetupTurn() : StoreSetupTurn(opencode_data_folder()) {}

// The normalized path is the key, so "/a/./b" and "/a/b" count as one folder; symbolic links are
// not resolved. Returning early leaves setting_up_ false, and the destructor then does not touch
// another run's claim.
StoreSetupTurn::StoreSetupTurn(std::filesystem::path data_folder) : folder_(data_folder.lexically_normal().string()) {
  auto& setup = store_setup();
  std::unique_lock lock(setup.mutex);
  // A run that holds the folder past the wait is stuck, not setting up:
  // this one goes on rather than waiting without end.
  if (!core::wait_until(lock, setup.ended, core::Deadline::after(kStoreSetupWait.get()),
                        [&] { return !setup.running.contains(folder_); }))
    return;
  std::error_code ec;
  // Checked after the wait and still under the lock: of several waiters woken together, the first
  // claims the folder if there is still no store, and the rest wait again. If the check itself
  // fails, the run goes ahead without a claim.
  if (std::filesystem::exists(data_folder / "opencode.db", ec) || ec) return;
  setup.running.insert(folder_);
  setting_up_ = true;
}

StoreSetupTurn::~StoreSetupTurn() {
  if (!setting_up_) return;
  auto& setup = store_setup();
  {
    std::lock_guard lock(setup.mutex);
    setup.running.erase(folder_);
  }
  // Waiters for different folders share this condition variable, so waking just one could pick a
  // run whose own folder is still taken.
  setup.ended.notify_all();
}

Result<std::string> OpenCodeEnv::workspace(const std::string& id, std::string_view missing) const {
  auto path = workspace_path ? workspace_path(id) : std::nullopt;
  if (!path) return Err(std::string(missing));
  return *path;
}

Status ensure_opencode_enabled(const OpenCodeEnv& env) {
  if (!env.enabled || !env.enabled()) return Err(std::string(kOpenCodeDisabledError));
  return {};
}

Result<std::string> resolve_opencode_bin(const std::optional<EngineConfig>& config) {
  auto path = TRY(agent_cli::resolve_safe_opencode_binary(config ? config->bin_path : std::nullopt));
  return unicode::to_valid_utf8(path.string());
}

Result<process::RunOptions> build_opencode_command(const std::optional<EngineConfig>& config) {
  process::RunOptions options;
  options.argv.push_back(TRY(resolve_opencode_bin(config)));
  options.env = env::snapshot();
  if (config && config->home_dir) (*options.env)["OPENCODE_HOME"] = *config->home_dir;
  return options;
}

Result<CliRun> run_opencode(const std::optional<EngineConfig>& config, const std::string& cwd,
                            std::vector<std::string> args, std::string_view words,
                            std::optional<std::string> stdin_data, core::Duration limit) {
  auto options = TRY(build_opencode_command(config));
  // Copied because options is moved into process::run, while the error text below still needs the
  // name.
  const std::string program = options.argv[0];
  options.argv.insert(options.argv.end(), std::make_move_iterator(args.begin()), std::make_move_iterator(args.end()));
  options.cwd = cwd;
  // opencode takes its project (and its opencode.json) from PWD, not from its working folder.
  if (!cwd.empty()) (*options.env)["PWD"] = cwd;
  options.stdin_data = std::move(stdin_data);
  // Taken before the deadline is made, so waiting for another run's setup does not use up limit.
  // It is held until this function returns.
  StoreSetupTurn turn;
  auto output = process::run(std::move(options), core::Deadline::after(limit));
  if (!output) {
    if (output.error().kind() == ErrorKind::TimedOut)
      return Errf("opencode {} timed out after {}s", words,
                  std::chrono::duration_cast<std::chrono::seconds>(limit).count());
    std::string error = output.error();
    const std::string prefix = "failed to spawn " + program + ": ";
    if (error.starts_with(prefix)) error = error.substr(prefix.size());
    return Errf("Failed to execute opencode {}: {}", words, error);
  }
  CliRun run{.status = output->status};
  run.out = strip_ansi_codes(unicode::to_valid_utf8(output->stdout_text));
  run.raw_err = unicode::to_valid_utf8(output->stderr_text);
  run.err = strip_ansi_codes(run.raw_err);
  return run;
}

Result<CliRun> run_opencode_checked(const std::optional<EngineConfig>& config, const std::string& cwd,
                                    std::vector<std::string> args, std::string_view words) {
  auto run = TRY(run_opencode(config, cwd, std::move(args), words));
  if (!run.success()) return Errf("opencode {} failed: {}", words, unicode::trim(run.err));
  return run;
}

Status refuse_option_like(std::string_view value, std::string_view what) {
  if (value.starts_with('-')) return Errf("Invalid {}: it must not begin with \"-\"", what);
  return {};
}

}  // namespace tolvex::engine::opencode
