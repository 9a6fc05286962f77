#include "rules/rules.h"

#include <fmt/format.h>

#include "core/file_io.h"
#include "core/strings.h"
#include "storage/file_read.h"
#include "storage/lock_file.h"
#include "storage/os_error.h"

namespace tolvex::rules {
namespace fs = std::filesystem;

namespace {

constexpr storage::LockFileScheme kRulesScheme{
    .wait = &kRulesLockWait,
    .poll = std::chrono::milliseconds(50),
    .write_pid = false,
    .timeout_message = "timed out waiting for rules file lock",
};

using core::trim;

bool has_control(std::string_view word) {
  for (unsigned char c : word)
    if (c < 0x20 || c == 0x7F) return true;
  return false;
}

struct RuleScan {
  bool open = false;
  bool pattern_equal = false;
  bool allow = false;
};

bool holds_allow_rule(const std::string& text, const std::vector<std::string>& words) {
  RuleScan scan;
  size_t start = 0;
  while (start <= text.size()) {
    size_t nl = text.find('\n', start);
    std::string_view line(text.data() + start, (nl == std::string::npos ? text.size() : nl) - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    line = trim(line);
    if (line.starts_with("prefix_rule(")) {
      scan = {true, false, false};
    } else if (scan.open) {
      if (line.starts_with("pattern") && line.find('=') != std::string_view::npos) {
        std::string_view value = trim(line.substr(line.find('=') + 1));
        while (value.ends_with(',')) value.remove_suffix(1);
        auto parsed = parse_pattern_list(value);
        scan.pattern_equal = parsed && *parsed == words;
      } else if (line.starts_with("decision") && line.find('=') != std::string_view::npos) {
        std::string_view value = trim(line.substr(line.find('=') + 1));
        while (value.ends_with(',')) value.remove_suffix(1);
        scan.allow = value.find("\"allow\"") != std::string_view::npos || value.find("'allow'") != std::string_view::npos;
      } else if (line.starts_with(")")) {
        if (scan.pattern_equal && scan.allow) return true;
        scan = {};
      }
    }
    if (nl == std::string::npos) break;
    start = nl + 1;
  }
  return false;
}

}  // namespace

std::string escape_string(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '"': out += "\\\""; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default: out.push_back(c);
    }
  }
  return out;
}

std::string format_pattern_list(const std::vector<std::string>& words) {
  std::string out;
  for (size_t i = 0; i < words.size(); ++i) {
    if (i) out += ", ";
    out += '"' + escape_string(words[i]) + '"';
  }
  return out;
}

std::optional<std::vector<std::string>> parse_pattern_list(std::string_view s) {
  s = trim(s);
  if (!s.starts_with('[') || !s.ends_with(']')) return std::nullopt;
  s = s.substr(1, s.size() - 2);
  std::vector<std::string> words;
  size_t i = 0;
  auto skip_space = [&] {
    while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
  };
  for (;;) {
    skip_space();
    if (i >= s.size()) return words;
    char quote = s[i];
    if (quote != '"' && quote != '\'') return std::nullopt;
    ++i;
    std::string word;
    bool closed = false;
    while (i < s.size()) {
      char c = s[i++];
      if (c == quote) {
        closed = true;
        break;
      }
      if (c != '\\') {
        word.push_back(c);
        continue;
      }
      if (i >= s.size()) return std::nullopt;
      char e = s[i++];
      switch (e) {
        case 'n': word.push_back('\n'); break;
        case 'r': word.push_back('\r'); break;
        case 't': word.push_back('\t'); break;
        case '\\': case '"': case '\'': word.push_back(e); break;
        default: word.push_back('\\'); word.push_back(e);
      }
    }
    if (!closed) return std::nullopt;
    words.push_back(std::move(word));
    skip_space();
    if (i >= s.size()) return words;
    if (s[i] != ',') return std::nullopt;
    ++i;
  }
}

Status append_prefix_rule(const fs::path& rules_path, const std::vector<std::string>& command) {
  if (command.empty()) return Err("empty command pattern");
  for (const auto& word : command)
    if (has_control(word)) return Err("command pattern words cannot hold line breaks or control characters");
  if (rules_path.has_parent_path()) {
    std::error_code ec;
    fs::create_directories(rules_path.parent_path(), ec);
    if (ec) return Err(storage::os_error_text(ec));
  }
  fs::path lock_path = rules_path;
  lock_path.replace_extension("lock");
  auto lock = TRY(storage::LockFile::acquire(lock_path, kRulesScheme));

  std::string text;
  if (int err = storage::stat_error(rules_path); err == 0) {
    // An unreadable file is an error: appending to an empty text would
    // replace rules we could not see.
    text = TRY(storage::read_utf8_file(rules_path));
  } else if (!storage::is_missing_error(err)) {
    return Err(storage::os_error_text(err));
  }
  if (holds_allow_rule(text, command)) return {};

  std::string next = text;
  if (!next.empty()) {
    if (!next.ends_with('\n')) next += '\n';
    next += '\n';
  }
  next += "prefix_rule(\n";
  next += "    pattern = [" + format_pattern_list(command) + "],\n";
  next += "    decision = \"allow\",\n";
  next += ")\n";
  return core::replace_file_atomically(rules_path, next, {.through_symlink = true});
}

}  // namespace tolvex::rules
