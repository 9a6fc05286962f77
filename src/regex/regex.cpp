/*
 * Compiles a UTF-8 pattern once with PCRE2 and then runs searches and substitutions against it.
 * Compiling puts the code and a match context carrying the limits into one Impl, which the
 * matching calls share and do not change. Each call creates its own match data, where the engine
 * writes the offsets that become spans. Searches turn a negative engine code into an empty answer,
 * while replacement returns it as an error message. A moved-from object has no Impl and must not
 * be matched with.
 */
#include "regex/regex.h"

// Must come before pcre2.h, which uses it to map the generic names to the 8-bit functions.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include "core/unicode.h"

namespace tolvex::regex {

namespace {

// Generous for real searches, small enough that a catastrophic pattern gives
// up in well under a second.
constexpr std::uint32_t kMatchLimit = 10'000'000;
// JIT matching does not use the depth limit; there kMatchLimit alone bounds the work.
constexpr std::uint32_t kDepthLimit = 100'000;

std::string engine_message(int code) {
  PCRE2_UCHAR message[256];
  if (pcre2_get_error_message(code, message, sizeof message) < 0) return "regular expression error " + std::to_string(code);
  return reinterpret_cast<const char*>(message);
}

struct MatchData {
  pcre2_match_data* data;
  explicit MatchData(const pcre2_code* code) : data(pcre2_match_data_create_from_pattern(code, nullptr)) {}
  ~MatchData() {
    if (data) pcre2_match_data_free(data);
  }
  // A copy would free the same block twice.
  MatchData(const MatchData&) = delete;
  MatchData& operator=(const MatchData&) = delete;
};

}  // namespace

struct CompiledRegex::Impl {
  pcre2_code* code = nullptr;
  pcre2_match_context* context = nullptr;
  ~Impl() {
    if (context) pcre2_match_context_free(context);
    if (code) pcre2_code_free(code);
  }

  // The match count, or a negative engine code.
  int match(std::string_view text, std::size_t from, MatchData& md) const {
    if (!md.data) return PCRE2_ERROR_NOMEMORY;
    // An offset equal to the size goes through, since an empty match can still occur at the end.
    if (from > text.size()) return PCRE2_ERROR_NOMATCH;
    return pcre2_match(code, reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), from, PCRE2_NO_UTF_CHECK,
                       md.data, context);
  }
};

// Defaulted here rather than in the header because unique_ptr needs the complete Impl to destroy
// it.
CompiledRegex::CompiledRegex(CompiledRegex&&) noexcept = default;
CompiledRegex& CompiledRegex::operator=(CompiledRegex&&) noexcept = default;
CompiledRegex::~CompiledRegex() = default;

Result<CompiledRegex> CompiledRegex::compile(const std::string& pattern, CompileOptions options) {
  // This check is what permits PCRE2_NO_UTF_CHECK below; the engine must not be given malformed
  // UTF-8 with that flag.
  if (!unicode::is_valid_utf8(pattern)) return Err("UTF-8 error in the pattern");
  std::uint32_t flags = PCRE2_UTF | PCRE2_UCP | PCRE2_NO_UTF_CHECK;
  if (options.caseless) flags |= PCRE2_CASELESS;
  if (options.multiline) flags |= PCRE2_MULTILINE;
  if (options.dot_all) flags |= PCRE2_DOTALL;
  int error = 0;
  PCRE2_SIZE offset = 0;
  pcre2_code* code =
      pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(), flags, &error, &offset, nullptr);
  if (!code) return Err(engine_message(error) + " at offset " + std::to_string(offset));
  CompiledRegex out;
  out.impl_ = std::make_unique<Impl>();
  // Owned from here on, so the early return below frees the code too.
  out.impl_->code = code;
  pcre2_jit_compile(code, PCRE2_JIT_COMPLETE);  // the interpreter serves when JIT is unavailable
  out.impl_->context = pcre2_match_context_create(nullptr);
  if (!out.impl_->context) return Err("out of memory compiling the pattern");
  pcre2_set_match_limit(out.impl_->context, kMatchLimit);
  pcre2_set_depth_limit(out.impl_->context, kDepthLimit);
  return out;
}

std::optional<Span> CompiledRegex::find(std::string_view text, std::size_t from) const {
  MatchData md(impl_->code);
  if (impl_->match(text, from, md) < 0) return std::nullopt;
  const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(md.data);
  return Span{ov[0], ov[1]};
}

std::optional<std::vector<std::optional<Span>>> CompiledRegex::find_groups(std::string_view text,
                                                                           std::size_t from) const {
  MatchData md(impl_->code);
  int rc = impl_->match(text, from, md);
  if (rc < 0) return std::nullopt;
  const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(md.data);
  // For (a)|(b) on "a" the engine returns 2 and there are three entries, so entry 2 stays nullopt;
  // on "b" it returns 3 and group 1 is marked PCRE2_UNSET.
  std::vector<std::optional<Span>> groups(capture_count() + 1);
  // Groups past the returned count took no part in the match.
  for (std::size_t i = 0; i < groups.size() && i < static_cast<std::size_t>(rc); ++i) {
    if (ov[2 * i] != PCRE2_UNSET) groups[i] = Span{ov[2 * i], ov[2 * i + 1]};
  }
  return groups;
}

bool CompiledRegex::matches_whole(std::string_view text) const {
  auto m = find(text, 0);
  return m && m->first == 0 && m->second == text.size();
}

Result<std::string> CompiledRegex::replace_all(std::string_view text, std::string_view replacement) const {
  MatchData md(impl_->code);
  if (!md.data) return Err("out of memory matching the pattern");
  std::uint32_t options = PCRE2_SUBSTITUTE_GLOBAL | PCRE2_SUBSTITUTE_OVERFLOW_LENGTH | PCRE2_NO_UTF_CHECK;
  // A first guess with room to grow: 100 bytes of text get 100 + 25 + 64 = 189.
  std::string out(text.size() + text.size() / 4 + 64, '\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    PCRE2_SIZE length = out.size();
    int rc = pcre2_substitute(impl_->code, reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), 0, options,
                              md.data, impl_->context, reinterpret_cast<PCRE2_SPTR>(replacement.data()),
                              replacement.size(), reinterpret_cast<PCRE2_UCHAR*>(out.data()), &length);
    // The code counts the replacements; at zero, out holds the text unchanged. On success length
    // leaves out the terminating zero, so the resize drops all spare bytes.
    if (rc >= 0) {
      out.resize(length);
      return out;
    }
    // With OVERFLOW_LENGTH the engine reports the size it needs; one retry suffices.
    if (rc == PCRE2_ERROR_NOMEMORY && attempt == 0) {
      // Here length includes room for the terminating zero the engine writes.
      out.assign(length, '\0');
      continue;
    }
    return Err(engine_message(rc));
  }
  return Err(engine_message(PCRE2_ERROR_NOMEMORY));
}

std::uint32_t CompiledRegex::capture_count() const {
  std::uint32_t count = 0;
  pcre2_pattern_info(impl_->code, PCRE2_INFO_CAPTURECOUNT, &count);
  return count;
}

}  // namespace tolvex::regex
