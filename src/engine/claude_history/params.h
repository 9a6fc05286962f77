/*
 * Plain argument records for the history commands, declared in the namespace and then handed to
 * TOLVEX_DECLARE_RECORD at global scope under their full names.
 */
#pragma once
// The parameters of the Claude history's commands, as both programs read them.

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "types/json_codec.h"

namespace tolvex::engine::claude_history {

struct ListSessionsParams {
  std::string workspace_path;
  std::optional<std::uint32_t> limit;
};
struct SessionParams {
  std::string workspace_path;
  std::string session_id;
};
struct HydrateParams {
  std::string workspace_path;
  // Stays raw JSON because a locator may be an object or an array;
  // hydrate_claude_deferred_image_with_config takes it in that form.
  nlohmann::json locator;
};
struct ForkFromMessageParams {
  std::string workspace_path;
  std::string session_id;
  std::string message_id;
};

}  // namespace tolvex::engine::claude_history

TOLVEX_DECLARE_RECORD(tolvex::engine::claude_history::ListSessionsParams);
TOLVEX_DECLARE_RECORD(tolvex::engine::claude_history::SessionParams);
TOLVEX_DECLARE_RECORD(tolvex::engine::claude_history::HydrateParams);
TOLVEX_DECLARE_RECORD(tolvex::engine::claude_history::ForkFromMessageParams);
