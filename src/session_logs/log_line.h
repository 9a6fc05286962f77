#pragma once
// Parses one log line with simdjson and hands the handler a view of it. A line
// simdjson refuses (numbers beyond 64 bits, deep nesting, bad text) goes to
// the system's own reader, which decides; so every line reads as the plain
// reader would read it. Included by .cpp files.

#include <cstring>
#include <initializer_list>
#include <string_view>

#include "core/unicode.h"
#include "session_logs/json_view.h"
#include "session_logs/log_scan.h"

namespace tolvex::session_logs {

class LineParser {
 public:
  LineParser() {
    if (parser_.allocate(kStartCapacity, kMaxDepth) != simdjson::SUCCESS) capacity_failed_ = true;
  }

  // `line` must be followed by simdjson's padding in memory (read_log_lines
  // guarantees it). Calls fn(view) and answers true when the line is JSON.
  template <class F>
  bool parse(std::string_view line, F&& fn) {
    if (capacity_failed_ || line.size() + simdjson::SIMDJSON_PADDING > parser_.capacity()) {
      capacity_failed_ = false;
      if (parser_.allocate(line.size() + simdjson::SIMDJSON_PADDING, kMaxDepth) != simdjson::SUCCESS) return false;
    }
    // Every reading thread has its parser, and the blocking pool runs
    // dozens: one grown for a rare long line goes back to its usual size.
    struct Shrink {
      simdjson::dom::parser& parser;
      bool& failed;
      ~Shrink() {
        if (parser.capacity() > kKeptCapacity && parser.allocate(kStartCapacity, kMaxDepth) != simdjson::SUCCESS)
          failed = true;
      }
    } shrink{parser_, capacity_failed_};
    auto doc = parser_.parse(reinterpret_cast<const std::uint8_t*>(line.data()), line.size(), false);
    if (!doc.error()) {
      fn(SimdView(doc.value_unsafe()));
      return true;
    }
    return parse_plain(line, fn);
  }

  // The reference path alone (tests compare the two).
  template <class F>
  static bool parse_plain(std::string_view line, F&& fn) {
    if (!unicode::is_valid_utf8(line)) return false;
    auto value = types::parse_json_text(line);
    if (!value) return false;
    fn(NlohmannView(*value));
    return true;
  }

 private:
  // Below the reader's nesting budget, so deeper lines are its to judge.
  static constexpr std::size_t kMaxDepth = 100;
  static constexpr std::size_t kStartCapacity = std::size_t{1} << 16;
  static constexpr std::size_t kKeptCapacity = std::size_t{1} << 18;
  simdjson::dom::parser parser_;
  bool capacity_failed_ = false;
};

// Byte pre-filter: whether a line may hold the needle. Lines with \u escapes
// always pass, since the needle could be written escaped.
inline bool may_contain(std::string_view line, std::string_view needle) {
  return line.find(needle) != std::string_view::npos || line.find("\\u") != std::string_view::npos;
}

// Byte pre-filter in one pass: whether a line may hold a string that starts
// with one of the prefixes (the opening quote included in the test). Lines
// with \u escapes always pass.
inline bool may_hold_string_starting(std::string_view line, std::initializer_list<std::string_view> prefixes) {
  const char* p = line.data();
  const char* end = p + line.size();
  while (p < end) {
    const auto* quote = static_cast<const char*>(std::memchr(p, '"', static_cast<std::size_t>(end - p)));
    if (quote == nullptr) break;
    std::string_view rest(quote + 1, static_cast<std::size_t>(end - quote - 1));
    for (auto prefix : prefixes) {
      if (rest.starts_with(prefix)) return true;
    }
    p = quote + 1;
  }
  return line.find("\\u") != std::string_view::npos;
}

// Thread-local parser for the scans.
LineParser& thread_line_parser();

// Calls on_line(view, reduced) for every JSON line of a file, read by
// `reader`; `reduced` tells a line read through LineReducer, of which only
// what counting reads is left. on_line answers false to stop. False when the
// file cannot be opened. The fast reader leaves out lines `wanted` says hold
// nothing the scan reads.
inline bool any_line(std::string_view) { return true; }
template <class F, class P = bool (*)(std::string_view)>
bool read_json_lines(const std::filesystem::path& path, LineReader reader, F&& on_line, P wanted = any_line) {
  auto& parser = thread_line_parser();
  bool go_on = true;
  return read_log_lines_from(path, 0, [&](const LogLine& line) {
           auto handle = [&](const auto& view) { go_on = on_line(view, line.reduced); };
           if (reader == LineReader::Fast) {
             if (!wanted(line.text)) return true;
             parser.parse(line.text, handle);
           } else {
             LineParser::parse_plain(line.text, handle);
           }
           return go_on;
         })
      .has_value();
}

// Files at least this large keep where their parse ended, so that when they
// only grow, the next scan reads just what was appended.
inline constexpr std::uint64_t kResumableBytes = std::uint64_t{1} << 20;
template <class S>
struct ResumePoint {
  S state;                   // after every whole line before `offset`
  std::uint64_t offset = 0;  // just past the last line feed read
  bool stopped = false;      // the reader was done: appended lines change nothing
  dev_t device = 0;
  ino_t inode = 0;
  std::uint64_t prefix_hash = 0;  // of the bytes before `offset`
};

template <class R, class S>
struct Resumable {
  std::shared_ptr<const R> result;
  std::shared_ptr<const ResumePoint<S>> resume;  // large files only
};

// A hash of the file's first `length` bytes; none when fewer can be read.
// Reading and hashing is many times faster than parsing the same bytes.
std::optional<std::uint64_t> hash_file_prefix(const std::filesystem::path& path, std::uint64_t length);

// Whether the file at `id` is the one the point was taken from, grown by
// appending only: same device and inode, no shorter, the same bytes before
// the point.
template <class S>
bool still_prefix(const std::filesystem::path& path, const FileIdentity& id, const ResumePoint<S>& point) {
  if (id.device != point.device || id.inode != point.inode || id.size < point.offset) return false;
  return hash_file_prefix(path, point.offset) == point.prefix_hash;
}

// scan_files_cached for readers written as a state fed line by line:
// make_state(i) starts a file's state, feed(state, view, reduced) takes one
// parsed line (false: the file is done), finish(state, i, id) makes the result. A large
// file that only grew since its last read is read on from where that read
// ended; the answer is the one a read from the start gives.
template <class R, class S, class Make, class Feed, class Finish, class Wanted>
std::vector<std::shared_ptr<const R>> scan_files_resumable(FileResultCache<Resumable<R, S>>& cache,
                                                           const std::vector<std::filesystem::path>& files,
                                                           std::string_view dependency, Make make_state, Feed feed,
                                                           Finish finish, Wanted wanted, const ScanHooks& hooks = {}) {
  using Entry = Resumable<R, S>;
  auto parse = [&](std::size_t i, const FileIdentity& id) -> std::shared_ptr<const Entry> {
    const auto& path = files[i];
    std::optional<S> state;
    std::uint64_t start = 0;
    bool stopped = false;
    if (id.size >= kResumableBytes) {
      auto previous = cache.latest(cache_key(path, dependency));
      if (previous && previous->second && previous->second->resume &&
          still_prefix(path, id, *previous->second->resume)) {
        const auto& point = *previous->second->resume;
        state = point.state;
        start = point.offset;
        stopped = point.stopped;
      }
    }
    if (!state) state = make_state(i);
    std::optional<S> with_last;  // the state with an unfinished last line
    LinesRead read{.whole_end = start, .stopped = stopped};
    if (!stopped) {
      auto& parser = thread_line_parser();
      auto done = read_log_lines_from(path, start, [&](const LogLine& line) {
        if (!wanted(line.text)) return true;
        bool go_on = true;
        if (line.whole) {
          parser.parse(line.text, [&](const auto& view) { go_on = feed(*state, view, line.reduced); });
        } else {
          with_last = *state;
          parser.parse(line.text, [&](const auto& view) { feed(*with_last, view, line.reduced); });
        }
        return go_on;
      });
      if (done) read = *done;
    }
    auto entry = std::make_shared<Entry>();
    entry->result = finish(with_last ? *with_last : *state, i, id);
    if (id.size >= kResumableBytes) {
      // Hashed after the read: a file rewritten meanwhile fails the identity
      // check after the read, so this entry is not kept.
      if (auto hash = hash_file_prefix(path, read.whole_end)) {
        auto point = std::make_shared<ResumePoint<S>>();
        point->offset = read.whole_end;
        point->stopped = read.stopped;
        point->device = id.device;
        point->inode = id.inode;
        point->prefix_hash = *hash;
        point->state = std::move(*state);
        entry->resume = std::move(point);
      }
    }
    return entry;
  };
  auto entries = scan_files_cached<Entry>(cache, files, dependency, parse, hooks);
  std::vector<std::shared_ptr<const R>> out(entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (entries[i]) out[i] = entries[i]->result;
  }
  return out;
}

}  // namespace tolvex::session_logs
