#pragma once
// The one streaming reader behind every session-log scan: lines through one
// reusable buffer (over-long lines skipped unread), files in parallel on the
// blocking pool with answers in collection order, and per-file results kept
// in the process while a file's identity (device, inode, size, mtime, ctime) holds.
//
//   auto results = scan_files_cached<Summary>(cache, files, dependency_key,
//       [&](std::size_t i, const FileIdentity& id) { return parse(files[i]); });

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace tolvex::session_logs {

// Which line parser the readers use: simdjson with the system reader for what
// it refuses (Fast), or the system reader alone (Plain, the reference).
enum class LineReader { Fast, Plain };

// Lines longer than this are not parsed as they are: they are read reduced.
inline constexpr std::size_t kMaxLogLineBytes = 512000;
// Readable bytes after each line handed on, so a parser may read past its end.
inline constexpr std::size_t kLinePadding = 64;

// Turns one JSON line of any length, fed in pieces, into a short one with the
// same members: each string longer than kReducedStringBytes becomes "", and
// once the text passes kReducedBudgetBytes the rest of any list it is in is
// left out. What counting reads (kinds, ids, times, usage) is short and kept;
// what a turn carries (files, images, outputs) is not. Memory stays below
// kMaxLogLineBytes: past that the line gives up. So does a line a parser
// would refuse for what is left out (bytes that are not UTF-8, control
// characters in strings), as it refuses the same line when short.
class LineReducer {
 public:
  static constexpr std::size_t kReducedStringBytes = 4096;
  static constexpr std::size_t kReducedBudgetBytes = 256 * 1024;

  void reset();
  void feed(std::string_view bytes);
  // The reduced text followed by 64 readable bytes; none when it gave up.
  std::optional<std::string_view> finish();
  bool gave_up() const { return failed_; }

 private:
  void take(char c);
  void fail();
  bool utf8_continues(std::string_view bytes);

  std::string out_;
  std::vector<char> nesting_;  // '{' or '['
  bool failed_ = false;
  bool in_string_ = false;
  bool escaped_ = false;
  bool dropping_string_ = false;
  std::size_t string_start_ = 0;  // offset of the open quote in out_
  std::size_t string_bytes_ = 0;
  bool skipping_ = false;         // the rest of the innermost list
  std::size_t skip_nesting_ = 0;  // within a left-out element
  bool skip_in_string_ = false;
  bool skip_escaped_ = false;
  // A UTF-8 sequence cut between pieces: bytes still due, and the range of the next.
  int utf8_due_ = 0;
  unsigned char utf8_low_ = 0x80;
  unsigned char utf8_high_ = 0xBF;
};

// One line as the readers hand it on.
struct LogLine {
  std::string_view text;  // at least 64 readable bytes follow it in memory
  bool whole = true;      // ended by a line feed (only the file's last line may not be)
  bool reduced = false;   // longer than kMaxLogLineBytes, read through LineReducer
};

// Calls on_line for every line of the file (line feed removed) of at most
// kMaxLogLineBytes; at least 64 readable bytes follow each line in memory.
// on_line returns false to stop. False when the file cannot be opened.
bool read_log_lines(const std::filesystem::path& path, const std::function<bool(std::string_view)>& on_line);

// Where a read from an offset ended.
struct LinesRead {
  std::uint64_t whole_end = 0;  // just past the last line feed read
  bool stopped = false;         // on_line answered false
};
// Every line from byte `start` (a line start), longer ones reduced. None
// when the file cannot be opened.
std::optional<LinesRead> read_log_lines_from(const std::filesystem::path& path, std::uint64_t start,
                                             const std::function<bool(const LogLine&)>& on_line);

// One line of a file with its 0-based index among all lines (blank and
// unreadable ones count), "\r\n" read as a line end. Lines of any length
// are handed on whole, so that readers that address a line by its index
// (the Claude history's loader, its image fetch, its fork) count alike.
struct IndexedLine {
  std::uint64_t index = 0;
  std::string_view text;
  bool terminated = true;  // ended by a line feed (only the last may not be)
};
enum class IndexedReadFailure { Open, Read };
struct IndexedReadError {
  IndexedReadFailure kind = IndexedReadFailure::Read;
  std::string text;  // the operating system's text
};
// Calls on_line for every line; on_line returns false to stop. A read error
// after the file was opened is an error too, not an early end.
std::expected<void, IndexedReadError> read_indexed_lines(const std::filesystem::path& path,
                                                        const std::function<bool(const IndexedLine&)>& on_line);

// Bytes [start, end) of an open file (one line) through a LineReducer; none
// when it gives up or the bytes cannot be read. The text lives until the
// thread's next call.
std::optional<std::string_view> read_reduced_line(int fd, std::uint64_t start, std::uint64_t end);

// Runs fn(0..count-1) on up to one worker per core (the caller is one of
// them); returns when every index has run.
void parallel_for(std::size_t count, const std::function<void(std::size_t)>& fn);
// The cores parallel_for spreads over, at least one.
std::size_t scan_core_count();

struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  std::uint64_t size = 0;
  std::int64_t mtime_ns = 0;
  // A rewrite in place that keeps the size and puts the mtime back (a copy
  // that keeps times, a restore) still moves the change time.
  std::int64_t ctime_ns = 0;
  bool operator==(const FileIdentity&) const = default;
};
std::optional<FileIdentity> identify_file(const std::filesystem::path& path);

// The identity of the file the calling thread's last read_log_lines (or
// read_indexed_lines) read, as its descriptor saw it at the end; none after
// forget_last_read() or a file that could not be opened.
const std::optional<FileIdentity>& last_read_identity();
void forget_last_read();

// One entry of a folder: its name and readdir's type (DT_*), which is
// DT_LNK or DT_UNKNOWN where only a stat can tell.
struct FolderEntry {
  std::string name;
  unsigned char type = 0;
};
struct FolderListing {
  dev_t device = 0;
  ino_t inode = 0;
  std::vector<FolderEntry> entries;  // by name, invalid UTF-8 compared as replaced
};
// The folder's listing (links followed), null when it is no readable folder.
// A listing is kept while the folder's device, inode and mtime hold, since
// adding, removing or renaming an entry changes the folder's mtime; a folder
// changed in the last seconds is listed again, as its mtime's tick may still
// take a change that would not move it.
std::shared_ptr<const FolderListing> list_folder(const std::filesystem::path& folder);

// Per-file results of one kind of scan, bounded: past the bound the oldest
// generation is dropped.
template <class R>
class FileResultCache {
 public:
  explicit FileResultCache(std::size_t bound = 200000) : bound_(bound) {}

  // A cached null is a file known to add nothing.
  std::optional<std::shared_ptr<const R>> find(const std::string& key, const FileIdentity& id) {
    std::lock_guard lock(mutex_);
    for (auto* map : {&current_, &previous_}) {
      auto it = map->find(key);
      if (it != map->end() && it->second.first == id) return it->second.second;
    }
    return std::nullopt;
  }
  // The entry kept for the key, whatever identity it was kept for.
  std::optional<std::pair<FileIdentity, std::shared_ptr<const R>>> latest(const std::string& key) {
    std::lock_guard lock(mutex_);
    for (auto* map : {&current_, &previous_}) {
      auto it = map->find(key);
      if (it != map->end()) return it->second;
    }
    return std::nullopt;
  }
  void put(const std::string& key, const FileIdentity& id, std::shared_ptr<const R> value) {
    std::lock_guard lock(mutex_);
    if (current_.size() >= bound_ / 2) {
      previous_ = std::move(current_);
      current_.clear();
    }
    current_[key] = {id, std::move(value)};
  }
  void clear() {
    std::lock_guard lock(mutex_);
    current_.clear();
    previous_.clear();
  }

 private:
  using Map = std::unordered_map<std::string, std::pair<FileIdentity, std::shared_ptr<const R>>>;
  std::size_t bound_;
  std::mutex mutex_;
  Map current_;
  Map previous_;
};

// Files opened by read_log_lines_from and read_indexed_lines in this process.
std::uint64_t files_read();

// Hands the heap pages that are free back to the system when the request it
// guards read at least `files` files, or once the program grew well past
// where the last release left it. The allocator keeps what a request freed
// (parse state, the rows it built) in the arena of the thread that freed it,
// so large reads on different threads each left their peak behind and the
// next one landed on top of them. A cached request pays one look at the
// resident size.
class ReleaseAfterLargeReads {
 public:
  explicit ReleaseAfterLargeReads(std::uint64_t files = 256) : from_(files_read()), files_(files) {}
  ~ReleaseAfterLargeReads();
  ReleaseAfterLargeReads(const ReleaseAfterLargeReads&) = delete;
  ReleaseAfterLargeReads& operator=(const ReleaseAfterLargeReads&) = delete;

 private:
  std::uint64_t from_;
  std::uint64_t files_;
};

// Empties every scan cache of the process (a cold scan in benchmarks).
void clear_scan_caches();
// Registers a cache's clear() with clear_scan_caches().
void register_scan_cache(std::function<void()> clear);

// A bounded map from key to a value kept while its stamp (what it was made
// from) holds; past the bound it starts over.
template <class Stamp, class Value>
class StampedCache {
 public:
  std::optional<Value> find(const std::string& key, const Stamp& stamp) {
    std::lock_guard lock(mutex_);
    return find_locked(key, stamp);
  }
  void put(const std::string& key, Stamp stamp, Value value) {
    std::lock_guard lock(mutex_);
    put_locked(key, std::move(stamp), std::move(value));
  }
  void clear() {
    std::lock_guard lock(mutex_);
    map_.clear();
  }

  // Finds and puts under one lock: fn(batch), where batch has find() and
  // put(). Threads that each look up thousands of entries would otherwise
  // queue on the lock once per entry.
  class Batch {
   public:
    std::optional<Value> find(const std::string& key, const Stamp& stamp) { return cache_.find_locked(key, stamp); }
    void put(const std::string& key, Stamp stamp, Value value) {
      cache_.put_locked(key, std::move(stamp), std::move(value));
    }

   private:
    friend class StampedCache;
    explicit Batch(StampedCache& cache) : cache_(cache) {}
    StampedCache& cache_;
  };
  template <class F>
  void batch(F&& fn) {
    std::lock_guard lock(mutex_);
    Batch b(*this);
    fn(b);
  }

 private:
  std::optional<Value> find_locked(const std::string& key, const Stamp& stamp) {
    auto it = map_.find(key);
    if (it == map_.end() || !(it->second.first == stamp)) return std::nullopt;
    return it->second.second;
  }
  void put_locked(const std::string& key, Stamp stamp, Value value) {
    if (map_.size() >= kBound) map_.clear();
    map_[key] = {std::move(stamp), std::move(value)};
  }

  static constexpr std::size_t kBound = 100000;
  std::mutex mutex_;
  std::unordered_map<std::string, std::pair<Stamp, Value>> map_;
};

// The process's StampedCache of one kind, emptied by clear_scan_caches().
template <class Stamp, class Value, class Kind>
StampedCache<Stamp, Value>& stamped_cache() {
  static auto* cache = [] {
    auto* c = new StampedCache<Stamp, Value>();  // lives as long as the process
    register_scan_cache([c] { c->clear(); });
    return c;
  }();
  return *cache;
}

// The process's cache of one kind of per-file result.
template <class R, class Kind>
FileResultCache<R>& scan_cache() {
  static auto* cache = [] {
    auto* c = new FileResultCache<R>();  // lives as long as the process
    register_scan_cache([c] { c->clear(); });
    return c;
  }();
  return *cache;
}

// Optional parts of a scan.
struct ScanHooks {
  // Files it refuses (given their identity) are not read and add nothing.
  std::function<bool(std::size_t index, const FileIdentity&)> keep;
  // Receives each file's identity (none for a file that is gone).
  std::vector<std::optional<FileIdentity>>* identities = nullptr;
};

// Identities of many files, looked up in parallel; files of one folder are
// found relative to it, sparing the walk down the folder's path for each.
std::vector<std::optional<FileIdentity>> identify_files(const std::vector<std::filesystem::path>& files);

// A file's key in a FileResultCache.
inline std::string cache_key(const std::filesystem::path& file, std::string_view dependency) {
  std::string key;
  key.reserve(file.native().size() + 1 + dependency.size());
  key = file.native();
  key.push_back('\0');
  key.append(dependency);
  return key;
}

// Results for each file in order: from the cache while the file is unchanged,
// else from parse (which gives null for a file that adds nothing). A file's
// results are kept under dependency_of(index), what else they depend on.
template <class R, class DependencyOf>
std::vector<std::shared_ptr<const R>> scan_files_cached_by(
    FileResultCache<R>& cache, const std::vector<std::filesystem::path>& files, const DependencyOf& dependency_of,
    const std::function<std::shared_ptr<const R>(std::size_t index, const FileIdentity&)>& parse,
    const ScanHooks& hooks = {}) {
  std::vector<std::shared_ptr<const R>> out(files.size());
  auto ids = identify_files(files);
  // The file as read: the descriptor's identity at the end of the read when
  // the parse read it through read_log_lines or read_indexed_lines, else the
  // path's identity now.
  auto identity_after = [&](std::size_t i) -> std::optional<FileIdentity> {
    if (last_read_identity()) return last_read_identity();
    return identify_file(files[i]);
  };
  auto key_of = [&](std::size_t i) { return cache_key(files[i], dependency_of(i)); };
  std::vector<std::size_t> misses;
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (!ids[i] || (hooks.keep && !hooks.keep(i, *ids[i]))) continue;
    if (auto hit = cache.find(key_of(i), *ids[i])) {
      out[i] = std::move(*hit);
    } else {
      misses.push_back(i);
    }
  }
  // Largest first, so that no big file starts last.
  std::stable_sort(misses.begin(), misses.end(), [&](std::size_t a, std::size_t b) { return ids[a]->size > ids[b]->size; });
  parallel_for(misses.size(), [&](std::size_t k) {
    std::size_t i = misses[k];
    forget_last_read();
    auto value = parse(i, *ids[i]);
    // A file that changed (or was replaced) while it was read is read again
    // next time.
    auto after = identity_after(i);
    if (after && *after == *ids[i]) cache.put(key_of(i), *ids[i], value);
    out[i] = std::move(value);
  });
  if (hooks.identities != nullptr) *hooks.identities = std::move(ids);
  return out;
}

// scan_files_cached_by with one dependency for every file.
template <class R>
std::vector<std::shared_ptr<const R>> scan_files_cached(
    FileResultCache<R>& cache, const std::vector<std::filesystem::path>& files, std::string_view dependency,
    const std::function<std::shared_ptr<const R>(std::size_t index, const FileIdentity&)>& parse,
    const ScanHooks& hooks = {}) {
  return scan_files_cached_by<R>(cache, files, [dependency](std::size_t) { return dependency; }, parse, hooks);
}

}  // namespace tolvex::session_logs
