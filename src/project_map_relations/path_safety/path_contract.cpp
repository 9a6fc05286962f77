/*
 * Decides whether a relative path may name a relationship artifact, by splitting it into plain
 * components and testing those against fixed folder and file names. Input is normalised first and
 * checked afterwards, and the normalised form is returned, so callers should go on with the result
 * and not with their input. The segment rule accepts lower-case letters only, which lets the
 * device-name comparison do without case folding.
 */
#include "project_map_relations/path_safety/path_contract.h"

#include <array>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "core/unicode.h"

namespace tolvex::project_map_relations::path_safety {

namespace {

bool is_device_name(std::string_view stem) {
  static constexpr std::array<std::string_view, 4> kPlain = {"con", "prn", "aux", "nul"};
  for (auto name : kPlain)
    if (stem == name) return true;
  // Exactly one digit from 1 to 9 counts: "com1" and "lpt9" are device names here, "com0" and
  // "com10" are not.
  if (stem.size() == 4 && (stem.starts_with("com") || stem.starts_with("lpt")) && stem[3] >= '1' && stem[3] <= '9')
    return true;
  return false;
}

bool in(std::string_view name, std::initializer_list<std::string_view> names) {
  for (auto n : names)
    if (name == n) return true;
  return false;
}

bool fits_contract(const std::vector<std::string>& parts) {
  if (parts.size() == 1) return parts[0] == "manifest.json" || parts[0] == "profile.json";
  if (parts.size() != 2) return false;
  const std::string& folder = parts[0];
  const std::string& name = parts[1];
  if (in(folder, {"runs", "scans", "modules", "impact", "repair", "context-packs"})) return name == "latest.json";
  if (folder == "files" || folder == "symbols") return name == "manifest.json" || is_chunk_json_file(name);
  if (folder == "relations") return in(name, {"latest.json", "by-file.json", "by-type.json"});
  if (folder == "api-contracts")
    return in(name, {"latest.json", "groups.json", "chains.json", "schemas.json", "manifest.json", "endpoints.json"});
  // Reached only for folders not named above, so "notes/a.json" passes while "runs/a.json" has
  // already been refused.
  return is_safe_relationship_segment(folder) && is_safe_json_file(name);
}

}  // namespace

bool is_safe_relationship_segment(std::string_view text) {
  if (text.empty() || text.size() > 64) return false;
  for (char c : text) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_';
    if (!ok) return false;
  }
  auto edge = [](char c) { return c == '-' || c == '.' || c == '_'; };
  if (edge(text.front()) || edge(text.back())) return false;
  // Only the text before the first dot is compared, as Windows reserves such names whatever
  // follows the dot: "aux.v2" is refused, "v2.aux" passes.
  return !is_device_name(text.substr(0, text.find('.')));
}

bool is_safe_json_file(std::string_view text) {
  // The name less its five-character ending has to pass the segment rule, so ".json" alone fails
  // on an empty segment and the longest accepted name is 69 bytes.
  return text.size() >= 5 && text.ends_with(".json") &&
         is_safe_relationship_segment(text.substr(0, text.size() - 5));
}

bool is_chunk_json_file(std::string_view text) {
  return text.size() >= 12 && text.starts_with("chunks-") && text.ends_with(".json") &&
         is_safe_relationship_segment(text.substr(0, text.size() - 5));
}

std::expected<std::vector<std::string>, SplitFailure> split_relative_path(std::string_view relative_path) {
  std::string text(unicode::trim(relative_path));
  if (text.empty()) return std::unexpected(SplitFailure::Empty);
  for (char& c : text)
    if (c == '\\') c = '/';
  if (text.front() == '/') return std::unexpected(SplitFailure::NotPlain);
  std::vector<std::string> parts;
  std::size_t start = 0;
  bool first = true;
  // The bound includes text.size(), so a trailing slash gives one last empty component, which is
  // dropped. "a//./b/" ends as "a" and "b".
  while (start <= text.size()) {
    std::size_t slash = text.find('/', start);
    if (slash == std::string::npos) slash = text.size();
    std::string_view part(text.data() + start, slash - start);
    if (part == "..") return std::unexpected(SplitFailure::NotPlain);
    if (part == "." && first) return std::unexpected(SplitFailure::NotPlain);
    if (!part.empty() && part != ".") parts.emplace_back(part);
    first = false;
    start = slash + 1;
  }
  if (parts.empty()) return std::unexpected(SplitFailure::NotPlain);
  return parts;
}

Result<std::string> validate_relative_relationship_path(std::string_view relative_path) {
  auto parts = split_relative_path(relative_path);
  if (!parts) {
    if (parts.error() == SplitFailure::Empty) return Err("Project map relationship relative path cannot be empty.");
    return Err("Invalid project map relationship relative path.");
  }
  // The contract sees the cleaned parts: "files\./chunks-3.json" is tested, and returned, as
  // "files/chunks-3.json".
  if (!fits_contract(*parts)) return Err("Project map relationship write path is outside the allowed contract.");
  return fmt::format("{}", fmt::join(*parts, "/"));
}

}  // namespace tolvex::project_map_relations::path_safety
