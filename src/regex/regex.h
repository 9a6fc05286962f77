#pragma once
// One wrapper over PCRE2 for every pattern the program runs: UTF-8 with
// Unicode properties (\s, \d and \w are Unicode), JIT where available, and
// match and depth limits, so a user's pattern cannot run away.
//
//   auto re = TRY(regex::CompiledRegex::compile("(\\w+)@", {.caseless = true}));
//   if (auto m = re.find_groups(text, 0)) use((*m)[1]);
//   std::string plain = TRY(re.replace_all(text, "$1"));
//
// A compiled pattern is immutable: several threads may match with it at once
// (each call has its own match data).

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/result.h"

namespace tolvex::regex {

// [start, end) byte offsets into the subject.
using Span = std::pair<std::size_t, std::size_t>;

struct CompileOptions {
  bool caseless = false;
  bool multiline = false;  // ^ and $ at line breaks
  bool dot_all = false;    // . matches a line feed
};

class CompiledRegex {
 public:
  // Error: the engine's message and the offset of the fault.
  static Result<CompiledRegex> compile(const std::string& pattern, CompileOptions options = {});
  static Result<CompiledRegex> compile(const std::string& pattern, bool caseless) {
    return compile(pattern, CompileOptions{.caseless = caseless});
  }
  CompiledRegex(CompiledRegex&&) noexcept;
  CompiledRegex& operator=(CompiledRegex&&) noexcept;
  ~CompiledRegex();

  // The first match at or after `from` in valid UTF-8 text. A match that hits
  // a limit counts as no match.
  std::optional<Span> find(std::string_view text, std::size_t from = 0) const;
  // The same match with each capture group: index 0 is the whole match, a
  // group that took no part is nullopt.
  std::optional<std::vector<std::optional<Span>>> find_groups(std::string_view text, std::size_t from = 0) const;
  bool matches_whole(std::string_view text) const;
  // Every match replaced by `replacement`, which may name groups ($1, ${2},
  // ${name}; $$ is a dollar). Error: the engine's message (a bad replacement,
  // a limit hit).
  Result<std::string> replace_all(std::string_view text, std::string_view replacement) const;
  std::uint32_t capture_count() const;

 private:
  CompiledRegex() = default;
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace tolvex::regex
