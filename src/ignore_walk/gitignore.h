#pragma once
// Ignore-file patterns as git reads them: one file's rules, matched against a
// path relative to the folder that holds the file.
//
//   auto rules = IgnoreRules::parse(text);
//   if (rules.match("build/app.o", "app.o", false) == IgnoreMatch::Ignored) ...
//
// Blank lines and "#" comments are skipped, unescaped trailing spaces are
// trimmed, "!" re-includes, a trailing "/" matches folders only, a pattern with
// no other "/" matches the name at any depth, any other is anchored to the
// file's folder. Wildcards: "*", "?", "[...]" classes (with "!"/"^", ranges and
// "[:alpha:]" names), "\" escapes, and "**" as a whole segment for any folders.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tolvex::ignore_walk {

enum class IgnoreMatch { None, Ignored, Whitelisted };

// Whether a glob matches a whole text; "*" and "?" never match "/", "**" as a
// segment of its own matches any folders.
bool wildmatch(std::string_view pattern, std::string_view text);

class IgnoreRules {
 public:
  static IgnoreRules parse(std::string_view text);

  // The last rule that matches decides. `path` is relative to the file's folder,
  // "/"-separated; `name` is its last segment.
  IgnoreMatch match(std::string_view path, std::string_view name, bool is_dir) const;
  bool empty() const { return rules_.empty(); }

 private:
  enum class Shape : std::uint8_t { Literal, Suffix, Glob };
  struct Rule {
    std::string pattern;
    Shape shape = Shape::Glob;
    bool negated = false;
    bool dir_only = false;
    bool basename = false;  // no "/": matched against the name alone
  };
  static bool matches(const Rule& rule, std::string_view path, std::string_view name);

  std::vector<Rule> rules_;
};

}  // namespace tolvex::ignore_walk
