#pragma once
// Lines of the daemon protocol, on both sides of the connection.

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace tolvex::rpc_wire {

// Line caps: before "auth" a peer cannot make the daemon buffer much; after
// it, the largest request or answer either side accepts.
inline constexpr std::size_t kMaxLineBeforeAuth = 1024 * 1024;
inline constexpr std::size_t kMaxLineAfterAuth = 64 * 1024 * 1024;

// Splits a byte stream into lines (without the line feed and a carriage
// return before it), handing one out at a time so that each line is checked
// against the cap in force when it is taken.
class LineBuffer {
 public:
  struct TooLong {};
  void append(std::string_view bytes);
  // The next complete line, nothing when none is complete yet, or TooLong
  // when the next line (complete or not) exceeds `limit` bytes.
  std::expected<std::optional<std::string>, TooLong> next_line(std::size_t limit);
  std::size_t buffered() const { return data_.size() - start_; }

 private:
  std::string data_;
  std::size_t start_ = 0;    // where the next line begins
  std::size_t scanned_ = 0;  // bytes from start_ known to hold no line feed
};

}  // namespace tolvex::rpc_wire
