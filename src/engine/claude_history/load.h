#pragma once
// Opening one transcript as the conversation view shows it, and fetching one
// deferred image of it back by its locator.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "core/result.h"
#include "engine/claude_history/entries.h"
#include "engine/claude_history/records.h"
#include "engine/engine_types.h"

namespace tolvex::engine::claude_history {

// `session_id` is normalised already.
Result<ClaudeSessionLoadResult> load_claude_session_from_base_dir(const std::filesystem::path& projects_dir,
                                                                  std::string_view workspace_path,
                                                                  const std::string& session_id);
// The id checked, then the Claude home of the configuration.
Result<ClaudeSessionLoadResult> load_claude_session_with_config(std::string_view workspace_path,
                                                                std::string_view session_id,
                                                                const std::optional<EngineConfig>& config);

ClaudeSessionMessage claude_control_event_message(const ClaudeControlEvent& event, std::string id,
                                                  std::optional<std::string> timestamp);

// The locator as the front end sent it (an object or an array).
Result<ClaudeHydratedImage> hydrate_claude_deferred_image_with_config(std::string_view workspace_path,
                                                                      const nlohmann::json& locator,
                                                                      const std::optional<EngineConfig>& config);

}  // namespace tolvex::engine::claude_history
