/*
 * Turns ignore-file text into an ordered list of rules, then answers whether a path is ignored,
 * re-included or untouched by them. Parsing sorts each kept line into a shape once, so that
 * matching can settle plain names and simple suffixes by string comparison and leave the rest to
 * the recursive wildcard matcher. Rules stay in file order and are searched backwards, which lets
 * a later line override an earlier one. The matcher works on pointer pairs into the caller's text,
 * and its abort results travel up through nested stars to cut short retries that cannot succeed.
 */
#include "ignore_walk/gitignore.h"

#include <cctype>
#include <cstring>

namespace tolvex::ignore_walk {

namespace {

// NoMatch lets an enclosing star retry one byte further on. AbortAll ends every retry, and
// AbortToStarStar ends those of single stars while a "**" segment may still go on.
enum class Wild { Match, NoMatch, AbortAll, AbortToStarStar };

// Takes an unsigned char because the <cctype> functions are undefined for negative values other
// than EOF.
bool class_name_matches(std::string_view name, unsigned char c) {
  if (name == "alnum") return std::isalnum(c);
  if (name == "alpha") return std::isalpha(c);
  if (name == "blank") return c == ' ' || c == '\t';
  if (name == "cntrl") return std::iscntrl(c);
  if (name == "digit") return std::isdigit(c);
  if (name == "graph") return std::isgraph(c);
  if (name == "lower") return std::islower(c);
  if (name == "print") return std::isprint(c);
  if (name == "punct") return std::ispunct(c);
  if (name == "space") return std::isspace(c);
  if (name == "upper") return std::isupper(c);
  if (name == "xdigit") return std::isxdigit(c);
  return false;
}

// A bracket class starting after its "["; moves p past the closing "]".
// Answers AbortAll for a class that never closes or names an unknown class.
Wild match_class(const char*& p, const char* pend, unsigned char t) {
  bool negated = false;
  if (p < pend && (*p == '!' || *p == '^')) {
    negated = true;
    ++p;
  }
  bool matched = false;
  unsigned char prev = 0;
  bool first = true;
  while (true) {
    if (p >= pend) return Wild::AbortAll;
    unsigned char c = static_cast<unsigned char>(*p);
    // A "]" in first place is a member, not the end: "[]a]" matches "]" or "a".
    if (c == ']' && !first) break;
    first = false;
    if (c == '\\') {
      if (++p >= pend) return Wild::AbortAll;
      c = static_cast<unsigned char>(*p);
      if (t == c) matched = true;
    } else if (c == '-' && prev && p + 1 < pend && p[1] != ']') {
      ++p;
      unsigned char hi = static_cast<unsigned char>(*p);
      if (hi == '\\') {
        if (++p >= pend) return Wild::AbortAll;
        hi = static_cast<unsigned char>(*p);
      }
      if (t <= hi && t >= prev) matched = true;
      // A range's end cannot start another range: in "[a-c-e]" the second "-" finds prev at 0 and
      // counts as a literal.
      c = 0;
    } else if (c == '[' && p + 1 < pend && p[1] == ':') {
      const char* start = p + 2;
      const char* end = start;
      while (end < pend && *end != ']') ++end;
      if (end >= pend) return Wild::AbortAll;
      if (end - start < 1 || end[-1] != ':') {
        // Not a class name after all: "[" stands for itself.
        if (t == '[') matched = true;
      } else {
        std::string_view name(start, static_cast<std::size_t>(end - start - 1));
        static constexpr std::string_view kKnown[] = {"alnum", "alpha", "blank", "cntrl", "digit", "graph",
                                                      "lower", "print", "punct", "space", "upper", "xdigit"};
        bool known = false;
        for (auto k : kKnown) known = known || k == name;
        if (!known) return Wild::AbortAll;
        if (class_name_matches(name, t)) matched = true;
        p = end;
        c = 0;
      }
    } else if (t == c) {
      matched = true;
    }
    prev = c;
    ++p;
  }
  ++p;  // the closing "]"
  // A slash is refused even by a negated class, so "[!a]" cannot cross into another folder.
  if (matched == negated || t == '/') return Wild::NoMatch;
  return Wild::Match;
}

// pstart stays at the start of the whole pattern through the recursion, so that "**" can check
// what stands before it.
Wild wild(const char* p, const char* pend, const char* t, const char* tend, const char* pstart) {
  for (; p < pend; ++p, ++t) {
    // The text has run out but the pattern still needs a byte; a star that gave up more text would
    // only make this worse.
    if (t >= tend && *p != '*') return Wild::AbortAll;
    switch (*p) {
      case '\\':
        if (p + 1 < pend) ++p;
        if (*t != *p) return Wild::NoMatch;
        break;
      case '?':
        if (*t == '/') return Wild::NoMatch;
        break;
      case '*': {
        bool match_slash = false;
        if (p + 1 < pend && p[1] == '*') {
          const char* before = p - 1;
          while (p + 1 < pend && p[1] == '*') ++p;
          const char* after = p + 1;
          // Stars that do not fill a whole segment, as in "a**b", act like a single "*".
          if ((before < pstart || *before == '/') && (after >= pend || *after == '/')) {
            // "**/" may stand for no folder at all.
            if (after < pend && wild(after + 1, pend, t, tend, pstart) == Wild::Match) return Wild::Match;
            match_slash = true;
          }
        }
        ++p;
        if (p >= pend) {
          // A final "*" takes the rest of the text only if no slash is in it.
          if (!match_slash && std::memchr(t, '/', static_cast<std::size_t>(tend - t))) return Wild::AbortToStarStar;
          return Wild::Match;
        }
        for (; t < tend; ++t) {
          Wild m = wild(p, pend, t, tend, pstart);
          if (m != Wild::NoMatch) {
            if (!match_slash || m != Wild::AbortToStarStar) return m;
          } else if (!match_slash && *t == '/') {
            return Wild::AbortToStarStar;
          }
        }
        return Wild::AbortAll;
      }
      case '[': {
        ++p;
        Wild m = match_class(p, pend, static_cast<unsigned char>(*t));
        if (m != Wild::Match) return m;
        --p;  // the loop steps past the class's last character
        break;
      }
      default:
        if (*t != *p) return Wild::NoMatch;
        break;
    }
  }
  return t >= tend ? Wild::Match : Wild::NoMatch;
}

bool has_wildcard(std::string_view text) { return text.find_first_of("*?[\\") != std::string_view::npos; }

}  // namespace

bool wildmatch(std::string_view pattern, std::string_view text) {
  return wild(pattern.data(), pattern.data() + pattern.size(), text.data(), text.data() + text.size(),
              pattern.data()) == Wild::Match;
}

IgnoreRules IgnoreRules::parse(std::string_view text) {
  IgnoreRules out;
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  while (!text.empty()) {
    auto eol = text.find('\n');
    std::string_view line = text.substr(0, eol);
    text = eol == std::string_view::npos ? std::string_view{} : text.substr(eol + 1);
    // A carriage return before the line feed is not part of the pattern.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty() || line.front() == '#') continue;
    // Trailing spaces go unless escaped.
    while (!line.empty() && line.back() == ' ') {
      // An odd run of backslashes escapes the space, an even run is escaped backslashes: one
      // before the space keeps it, two let it be trimmed.
      std::size_t slashes = 0;
      for (std::size_t i = line.size() - 1; i > 0 && line[i - 1] == '\\'; --i) ++slashes;
      if (slashes % 2 == 1) break;
      line.remove_suffix(1);
    }
    Rule rule;
    if (!line.empty() && line.front() == '!') {
      rule.negated = true;
      line.remove_prefix(1);
    }
    if (!line.empty() && line.back() == '/') {
      rule.dir_only = true;
      line.remove_suffix(1);
    }
    if (line.empty()) continue;
    // Tested after the trailing slash is gone but before the leading one is, so "build/" matches
    // at any depth while "/build" is anchored.
    rule.basename = line.find('/') == std::string_view::npos;
    if (line.front() == '/') line.remove_prefix(1);
    if (line.empty()) continue;
    rule.pattern = std::string(line);
    // A backslash counts as a wildcard here, so escaped names still reach the matcher that
    // resolves them. "*.o" becomes a Suffix compared as ".o"; a lone "*" stays a Glob.
    if (rule.basename && !has_wildcard(line))
      rule.shape = Shape::Literal;
    else if (rule.basename && line.front() == '*' && line.size() > 1 && !has_wildcard(line.substr(1)))
      rule.shape = Shape::Suffix;
    out.rules_.push_back(std::move(rule));
  }
  return out;
}

bool IgnoreRules::matches(const Rule& rule, std::string_view path, std::string_view name) {
  if (!rule.basename) return wildmatch(rule.pattern, path);
  switch (rule.shape) {
    case Shape::Literal: return name == rule.pattern;
    case Shape::Suffix: return name.ends_with(std::string_view(rule.pattern).substr(1));
    case Shape::Glob: return wildmatch(rule.pattern, name);
  }
  return false;
}

IgnoreMatch IgnoreRules::match(std::string_view path, std::string_view name, bool is_dir) const {
  // With "*.log" followed by "!keep.log", the name "keep.log" meets the negated rule first and is
  // Whitelisted.
  for (auto it = rules_.rbegin(); it != rules_.rend(); ++it) {
    if (it->dir_only && !is_dir) continue;
    if (matches(*it, path, name)) return it->negated ? IgnoreMatch::Whitelisted : IgnoreMatch::Ignored;
  }
  return IgnoreMatch::None;
}

}  // namespace tolvex::ignore_walk
