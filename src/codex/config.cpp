/*
 * Reads and edits the unified_exec switch of config.toml as lines of text, with toml++ used to
 * check and interpret the result. An edit splits the text into lines, has layout_of find the
 * [features] table and the setting lines, changes the line list and joins it again. The functions
 * ending in _in_text and _from_text hold this logic without touching the disk; those ending in _in
 * wrap them in a read and, for edits, a write under the Global Config file policy. The remaining
 * override functions only supply the default Codex home.
 */
#include "codex/config.h"

#include <toml++/toml.h>

#include <sstream>
#include <vector>

#include "codex/home.h"
#include "core/strings.h"
#include "core/unicode.h"
#include "files/io.h"
#include "files/policy.h"

namespace tolvex::codex::config {
namespace fs = std::filesystem;

namespace {

// Takes off just these four ASCII characters, unlike unicode::trim, which read_config_model uses
// for the model name.
std::string_view trim(std::string_view s) { return core::trim(s, " \t\r\n"); }

// The lines hold no endings. One "\r\n" anywhere sets crlf, which then decides the ending for the
// whole joined text.
struct Lines {
  std::vector<std::string> lines;
  bool crlf = false;
};

// A final newline does not produce an extra empty line: "a\nb\n" and "a\nb" both give two lines.
// Callers that join the lines again must therefore put the last newline back themselves.
Lines split_lines(const std::string& text) {
  Lines out;
  out.crlf = text.find("\r\n") != std::string::npos;
  if (text.empty()) return out;
  size_t start = 0;
  while (start < text.size()) {
    size_t nl = text.find('\n', start);
    if (nl == std::string::npos) {
      out.lines.push_back(text.substr(start));
      break;
    }
    std::string line = text.substr(start, nl - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    out.lines.push_back(std::move(line));
    start = nl + 1;
  }
  return out;
}

// One part of a dotted key: bare, or quoted with "" or ''.
std::optional<std::string> key_part(std::string_view& s) {
  // On success s is cut down to what follows the part, which is how key_path moves along the text.
  // On failure the whole key is rejected.
  s = trim(s);
  if (s.empty()) return std::nullopt;
  if (s.front() == '"' || s.front() == '\'') {
    char q = s.front();
    size_t end = s.find(q, 1);
    if (end == std::string_view::npos) return std::nullopt;
    std::string part(s.substr(1, end - 1));
    s.remove_prefix(end + 1);
    return part;
  }
  size_t end = 0;
  while (end < s.size() && (std::isalnum(static_cast<unsigned char>(s[end])) || s[end] == '_' || s[end] == '-')) ++end;
  if (end == 0) return std::nullopt;
  std::string part(s.substr(0, end));
  s.remove_prefix(end);
  return part;
}

// The key path of a dotted key text ("features", "a . \"b\"").
std::optional<std::vector<std::string>> key_path(std::string_view s) {
  // Alternates between a part and a dot until the text is used up. For "a . b" it takes "a", drops
  // the dot and takes "b". "a." and "a..b" give nothing, because key_part finds no part after a
  // dot.
  std::vector<std::string> parts;
  for (;;) {
    auto part = key_part(s);
    if (!part) return std::nullopt;
    parts.push_back(*part);
    s = trim(s);
    if (s.empty()) return parts;
    if (s.front() != '.') return std::nullopt;
    s.remove_prefix(1);
  }
}

// The key path of a table header line, or nullopt for any other line. Array
// headers ([[x]]) are headers too (they end the table before them).
std::optional<std::vector<std::string>> header_of(std::string_view line) {
  line = trim(line);
  if (!line.starts_with('[')) return std::nullopt;
  bool array = line.starts_with("[[");
  line.remove_prefix(array ? 2 : 1);
  size_t close = line.find(']');
  if (close == std::string_view::npos) return std::nullopt;
  std::string_view inside = line.substr(0, close);
  // An array header closes with two brackets, so one more character is skipped. For "[[x]] # note"
  // this leaves "# note", which is allowed; other text after the bracket means the line is no
  // header.
  std::string_view after = trim(line.substr(close + 1 + (array ? 1 : 0)));
  if (!after.empty() && after.front() != '#') return std::nullopt;
  auto path = key_path(inside);
  if (!path) return std::nullopt;
  // The marker makes "[[features]]" a two-part path, so is_features_header, which wants exactly
  // one part, does not take it for the [features] table.
  if (array) path->insert(path->begin(), "[[array]]");
  return path;
}

bool is_features_header(const std::vector<std::string>& path) { return path.size() == 1 && path[0] == "features"; }

// Inside [features]: is the line the unified_exec setting?
bool is_setting_line(std::string_view line) {
  std::string_view t = trim(line);
  if (t.empty() || t.front() == '#') return false;
  size_t eq = t.find('=');
  if (eq == std::string_view::npos) return false;
  // Comparing the parsed path rather than the text lets "unified_exec" match in quotes or with
  // spaces around it, and keeps out longer keys such as unified_exec_x.
  auto path = key_path(t.substr(0, eq));
  return path && path->size() == 1 && (*path)[0] == "unified_exec";
}

// A line at the top level: "features.unified_exec = ...".
bool is_dotted_setting_line(std::string_view line) {
  std::string_view t = trim(line);
  if (t.empty() || t.front() == '#') return false;
  size_t eq = t.find('=');
  if (eq == std::string_view::npos) return false;
  auto path = key_path(t.substr(0, eq));
  return path && path->size() == 2 && (*path)[0] == "features" && (*path)[1] == "unified_exec";
}

// All indexes point into the line list given to layout_of, so inserting or removing a line makes
// the later ones stale. The settings are in ascending order, which remove_unified_exec_from_text
// depends on.
struct Layout {
  std::optional<size_t> features_header;  // line index
  size_t features_end = 0;                // one past the table's last line
  std::optional<size_t> setting;          // first setting line inside [features]
  std::optional<size_t> dotted_setting;   // "features.unified_exec" at the top level
  std::optional<size_t> first_header;
  std::vector<size_t> settings;           // every setting line (both forms)
};

Layout layout_of(const std::vector<std::string>& lines) {
  Layout l;
  std::optional<std::vector<std::string>> table;  // nullopt: top level
  for (size_t i = 0; i < lines.size(); ++i) {
    if (auto header = header_of(lines[i])) {
      if (!l.first_header) l.first_header = i;
      // An end not past the header means it has not been set yet. This has to run before table is
      // replaced below, since it asks whether the table now being closed is [features].
      if (table && is_features_header(*table) && l.features_header && l.features_end <= *l.features_header)
        l.features_end = i;
      table = header;
      if (is_features_header(*header) && !l.features_header) l.features_header = i;
      continue;
    }
    // Dotted keys count only before the first header; under another table the same text would name
    // a key inside that table.
    if (!table && is_dotted_setting_line(lines[i])) {
      if (!l.dotted_setting) l.dotted_setting = i;
      l.settings.push_back(i);
    }
    if (table && is_features_header(*table) && is_setting_line(lines[i])) {
      if (!l.setting && l.features_header) l.setting = i;
      l.settings.push_back(i);
    }
  }
  if (l.features_header && l.features_end <= *l.features_header) {
    // The features table runs to the next header, or to the end.
    l.features_end = lines.size();
    for (size_t i = *l.features_header + 1; i < lines.size(); ++i)
      if (header_of(lines[i])) {
        l.features_end = i;
        break;
      }
  }
  return l;
}

std::string join(const std::vector<std::string>& lines, const std::string& eol) {
  std::string out;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i) out += eol;
    out += lines[i];
  }
  return out;
}

// toml::parse reports bad syntax by throwing; here that becomes an empty result, so callers can
// treat a broken file as an ordinary case.
std::optional<toml::table> parse_toml(const std::string& text) {
  try {
    return toml::parse(text);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// An empty result can mean broken TOML, a missing key or a value that is not a boolean. parsed_ok
// tells the first case from the other two.
std::optional<bool> parsed_value(const std::string& text, bool* parsed_ok = nullptr) {
  auto result = parse_toml(text);
  if (parsed_ok) *parsed_ok = result.has_value();
  if (!result) return std::nullopt;
  if (auto v = result->at_path("features.unified_exec").value<bool>()) return *v;
  return std::nullopt;
}

// True for a value of any type, so unified_exec = "yes" counts as explicitly set even though
// parsed_value finds no boolean in it.
bool parsed_has(const std::string& text) {
  auto result = parse_toml(text);
  return result && static_cast<bool>(result->at_path("features.unified_exec"));
}

std::optional<bool> value_of_line(std::string_view line) {
  size_t eq = line.find('=');
  if (eq == std::string_view::npos) return std::nullopt;
  std::string_view rest = line.substr(eq + 1);
  // Cuts a trailing comment, so "unified_exec = true # on" reads as true. Only the bare words true
  // and false are accepted afterwards.
  if (size_t hash = rest.find('#'); hash != std::string_view::npos) rest = rest.substr(0, hash);
  rest = trim(rest);
  if (rest == "true") return true;
  if (rest == "false") return false;
  return std::nullopt;
}

struct Policy {
  std::string root;
  files::policy::FilePolicy policy;
};

// The dereference relies on policy_for having an entry for the Global scope and Config kind.
Policy config_policy(const fs::path& codex_home) {
  return {codex_home.string(), *files::policy::policy_for(files::policy::FileScope::Global,
                                                          files::policy::FileKind::Config)};
}

Result<files::io::TextFileResponse> read_config(const Policy& p) {
  return files::io::read_text_file_within(p.root, p.policy.file_name, p.policy.root_may_be_missing,
                                          p.policy.root_label, p.policy.file_name, p.policy.follow_symlink);
}

Status write_config(const Policy& p, const std::string& text) {
  return files::io::write_text_file_within(p.root, p.policy.file_name, text, p.policy.create_root,
                                           p.policy.root_label, p.policy.file_name, p.policy.follow_symlink);
}

}  // namespace

// Tries the places for the setting in order: an existing line in [features], an existing dotted
// line, the end of the [features] table, a dotted key beside other features keys, and last a new
// [features] table at the end of the file.
Result<std::string> set_unified_exec_in_text(const std::string& text, bool enabled) {
  const std::string setting = enabled ? "unified_exec = true" : "unified_exec = false";
  if (text.empty()) return "[features]\n" + setting + "\n";
  Lines split = split_lines(text);
  const std::string eol = split.crlf ? "\r\n" : "\n";
  auto& lines = split.lines;
  Layout l = layout_of(lines);
  if (l.setting) {
    // The whole line is replaced, including any indentation and trailing comment.
    lines[*l.setting] = setting;
  } else if (l.dotted_setting) {
    lines[*l.dotted_setting] = "features." + setting;
  } else if (l.features_header) {
    // features_end is the index of the next header or the line count, so the new line is still
    // inside the table. With [features] at 0 and [x] at 3, it goes in at 3 and pushes [x] to 4.
    lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(l.features_end), setting);
  } else {
    auto result = parse_toml(text);
    bool features_from_dotted_keys = false;
    if (result) {
      if (auto* features = result->get("features"); features && features->is_table()) {
        // Defined by dotted keys at the top level ("features.x = 1"): a
        // [features] header would redefine it, so add a dotted key beside them.
        for (auto& [key, node] : *features->as_table()) {
          size_t line = node.source().begin.line;
          if (line > 0 && (!l.first_header || line - 1 < *l.first_header)) {
            lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(line), "features." + setting);
            features_from_dotted_keys = true;
            break;
          }
        }
        if (!features_from_dotted_keys && features->as_table()->is_inline())
          return Err("config.toml sets features as an inline table; edit it by hand");
      }
    }
    if (!features_from_dotted_keys) {
      // Adds a blank separator line unless the file already ends in one.
      if (!lines.empty() && !trim(lines.back()).empty()) lines.emplace_back();
      lines.emplace_back("[features]");
      lines.push_back(setting);
    }
  }
  std::string out = join(lines, eol);
  if (!out.ends_with(eol)) out += eol;
  // Never write a file that Codex would read differently from what we meant,
  // when it read fine before.
  bool before_ok = false;
  (void)parsed_value(text, &before_ok);
  bool after_ok = false;
  auto after = parsed_value(out, &after_ok);
  // An empty optional differs from either bool, so a setting that cannot be found again is refused
  // just like a wrong value. Text that did not parse before the edit skips this check.
  if (before_ok && (!after_ok || after != enabled))
    return Err("config.toml could not be edited safely; set features.unified_exec by hand");
  return out;
}

// Drops the lines of both forms, repeats included, and leaves the [features] header even when
// nothing remains under it. Text without a setting comes back unchanged, which
// clear_unified_exec_override_in uses to skip the write.
std::string remove_unified_exec_from_text(const std::string& text) {
  Lines split = split_lines(text);
  const std::string eol = split.crlf ? "\r\n" : "\n";
  Layout l = layout_of(split.lines);
  if (l.settings.empty()) return text;
  std::vector<std::string> kept;
  size_t next = 0;
  for (size_t i = 0; i < split.lines.size(); ++i) {
    if (next < l.settings.size() && l.settings[next] == i) {
      ++next;
      continue;
    }
    kept.push_back(split.lines[i]);
  }
  std::string out = join(kept, eol);
  // Splitting lost the final newline, so it is restored only where the text had one.
  if (text.ends_with("\n") && !out.ends_with(eol)) out += eol;
  return out;
}

UnifiedExecOverride inspect_unified_exec_in_text(const std::string& text) {
  bool ok = false;
  auto value = parsed_value(text, &ok);
  if (ok) return {parsed_has(text), value};
  // Not valid TOML: read the line as it stands.
  Lines split = split_lines(text);
  Layout l = layout_of(split.lines);
  // Same preference as in set_unified_exec_in_text, so the line reported is the one an edit would
  // replace.
  std::optional<size_t> line = l.setting ? l.setting : l.dotted_setting;
  if (!line) return {};
  return {true, value_of_line(split.lines[*line])};
}

Status write_unified_exec_override_in(const fs::path& codex_home, bool enabled) {
  Policy p = config_policy(codex_home);
  auto current = TRY(read_config(p));
  // A missing file is edited as empty text and so starts with a fresh [features] table. If the
  // edit is refused, the error returns before anything is written.
  std::string next = TRY(set_unified_exec_in_text(current.exists ? current.content : std::string(), enabled));
  return write_config(p, next);
}

Status clear_unified_exec_override_in(const fs::path& codex_home) {
  Policy p = config_policy(codex_home);
  auto current = TRY(read_config(p));
  if (!current.exists) return {};
  std::string next = remove_unified_exec_from_text(current.content);
  // Together with the test for a missing file, this means clearing never creates config.toml or
  // rewrites it without a change.
  if (next == current.content) return {};
  return write_config(p, next);
}

Result<UnifiedExecOverride> inspect_unified_exec_override_in(const fs::path& codex_home) {
  Policy p = config_policy(codex_home);
  auto current = TRY(read_config(p));
  if (!current.exists) return UnifiedExecOverride{};
  return inspect_unified_exec_in_text(current.content);
}

Status write_unified_exec_override(bool enabled) {
  auto home = home::resolve_default_codex_home();
  if (!home) return {};
  return write_unified_exec_override_in(*home, enabled);
}

Status clear_unified_exec_override() {
  auto home = home::resolve_default_codex_home();
  if (!home) return {};
  return clear_unified_exec_override_in(*home);
}

Result<std::optional<std::string>> read_config_model(const std::optional<fs::path>& codex_home) {
  auto home = codex_home ? codex_home : home::resolve_default_codex_home();
  if (!home) return Err("Unable to resolve CODEX_HOME");
  auto current = TRY(read_config(config_policy(*home)));
  // Having no model to report is a success with an empty value; errors are left for a missing
  // Codex home and a failed read.
  if (!current.exists) return std::optional<std::string>();
  auto doc = parse_toml(current.content);
  if (!doc) return std::optional<std::string>();
  auto model = (*doc)["model"].value<std::string>();
  if (!model) return std::optional<std::string>();
  auto trimmed = unicode::trim(*model);
  if (trimmed.empty()) return std::optional<std::string>();
  return std::optional<std::string>(std::string(trimmed));
}

Result<UnifiedExecOverride> inspect_unified_exec_override() {
  auto home = home::resolve_default_codex_home();
  if (!home) return UnifiedExecOverride{};
  return inspect_unified_exec_override_in(*home);
}

}  // namespace tolvex::codex::config
