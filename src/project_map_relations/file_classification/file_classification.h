#pragma once
// Labels of a scanned file from its relative path alone: language, layer and
// role (fixed vocabularies, first matching rule wins), whether it is a
// manifest, whether a built-in ignored folder holds it, and its module group.
// Pure functions; they read no file and never fail.
//
//   auto language = language_for_project_file("src/app.ts", "ts");  // "typescript"

#include <string>
#include <string_view>

namespace tolvex::project_map_relations::file_classification {

std::string_view language_for_project_file(std::string_view relative_path, std::string_view extension);
std::string_view classify_layer(std::string_view relative_path, std::string_view extension);
std::string_view classify_role(std::string_view relative_path, std::string_view extension);
bool is_manifest_path(std::string_view path);
// Whether any plain component is one of the built-in ignored names (".git",
// "node_modules", "build", …, letter case significant). The scan passes the
// path below its root only, so a workspace kept under "build" is scanned.
bool is_builtin_ignored_path(std::string_view path);
std::string module_label(std::string_view relative_path);

}  // namespace tolvex::project_map_relations::file_classification
