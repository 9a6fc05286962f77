#pragma once
// Allow rules in a Codex rules file, so Codex stops asking about commands that
// begin with the given words.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/deadline.h"
#include "core/result.h"

namespace tolvex::rules {

inline constexpr core::NamedTimeout kRulesLockWait{"rules.lock_wait", std::chrono::seconds(2)};

// Appends a prefix_rule(... decision = "allow") block unless an equal allow
// rule is there already. Serialised with other writers (both programs) by
// "<name>.lock" beside the file. Words with line breaks or other control
// characters are refused.
Status append_prefix_rule(const std::filesystem::path& rules_path, const std::vector<std::string>& command);

// "\"git\", \"status\"".
std::string format_pattern_list(const std::vector<std::string>& words);
std::string escape_string(std::string_view text);

// The words of a pattern list as the rules language reads them
// ("[\"git\", 'status',]"); nullopt for anything that is not a list of
// string literals.
std::optional<std::vector<std::string>> parse_pattern_list(std::string_view text);

}  // namespace tolvex::rules
