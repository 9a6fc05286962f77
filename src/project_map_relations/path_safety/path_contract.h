#pragma once
// The path contract of the relationship artifacts: which relative paths a
// write may name below a relationship root, and the segment rules the project
// map store shares.
//
//   auto rel = TRY(validate_relative_relationship_path(" relations\\latest.json "));  // "relations/latest.json"

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace tolvex::project_map_relations::path_safety {

// 1 to 64 bytes of [a-z0-9._-], neither starting nor ending with ".", "-" or
// "_", and no device name ("con", "com1", …) before its first ".".
bool is_safe_relationship_segment(std::string_view text);
// "<safe segment>.json".
bool is_safe_json_file(std::string_view text);
// "chunks-<…>.json" whose name less ".json" is a safe segment.
bool is_chunk_json_file(std::string_view text);

enum class SplitFailure : std::uint8_t { Empty, NotPlain };

// Trimmed, "\" read as "/", split into plain names: empty components and a
// "." inside vanish; a leading "/" or ".", or any "..", is NotPlain.
std::expected<std::vector<std::string>, SplitFailure> split_relative_path(std::string_view relative_path);

// The normalised "/"-joined path, or the contract's refusal.
Result<std::string> validate_relative_relationship_path(std::string_view relative_path);

}  // namespace tolvex::project_map_relations::path_safety
