/*
 * Walks UTF-8 text scalar by scalar with ICU to clean, trim, split, count, cut and change its
 * case. Ill-formed bytes do not stop a walk, except in the validity check: each rejected sequence
 * counts as one unit and is replaced by U+FFFD where new text is built. Functions that return
 * views point into the caller's text, which must outlive them; those that return strings own their
 * result.
 */
#include "core/unicode.h"

#include <unicode/uchar.h>
#include <unicode/ucasemap.h>
#include <unicode/utf8.h>

#include <memory>

#include <fmt/format.h>

namespace tolvex::unicode {

namespace {

// Decodes the scalar at text[i]; advances i. Returns a negative value for an
// ill-formed sequence (i moves past the bytes ICU rejects).
UChar32 next_scalar(std::string_view text, int32_t& i) {
  UChar32 c;
  U8_NEXT(reinterpret_cast<const uint8_t*>(text.data()), i, static_cast<int32_t>(text.size()), c);
  return c;
}

// Falls back to the cleaned but otherwise unchanged text when ICU reports a failure, so callers
// get valid UTF-8 either way.
std::string convert_case(std::string_view text, bool lower) {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<UCaseMap, decltype(&ucasemap_close)> map(ucasemap_open("", 0, &status),
                                                           &ucasemap_close);
  std::string valid = to_valid_utf8(text);
  if (U_FAILURE(status)) return valid;
  // Case mapping can change the byte length, so there is some room to spare; the second attempt
  // has the exact size.
  std::string out(valid.size() + 16, '\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    status = U_ZERO_ERROR;
    auto fn = lower ? ucasemap_utf8ToLower : ucasemap_utf8ToUpper;
    int32_t n = fn(map.get(), out.data(), static_cast<int32_t>(out.size()), valid.data(),
                   static_cast<int32_t>(valid.size()), &status);
    // On overflow ICU still returns the full length needed. A buffer of just that size leaves no
    // room for a terminator, which ICU reports as a warning and not as a failure.
    if (status == U_BUFFER_OVERFLOW_ERROR) {
      out.resize(static_cast<size_t>(n));
      continue;
    }
    if (U_FAILURE(status)) return valid;
    out.resize(static_cast<size_t>(n));
    return out;
  }
  return valid;
}

// Characters that act instead of showing: controls, direction controls and
// marks, and the invisible ones (zero-width and joiners, fillers, separators,
// tags).
bool acts_unseen(UChar32 c) {
  // Tab and line feed are among these, so marked names stay on one line.
  if (c <= 0x1F || (c >= 0x7F && c <= 0x9F)) return true;
  switch (c) {
    case 0x00AD: case 0x034F: case 0x061C: case 0x115F: case 0x1160: case 0x17B4: case 0x17B5:
    case 0x180E: case 0x2028: case 0x2029: case 0x3164: case 0xFEFF: case 0xFFA0:
      return true;
    default:
      break;
  }
  return (c >= 0x200B && c <= 0x200F) || (c >= 0x202A && c <= 0x202E) || (c >= 0x2060 && c <= 0x2064) ||
         (c >= 0x2066 && c <= 0x206F) || (c >= 0xFFF9 && c <= 0xFFFB) || (c >= 0xE0000 && c <= 0xE007F);
}

}  // namespace

// Makes unseen characters visible: a zero-width space comes out as "<U+200B>". The limit counts
// scalars of the input, so such a mark counts as one and the result can be longer than
// max_scalars.
std::string marked_name(std::string_view text, std::size_t max_scalars) {
  std::string out;
  out.reserve(text.size());
  int32_t i = 0;
  const auto n = static_cast<int32_t>(text.size());
  for (std::size_t count = 0; i < n; ++count) {
    // Reached only when more text follows, so the ellipsis shows a real cut: with a limit of 3,
    // "abc" stays whole and "abcd" becomes "abc" and an ellipsis.
    if (count == max_scalars) return out + "\xE2\x80\xA6";
    int32_t start = i;
    UChar32 c = next_scalar(text, i);
    if (c < 0)
      out += "\xEF\xBF\xBD";
    else if (acts_unseen(c))
      out += fmt::format("<U+{:04X}>", static_cast<std::uint32_t>(c));
    else
      out.append(text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(i - start)));
  }
  return out;
}

bool has_alphanumeric(std::string_view text) {
  int32_t i = 0;
  const auto n = static_cast<int32_t>(text.size());
  while (i < n) {
    UChar32 c = next_scalar(text, i);
    // Takes every kind of number, so a lone "½" counts here, though is_alnum() refuses it.
    if (c >= 0 && (u_isUAlphabetic(c) || (U_GET_GC_MASK(c) & U_GC_N_MASK) != 0)) return true;
  }
  return false;
}

std::string to_valid_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  int32_t i = 0;
  const auto n = static_cast<int32_t>(bytes.size());
  while (i < n) {
    int32_t start = i;
    UChar32 c = next_scalar(bytes, i);
    if (c < 0) {
      out += "\xEF\xBF\xBD";
    } else {
      out.append(bytes.data() + start, static_cast<size_t>(i - start));
    }
  }
  return out;
}

bool is_valid_utf8(std::string_view bytes) {
  int32_t i = 0;
  const auto n = static_cast<int32_t>(bytes.size());
  while (i < n)
    if (next_scalar(bytes, i) < 0) return false;
  return true;
}

std::string_view trim_start(std::string_view text) {
  int32_t i = 0;
  const auto n = static_cast<int32_t>(text.size());
  while (i < n) {
    int32_t start = i;
    UChar32 c = next_scalar(text, i);
    // Ill-formed bytes count as content and end the trimming.
    if (c < 0 || !u_isUWhiteSpace(c)) return text.substr(static_cast<size_t>(start));
  }
  // All white space: an empty view at the end of the text, still pointing into it.
  return text.substr(text.size());
}

std::string_view trim_end(std::string_view text) {
  int32_t end = static_cast<int32_t>(text.size());
  while (end > 0) {
    int32_t i = end;
    UChar32 c;
    // Steps i back over one whole scalar, so the cut never falls inside a multi-byte character.
    U8_PREV(reinterpret_cast<const uint8_t*>(text.data()), 0, i, c);
    if (c < 0 || !u_isUWhiteSpace(c)) break;
    end = i;
  }
  return text.substr(0, static_cast<size_t>(end));
}

std::string_view trim(std::string_view text) { return trim_end(trim_start(text)); }

std::vector<std::string_view> split_white_space(std::string_view text) {
  std::vector<std::string_view> words;
  const auto n = static_cast<int32_t>(text.size());
  int32_t i = 0;
  // -1 means that no word is open.
  int32_t word_start = -1;
  while (i < n) {
    int32_t start = i;
    UChar32 c = next_scalar(text, i);
    bool space = c >= 0 && u_isUWhiteSpace(c);
    // For " a bc" a word opens at 1 and is closed by the space at 3 - 1 = 2; the next opens at 3
    // and is closed after the loop. Runs of white space give no empty words.
    if (space && word_start >= 0) {
      words.push_back(text.substr(static_cast<size_t>(word_start), static_cast<size_t>(start - word_start)));
      word_start = -1;
    } else if (!space && word_start < 0) {
      word_start = start;
    }
  }
  // The last word has no white space after it to close it.
  if (word_start >= 0) words.push_back(text.substr(static_cast<size_t>(word_start)));
  return words;
}

// Absent, empty and all-white-space text come out alike as nullopt.
std::optional<std::string> trimmed_or_none(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  auto t = trim(*text);
  if (t.empty()) return std::nullopt;
  return std::string(t);
}

// Counts an ill-formed sequence as one, which matches the single U+FFFD that to_valid_utf8() puts
// in its place.
std::size_t scalar_count(std::string_view text) {
  std::size_t count = 0;
  int32_t i = 0;
  const auto n = static_cast<int32_t>(text.size());
  while (i < n) {
    next_scalar(text, i);
    ++count;
  }
  return count;
}

std::string to_lower(std::string_view text) { return convert_case(text, true); }
std::string to_upper(std::string_view text) { return convert_case(text, false); }

std::string_view truncate_scalars(std::string_view text, std::size_t max_scalars) {
  int32_t i = 0;
  const auto n = static_cast<int32_t>(text.size());
  // Stops at whichever comes first, so short text comes back whole and the cut falls between
  // scalars.
  for (std::size_t count = 0; i < n && count < max_scalars; ++count) next_scalar(text, i);
  return text.substr(0, static_cast<size_t>(i));
}

// Letters and decimal digits only, a narrower test than has_alphanumeric().
bool is_alnum(char32_t c) { return u_isalnum(static_cast<UChar32>(c)) != 0; }

bool is_white_space(char32_t c) { return u_isUWhiteSpace(static_cast<UChar32>(c)) != 0; }

std::string_view trim_scalars_if(std::string_view text, const std::function<bool(char32_t)>& drop) {
  const auto n = static_cast<int32_t>(text.size());
  int32_t begin = 0;
  while (begin < n) {
    int32_t i = begin;
    UChar32 c = next_scalar(text, i);
    // The predicate sees ill-formed bytes as U+FFFD, so it can choose to drop them, unlike in
    // trim().
    if (!drop(c < 0 ? 0xFFFD : static_cast<char32_t>(c))) break;
    begin = i;
  }
  int32_t end = n;
  while (end > begin) {
    int32_t i = end;
    UChar32 c;
    // Bounded by begin, so the backward walk cannot enter what the first loop dropped; if that was
    // everything, the result is empty.
    U8_PREV(reinterpret_cast<const uint8_t*>(text.data()), begin, i, c);
    if (!drop(c < 0 ? 0xFFFD : static_cast<char32_t>(c))) break;
    end = i;
  }
  return text.substr(static_cast<size_t>(begin), static_cast<size_t>(end - begin));
}


}  // namespace tolvex::unicode
