/*
 * Text goes in as raw source lines and comes out as specifiers, which the resolvers turn into
 * candidate paths tried in a fixed order. The path-based resolvers share one route: they build
 * candidates from the importer's folder, normalized_candidate reduces each to a path under the
 * scan root, and the first one found in the path table wins. They return that relative path, while
 * the Java lookup and the symbol index yield file ids. The symbol index is filled first come,
 * first kept, so the order of insertion decides who owns a key. Nothing here reads the disk or
 * keeps state between calls.
 */
#include "project_map_relations/relation_resolution/imports.h"

#include <algorithm>

#include "core/strings.h"
#include "core/unicode.h"
#include "project_map_api_contracts/text_helpers.h"
#include "project_map_relations/scan.h"

namespace tolvex::project_map_relations::relation_resolution {

namespace fs = std::filesystem;

namespace {

// Empty text passes as well, which is why rust_use_roots tests for an empty segment first.
bool all_ident(std::string_view text) { return std::all_of(text.begin(), text.end(), is_identifier_char); }

std::string_view strip_trailing(std::string_view text, char c) {
  while (!text.empty() && text.back() == c) text.remove_suffix(1);
  return text;
}

// The first word of a text split at white space.
std::optional<std::string> first_word(std::string_view text) {
  auto words = unicode::split_white_space(text);
  if (words.empty()) return std::nullopt;
  return std::string(words.front());
}

// Gives "src" for "src/app.ts" and an empty string for "app.ts", which then stands for the scan
// root.
std::string folder_of(std::string_view path) {
  auto slash = path.rfind('/');
  return slash == std::string_view::npos ? std::string() : std::string(path.substr(0, slash));
}

// Replaces what follows the last dot or appends the extension: with "ts", both "a" and "a.js"
// become "a.ts". A leading dot belongs to the name, so ".env" becomes ".env.ts".
fs::path with_extension(fs::path path, std::string_view ext) {
  std::string name = path.filename().string();
  auto dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) name += ".";
  else name.resize(dot + 1);
  name += ext;
  return path.parent_path() / name;
}

// The order of the candidates is their priority. The result is the table's key, a relative path,
// so a caller that needs the file id still has to look it up.
std::optional<std::string> first_in_table(const fs::path& root, const std::vector<fs::path>& candidates,
                                          const PathTable& paths) {
  for (const auto& c : candidates) {
    auto rel = normalized_candidate(root, c);
    if (rel && paths.contains(*rel)) return rel;
  }
  return std::nullopt;
}

// Tries "name.rs" before "name/mod.rs", the two places where Rust keeps a module's source.
std::optional<std::string> rust_candidates(const fs::path& root, const std::string& base, std::string_view name,
                                           const PathTable& paths) {
  fs::path folder(base);
  return first_in_table(root, {folder / (std::string(name) + ".rs"), folder / std::string(name) / "mod.rs"}, paths);
}

}  // namespace

std::optional<std::string> first_quoted_value(std::string_view text) {
  auto open = text.find_first_of("\"'");
  if (open == std::string_view::npos) return std::nullopt;
  // Searches for the same quote character that opened the value, so "it's" in double quotes comes
  // back whole. An unclosed quote gives no value.
  auto close = text.find(text[open], open + 1);
  if (close == std::string_view::npos) return std::nullopt;
  return std::string(text.substr(open + 1, close - open - 1));
}

std::vector<std::string> import_specifiers(std::string_view raw) {
  std::vector<std::string> out;
  std::string_view line = unicode::trim(raw);
  // A re-export counts like an import, but an export without " from " names no other file and
  // gives nothing.
  if ((line.starts_with("import ") || line.starts_with("export ")) && line.find(" from ") != std::string_view::npos) {
    if (auto v = first_quoted_value(line.substr(line.rfind(" from ") + 6))) out.push_back(std::move(*v));
  } else if (line.starts_with("import ")) {
    // Without " from " this is an import for its side effects, such as import "./a.css", and the
    // quoted text follows the keyword directly.
    std::string_view rest = line;
    while (rest.starts_with("import")) rest.remove_prefix(6);
    if (auto v = first_quoted_value(unicode::trim(rest))) out.push_back(std::move(*v));
  }
  // Checked apart from the branches above, since a dynamic import can stand anywhere in a line,
  // also after a static one. The offset 7 is the length of "import(".
  if (auto at = line.find("import("); at != std::string_view::npos)
    if (auto v = first_quoted_value(line.substr(at + 7))) out.push_back(std::move(*v));
  return out;
}

std::vector<std::string> python_import_specifiers(std::string_view raw) {
  std::vector<std::string> out;
  std::string_view line = unicode::trim(raw);
  if (line.starts_with("from ")) {
    // Only the module is reported, not the names taken from it: "from .a import b" gives ".a",
    // leading dot included, because resolve_python_import counts the dots.
    if (auto w = first_word(line.substr(5))) out.push_back(std::move(*w));
  } else if (line.starts_with("import ")) {
    std::string_view rest = line.substr(7);
    while (true) {
      auto comma = rest.find(',');
      // Taking the first word drops an alias: "import a, b as c" gives "a" and "b". On the last
      // item comma is npos and substr takes all that is left.
      if (auto w = first_word(rest.substr(0, comma))) out.push_back(std::move(*w));
      if (comma == std::string_view::npos) break;
      rest.remove_prefix(comma + 1);
    }
  }
  return out;
}

// Drops the keyword, "static" and the semicolon: "import static x.Util.run;" gives "x.Util.run". A
// wildcard import gives nothing, as it names no single type.
std::optional<std::string> java_import_specifier(std::string_view raw) {
  std::string_view line = unicode::trim(raw);
  if (!line.starts_with("import ")) return std::nullopt;
  std::string_view rest = line.substr(7);
  while (rest.starts_with("static ")) rest.remove_prefix(7);
  rest = unicode::trim(strip_trailing(unicode::trim(rest), ';'));
  if (rest.empty() || rest.ends_with(".*")) return std::nullopt;
  return std::string(rest);
}

std::optional<std::string> java_package_name(std::string_view content) {
  std::size_t start = 0;
  // The comparison includes the end, so empty content and the empty piece after a final newline
  // are each handled as one empty line. The break on npos ends the loop.
  while (start <= content.size()) {
    auto end = content.find('\n', start);
    std::string_view line = unicode::trim(content.substr(start, end == std::string_view::npos ? content.npos : end - start));
    if (line.starts_with("package ")) {
      std::string_view name = unicode::trim(strip_trailing(unicode::trim(line.substr(8)), ';'));
      if (!name.empty()) return std::string(name);
    }
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return std::nullopt;
}

// Splits each line into identifier words and returns the word after the first type keyword:
// "public final class Foo<T> {" gives "Foo". The first keyword found settles the answer, so types
// declared further down are not considered.
std::optional<std::string> java_declared_type(std::string_view content) {
  std::size_t start = 0;
  while (start <= content.size()) {
    auto end = content.find('\n', start);
    std::string_view line = unicode::trim(content.substr(start, end == std::string_view::npos ? content.npos : end - start));
    if (!line.starts_with("//")) {
      std::vector<std::string_view> words;
      for (std::size_t i = 0; i < line.size();) {
        if (!is_identifier_char(line[i])) {
          ++i;
          continue;
        }
        std::size_t j = i;
        while (j < line.size() && is_identifier_char(line[j])) ++j;
        words.push_back(line.substr(i, j - i));
        i = j;
      }
      for (std::size_t w = 0; w < words.size(); ++w)
        if (words[w] == "class" || words[w] == "interface" || words[w] == "enum" || words[w] == "record")
          return w + 1 < words.size() ? std::optional<std::string>(std::string(words[w + 1])) : std::nullopt;
    }
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return std::nullopt;
}

std::optional<std::string> rust_mod_specifier(std::string_view raw) {
  std::string_view line = unicode::trim(raw);
  if (line.starts_with("pub ")) line.remove_prefix(4);
  if (!line.starts_with("mod ")) return std::nullopt;
  std::string_view name = unicode::trim(strip_trailing(line.substr(4), ';'));
  // Rejects inline modules: "mod tests {" leaves "tests {", whose space and brace are not part of
  // a name. Such a module has its body in place and no file to find.
  if (!all_ident(name)) return std::nullopt;
  return std::string(name);
}

// Gives at most one root, the prefix plus the first segment: "use crate::a::b;" gives "crate::a".
// The prefix stays because resolve_rust_use picks the base folder by it. Other crates, and groups
// such as "crate::{a, b}" with no single first segment, give nothing.
std::vector<std::string> rust_use_roots(std::string_view raw) {
  std::string_view line = unicode::trim(raw);
  if (!line.starts_with("use ")) return {};
  std::string_view rest = unicode::trim(strip_trailing(line.substr(4), ';'));
  for (std::string_view prefix : {"crate::", "super::", "self::"}) {
    if (!rest.starts_with(prefix)) continue;
    std::string_view after = rest.substr(prefix.size());
    std::string_view segment = unicode::trim(after.substr(0, after.find_first_of("\t\n\r ,:;{")));
    if (!segment.empty() && all_ident(segment)) return {std::string(prefix) + std::string(segment)};
  }
  return {};
}

std::vector<std::string> document_path_mentions(std::string_view line) {
  std::vector<std::string> out;
  auto keep = [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '/' || c == '\\' || c == '_';
  };
  std::size_t i = 0;
  // Runs once more when i equals the size; the piece is then empty and is dropped by the length
  // test.
  while (i <= line.size()) {
    std::size_t j = i;
    while (j < line.size() && keep(line[j])) ++j;
    std::string_view piece = line.substr(i, j - i);
    // Of these characters only the dot can occur in a piece, since the others have already split
    // the line. It removes the full stop of a sentence: "docs/a.md." becomes "docs/a.md".
    constexpr std::string_view kTrim = "),.:;]}";
    while (!piece.empty() && kTrim.find(piece.front()) != std::string_view::npos) piece.remove_prefix(1);
    while (!piece.empty() && kTrim.find(piece.back()) != std::string_view::npos) piece.remove_suffix(1);
    std::string token(piece);
    std::replace(token.begin(), token.end(), '\\', '/');
    // More than three characters and a dot or slash are needed, so plain words fall out, and so
    // does "e.g.", trimmed to "e.g" with three characters.
    if (token.size() > 3 && token.find_first_of("./") != std::string::npos) out.push_back(std::move(token));
    i = j + 1;
  }
  return out;
}

// Works on the text of the paths alone. With root "/p", "src/../lib/a.ts" becomes "lib/a.ts",
// while "../x.ts" leaves the root and gives nullopt. Expects a scan_root without ".." parts, as
// these are resolved only on the candidate's side.
std::optional<std::string> normalized_candidate(const fs::path& scan_root, const fs::path& candidate) {
  fs::path joined = candidate.is_absolute() ? candidate : scan_root / candidate;
  std::vector<std::string> parts;
  for (const auto& part : joined) {
    std::string p = part.string();
    if (p.empty() || p == "." || p == "/") continue;
    if (p == "..") {
      if (parts.empty()) return std::nullopt;
      parts.pop_back();
      continue;
    }
    parts.push_back(std::move(p));
  }
  std::vector<std::string> root;
  for (const auto& part : scan_root) {
    std::string p = part.string();
    if (!p.empty() && p != "." && p != "/") root.push_back(std::move(p));
  }
  // The size test comes first: it rejects the root itself and keeps std::equal from reading past
  // the end of parts.
  if (parts.size() <= root.size() || !std::equal(root.begin(), root.end(), parts.begin())) return std::nullopt;
  std::string rel;
  for (std::size_t i = root.size(); i < parts.size(); ++i) {
    if (!rel.empty()) rel += '/';
    rel += parts[i];
  }
  return normalize_path(rel);
}

std::optional<std::string> resolve_relative_import(const fs::path& scan_root, std::string_view importer,
                                                   std::string_view specifier, const PathTable& paths) {
  // Package names such as "react" do not start with a dot and are never looked up.
  if (!specifier.starts_with(".")) return std::nullopt;
  fs::path base = fs::path(folder_of(importer)) / std::string(specifier);
  // The path as written goes first, so "./a.css" finds that very file before any extension is
  // swapped. Then come the extensions in list order, so a.ts wins over a.js, and last the index
  // files, through which "." or a folder resolves.
  std::vector<fs::path> candidates{base};
  for (std::string_view ext : {"ts", "tsx", "js", "jsx", "mjs", "cjs", "json", "css", "rs", "vue", "svelte", "py",
                               "go", "java", "kt", "c", "cc", "cpp", "cxx", "h", "hpp"})
    candidates.push_back(with_extension(base, ext));
  for (std::string_view index : {"index.ts", "index.tsx", "index.js", "index.jsx", "index.vue", "index.svelte",
                                 "__init__.py", "mod.rs"})
    candidates.push_back(base / std::string(index));
  return first_in_table(scan_root, candidates, paths);
}

std::optional<std::string> resolve_python_import(const fs::path& scan_root, std::string_view importer,
                                                 std::string_view module_text, const PathTable& paths) {
  std::string_view module = unicode::trim(module_text);
  if (module.empty()) return std::nullopt;
  fs::path base(folder_of(importer));
  std::size_t dots = 0;
  while (dots < module.size() && module[dots] == '.') ++dots;
  // One dot means the importer's own folder and each further dot climbs one level: from
  // "pkg/sub/m.py", "..b" gives "pkg/b.py" or "pkg/b/__init__.py". The parent of an empty path is
  // empty, so extra dots stay at the scan root.
  for (std::size_t d = 1; d < dots; ++d) base = base.parent_path();
  std::string rest(module.substr(dots));
  // A module of dots alone, as in "from . import x", names no file of its own.
  if (rest.empty()) return std::nullopt;
  std::replace(rest.begin(), rest.end(), '.', '/');
  return first_in_table(scan_root, {with_extension(base / rest, "py"), base / rest / "__init__.py"}, paths);
}

// Files below the desktop shell's src folder share that folder as their root, however deep they
// lie. For other files their own folder serves as the root.
std::string rust_crate_root(std::string_view relative_path) {
  const std::string native = std::string(project_map_api_contracts::kDesktopShellFolder) + "/src";
  if (relative_path.starts_with(native + "/")) return native;
  return folder_of(relative_path);
}

std::optional<std::string> resolve_rust_mod(const fs::path& scan_root, std::string_view declarer,
                                            std::string_view name, const PathTable& paths) {
  return rust_candidates(scan_root, folder_of(declarer), name, paths);
}

std::optional<std::string> resolve_rust_use(const fs::path& scan_root, std::string_view user,
                                            std::string_view use_root, const PathTable& paths) {
  std::string base;
  std::string_view name;
  if (use_root.starts_with("crate::")) {
    base = rust_crate_root(user);
    name = use_root.substr(7);
  } else if (use_root.starts_with("super::")) {
    // The parent of the file's folder (the root for a top-level folder).
    std::string folder = folder_of(user);
    // For "src/x/a.rs" the folder is "src/x" and the base "src".
    if (!folder.empty()) base = folder_of(folder);
    else base = user.ends_with("/mod.rs") ? folder : rust_crate_root(user);
    name = use_root.substr(7);
  } else if (use_root.starts_with("self::")) {
    base = folder_of(user);
    name = use_root.substr(6);
  } else {
    return std::nullopt;
  }
  return rust_candidates(scan_root, base, name, paths);
}

// Needs an exact match of the qualified name. Unlike the path-based resolvers it returns a file
// id, because that is what the index holds.
std::optional<std::string> resolve_java_import(std::string_view qualified_name, const JavaTypeIndex& index) {
  auto it = index.find(qualified_name);
  if (it == index.end()) return std::nullopt;
  return it->second;
}

// Cuts at the first dot, not the last: "User.service.ts" gives "user".
std::string project_file_stem(std::string_view basename) {
  return core::ascii_lower(basename.substr(0, basename.find('.')));
}

// Lower-cases ASCII letters and drops separators, so "user-service.ts" and "UserServiceTs" share
// the key "userservicets". Lookups must put their text through the same function to match.
std::string canonical_symbol_key(std::string_view text) {
  std::string out;
  for (char c : text)
    if (is_identifier_char(c)) out += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  return out;
}

void insert_symbol_alias(SymbolIndex& index, std::string_view alias, const std::string& file_id) {
  std::string key = canonical_symbol_key(alias);
  if (key.empty()) return;
  // try_emplace leaves an existing entry alone, so the first file to claim a key keeps it.
  index.try_emplace(std::move(key), file_id);
}

// Enters the names of all files before any symbol, so a file name wins over a symbol with the same
// key.
SymbolIndex build_symbol_file_index(const std::vector<project_map_api_contracts::ScannedFile>& files,
                                    const std::vector<RelationshipSymbol>& symbols) {
  SymbolIndex index;
  for (const auto& file : files) {
    std::string stem = project_file_stem(file.basename);
    insert_symbol_alias(index, stem, file.id);
    insert_symbol_alias(index, file.basename, file.id);
    // Lets a call on the service's name reach its implementation: "UserServiceImpl.java" is also
    // entered as "userservice", unless an earlier file holds that key. 11 is the length of
    // "serviceimpl".
    if (stem.size() >= 11 && stem.ends_with("serviceimpl")) {
      std::string_view trimmed = stem;
      while (trimmed.ends_with("impl")) trimmed.remove_suffix(4);
      insert_symbol_alias(index, trimmed, file.id);
    }
  }
  for (const auto& symbol : symbols) insert_symbol_alias(index, symbol.name, symbol.file_id);
  return index;
}

}  // namespace tolvex::project_map_relations::relation_resolution
