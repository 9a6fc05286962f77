/*
 * Builds the list of model providers a user can log in to, and compares provider names that come
 * from different sources. Picker lines become options with a slug as id; build_provider_catalog
 * then adds providers known only from the models listing, fills gaps from a built-in table and
 * sorts the result. Names from the credentials listing are printed labels and not ids, so
 * provider_keys_match compares them loosely. The last functions build the shell line that starts a
 * login in the workspace, with the wanted provider already typed into the picker. The functions
 * share only constant tables.
 */
#include "engine/opencode/provider_helpers.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <set>

#include "core/strings.h"
#include "core/unicode.h"
#include "engine/opencode/parse_helpers.h"

namespace tolvex::engine::opencode {

namespace {

// The cast is needed because std::isalnum is undefined for the negative values a plain char can
// hold.
bool ascii_alnum(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; }

// Drops the leading markers of the set, and the blanks between two markers
// ("│  ● OpenAI" as the picker of 1.19.5 draws a line).
std::string_view drop_leading(std::string_view text, std::initializer_list<std::string_view> set) {
  auto marker = [&](std::string_view t) -> std::size_t {
    for (auto s : set)
      if (t.starts_with(s)) return s.size();
    return 0;
  };
  bool any = false;
  while (true) {
    if (std::size_t n = marker(text)) {
      text.remove_prefix(n);
      any = true;
      continue;
    }
    // Without a marker at the very start the text comes back unchanged, leading blanks included.
    if (!any) break;
    std::size_t blanks = text.find_first_not_of(" \t");
    // "│  ● OpenAI" loses "│", then two blanks because "●" follows, then "●". The blank before
    // "OpenAI" stays, since no marker comes after it, and is left for the caller to trim.
    if (blanks == 0 || blanks == std::string_view::npos || !marker(text.substr(blanks))) break;
    text.remove_prefix(blanks);
  }
  return text;
}

// A plain substring search without word boundaries: "zen" is found in "zenmux".
bool has_word(std::string_view text, std::string_view word) { return text.find(word) != std::string_view::npos; }

}  // namespace

// Letters and digits are lowered and each run of other characters becomes one dash, with none left
// at the ends: "Z.AI" gives "z-ai", "GitHub Copilot" gives "github-copilot". A text without ASCII
// letters or digits gives an empty slug, which callers must check for.
std::string slugify_provider_label(std::string_view text) {
  std::string out;
  bool previous_other = false;
  for (std::size_t i = 0; i < text.size();) {
    auto c = static_cast<unsigned char>(text[i]);
    // One character, however many bytes it has.
    std::size_t n = c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
    if (c < 0x80 && ascii_alnum(static_cast<char>(c))) {
      out += static_cast<char>(std::tolower(c));
      previous_other = false;
    } else {
      if (!previous_other) out += '-';
      previous_other = true;
    }
    // A character cut off at the end of the text can carry i past the size; the loop test ends
    // there without reading further.
    i += n;
  }
  return std::string(core::trim(out, "-"));
}

// Turns one picker line into an option, or none for prompts, key hints and frames. "│  ● OpenAI
// (API key)" gives the id "openai", the label "OpenAI" and the description "API key".
std::optional<OpenCodeProviderOption> parse_provider_option_line(std::string_view line, std::string_view category) {
  std::string text(unicode::trim(drop_leading(line, {"\u2502", "\u25C6", "\u25C7", "\u25CB", "\u25CF"})));
  if (text.empty()) return std::nullopt;
  if ((text.size() >= 7 && text.starts_with("Search:")) || text == "...") return std::nullopt;
  std::string lower = core::ascii_lower(text);
  if (lower == "login method" || lower == "add credential" || lower == "select provider") return std::nullopt;
  // These are the picker's own lines about its keys and search box, which would otherwise pass for
  // labels.
  if (has_word(lower, "to select") || has_word(lower, "enter: confirm") || has_word(lower, "type: to search") ||
      (lower.size() >= 7 && lower.starts_with("search:")))
    return std::nullopt;
  // A "│" at the very start was dropped above. One that was indented is still here after the trim,
  // and such a line is refused together with the other frame lines.
  if (text.size() > 2) {
    for (std::string_view box : {"\u250C", "\u2514", "\u25A0", "\u2502"})
      if (text.starts_with(box)) return std::nullopt;
  }
  std::string label = text;
  std::optional<std::string> hint;
  if (auto paren = text.find('('); paren != std::string::npos) {
    label = std::string(unicode::trim(std::string_view(text).substr(0, paren)));
    std::string_view h = std::string_view(text).substr(paren + 1);
    while (h.ends_with(')')) h.remove_suffix(1);
    hint = std::string(unicode::trim(h));
  }
  // A line that starts with a parenthesis has no label and is not an option.
  if (label.empty()) return std::nullopt;
  std::string id = slugify_provider_label(label);
  if (id.empty()) return std::nullopt;
  // The hint sets this flag and also stays as the description.
  bool recommended = hint && has_word(core::ascii_lower(*hint), "recommended");
  return OpenCodeProviderOption{id, label, hint, std::string(category), recommended};
}

namespace {

// Joins two options with the same id. The first label and the first description stay, while
// "popular" and the recommendation stick once either side has them.
void merge_into(OpenCodeProviderOption& kept, const OpenCodeProviderOption& next) {
  if (next.category == "popular") kept.category = "popular";
  if (!kept.description) kept.description = next.description;
  kept.recommended = kept.recommended || next.recommended;
}

}  // namespace

// Popular options come first, then recommended ones, then by label. Labels compare by byte, so
// capitals sort before small letters: "OpenAI" stands before "iFlow".
void sort_provider_options(std::vector<OpenCodeProviderOption>& options) {
  std::stable_sort(options.begin(), options.end(), [](const auto& a, const auto& b) {
    bool ap = a.category == "popular", bp = b.category == "popular";
    if (ap != bp) return ap;
    if (a.recommended != b.recommended) return a.recommended;
    return a.label < b.label;
  });
  // Only neighbours are compared, so entries that share an id but differ in label or category must
  // be joined before this call.
  options.erase(std::unique(options.begin(), options.end(), [](const auto& a, const auto& b) { return a.id == b.id; }),
                options.end());
}

// A heading sets the category for the lines after it, and lines before the first heading count as
// popular. With merge off, repeated ids stay as separate entries in printed order.
std::vector<OpenCodeProviderOption> read_picker_listing(std::string_view text, bool merge) {
  std::string clean = strip_ansi_codes(text);
  std::string category = "popular";
  std::vector<OpenCodeProviderOption> out;
  for (auto line : split_output_lines(clean)) {
    std::string lower = core::ascii_lower(unicode::trim(line));
    if (lower == "popular" || lower == "other") {
      category = lower;
      continue;
    }
    auto option = parse_provider_option_line(line, category);
    if (!option) continue;
    if (merge) {
      // Entries are matched by slug, so labels that differ only in case or punctuation count as
      // one provider.
      auto it = std::find_if(out.begin(), out.end(), [&](const auto& o) { return o.id == option->id; });
      if (it != out.end()) {
        merge_into(*it, *option);
        continue;
      }
    }
    out.push_back(std::move(*option));
  }
  return out;
}

// Each id equals the slug of its label. A new row has to keep to that, or build_provider_catalog
// would not recognise the picker's own entry and would list the provider twice.
std::vector<OpenCodeProviderOption> fallback_opencode_provider_catalog() {
  struct Row {
    const char* id;
    const char* label;
    const char* hint;
    const char* category;
  };
  static const Row kRows[] = {
      {"opencode-zen", "OpenCode Zen", "recommended", "popular"}, {"anthropic", "Anthropic", "Claude Max or API key", "popular"},
      {"github-copilot", "GitHub Copilot", nullptr, "popular"},   {"openai", "OpenAI", "ChatGPT Plus/Pro or API key", "popular"},
      {"google", "Google", nullptr, "popular"},                   {"z-ai", "Z.AI", nullptr, "other"},
      {"zenmux", "ZenMux", nullptr, "other"},                     {"io-net", "IO.NET", nullptr, "other"},
      {"nvidia", "Nvidia", nullptr, "other"},                     {"fastrouter", "FastRouter", nullptr, "other"},
      {"iflow", "iFlow", nullptr, "other"},                       {"modelscope", "ModelScope", nullptr, "other"},
      {"llama", "Llama", nullptr, "other"}};
  std::vector<OpenCodeProviderOption> out;
  for (const auto& r : kRows) {
    std::optional<std::string> hint = r.hint ? std::optional<std::string>(r.hint) : std::nullopt;
    // The same rule as for picker lines, so the flag cannot disagree with the hint. A row with a
    // null hint gets no description.
    bool recommended = hint && has_word(core::ascii_lower(*hint), "recommended");
    out.push_back({r.id, r.label, hint, r.category, recommended});
  }
  return out;
}

// The table holds names whose spelling cannot be derived from the id. Other ids are split at
// dashes and capitalised: "zhipuai-coding-plan" gives "Zhipuai Coding Plan".
std::string provider_label_from_id(std::string_view id) {
  static const std::map<std::string_view, std::string_view> kLabels = {
      {"z-ai", "Z.AI"},         {"iflow", "iFlow"},         {"io-net", "IO.NET"},       {"zenmux", "ZenMux"},
      {"openai", "OpenAI"},     {"google", "Google"},       {"opencode", "OpenCode Zen"}, {"anthropic", "Anthropic"},
      {"fastrouter", "FastRouter"}, {"modelscope", "ModelScope"}, {"github-copilot", "GitHub Copilot"},
      {"minimax-cn", "MiniMax (minimaxi.com)"}, {"minimax-cn-coding-plan", "MiniMax Coding Plan (minimaxi.com)"}};
  if (auto it = kLabels.find(id); it != kLabels.end()) return std::string(it->second);
  std::string out;
  std::size_t start = 0;
  // The start may equal the size, which happens when the id ends in a dash. The piece is then
  // empty and, like the one between two dashes, adds nothing.
  while (start <= id.size()) {
    auto dash = id.find('-', start);
    std::string piece(id.substr(start, dash == std::string_view::npos ? std::string_view::npos : dash - start));
    if (!piece.empty()) {
      if (piece[0] >= 'a' && piece[0] <= 'z') piece[0] = static_cast<char>(piece[0] - 'a' + 'A');
      if (!out.empty()) out += ' ';
      out += piece;
    }
    if (dash == std::string_view::npos) break;
    start = dash + 1;
  }
  return out;
}

std::vector<std::string> parse_opencode_models_provider_ids(std::string_view text) {
  std::string clean = strip_ansi_codes(text);
  std::vector<std::string> ids;
  for (auto raw : split_output_lines(clean)) {
    auto line = unicode::trim(raw);
    // Printed JSON and links can contain slashes as well, so they have to go before the slash
    // test.
    if (line.empty() || line[0] == '{' || line[0] == '[' || line.starts_with("http://") || line.starts_with("https://"))
      continue;
    // The first slash ends the provider: "openrouter/google/gemini" gives "openrouter".
    auto slash = line.find('/');
    if (slash == std::string_view::npos) continue;
    std::string id = unicode::to_lower(unicode::trim(line.substr(0, slash)));
    if (!id.empty()) ids.push_back(std::move(id));
  }
  std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  return ids;
}

// Combines three sources in falling order of trust in their labels: the given list, the models
// listing, the built-in table. Later sources add missing providers or fill gaps but never replace
// a label.
std::vector<OpenCodeProviderOption> build_provider_catalog(std::vector<OpenCodeProviderOption> list,
                                                           const std::vector<std::string>& model_provider_ids) {
  // Looks at the list as it is now, so a provider added in one step is found in the next. The
  // iterator must not be used after a push_back, which can move the entries.
  auto find = [&](const std::string& id) {
    return std::find_if(list.begin(), list.end(), [&](const auto& o) { return o.id == id; });
  };
  for (const auto& id : model_provider_ids) {
    std::string slug = slugify_provider_label(id);
    // The comparison uses the slug, while the label below is made from the id as it was given.
    if (slug.empty() || find(slug) != list.end()) continue;
    list.push_back({slug, provider_label_from_id(id), std::nullopt, "other", false});
  }
  for (const auto& row : fallback_opencode_provider_catalog()) {
    auto it = find(row.id);
    if (it == list.end()) {
      list.push_back(row);
      continue;
    }
    // The table can raise an entry to popular or recommended but never lower it, and its
    // description serves only where none was read.
    if (row.category == "popular") it->category = "popular";
    if (row.recommended) it->recommended = true;
    if (!it->description) it->description = row.description;
  }
  sort_provider_options(list);
  return list;
}

// ---- credentials ----

namespace {

// An environment variable's name (OPENAI_API_KEY): `auth list` prints it
// after the provider of a key found in the environment.
bool is_environment_name(std::string_view word) {
  bool underscore = false;
  for (char c : word) {
    if (c == '_') {
      underscore = true;
    } else if (!(std::isupper(static_cast<unsigned char>(c)) || std::isdigit(static_cast<unsigned char>(c)))) {
      return false;
    }
  }
  // The underscore is required so that a provider whose name is all capitals, such as "NVIDIA", is
  // not taken for a variable. An empty word gives false.
  return underscore;
}

}  // namespace

// Collects the provider names of the credentials listing in lower case, sorted and without
// repeats. "●  MiniMax Coding Plan api" gives "minimax coding plan".
std::vector<std::string> parse_opencode_auth_providers(std::string_view text) {
  std::string clean = strip_ansi_codes(text);
  std::vector<std::string> out;
  for (auto raw : split_output_lines(clean)) {
    auto line = unicode::trim(raw);
    if (line.empty()) continue;
    if (line.size() > 2 && (line.starts_with("\u250C") || line.starts_with("\u2502") || line.starts_with("\u2514")))
      continue;
    if (line.size() >= 11 && line.starts_with("Credentials")) continue;
    auto rest = unicode::trim(drop_leading(line, {"*", "-", "\u2022", "\u25CF", "\u25CB"}));
    // What starts with "~" is a path under the home folder, not a provider.
    if (rest.empty() || rest.starts_with("~")) continue;
    std::string provider;
    std::size_t i = 0;
    while (i < rest.size()) {
      while (i < rest.size() && std::isspace(static_cast<unsigned char>(rest[i]))) ++i;
      std::size_t start = i;
      while (i < rest.size() && !std::isspace(static_cast<unsigned char>(rest[i]))) ++i;
      std::string_view word = rest.substr(start, i - start);
      if (word.empty()) break;
      std::string lower = core::ascii_lower(word);
      // A name may have several words, so it runs until the kind of credential, a parenthesis or a
      // variable's name. A row that begins with one of these has no provider and is skipped.
      if (lower == "api" || lower == "oauth" || word.starts_with("(") || is_environment_name(word)) break;
      if (!provider.empty()) provider += ' ';
      provider += word;
    }
    if (provider.empty()) continue;
    out.push_back(unicode::to_lower(provider));
  }
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

// Leaves only lower-case ASCII letters and digits, so "Z.AI" and "z-ai" both become "zai".
std::string normalize_provider_key(std::string_view text) {
  std::string out;
  for (char c : text)
    if (ascii_alnum(c)) out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::vector<std::string> tokenize_provider_key(std::string_view text) {
  std::vector<std::string> tokens;
  std::string current;
  for (char c : text) {
    if (ascii_alnum(c)) {
      current += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    } else if (!current.empty()) {
      tokens.push_back(std::move(current));
      // A moved-from string has an unspecified value; clearing it makes the next token start
      // empty.
      current.clear();
    }
  }
  if (!current.empty()) tokens.push_back(std::move(current));
  return tokens;
}

// Region marks say where a provider is reached, not which one it is, so the token comparison
// leaves them out.
bool is_provider_noise_token(std::string_view token) {
  for (auto noise : {"cn", "us", "eu", "jp", "uk", "ap", "sg", "global"})
    if (token == noise) return true;
  return false;
}

// First looks for one squeezed key inside the other, then compares tokens. "minimax-cn" and
// "MiniMax Coding Plan" fail the first test, but without "cn" the token "minimax" is contained in
// the other set, so they match.
bool provider_keys_match(std::string_view a, std::string_view b) {
  std::string na = normalize_provider_key(a), nb = normalize_provider_key(b);
  if (na == nb || has_word(na, nb) || has_word(nb, na)) return true;
  auto clean = [](std::string_view text) {
    auto tokens = tokenize_provider_key(text);
    std::erase_if(tokens, [](const std::string& t) { return is_provider_noise_token(t); });
    return tokens;
  };
  auto ta = clean(a), tb = clean(b);
  // An empty set is contained in every set, so a key made of region marks alone would match
  // everything without this test.
  if (ta.empty() || tb.empty()) return false;
  auto all_in = [](const std::vector<std::string>& x, const std::vector<std::string>& y) {
    return std::all_of(x.begin(), x.end(), [&](const auto& t) { return std::find(y.begin(), y.end(), t) != y.end(); });
  };
  // One set has to lie wholly inside the other, in either direction; the order of the tokens does
  // not matter.
  return all_in(tb, ta) || all_in(ta, tb);
}

// A provider named before the slash wins over guessing, and an empty one, as in "/x", gives none.
// Without a slash the name decides: "o3-mini" gives "openai", and an unknown name gives none.
std::optional<std::string> derive_provider_from_model(const std::optional<std::string>& model) {
  if (!model) return std::nullopt;
  std::string text(unicode::trim(*model));
  if (text.empty()) return std::nullopt;
  if (auto slash = text.find('/'); slash != std::string::npos) {
    std::string provider = unicode::to_lower(unicode::trim(std::string_view(text).substr(0, slash)));
    if (provider.empty()) return std::nullopt;
    return provider;
  }
  std::string lower = unicode::to_lower(text);
  for (auto p : {"gpt-", "o1", "o3", "o4", "codex"})
    if (lower.starts_with(p)) return "openai";
  if (lower.starts_with("claude-")) return "anthropic";
  if (lower.starts_with("gemini-")) return "google";
  if (has_word(lower, "minimax")) return "minimax-cn-coding-plan";
  return std::nullopt;
}

// Gives the text to type into the picker's search. The id is slugged first, so "Z.AI" finds the
// alias of "z-ai"; ids without an alias are searched by their slug.
std::optional<std::string> build_provider_prefill_query(std::string_view provider_id) {
  std::string slug = slugify_provider_label(provider_id);
  if (slug.empty()) return std::nullopt;
  static const std::map<std::string_view, std::string_view> kAliases = {
      {"z-ai", "zhipu"},          {"zhipuai-coding-plan", "zhipu"},    {"zhipu-ai-coding-plan", "zhipu"},
      {"minimax-cn", "minimax"},  {"minimax-coding-plan", "minimax"},  {"minimax-cn-coding-plan", "minimax"},
      {"github-token", "github"}, {"github-models", "github"}};
  if (auto it = kAliases.find(slug); it != kAliases.end()) return std::string(it->second);
  return slug;
}

// Nothing is special to the shell inside single quotes except the quote itself. That one is
// written by closing the string, adding a double-quoted quote and opening again: it's becomes
// 'it'"'"'s'. Empty text gives '', which is still one argument.
std::string shell_quote(std::string_view text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'')
      out += "'\"'\"'";
    else
      out += c;
  }
  return out + "'";
}

std::string build_provider_connect_command(std::string_view workspace_path, std::string_view bin,
                                           const std::optional<std::string>& provider_id) {
  std::string login = shell_quote(bin) + " auth login";
  // printf types the query and a carriage return, which picks the match; cat then passes on what
  // the user types, as the login would otherwise see its input end. The braces send both into the
  // same pipe. A provider without a usable query gets the plain login.
  if (provider_id)
    if (auto query = build_provider_prefill_query(*provider_id))
      login = "{ printf \"%s\\r\" " + shell_quote(*query) + "; cat; } | " + login;
  // The pipe binds tighter than "&&", so the whole login runs in the workspace, and only if the cd
  // succeeded.
  return "cd " + shell_quote(workspace_path) + " && " + login;
}

}  // namespace tolvex::engine::opencode

namespace tolvex::types {
using tolvex::engine::opencode::OpenCodeProviderOption;

// The id is the only key marked Required; it is also what options are matched and joined by.
const RecordSchema& RecordTraits<OpenCodeProviderOption>::schema() {
  static const RecordSchema schema = make_record_schema<OpenCodeProviderOption>(
      "OpenCodeProviderOption", {field<&OpenCodeProviderOption::id>("id", Presence::Required),
                                 field<&OpenCodeProviderOption::label>("label"),
                                 field<&OpenCodeProviderOption::description>("description"),
                                 field<&OpenCodeProviderOption::category>("category"),
                                 field<&OpenCodeProviderOption::recommended>("recommended")});
  return schema;
}

}  // namespace tolvex::types
