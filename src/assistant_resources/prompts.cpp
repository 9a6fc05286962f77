/*
 * Reads and writes prompt files and decides which folders may hold them. The parser and
 * build_prompt_contents are a pair: the escapes added by quote_header_value must be those undone
 * by unescape_quoted, or saved values change when read back. discover_prompts_in runs the parser
 * over one folder, and the folder functions derive the two scopes from the storage path and the
 * Codex home. ensure_path_within_roots and move_file serve the commands that change existing
 * files. The schema at the end sets the field names of an entry.
 */
#include "assistant_resources/prompts.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <system_error>

#include "codex/home.h"
#include "core/file_io.h"
#include "core/strings.h"
#include "core/unicode.h"
#include "types/workspace.h"

namespace tolvex::assistant_resources {

namespace {

// One line of a header: text before the line feed, less trailing CR/LF.
std::string_view line_text(std::string_view line) {
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
  return line;
}

// The length test matters for a value that is a single quote character: it would otherwise count
// as both ends and be read as empty.
bool quoted_by(std::string_view value, char quote) {
  return value.size() >= 2 && value.front() == quote && value.back() == quote;
}

// Inside double quotes the writer escapes backslash, double quote and line
// feed; exactly these read back.
std::string unescape_quoted(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 1 < text.size()) {
      char next = text[i + 1];
      if (next == '\\' || next == '"') {
        out.push_back(next);
        // Skips the second character of the pair, so it cannot start another escape. Backslash,
        // backslash, n therefore reads as a backslash and the letter n, not as a line feed.
        ++i;
        continue;
      }
      if (next == 'n') {
        out.push_back('\n');
        ++i;
        continue;
      }
    }
    // An unknown escape such as \t, or a lone backslash at the end, is kept as written.
    out.push_back(text[i]);
  }
  return out;
}

// Only double quotes are unescaped. Single quotes are just removed, and a bare value stays as it
// is after trimming.
std::string header_value(std::string_view raw) {
  auto value = unicode::trim(raw);
  if (quoted_by(value, '"')) return unescape_quoted(value.substr(1, value.size() - 2));
  if (quoted_by(value, '\'')) return std::string(value.substr(1, value.size() - 2));
  return std::string(value);
}

// The parser reads a header line by line, so a raw line feed would cut the value short. The text
// say "hi" is written as "say \"hi\"".
std::string quote_header_value(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '\\' || c == '"') {
      out.push_back('\\');
      out.push_back(c);
    } else if (c == '\n') {
      out += "\\n";
    } else {
      out.push_back(c);
    }
  }
  out.push_back('"');
  return out;
}

// A value of white space alone counts as absent, so it never gets a header line.
bool counts(const std::optional<std::string>& text) { return text && !unicode::trim(*text).empty(); }

// The length of 3 includes the dot, and case is ignored, so NOTE.MD passes. A file named just
// ".md" has no extension and does not.
bool has_md_extension(const std::filesystem::path& path) {
  auto ext = path.extension().string();
  return ext.size() == 3 && unicode::is_valid_utf8(ext) && core::ascii_lower(ext) == ".md";
}

}  // namespace

// Keeps two results ready: the whole text as body, and the header with the rest as body. The
// second is returned only once a closing line is found. The lines ---, description: "x", --- and
// hi give the description x and the body hi.
Frontmatter parse_frontmatter(std::string_view text) {
  Frontmatter whole{.body = std::string(text)};
  if (text.empty()) return whole;
  std::size_t end = text.find('\n');
  std::string_view first = text.substr(0, end);
  if (unicode::trim(line_text(first)) != "---") return whole;
  std::size_t pos = end == std::string_view::npos ? text.size() : end + 1;
  Frontmatter header;
  while (pos < text.size()) {
    std::size_t next = text.find('\n', pos);
    std::string_view line = text.substr(pos, next == std::string_view::npos ? std::string_view::npos : next - pos);
    pos = next == std::string_view::npos ? text.size() : next + 1;
    auto trimmed = unicode::trim(line_text(line));
    if (trimmed == "---") {
      // The body starts right after the closing line's line feed and is copied unchanged, blank
      // lines included.
      header.body = std::string(text.substr(pos));
      return header;
    }
    if (trimmed.empty() || trimmed.starts_with('#')) continue;
    // Splits at the first colon, so "description: a: b" gives "a: b". Lines without a colon and
    // unknown keys are ignored, and a repeated key overwrites the earlier value.
    auto colon = trimmed.find(':');
    if (colon == std::string_view::npos) continue;
    std::string key = core::ascii_lower(unicode::trim(trimmed.substr(0, colon)));
    if (key == "description")
      header.description = header_value(trimmed.substr(colon + 1));
    else if (key == "argument-hint" || key == "argument_hint")
      header.argument_hint = header_value(trimmed.substr(colon + 1));
  }
  return whole;  // never closed: the header counts for nothing
}

// Skips whatever it cannot use, instead of failing: an unreadable folder gives an empty list, and
// a file that cannot be read or is not UTF-8 is left out.
std::vector<CustomPromptEntry> discover_prompts_in(const std::filesystem::path& folder,
                                                   const std::optional<std::string>& scope) {
  std::vector<CustomPromptEntry> out;
  std::error_code ec;
  std::filesystem::directory_iterator it(folder, ec), end;
  if (ec) return out;
  for (; it != end; it.increment(ec)) {
    // An error part-way ends the walk but keeps the prompts found so far.
    if (ec) break;
    const auto& path = it->path();
    std::error_code type_ec;
    // Follows links, so a link to a regular file is listed under the link's own name.
    if (!std::filesystem::is_regular_file(path, type_ec) || type_ec) continue;
    if (!has_md_extension(path)) continue;
    auto stem = path.stem().string();
    if (!unicode::is_valid_utf8(stem)) continue;
    auto bytes = core::read_file_bytes(path);
    if (!bytes || !unicode::is_valid_utf8(*bytes)) continue;
    auto parsed = parse_frontmatter(*bytes);
    out.push_back(CustomPromptEntry{.name = std::move(stem),
                                    .path = unicode::to_valid_utf8(path.string()),
                                    .description = std::move(parsed.description),
                                    .argument_hint = std::move(parsed.argument_hint),
                                    .content = std::move(parsed.body),
                                    .scope = scope});
  }
  // Directory order is unspecified, so sorting makes the list repeatable. Names compare by bytes,
  // which puts "Z" before "a".
  std::ranges::stable_sort(out, {}, &CustomPromptEntry::name);
  return out;
}

Result<std::string> sanitize_prompt_name(std::string_view name) {
  auto trimmed = unicode::trim(name);
  if (trimmed.empty()) return Err("Prompt name is required.");
  // Any white space inside: the trim of the whole name and of each part differ.
  for (std::size_t i = 0; i < trimmed.size();) {
    std::size_t len = 1;
    auto lead = static_cast<unsigned char>(trimmed[i]);
    // The lead byte gives the length of the UTF-8 character, for example 3 for 0xE2, so trim sees
    // a whole character and not a part of one. If the text ends early, substr stops at its end and
    // the loop finishes.
    if (lead >= 0xF0) len = 4; else if (lead >= 0xE0) len = 3; else if (lead >= 0xC0) len = 2;
    auto scalar = trimmed.substr(i, len);
    if (unicode::trim(scalar).empty()) return Err("Prompt name cannot include whitespace.");
    i += len;
  }
  // The name has to stay a single path component; one like "../x" would otherwise leave the prompt
  // folder.
  if (trimmed.find('/') != std::string_view::npos || trimmed.find('\\') != std::string_view::npos)
    return Err("Prompt name cannot include path separators.");
  return std::string(trimmed);
}

// Without a description or hint the content is written alone, with no header. Otherwise each value
// that counts is trimmed and quoted on its own line.
std::string build_prompt_contents(const std::optional<std::string>& description,
                                  const std::optional<std::string>& argument_hint, std::string_view content) {
  if (!counts(description) && !counts(argument_hint)) return std::string(content);
  std::string out = "---\n";
  if (counts(description)) out += "description: " + quote_header_value(unicode::trim(*description)) + "\n";
  if (counts(argument_hint)) out += "argument-hint: " + quote_header_value(unicode::trim(*argument_hint)) + "\n";
  out += "---\n";
  out += content;
  return out;
}

// For /data/ws.json and id w1 this is /data/workspaces/w1/prompts. A bare file name has no parent
// folder and is an error.
Result<std::filesystem::path> workspace_prompts_dir(const std::filesystem::path& storage_path,
                                                    const types::WorkspaceEntry& entry) {
  if (!storage_path.has_parent_path()) return Err("Unable to resolve app data dir.");
  return storage_path.parent_path() / "workspaces" / entry.id / "prompts";
}

// Tries the workspace's own Codex home first, then the default one. A parent id that is not in the
// map is passed on as no parent, not as an error.
std::optional<std::filesystem::path> default_prompts_dir_for_workspace(const storage::WorkspaceMap& workspaces,
                                                                       const types::WorkspaceEntry& entry) {
  const types::WorkspaceEntry* parent = nullptr;
  if (entry.parent_id && !workspaces.empty())
    if (auto it = workspaces.find(*entry.parent_id); it != workspaces.end()) parent = &it->second;
  auto home = codex::home::resolve_workspace_codex_home(entry, parent);
  if (!home) home = codex::home::resolve_default_codex_home();
  if (!home) return std::nullopt;
  return *home / "prompts";
}

// The workspace folder is required, so its error ends the call; without a Codex home the list
// simply has one root.
Result<std::vector<std::filesystem::path>> prompt_roots_for_workspace(const std::filesystem::path& storage_path,
                                                                      const storage::WorkspaceMap& workspaces,
                                                                      const types::WorkspaceEntry& entry) {
  std::vector<std::filesystem::path> roots{TRY(workspace_prompts_dir(storage_path, entry))};
  if (auto global = default_prompts_dir_for_workspace(workspaces, entry)) roots.push_back(std::move(*global));
  return roots;
}

// Returns a copy, which stays valid after the caller lets go of the map.
Result<types::WorkspaceEntry> require_workspace_entry(const storage::WorkspaceMap& workspaces, std::string_view id) {
  auto it = workspaces.find(std::string(id));
  if (it == workspaces.end()) return Err("workspace not found");
  return it->second;
}

// Comparing components and not characters keeps /a/bc from counting as under /a/b. A path equal to
// the root does count.
bool path_starts_with(const std::filesystem::path& path, const std::filesystem::path& root) {
  auto p = path.begin();
  for (auto r = root.begin(); r != root.end(); ++r, ++p) {
    // The root "/a/b/" iterates with an empty last component. Without this exit, /a/b/c would
    // compare "c" with that empty part and fail.
    if (r->empty() && std::next(r) == root.end()) break;  // a trailing separator
    if (p == path.end() || *p != *r) return false;
  }
  return true;
}

Status ensure_path_within_roots(const std::filesystem::path& path, const std::vector<std::filesystem::path>& roots) {
  std::error_code ec;
  // Resolves links and "..", so /d/prompts/../x.md is judged as /d/x.md. The file must exist, or
  // this step fails.
  auto canonical = std::filesystem::canonical(path, ec);
  if (ec) return Err("Invalid prompt path.");
  for (const auto& root : roots) {
    // Roots are resolved too, or a root reached through a link would never match. One that does
    // not exist is passed over, since nothing can lie in it.
    auto real_root = std::filesystem::canonical(root, ec);
    if (ec) continue;
    if (path_starts_with(canonical, real_root)) return {};
  }
  return Err("Prompt path is not within allowed directories.");
}

Status move_file(const std::filesystem::path& from, const std::filesystem::path& to, RenameFn rename) {
  if (!rename) rename = &std::rename;
  if (rename(from.c_str(), to.c_str()) == 0) return {};
  // Kept at once, because later calls may overwrite errno.
  int error = errno;
  // Only EXDEV, a rename between file systems, leads to the copy; other errors are returned with
  // the source still in place.
  if (error != EXDEV) return Err(core::os_error_text(error));
  std::error_code ec;
  // Overwriting matches what rename does with an existing target. The source is removed only after
  // a complete copy; if that removal fails, both files remain and an error is returned.
  std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing, ec);
  if (ec) return Err(core::os_error_text(ec));
  std::filesystem::remove(from, ec);
  if (ec) return Err(core::os_error_text(ec));
  return {};
}

}  // namespace tolvex::assistant_resources

using tolvex::types::Emit;
using tolvex::types::field;
using tolvex::types::make_record_schema;
using tolvex::types::Presence;

// Built once, on the first call. The field is "argumentHint" here but "argument-hint" in the file
// header, so the two spellings have to be kept apart.
const tolvex::types::RecordSchema&
tolvex::types::RecordTraits<tolvex::assistant_resources::CustomPromptEntry>::schema() {
  using R = tolvex::assistant_resources::CustomPromptEntry;
  static const RecordSchema schema = make_record_schema<R>(
      "CustomPromptEntry",
      {field<&R::name>("name", Presence::Required), field<&R::path>("path", Presence::Required),
       field<&R::description>("description"), field<&R::argument_hint>("argumentHint"),
       field<&R::content>("content"), field<&R::scope>("scope", Presence::Default, Emit::SkipNone)});
  return schema;
}
