#include "codex/home.h"

#include <cctype>

#include "core/env.h"

namespace tolvex::codex::home {

std::string expand_home_and_vars(std::string_view text) {
  std::string out;
  if (text == "~" || text.starts_with("~/")) {
    out = env::home_dir();
    text.remove_prefix(1);
  }
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '$' || i + 1 >= text.size()) {
      out.push_back(text[i]);
      continue;
    }
    size_t start = i + 1;
    bool braced = text[start] == '{';
    if (braced) ++start;
    size_t end = start;
    while (end < text.size() && (std::isalnum(static_cast<unsigned char>(text[end])) || text[end] == '_')) ++end;
    if (end == start || (braced && (end >= text.size() || text[end] != '}'))) {
      out.push_back(text[i]);
      continue;
    }
    std::string name(text.substr(start, end - start));
    out += env::get(name).value_or("");
    i = braced ? end : end - 1;
  }
  return out;
}

std::optional<std::filesystem::path> resolve_default_codex_home() {
  if (auto value = env::get("CODEX_HOME"); value && !value->empty()) {
    std::filesystem::path p = expand_home_and_vars(*value);
    if (!p.empty()) return p;
  }
  std::string home = env::home_dir();
  if (home.empty()) return std::nullopt;
  return std::filesystem::path(home) / ".codex";
}

}  // namespace tolvex::codex::home
