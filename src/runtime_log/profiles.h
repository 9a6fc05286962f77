#pragma once
// What the run console runs: the project profiles detected in a workspace's
// root folder, and the shell scripts that run them (or a typed command) and
// end with the exit-marker line.
//
//   auto entries = TRY(runtime_log::list_workspace_root_entries(root));
//   auto profiles = runtime_log::detect_runtime_profiles(root, entries);
//   auto script = runtime_log::build_python_profile_script("python main.py");

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "types/json_codec.h"

namespace tolvex::runtime_log {

enum class RuntimeProfileId { JavaMaven, JavaGradle, NodeDev, NodeStart, PythonMain, GoRun };

std::string_view as_str(RuntimeProfileId id);
std::optional<RuntimeProfileId> profile_id_from_str(std::string_view text);
std::string_view stack_word(RuntimeProfileId id);
std::string_view resolve_profile_dependency_hint(RuntimeProfileId id);
// None for none or blank; one of the ids after trimming; else "Unknown runtime profile id: <text>".
Result<std::optional<RuntimeProfileId>> resolve_requested_profile_id(const std::optional<std::string>& requested);

struct RuntimeProfileDescriptor {
  std::string id;
  std::string default_command;
  std::string detected_stack;
  friend bool operator==(const RuntimeProfileDescriptor&, const RuntimeProfileDescriptor&) = default;
};

RuntimeProfileDescriptor make_profile(RuntimeProfileId id, std::string command);

enum class RuntimeLauncherKind { MavenWrapper, Maven, GradleWrapper, Gradle };

struct RuntimeLaunchCommand {
  std::string program;
  std::vector<std::string> args;
  RuntimeLauncherKind kind;
  // The program and its arguments joined by spaces.
  std::string run_command() const;
};

// The names of the root's entries in listing order; "Failed to read workspace root: ..." when it cannot be listed.
Result<std::vector<std::string>> list_workspace_root_entries(const std::filesystem::path& root);
std::optional<RuntimeLaunchCommand> detect_java_launcher(const std::vector<std::string>& entries);
// Java, Node, Python, Go, at most one profile of each id. Never fails.
std::vector<RuntimeProfileDescriptor> detect_runtime_profiles(const std::filesystem::path& root,
                                                              const std::vector<std::string>& entries);

// The first white-space separated word; none for a blank command.
std::optional<std::string> command_program(std::string_view command);

// The marker line that ends every script, and what it prints.
inline constexpr std::string_view kExitMarkerLine = "echo \"[tolvex Run] __EXIT__:${TOLVEX_RUN_EXIT_CODE}\"";

// The generic script. `run_line` is what the shell runs; it is the command
// unless the caller quotes parts of it (the command is what the script prints).
std::string build_shell_run_script(std::string_view command, std::string_view label,
                                   const std::optional<std::string>& required_program,
                                   const std::optional<std::string>& missing_message,
                                   const std::optional<std::string>& run_line = std::nullopt);
std::string build_detected_run_script(const RuntimeLaunchCommand& launcher);
std::string build_python_profile_script(std::string_view command);

// The text single-quoted for a POSIX shell, unless it holds only letters,
// digits and "/._-".
std::string shell_quote(std::string_view text);

}  // namespace tolvex::runtime_log

TOLVEX_DECLARE_RECORD(tolvex::runtime_log::RuntimeProfileDescriptor);
