#pragma once
// Declarations found by reading a file line by line: types (class,
// interface, enum, record, struct, trait) in every language and functions by
// each language's rule. A text heuristic, not a parser: keywords match
// anywhere in a trimmed line and names are runs of [A-Za-z0-9_].
//
//   auto symbols = relationship_symbols_for_file(file, text);

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "project_map_api_contracts/types.h"
#include "types/json_codec.h"

namespace tolvex::project_map_relations {

struct RelationshipSymbol {
  std::string id;
  std::string file_id;
  std::string name;
  std::string kind;  // "type" or "function"
  std::string language;
  std::uint64_t line = 0;
};

}  // namespace tolvex::project_map_relations

TOLVEX_DECLARE_RECORD(tolvex::project_map_relations::RelationshipSymbol);

namespace tolvex::project_map_relations::relation_resolution {

// Names are runs of ASCII letters, digits and "_".
inline bool is_identifier_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// In line order; each (name, kind) once per file, from its first line.
std::vector<RelationshipSymbol> relationship_symbols_for_file(const project_map_api_contracts::ScannedFile& file,
                                                              std::string_view content);

// (name, kind) declared by one trimmed line of a file of `language`.
std::optional<std::pair<std::string, std::string>> declared_symbol_name_for_line(std::string_view language,
                                                                                 std::string_view line);
std::optional<std::string> symbol_name_after_keyword(std::string_view line, std::string_view keyword);
std::optional<std::string> declaration_name_before_paren(std::string_view line);
std::optional<std::string> rust_fn_name(std::string_view line);
bool is_call_keyword(std::string_view word);

}  // namespace tolvex::project_map_relations::relation_resolution
