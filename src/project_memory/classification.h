#pragma once
// Pure text functions that turn free text into the derived fields of a
// memory: the cleaned (optionally redacted) text, title, kind, importance,
// tags, the noise test and the fingerprints. Patterns are compiled once and
// shared by every thread.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tolvex::regex {
class CompiledRegex;
}

namespace tolvex::project_memory {

inline constexpr std::string_view kUntitledMemory = "Untitled Memory";

std::string build_title(std::string_view text);
// "known_issue", "code_decision", "project_context" or "note".
std::string classify_kind(std::string_view text);
// "high", "medium" or "low".
std::string classify_importance(std::string_view text);
// Trimmed, at most 32 characters, no repeats by lower-cased form, at most 12.
std::vector<std::string> normalize_tags(const std::optional<std::vector<std::string>>& tags);
// CR/LF to LF, control characters dropped, lines trimmed and blank lines
// dropped; with `desensitize`, secrets replaced by markers.
std::string normalize_text(std::string_view text, bool desensitize);
std::string remove_control_chars(std::string_view text);
std::string normalize_whitespace(std::string_view text);
// Secrets (keys, tokens, connection strings, e-mail addresses) replaced.
// What a text becomes when a redaction pattern fails on it (an engine limit):
// nothing of it is stored.
inline constexpr std::string_view kRedactedWhole = "[REDACTED]";
std::string redact_secrets(std::string_view text);
// The same with other patterns (pattern, replacement), in order.
using RedactionPatterns = std::vector<std::pair<regex::CompiledRegex, std::string>>;
std::string redact_secrets_with(std::string_view text, const RedactionPatterns& patterns);
std::vector<std::string> extract_auto_tags(std::string_view text);
bool is_noise(std::string_view text);
// 32 lower-case hex digits: SHA-256 of "{workspace}:{lower-cased text}", cut.
std::string calculate_fingerprint(std::string_view workspace_id, std::string_view text);

// Unicode white space only, or empty.
bool is_blank(std::string_view text);
bool is_blank(const std::optional<std::string>& text);
inline bool is_blank(const std::string& text) { return is_blank(std::string_view(text)); }
inline bool is_blank(const char* text) { return is_blank(std::string_view(text)); }
// Full lower-casing, with a fast path for ASCII text.
std::string lower(std::string_view text);
// The first n Unicode scalar values.
std::string first_chars(std::string_view text, std::size_t n);

}  // namespace tolvex::project_memory
