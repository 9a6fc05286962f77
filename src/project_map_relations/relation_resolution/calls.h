#pragma once
// Call resolution of the relationship scan: call candidates of one line,
// their target file through the symbol index (every language but Java), a
// sharper Java resolution through the file's fields, imports and declared
// methods, and the native command handlers of Rust files. Pure; a resolver
// never answers the calling file itself.
//
//   for (auto& c : call_candidates_for_line(line)) if (auto id = resolve_call_target(c, file.id, index)) ...

#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "project_map_relations/relation_resolution/imports.h"

namespace tolvex::project_map_relations::relation_resolution {

// The attribute with which projects on the desktop webview shell register a
// native function as a front-end command (matched as a prefix, so the form
// with arguments matches too).
inline constexpr std::string_view kNativeCommandAttribute = "#[tauri::command";

struct JavaCallContext {
  std::map<std::string, std::string, std::less<>> receivers;  // field or variable -> file id of its type
  std::map<std::string, std::string, std::less<>> types;      // imported or own type -> file id
  std::map<std::string, std::set<std::string>, std::less<>> methods;  // file id -> lower-cased function names
};

std::vector<std::string> call_candidates_for_line(std::string_view line);
std::optional<std::string> resolve_call_target(std::string_view candidate, std::string_view calling_file_id,
                                               const SymbolIndex& index);
JavaCallContext build_java_call_resolution_context(const project_map_api_contracts::ScannedFile& file,
                                                   std::string_view content, const JavaTypeIndex& java_types,
                                                   const std::vector<RelationshipSymbol>& symbols);
std::optional<std::pair<std::string, std::string>> java_field_binding_from_line(std::string_view line);
std::optional<std::string> resolve_java_call_target(std::string_view candidate, std::string_view calling_file_id,
                                                    const JavaCallContext& context);
std::vector<std::string> command_handler_names(std::string_view content);

}  // namespace tolvex::project_map_relations::relation_resolution
