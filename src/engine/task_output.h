#pragma once
// The end of an engine task's output file, for files inside the workspace
// folder or the temporary folders only.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "core/result.h"
#include "types/json_codec.h"

namespace tolvex::engine::task_output {

inline constexpr std::uint64_t kTailBytes = 16000;

struct EngineTaskOutputArtifactTailResponse {
  bool exists = false;
  std::string content;
  bool truncated = false;
  std::uint64_t byte_length = 0;

  bool operator==(const EngineTaskOutputArtifactTailResponse&) const = default;
};

// Canonical, without duplicates: the workspace folder, the system's temporary
// folder, /tmp and /private/tmp, each only when it resolves.
std::vector<std::filesystem::path> canonical_allowed_roots(const std::string& workspace_path);

Result<EngineTaskOutputArtifactTailResponse> read_task_output_artifact_tail_inner(const std::string& workspace_path,
                                                                                  const std::string& path);

}  // namespace tolvex::engine::task_output

TOLVEX_DECLARE_RECORD(tolvex::engine::task_output::EngineTaskOutputArtifactTailResponse);
