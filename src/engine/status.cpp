/*
 * Detection runs each agent's program and turns the outcome into an EngineStatus. A detect
 * function checks the configured program, settles which file to run, probes its version under the
 * PATH the lookup builds, and fills in home folder and models only after the probe succeeded. A
 * broken setting or a failed probe comes back as a status with an error text, so callers get a
 * status either way. Versions that were read go into one map shared by all threads and guarded by
 * a mutex, since detect_all_engines probes several programs at once.
 */
#include "engine/status.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <map>
#include <mutex>
#include <tuple>

#include <fmt/format.h>

#include "agent_cli/discovery.h"
#include "agent_cli/node_runtime.h"
#include "claude_home/claude_home.h"
#include "core/env.h"
#include "core/executor.h"
#include "core/file_io.h"
#include "core/process.h"
#include "core/unicode.h"
#include "engine/models.h"
#include "engine/opencode/runner.h"
#include "storage/stored_values.h"

namespace tolvex::engine::status {
namespace {

// A POSIX path may hold bytes that are not UTF-8, while the status carries text; a path that is
// valid UTF-8 passes unchanged.
std::string path_text(const std::filesystem::path& path) { return unicode::to_valid_utf8(path.native()); }

// Only builds the path and does not look at the disk: with the home /home/u, ".codex" gives
// /home/u/.codex whether or not it exists. Without a home directory the status field stays unset.
std::optional<std::string> user_folder(std::string_view name) {
  std::string home = env::home_dir();
  if (home.empty()) return std::nullopt;
  return path_text(std::filesystem::path(home) / name);
}

// Gemini's CLI starts itself a second time with a larger heap before it
// does anything, --version included: for a probe that only doubles its cost
// (about a second of processor time), so the probe asks it not to.
process::RunOptions probe_options(const std::string& bin, const char* arg, std::string_view name,
                                  const std::optional<std::string>& path_env) {
  process::RunOptions options{.argv = {bin, arg}};
  const bool gemini = name == "gemini";
  // The environment is set only when something in it differs, and then as a full snapshot with the
  // changes laid on top, so the remaining variables are carried along.
  if (path_env || gemini) {
    env::EnvMap env = env::snapshot();
    if (path_env) env["PATH"] = *path_env;
    if (gemini) env["GEMINI_CLI_NO_RELAUNCH"] = "true";
    options.env = std::move(env);
  }
  return options;
}

// Also used for a program that exists but whose probe failed: the error text is what tells the two
// apart.
EngineStatus not_installed(EngineType type, std::string error) {
  EngineStatus status;
  status.engine_type = type;
  status.error = std::move(error);
  return status;
}

// Home folder and models are left to the caller, since their source differs by engine.
EngineStatus installed(EngineType type, std::string version, const std::string& bin) {
  EngineStatus status;
  status.engine_type = type;
  status.installed = true;
  status.version = std::move(version);
  status.bin_path = bin;
  status.features = standard_features(type);
  return status;
}

// Copies the id of the first model flagged as default, and leaves default_model alone when none
// is. Call it once the list is final, or the id may name a model that is dropped later.
void settle_default_model(EngineStatus& status) {
  for (const auto& m : status.models) {
    if (m.is_default) {
      status.default_model = m.id;
      return;
    }
  }
}

// A version probe starts the agent's program: up to a second of processor
// time for the Node.js and Bun ones, and the daemon detects all four before
// several of its answers. The version a program file printed is answered
// again while that file (where its links lead) is unchanged, for a short
// while; a failure is never kept, and an asked-for detection asks anew.
struct ProbeKey {
  // The same file can answer differently under another name or PATH: the name decides what
  // probe_options adds to the environment, and a "#!/usr/bin/env node" script finds its
  // interpreter through PATH.
  std::string name, bin, path_env;
  // Device and inode tell apart a file that was moved into the place of another under the same
  // path.
  dev_t dev = 0;
  ino_t ino = 0;
  off_t size = 0;
  // The change time stands beside the modification time because a program can set the latter back,
  // as archive tools do, but not the former.
  std::int64_t mtime_ns = 0, ctime_ns = 0;
  // A script's text: rewritten within one tick of the file clock it keeps
  // its times and size.
  std::size_t text_hash = 0;
  // Every field takes part. One added to the struct but not here would let two different program
  // files share a kept version.
  auto tie() const { return std::tie(name, bin, path_env, dev, ino, size, mtime_ns, ctime_ns, text_hash); }
  bool operator<(const ProbeKey& other) const { return tie() < other.tie(); }
};
struct ProbedVersion {
  std::string version;
  // Read before the probe starts, so the time the program took to answer counts towards the
  // lifetime. The steady clock is not moved by changes to the system time.
  core::SteadyClock::time_point at;
};
constexpr auto kProbedVersionLifetime = std::chrono::seconds(30);
// A file of up to 262144 bytes has its text hashed; for a larger one the hash stays 0 and
// identity, size and times alone decide.
constexpr off_t kHashedProgramBytes = 256 * 1024;
// Guards probed_versions and is held only for lookups and changes of the map, not while a program
// runs.
std::mutex probed_mutex;
std::map<ProbeKey, ProbedVersion> probed_versions;

// stat follows links, so the key describes the program file at their end. No key means the version
// is neither looked up nor kept, as for a bare name with no such file in the current directory.
std::optional<ProbeKey> probe_key(const std::string& bin, std::string_view name,
                                  const std::optional<std::string>& path_env) {
  struct stat st {};
  if (::stat(bin.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  // Seconds and nanoseconds in one number: 5 s and 20 ns become 5000000020.
  auto ns = [](const timespec& t) { return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec; };
  // Without a given PATH the process's own goes into the key, so a later change of it leads to a
  // new probe.
  return ProbeKey{.name = std::string(name),
                  .bin = bin,
                  .path_env = path_env.value_or(env::get("PATH").value_or("")),
                  .dev = st.st_dev,
                  .ino = st.st_ino,
                  .size = st.st_size,
                  .mtime_ns = ns(st.st_mtim),
                  .ctime_ns = ns(st.st_ctim),
                  .text_hash = st.st_size <= kHashedProgramBytes
                                   ? std::hash<std::string>{}(core::read_regular_file_head(bin, kHashedProgramBytes)
                                                                  .value_or(std::string()))
                                   : 0};
}

// Declared ahead because probe_cli_version, which is outside this unnamed namespace, calls it
// before its definition.
Result<std::string> run_version_probe(const std::string& bin, std::string_view name,
                                      const std::optional<std::string>& path_env);

// Version probe, then the help probe for the engines that have one.
Result<std::string> probe(const std::string& bin, std::string_view name, const std::optional<std::string>& path_env,
                          bool help_fallback) {
  auto version = probe_cli_version(bin, name, path_env);
  if (version || !help_fallback) return version;
  // A program that fails --version but ends --help with code 0 still counts as installed. This
  // answer is not kept, so both probes run again next time. Each has its own 10 seconds, so a
  // program that hangs on both takes about 20.
  if (probe_cli_help(bin, path_env)) return std::string("unknown");
  // The reason reported is the version probe's; that of the help probe is not passed on.
  return version;
}

// With no file found the bare name is run instead, and if that fails the probe's error becomes the
// reason in the status.
std::string program_text(const std::optional<std::filesystem::path>& resolved, std::string_view name) {
  return resolved ? path_text(*resolved) : std::string(name);
}

// The program the settings name, found as a session start finds it: a broken
// setting is reported as such, never as another copy on the search path,
// since sessions run the program as set. A bare name found on the search path
// is probed where it was found.
Result<std::optional<std::string>> configured_program(std::string_view name, const std::optional<std::string>& custom_bin,
                                                      const CliLookup& lookup) {
  // The search uses the PATH built from the same setting that the probes use, so both see the same
  // folders.
  return agent_cli::locate_configured_program(name, custom_bin, lookup.build_path_env(custom_bin));
}

}  // namespace

CliLookup default_cli_lookup() {
  namespace cli = agent_cli;
  // All four engines get their PATH from build_codex_path_env, not only Codex, so a change there
  // reaches every probe.
  return CliLookup{
      .find_cli_binary = [](std::string_view name, const std::optional<std::string>& configured) {
        return cli::find_cli_binary(name, configured);
      },
      .build_path_env = [](const std::optional<std::string>& configured) { return cli::build_codex_path_env(configured); },
      .resolve_opencode_binary = [](const std::optional<std::string>& configured) {
        return cli::resolve_safe_opencode_binary(configured);
      }};
}

std::optional<std::filesystem::path> resolve_bin_path(std::string_view name, const std::optional<std::string>& custom_bin,
                                                      const CliLookup& lookup) {
  // Trimming serves the blank test only; the path is used exactly as given.
  if (custom_bin && !unicode::trim(*custom_bin).empty()) {
    std::error_code ec;
    // symlink_status does not follow the last link, so a link whose target is gone still counts as
    // existing. It is returned as set, and running it gives the error.
    if (std::filesystem::symlink_status(*custom_bin, ec).type() != std::filesystem::file_type::not_found && !ec) {
      return std::filesystem::path(*custom_bin);
    }
  }
  // The setting is not handed on: from here the search goes by name alone.
  return lookup.find_cli_binary(name, std::nullopt);
}

void forget_probed_versions() {
  std::lock_guard lock(probed_mutex);
  probed_versions.clear();
}

Result<std::string> probe_cli_version(const std::string& bin, std::string_view name,
                                      const std::optional<std::string>& path_env) {
  // Taken before the program runs. If the file is replaced meanwhile, the answer is stored under
  // the old file's key, which the new file does not match.
  const auto key = probe_key(bin, name, path_env);
  const auto now = core::SteadyClock::now();
  if (key) {
    std::lock_guard lock(probed_mutex);
    // Drops expired entries of every program, not just this one, so keys of replaced files do not
    // pile up. An entry exactly 30 seconds old is already out.
    std::erase_if(probed_versions, [&](const auto& entry) { return now - entry.second.at >= kProbedVersionLifetime; });
    if (auto it = probed_versions.find(*key); it != probed_versions.end()) return it->second.version;
  }
  // Runs without the lock: a program may take up to 10 seconds, and probes of the other engines
  // must not wait for it.
  auto version = run_version_probe(bin, name, path_env);
  if (version && key) {
    std::lock_guard lock(probed_mutex);
    probed_versions[*key] = ProbedVersion{*version, now};
  }
  return version;
}

namespace {

// Fails when the program cannot be run, when it times out and when it exits with a code other than
// 0. Code 0 with nothing printed is a success with an empty version.
Result<std::string> run_version_probe(const std::string& bin, std::string_view name,
                                      const std::optional<std::string>& path_env) {
  auto output = [&] {
    std::optional<opencode::StoreSetupTurn> turn;
    // Taken before the OpenCode process starts and released when this lambda returns, so it covers
    // the run but not the handling of its result. For the other engines the optional stays empty.
    if (name == "opencode") turn.emplace();
    return process::run(probe_options(bin, "--version", name, path_env), core::Deadline::after(kProbeTimeout.get()));
  }();
  if (!output) {
    const std::string& error = output.error();
    if (output.error().kind() == ErrorKind::TimedOut) return Err("Timeout detecting " + std::string(name) + " CLI");
    const std::string prefix = "failed to spawn " + bin + ": ";
    // Cuts the runner's own prefix so the path is not repeated: "failed to spawn /opt/codex:
    // Permission denied" ends as "Failed to execute codex: Permission denied". A text without that
    // prefix is used whole.
    std::string os_error = error.starts_with(prefix) ? error.substr(prefix.size()) : error;
    // A script whose "#!" program is gone fails as if it were missing itself.
    if (output.error().os_errno() == ENOENT)
      if (auto interpreter = storage::missing_script_interpreter(bin))
        return Err("Failed to execute " + std::string(name) + ": the script's interpreter is missing: " + *interpreter +
                   " (named by " + bin + ")");
    return Err("Failed to execute " + std::string(name) + ": " + os_error);
  }
  if (output->status.code != 0) {
    // Only stderr goes into the message; stdout is added just for the Node.js check.
    std::string said(unicode::trim(unicode::to_valid_utf8(output->stderr_text)));
    // A stack trace of a Node.js too old for the agent says so instead.
    if (auto too_old = agent_cli::node_too_old_message(
            name, bin, said + "\n" + unicode::to_valid_utf8(output->stdout_text), path_env))
      said = *too_old;
    return Err(std::string(name) + " --version failed: " + said);
  }
  return std::string(unicode::trim(unicode::to_valid_utf8(output->stdout_text)));
}

}  // namespace

// Only the exit code counts; a failed start or a time-out is simply false. No name is passed, so
// the Gemini setting of probe_options is not applied here.
bool probe_cli_help(const std::string& bin, const std::optional<std::string>& path_env) {
  auto output = process::run(probe_options(bin, "--help", {}, path_env), core::Deadline::after(kProbeTimeout.get()));
  return output && output->status.code == 0;
}

EngineStatus detect_claude_status(const std::optional<std::string>& custom_bin, const CliLookup& lookup,
                                  const ClaudeHomeResolver& claude_home) {
  auto configured = configured_program("claude", custom_bin, lookup);
  // A broken setting ends the detection before any program is started.
  if (!configured) return not_installed(EngineType::Claude, configured.error());
  const std::string bin = program_text(resolve_bin_path("claude", *configured, lookup), "claude");
  auto version = probe(bin, "claude", lookup.build_path_env(custom_bin), true);
  if (!version) return not_installed(EngineType::Claude, version.error());
  EngineStatus status = installed(EngineType::Claude, *version, bin);
  // The per-account home the sessions use, not a fixed ~/.claude.
  auto home = claude_home ? claude_home() : claude_home::resolve_effective_claude_home();
  if (home) status.home_dir = path_text(*home);
  apply_claude_model_overrides(status.models, read_claude_model_overrides(home));
  // The steps from here depend on their order: a default is flagged if the overrides left none,
  // then duplicates go, and only then is the default's id copied from the finished list.
  if (!status.models.empty() && std::ranges::none_of(status.models, &ModelInfo::is_default)) {
    status.models.front().is_default = true;
  }
  status.models = dedupe_models_preserve_order(std::move(status.models));
  settle_default_model(status);
  return status;
}

EngineStatus detect_codex_status(const std::optional<std::string>& custom_bin, const CliLookup& lookup) {
  auto configured = configured_program("codex", custom_bin, lookup);
  if (!configured) return not_installed(EngineType::Codex, configured.error());
  const std::string bin = program_text(resolve_bin_path("codex", *configured, lookup), "codex");
  auto version = probe(bin, "codex", lookup.build_path_env(custom_bin), true);
  if (!version) return not_installed(EngineType::Codex, version.error());
  EngineStatus status = installed(EngineType::Codex, *version, bin);
  status.home_dir = user_folder(".codex");
  status.models = get_configured_codex_models();
  settle_default_model(status);
  return status;
}

EngineStatus detect_gemini_status(const std::optional<std::string>& custom_bin, const CliLookup& lookup) {
  auto configured = configured_program("gemini", custom_bin, lookup);
  if (!configured) return not_installed(EngineType::Gemini, configured.error());
  const std::string bin = program_text(resolve_bin_path("gemini", *configured, lookup), "gemini");
  // No help fallback for Gemini: a failed --version means not installed.
  auto version = probe(bin, "gemini", lookup.build_path_env(custom_bin), false);
  if (!version) return not_installed(EngineType::Gemini, version.error());
  EngineStatus status = installed(EngineType::Gemini, *version, bin);
  if (auto home = get_gemini_home_dir()) status.home_dir = path_text(*home);
  status.models = get_gemini_models();
  settle_default_model(status);
  return status;
}

EngineStatus detect_opencode_status(const std::optional<std::string>& custom_bin, const CliLookup& lookup) {
  auto configured = configured_program("opencode", custom_bin, lookup);
  if (!configured) return not_installed(EngineType::OpenCode, configured.error());
  // OpenCode has its own resolver in the lookup and does not go through resolve_bin_path.
  auto resolved = lookup.resolve_opencode_binary(*configured);
  const std::string bin = resolved ? path_text(*resolved) : std::string("opencode");
  auto version = probe(bin, "opencode", lookup.build_path_env(custom_bin), true);
  if (!version) return not_installed(EngineType::OpenCode, version.error());
  EngineStatus status = installed(EngineType::OpenCode, *version, bin);
  // No models are filled in for OpenCode, so there is no default to settle either.
  status.home_dir = user_folder(".opencode");
  return status;
}

EngineStatus detect_engine_status(EngineType type, const std::optional<std::string>& custom_bin,
                                  const CliLookup& lookup) {
  // There is no default label, so compilers that check enum switches can point out an engine added
  // later. A type without a case gets the disabled status below.
  switch (type) {
    case EngineType::Claude:
      return detect_claude_status(custom_bin, lookup);
    case EngineType::Codex:
      return detect_codex_status(custom_bin, lookup);
    case EngineType::Gemini:
      return detect_gemini_status(custom_bin, lookup);
    case EngineType::OpenCode:
      return detect_opencode_status(custom_bin, lookup);
  }
  return disabled_engine_status(type);
}

std::array<EngineStatus, 4> detect_all_engines(const std::optional<std::string>& claude_bin,
                                               const std::optional<std::string>& codex_bin,
                                               const std::optional<std::string>& gemini_bin,
                                               const std::optional<std::string>& opencode_bin,
                                               const CliLookup& lookup) {
  // Paired with kAllEngines by index, so both must keep the order claude, codex, gemini, opencode.
  const std::array<std::optional<std::string>, 4> bins{claude_bin, codex_bin, gemini_bin, opencode_bin};
  // Three run on the blocking pool while the caller runs the fourth: the
  // probes wait on children, not on the CPU.
  std::vector<std::function<EngineStatus()>> pieces;
  for (std::size_t i = 1; i < kAllEngines.size(); ++i)
    pieces.emplace_back(
        [type = kAllEngines[i], bin = bins[i], lookup] { return detect_engine_status(type, bin, lookup); });
  // Handed out before the caller starts its own detection, so that all four overlap and the wait
  // is nearer to the slowest one than to the sum.
  auto others = core::fan_out(std::move(pieces));
  std::array<EngineStatus, 4> out;
  out[0] = detect_engine_status(kAllEngines[0], bins[0], lookup);
  for (std::size_t i = 1; i < kAllEngines.size(); ++i) {
    // The pieces start at engine 1, so their index is one lower: Gemini, engine 2, is piece 1.
    auto got = others.wait(i - 1);
    // A piece without a result still fills its slot, so the array holds a status with the right
    // type for each engine.
    out[i] = got ? std::move(*got) : not_installed(kAllEngines[i], "detection did not finish");
  }
  return out;
}

EngineType detect_preferred_engine(const std::optional<std::string>& claude_bin,
                                   const std::optional<std::string>& codex_bin,
                                   const std::optional<std::string>& gemini_bin,
                                   const std::optional<std::string>& opencode_bin, const CliLookup& lookup) {
  // All four detections finish before the first status is looked at; an installed Claude does not
  // cut the others short.
  for (const auto& status : detect_all_engines(claude_bin, codex_bin, gemini_bin, opencode_bin, lookup)) {
    if (status.installed) return status.engine_type;
  }
  return EngineType::Claude;
}

}  // namespace tolvex::engine::status
