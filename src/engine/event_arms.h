#pragma once
// The arms of the event conversion, one file per family of events.

#include <string_view>

#include <nlohmann/json.hpp>

#include "engine/events.h"

namespace tolvex::engine::events::arms {

using json = nlohmann::json;

// {"method": method, "params": params}
json message(std::string_view method, json params);

json tool_started(const ToolStarted& e, std::string_view thread_id);
json tool_input_updated(const ToolInputUpdated& e, std::string_view thread_id);
json tool_output_delta(const ToolOutputDelta& e, std::string_view thread_id);
json tool_completed(const ToolCompleted& e, std::string_view thread_id);
json approval_request(const ApprovalRequest& e, std::string_view thread_id, std::string_view item_id);
json request_user_input(const RequestUserInput& e, std::string_view thread_id, std::string_view item_id);
json raw(const Raw& e, std::string_view thread_id, std::string_view item_id);

}  // namespace tolvex::engine::events::arms
