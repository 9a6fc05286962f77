#pragma once
// One program run for a workspace, directly from an argument list (never a
// shell), with the extended PATH, under a time-out, each output stream kept
// up to 8 MiB; and the folder an openspec command runs in.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/result.h"
#include "types/json_codec.h"

namespace tolvex::workspaces {

struct WorkspaceCommandResult {
  std::vector<std::string> command;
  std::int32_t exit_code = -1;  // -1 when a signal ended it
  bool success = false;
  std::string stdout_text;
  std::string stderr_text;
};

inline constexpr std::size_t kCommandOutputCap = 8 * 1024 * 1024;

// Absent: 120000 ms; capped at 600000; 0 stays 0.
std::uint64_t effective_command_timeout_ms(std::optional<std::uint64_t> timeout_ms);

Result<WorkspaceCommandResult> run_command_with_cwd(const std::vector<std::string>& command,
                                                    const std::filesystem::path& folder,
                                                    std::optional<std::uint64_t> timeout_ms);

// The folder to run in, and the temporary openspec workspace to delete after
// the run (none when the openspec folder already sits in a folder of its own).
struct SpecWorkdir {
  std::filesystem::path folder;
  std::optional<std::filesystem::path> temporary;
};
Result<SpecWorkdir> prepare_spec_command_workdir(const std::filesystem::path& workspace,
                                                 const std::optional<std::string>& custom_root);

}  // namespace tolvex::workspaces

TOLVEX_DECLARE_RECORD(tolvex::workspaces::WorkspaceCommandResult);
