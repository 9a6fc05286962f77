/*
 * Cuts one long JSON line down to a shorter JSON text, fed block by block: strings over
 * kReducedStringBytes become "", and once the output is past kReducedBudgetBytes an array loses
 * its remaining elements. feed() checks UTF-8, moves over plain runs in bulk and leaves the bytes
 * that can change state to take(). A failure lasts until reset(). read_reduced_line() runs reset,
 * feed and finish over one byte range of a file.
 */
#include "session_logs/log_scan.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

namespace tolvex::session_logs {

void LineReducer::reset() {
  out_.clear();
  nesting_.clear();
  failed_ = in_string_ = escaped_ = dropping_string_ = false;
  skipping_ = skip_in_string_ = skip_escaped_ = false;
  string_start_ = string_bytes_ = skip_nesting_ = 0;
  utf8_due_ = 0;
}

// The state outlives the call, so a character split between two blocks passes: E2 ending one
// leaves utf8_due_ at 2, and 82 AC starting the next bring it to 0.
bool LineReducer::utf8_continues(std::string_view bytes) {
  for (char ch : bytes) {
    auto c = static_cast<unsigned char>(ch);
    if (utf8_due_ > 0) {
      if (c < utf8_low_ || c > utf8_high_) return false;
      --utf8_due_;
      // Only the byte right after the lead has a narrowed range: after E0 it must be A0 to BF, the
      // next one 80 to BF.
      utf8_low_ = 0x80;
      utf8_high_ = 0xBF;
      continue;
    }
    if (c < 0x80) continue;
    // Well-formed sequences only: no overlong forms, surrogates or values
    // past U+10FFFF.
    if (c >= 0xC2 && c <= 0xDF) {
      utf8_due_ = 1;
    } else if (c >= 0xE0 && c <= 0xEF) {
      utf8_due_ = 2;
      if (c == 0xE0) utf8_low_ = 0xA0;
      if (c == 0xED) utf8_high_ = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      utf8_due_ = 3;
      if (c == 0xF0) utf8_low_ = 0x90;
      if (c == 0xF4) utf8_high_ = 0x8F;
    } else {
      return false;
    }
  }
  return true;
}

void LineReducer::fail() {
  failed_ = true;
  out_.clear();
  out_.shrink_to_fit();
  nesting_.clear();
}

void LineReducer::feed(std::string_view bytes) {
  if (failed_) return;
  // Checked before anything is dropped, so bad bytes in left-out elements or overlong strings
  // still fail the line.
  if (!utf8_continues(bytes)) return fail();
  const char* p = bytes.data();
  const char* end = p + bytes.size();
  while (p < end && !failed_) {
    if (in_string_ && !escaped_) {
      // The run up to the next quote or backslash, in one step.
      const char* q = p;
      while (q < end && *q != '"' && *q != '\\' && static_cast<unsigned char>(*q) >= 0x20) ++q;
      std::size_t run = static_cast<std::size_t>(q - p);
      string_bytes_ += run;
      if (!dropping_string_ && string_bytes_ > kReducedStringBytes) {
        dropping_string_ = true;
        out_.resize(string_start_ + 1);
      } else if (!dropping_string_) {
        out_.append(p, run);
      }
      p = q;
      if (p == end) break;
    }
    if (skipping_ && !skip_escaped_) {
      // Left-out elements: only brackets and strings matter.
      const char* q = p;
      if (skip_in_string_) {
        while (q < end && *q != '"' && *q != '\\' && static_cast<unsigned char>(*q) >= 0x20) ++q;
      } else {
        while (q < end && *q != '"' && *q != '[' && *q != ']' && *q != '{' && *q != '}') ++q;
      }
      p = q;
      if (p == end) break;
    }
    take(*p++);
    if (out_.size() > kMaxLogLineBytes) fail();
  }
}

void LineReducer::take(char c) {
  if (skipping_) {
    if (skip_in_string_) {
      if (static_cast<unsigned char>(c) < 0x20) return fail();
      if (skip_escaped_) {
        skip_escaped_ = false;
      } else if (c == '\\') {
        skip_escaped_ = true;
      } else if (c == '"') {
        skip_in_string_ = false;
      }
      return;
    }
    if (c == '"') {
      skip_in_string_ = true;
    } else if (c == '[' || c == '{') {
      // When [1,[2,3],4] is cut after the 1, the inner list takes this to 1 and back to 0, so its
      // bracket does not end the outer list.
      ++skip_nesting_;
    } else if ((c == ']' || c == '}') && skip_nesting_ > 0) {
      --skip_nesting_;
    } else if (c == ']' || c == '}') {
      // The end of the list whose rest was left out.
      skipping_ = false;
      if (!nesting_.empty()) nesting_.pop_back();
      out_.push_back(c);
    }
    return;
  }
  if (in_string_) {
    if (static_cast<unsigned char>(c) < 0x20) return fail();
    ++string_bytes_;
    if (escaped_) {
      escaped_ = false;
    } else if (c == '\\') {
      escaped_ = true;
    } else if (c == '"') {
      // Returns before the length test, so a string of exactly kReducedStringBytes bytes, escapes
      // counted as written, is kept.
      in_string_ = false;
      if (dropping_string_) out_.resize(string_start_ + 1);
      out_.push_back('"');
      return;
    }
    if (!dropping_string_ && string_bytes_ > kReducedStringBytes) {
      dropping_string_ = true;
      out_.resize(string_start_ + 1);
    }
    if (!dropping_string_) out_.push_back(c);
    return;
  }
  switch (c) {
    case ' ':
    case '\t':
    case '\r':
    case '\n':
      return;
    case '"':
      in_string_ = true;
      escaped_ = dropping_string_ = false;
      // Index of the opening quote: cutting out_ to one past it leaves the quote alone, with no
      // half escape behind it.
      string_start_ = out_.size();
      string_bytes_ = 0;
      out_.push_back('"');
      return;
    case '[':
    case '{':
      // Deeper than any reader goes; the parsers would refuse it anyway.
      if (nesting_.size() >= 1024) return fail();
      nesting_.push_back(c);
      break;
    case ']':
    case '}':
      if (!nesting_.empty()) nesting_.pop_back();
      break;
    case ',':
      // Past the budget, [1,2,3] cut at its first comma becomes [1]; the comma is not written, so
      // none is left trailing. An object's own commas start no cut.
      if (!nesting_.empty() && nesting_.back() == '[' && out_.size() > kReducedBudgetBytes) {
        skipping_ = true;
        skip_nesting_ = 0;
        skip_in_string_ = skip_escaped_ = false;
        return;
      }
      break;
    default:
      break;
  }
  out_.push_back(c);
}

std::optional<std::string_view> LineReducer::finish() {
  if (failed_ || utf8_due_ > 0 || out_.size() > kMaxLogLineBytes) return std::nullopt;
  // Taken before the padding goes on, so the zeros lie behind the view. The view points into out_
  // and ends with the next reset().
  std::size_t size = out_.size();
  out_.append(kLinePadding, '\0');
  return std::string_view(out_.data(), size);
}

std::optional<std::string_view> read_reduced_line(int fd, std::uint64_t start, std::uint64_t end) {
  thread_local LineReducer reducer;
  thread_local std::vector<char> block(std::size_t{1} << 16);
  reducer.reset();
  std::uint64_t at = start;
  while (at < end && !reducer.gave_up()) {
    std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(block.size(), end - at));
    ssize_t n = ::pread(fd, block.data(), want, static_cast<off_t>(at));
    if (n < 0 && errno == EINTR) continue;
    // Zero means the file ends before `end`, so the line is not all there.
    if (n <= 0) return std::nullopt;
    reducer.feed(std::string_view(block.data(), static_cast<std::size_t>(n)));
    at += static_cast<std::uint64_t>(n);
  }
  return reducer.finish();
}
}  // namespace tolvex::session_logs
