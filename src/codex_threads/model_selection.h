#pragma once
// Which model a Codex message or thread uses when the page names none: the
// model the workspace's Codex home configures, else the default its
// app-server lists.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "core/result.h"
#include "core/sync.h"
#include "storage/settings_store.h"

namespace tolvex::codex_threads {

// Trimmed; nothing when missing or blank.
std::optional<std::string> normalize_model_id(const std::optional<std::string_view>& text);

// From a "model/list" answer ("result"."data", else "data"): the element
// marked default when its id is usable, else the first usable one.
std::optional<std::string> pick_model_from_model_list_response(const nlohmann::json& response);

// Asks the workspace's app-server for "model/list".
using ModelListRequest = std::function<Result<nlohmann::json>(std::string_view workspace_id)>;

// Never fails: an unknown workspace, an unreadable configuration or a failing
// request each mean no model from that source. The table is locked only to
// copy the entries.
std::optional<std::string> resolve_workspace_fallback_model(const core::Synchronized<storage::WorkspaceMap>& workspaces,
                                                            std::string_view workspace_id,
                                                            const ModelListRequest& model_list);

}  // namespace tolvex::codex_threads
