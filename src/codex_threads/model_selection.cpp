/*
 * Chooses a model for a workspace when none is given: the one its Codex configuration names, else
 * one from a model list response. Every candidate passes through the same trimming, so a blank
 * name never counts as a model. Failures on the way only lead to the next source, and in the end
 * to nothing.
 */
#include "codex_threads/model_selection.h"

#include <nlohmann/json.hpp>

#include "codex/config.h"
#include "codex_threads/codex_core.h"
#include "core/json_util.h"
#include "core/unicode.h"

namespace tolvex::codex_threads {

using nlohmann::json;

namespace {

using json_util::member;

// "model" when it is a string (a blank one makes the element unusable), else "id".
std::optional<std::string> element_model(const json& element) {
  const json* model = member(element, "model");
  if (!model || !model->is_string()) model = member(element, "id");
  if (!model || !model->is_string()) return std::nullopt;
  return normalize_model_id(model->get_ref<const std::string&>());
}

// Only a boolean true counts; a string "true" or a number does not mark the default.
bool is_default(const json& element) {
  const json* flag = member(element, "isDefault");
  if (!flag) flag = member(element, "is_default");
  return flag && flag->is_boolean() && flag->get<bool>();
}

}  // namespace

std::optional<std::string> normalize_model_id(const std::optional<std::string_view>& text) {
  if (!text) return std::nullopt;
  auto trimmed = unicode::trim(*text);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

std::optional<std::string> pick_model_from_model_list_response(const json& response) {
  // The list is accepted under "result" or at the top level, the wrapped one first.
  const json* list = nullptr;
  if (const json* result = member(response, "result")) list = member(*result, "data");
  if (!list) list = member(response, "data");
  if (!list || !list->is_array()) return std::nullopt;
  // For a first element with id "a" and a default with id "b" this gives "b". If the default's
  // name is blank, the search ends here and the loop below picks "a".
  for (const auto& element : *list) {
    if (!is_default(element)) continue;
    if (auto model = element_model(element)) return model;
    break;
  }
  for (const auto& element : *list)
    if (auto model = element_model(element)) return model;
  return std::nullopt;
}

std::optional<std::string> resolve_workspace_fallback_model(const core::Synchronized<storage::WorkspaceMap>& workspaces,
                                                            std::string_view workspace_id,
                                                            const ModelListRequest& model_list) {
  // An unknown workspace or one without a Codex home has no configured model.
  if (auto home = workspace_codex_home(workspaces, workspace_id)) {
    // Two layers are tested: whether the configuration could be read and whether it names a model.
    // A failure of either falls through to the list.
    if (auto configured = codex::config::read_config_model(*home); configured && *configured) {
      if (auto model = normalize_model_id(**configured)) return model;
    }
  }
  // The request function may be empty, which limits the search to the configuration.
  if (!model_list) return std::nullopt;
  auto response = model_list(workspace_id);
  if (!response) return std::nullopt;
  return pick_model_from_model_list_response(*response);
}

}  // namespace tolvex::codex_threads
