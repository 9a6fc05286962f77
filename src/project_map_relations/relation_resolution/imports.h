#pragma once
// Import resolution of the relationship scan: per-line extractors of import
// specifiers (script family, Python, Java, Rust), resolvers that turn a
// specifier into a scanned file, the symbol index that call resolution uses,
// and path mentions in documents. Pure: a candidate counts only when it is a
// key of the scan's path table, so a target is always a scanned file.
//
//   auto target = resolve_relative_import(root, "src/app.ts", "./a", paths);  // "src/a.ts"

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "project_map_api_contracts/types.h"
#include "project_map_relations/relation_resolution/symbols.h"

namespace tolvex::project_map_relations::relation_resolution {

using PathTable = std::map<std::string, std::string, std::less<>>;      // relative path -> file id
using JavaTypeIndex = std::map<std::string, std::string, std::less<>>;  // (qualified) type name -> file id
using SymbolIndex = std::map<std::string, std::string, std::less<>>;    // canonical key -> file id

std::optional<std::string> first_quoted_value(std::string_view text);
std::vector<std::string> import_specifiers(std::string_view line);
std::vector<std::string> python_import_specifiers(std::string_view line);
std::optional<std::string> java_import_specifier(std::string_view line);
std::optional<std::string> java_package_name(std::string_view content);
std::optional<std::string> java_declared_type(std::string_view content);
std::optional<std::string> rust_mod_specifier(std::string_view line);
std::vector<std::string> rust_use_roots(std::string_view line);
std::vector<std::string> document_path_mentions(std::string_view line);

std::optional<std::string> normalized_candidate(const std::filesystem::path& scan_root,
                                                const std::filesystem::path& candidate);
std::optional<std::string> resolve_relative_import(const std::filesystem::path& scan_root, std::string_view importer,
                                                   std::string_view specifier, const PathTable& paths);
std::optional<std::string> resolve_python_import(const std::filesystem::path& scan_root, std::string_view importer,
                                                 std::string_view module, const PathTable& paths);
std::optional<std::string> resolve_rust_mod(const std::filesystem::path& scan_root, std::string_view declarer,
                                            std::string_view name, const PathTable& paths);
std::optional<std::string> resolve_rust_use(const std::filesystem::path& scan_root, std::string_view user,
                                            std::string_view use_root, const PathTable& paths);
std::string rust_crate_root(std::string_view relative_path);
std::optional<std::string> resolve_java_import(std::string_view qualified_name, const JavaTypeIndex& index);

std::string project_file_stem(std::string_view basename);
std::string canonical_symbol_key(std::string_view text);
void insert_symbol_alias(SymbolIndex& index, std::string_view alias, const std::string& file_id);
SymbolIndex build_symbol_file_index(const std::vector<project_map_api_contracts::ScannedFile>& files,
                                    const std::vector<RelationshipSymbol>& symbols);

}  // namespace tolvex::project_map_relations::relation_resolution
