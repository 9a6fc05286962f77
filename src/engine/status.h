#pragma once
// Detection of the four agent programs: found, run once with --version (and
// --help when that fails), and described as an EngineStatus with home folder,
// models and features. Only the version a program file printed is kept, for
// a short while and while that file is unchanged.

#include <array>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "core/deadline.h"
#include "core/result.h"
#include "engine/engine_types.h"

namespace tolvex::engine::status {

inline constexpr core::NamedTimeout kProbeTimeout{"engine.cli_probe", std::chrono::seconds(10)};

// The program lookup and the children's PATH; the CLI discovery functions
// unless a test gives others.
struct CliLookup {
  std::function<std::optional<std::filesystem::path>(std::string_view name, const std::optional<std::string>& configured)>
      find_cli_binary;
  std::function<std::optional<std::string>(const std::optional<std::string>& configured)> build_path_env;
  std::function<Result<std::filesystem::path>(const std::optional<std::string>& configured)> resolve_opencode_binary;
};
CliLookup default_cli_lookup();

// A custom path that is not blank and exists as given, else the search by name.
std::optional<std::filesystem::path> resolve_bin_path(std::string_view name, const std::optional<std::string>& custom_bin,
                                                      const CliLookup& lookup = default_cli_lookup());

// The trimmed standard output of `<bin> --version`, or why not. `name` is
// what messages call the program. A child past the time-out is killed with
// its group and reaped. The answer of a regular program file that is
// unchanged since it was asked, within the same search path, is given again
// for 30 seconds without starting it; a failure is asked anew each time.
Result<std::string> probe_cli_version(const std::string& bin, std::string_view name,
                                      const std::optional<std::string>& path_env);
// The versions kept are forgotten: the next probes start the programs.
void forget_probed_versions();
bool probe_cli_help(const std::string& bin, const std::optional<std::string>& path_env);

// The Claude home reported and read for models; none: the effective one.
using ClaudeHomeResolver = std::function<std::optional<std::filesystem::path>()>;

EngineStatus detect_claude_status(const std::optional<std::string>& custom_bin,
                                  const CliLookup& lookup = default_cli_lookup(),
                                  const ClaudeHomeResolver& claude_home = {});
EngineStatus detect_codex_status(const std::optional<std::string>& custom_bin,
                                 const CliLookup& lookup = default_cli_lookup());
EngineStatus detect_gemini_status(const std::optional<std::string>& custom_bin,
                                  const CliLookup& lookup = default_cli_lookup());
EngineStatus detect_opencode_status(const std::optional<std::string>& custom_bin,
                                    const CliLookup& lookup = default_cli_lookup());
EngineStatus detect_engine_status(EngineType type, const std::optional<std::string>& custom_bin,
                                  const CliLookup& lookup = default_cli_lookup());

// The four at once (on the blocking pool), in the order claude, codex, gemini,
// opencode whatever finishes first.
std::array<EngineStatus, 4> detect_all_engines(const std::optional<std::string>& claude_bin,
                                               const std::optional<std::string>& codex_bin,
                                               const std::optional<std::string>& gemini_bin,
                                               const std::optional<std::string>& opencode_bin,
                                               const CliLookup& lookup = default_cli_lookup());
// The first installed of claude, codex, gemini, opencode; claude when none is.
EngineType detect_preferred_engine(const std::optional<std::string>& claude_bin,
                                   const std::optional<std::string>& codex_bin,
                                   const std::optional<std::string>& gemini_bin,
                                   const std::optional<std::string>& opencode_bin,
                                   const CliLookup& lookup = default_cli_lookup());

}  // namespace tolvex::engine::status
