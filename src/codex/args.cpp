/*
 * Turns the user's extra codex arguments from one line of text into words and back, and folds the
 * unified-exec policy into them. resolve_workspace_codex_args picks the text, and
 * normalize_codex_args_with_runtime_overrides splits it, drops earlier settings of the policy's
 * key, appends the override and quotes the words again. Splitting is a one-pass state machine.
 * Quoting has to stay its inverse, or a rewritten line would carry different arguments from the
 * ones the user typed.
 */
#include "codex/args.h"

#include "core/unicode.h"
#include "types/app_settings.h"
#include "types/workspace.h"

namespace tolvex::codex::args {

namespace {

constexpr std::string_view kUnifiedExecKey = "features.unified_exec";

// Where the splitter stands after each character. Between and Comment have no word open.
// BackslashBefore is kept apart from UnquotedBackslash because an escaped newline must not start a
// word. Text that ends in Single, Double or DoubleBackslash has an unclosed quote.
enum class State {
  Between,
  BackslashBefore,
  Unquoted,
  UnquotedBackslash,
  Single,
  Double,
  DoubleBackslash,
  Comment,
};

// A carriage return is not a separator, so inside a line it becomes part of a word.
bool is_separator(char c) { return c == ' ' || c == '\t' || c == '\n'; }

// The special characters are all ASCII, so walking UTF-8 bytes is walking
// characters: a multi-byte character is appended byte by byte.
Result<std::vector<std::string>> split_words(std::string_view text) {
  std::vector<std::string> words;
  std::string word;
  State state = State::Between;
  auto finish = [&] {
    words.push_back(std::move(word));
    // A moved-from string has no guaranteed content, so it is cleared before the next word.
    word.clear();
  };
  for (char c : text) {
    switch (state) {
      case State::Between:
        if (is_separator(c)) break;
        // An opening quote starts a word even when nothing is inside it, so '' produces an empty
        // word here.
        if (c == '"') state = State::Double;
        else if (c == '\'') state = State::Single;
        else if (c == '\\') state = State::BackslashBefore;
        else if (c == '#') state = State::Comment;
        else {
          word.push_back(c);
          state = State::Unquoted;
        }
        break;
      case State::BackslashBefore:
        if (c == '\n') {
          state = State::Between;
        } else {
          word.push_back(c);
          state = State::Unquoted;
        }
        break;
      // Once a word has begun, '#' is an ordinary character: a#b is one word.
      case State::Unquoted:
        if (is_separator(c)) {
          finish();
          state = State::Between;
        } else if (c == '"') state = State::Double;
        else if (c == '\'') state = State::Single;
        else if (c == '\\') state = State::UnquotedBackslash;
        else word.push_back(c);
        break;
      case State::UnquotedBackslash:
        if (c != '\n') word.push_back(c);
        state = State::Unquoted;
        break;
      case State::Single:
        // A closing quote does not end the word, only a separator or the end of the text does: a'b
        // c'd is the single word "ab cd".
        if (c == '\'') state = State::Unquoted;
        else word.push_back(c);
        break;
      case State::Double:
        if (c == '"') state = State::Unquoted;
        else if (c == '\\') state = State::DoubleBackslash;
        else word.push_back(c);
        break;
      case State::DoubleBackslash:
        // In double quotes a backslash escapes these four, and an escaped newline vanishes. Before
        // another character the backslash is kept: \$ becomes $ but \d stays \d.
        if (c == '"' || c == '$' || c == '`' || c == '\\') {
          word.push_back(c);
        } else if (c != '\n') {
          word.push_back('\\');
          word.push_back(c);
        }
        state = State::Double;
        break;
      case State::Comment:
        if (c == '\n') state = State::Between;
        break;
    }
  }
  switch (state) {
    case State::Between:
    case State::Comment:
      break;
    case State::Unquoted:
      finish();
      break;
    case State::BackslashBefore:
    case State::UnquotedBackslash:
      // A final backslash has nothing to escape and is kept as a character of the word.
      word.push_back('\\');
      finish();
      break;
    case State::Single:
    case State::Double:
    case State::DoubleBackslash:
      return Err("missing closing quote");
  }
  return words;
}

std::string_view item_key(std::string_view item) {
  // Without an '=' find gives npos and the whole item is the key. The trim lets
  // "features.unified_exec = true" match as well.
  return unicode::trim(item.substr(0, item.find('=')));
}

bool is_config_flag(std::string_view word) { return word == "-c" || word == "--config"; }

}  // namespace

Result<std::vector<std::string>> parse_codex_args(const std::optional<std::string>& text) {
  if (!text) return std::vector<std::string>{};
  auto trimmed = unicode::trim(*text);
  if (trimmed.empty()) return std::vector<std::string>{};
  auto words = split_words(trimmed);
  if (!words) return Err("Invalid Codex args: " + words.error());
  std::erase_if(*words, [](const std::string& w) { return w.empty(); });
  return words;
}

std::string shell_escape_arg(std::string_view argument) {
  // Without quotes an empty argument would vanish from the joined line.
  if (argument.empty()) return "''";
  bool safe = true;
  for (char c : argument) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              std::string_view("+-./:=_").find(c) != std::string_view::npos;
    if (!ok) {
      safe = false;
      break;
    }
  }
  if (safe) return std::string(argument);
  std::string out = "'";
  for (char c : argument) {
    // Single quotes allow no escape inside, so the quoting is closed, the quote added within
    // double quotes, and the quoting reopened: it's becomes 'it'"'"'s'.
    if (c == '\'') out += "'\"'\"'";
    else out.push_back(c);
  }
  out.push_back('\'');
  return out;
}

std::string join_shell_args(const std::vector<std::string>& arguments) {
  std::string out;
  for (const auto& a : arguments) {
    if (!out.empty()) out.push_back(' ');
    out += shell_escape_arg(a);
  }
  return out;
}

std::optional<std::string> normalize_codex_args_with_runtime_overrides(std::string_view text,
                                                                       std::optional<bool> override_value) {
  auto trimmed = unicode::trim(text);
  if (trimmed.empty()) return std::nullopt;
  // With no override the text keeps the user's own quoting and comments; the rewrite below loses
  // both.
  if (!override_value) return std::string(trimmed);
  auto words = parse_codex_args(std::string(trimmed));
  if (!words) return std::string(trimmed);
  std::vector<std::string> kept;
  const auto& w = *words;
  for (size_t i = 0; i < w.size(); ++i) {
    if (is_config_flag(w[i]) && i + 1 < w.size()) {
      // Flag and value are dropped together, as a flag left behind would take the next word for
      // its value.
      if (item_key(w[i + 1]) == kUnifiedExecKey) {
        ++i;
        continue;
      }
    } else if (w[i].starts_with("--config=")) {
      // 9 is the length of "--config=".
      if (item_key(std::string_view(w[i]).substr(9)) == kUnifiedExecKey) continue;
    }
    kept.push_back(w[i]);
  }
  // Added even when the text never named the key. With an override of false, "--x -c
  // features.unified_exec=true" becomes "--x -c features.unified_exec=false".
  kept.push_back("-c");
  kept.push_back(std::string(kUnifiedExecKey) + (*override_value ? "=true" : "=false"));
  return join_shell_args(kept);
}

std::optional<bool> unified_exec_override(const types::AppSettings* settings) {
  if (!settings) return std::nullopt;
  switch (settings->codex_unified_exec_policy) {
    case types::CodexUnifiedExecPolicy::ForceEnabled:
      return true;
    case types::CodexUnifiedExecPolicy::ForceDisabled:
      return false;
    case types::CodexUnifiedExecPolicy::Inherit:
      break;
  }
  return std::nullopt;
}

std::optional<std::string> resolve_workspace_codex_args(const types::WorkspaceEntry& entry,
                                                        const types::WorkspaceEntry* parent,
                                                        const types::AppSettings* settings) {
  auto override_value = unified_exec_override(settings);
  // Blank text gives nothing here, so the search moves on: a workspace whose text is only spaces
  // counts as having none.
  if (entry.settings.codex_args) {
    if (auto r = normalize_codex_args_with_runtime_overrides(*entry.settings.codex_args, override_value)) return r;
  }
  // The parent's text counts for a worktree only; for another kind of entry it is ignored even
  // when a parent is passed.
  if (parent && entry.kind == types::WorkspaceKind::Worktree && parent->settings.codex_args) {
    if (auto r = normalize_codex_args_with_runtime_overrides(*parent->settings.codex_args, override_value)) return r;
  }
  if (settings && settings->codex_args)
    return normalize_codex_args_with_runtime_overrides(*settings->codex_args, override_value);
  return std::nullopt;
}

}  // namespace tolvex::codex::args
