#include "rpc_wire/line_buffer.h"

namespace tolvex::rpc_wire {

void LineBuffer::append(std::string_view bytes) {
  // Drop what was handed out before growing, so the buffer holds only
  // unread bytes.
  if (start_ > 0 && start_ >= data_.size() / 2) {
    data_.erase(0, start_);
    start_ = 0;
  }
  data_.append(bytes);
}

std::expected<std::optional<std::string>, LineBuffer::TooLong> LineBuffer::next_line(std::size_t limit) {
  std::size_t from = start_ + scanned_;
  std::size_t newline = data_.find('\n', from);
  if (newline == std::string::npos) {
    scanned_ = data_.size() - start_;
    // A carriage return at the end may be the first half of the line's end,
    // which the line does not count once complete.
    std::size_t pending = scanned_;
    if (pending > 0 && data_.back() == '\r') --pending;
    if (pending > limit) return std::unexpected(TooLong{});
    return std::optional<std::string>();
  }
  std::size_t end = newline;
  if (end > start_ && data_[end - 1] == '\r') --end;
  if (end - start_ > limit) return std::unexpected(TooLong{});
  if (start_ == 0 && newline + 1 == data_.size()) {
    // The line is all there is: hand the buffer itself out rather than a
    // copy (a large line would be copied whole).
    data_.resize(end);
    std::string line = std::move(data_);
    data_ = std::string();
    scanned_ = 0;
    return std::optional<std::string>(std::move(line));
  }
  std::string line = data_.substr(start_, end - start_);
  start_ = newline + 1;
  scanned_ = 0;
  if (start_ == data_.size()) {
    data_.clear();
    start_ = 0;
  }
  return std::optional<std::string>(std::move(line));
}

}  // namespace tolvex::rpc_wire
