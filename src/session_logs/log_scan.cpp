#include "session_logs/log_scan.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/executor.h"
#include "core/fd.h"
#include "core/file_io.h"
#include "core/memory.h"
#include "core/unicode.h"

namespace tolvex::session_logs {

namespace {

// Twice the longest line read as it is, so a line always fits.
constexpr std::size_t kChunkBytes = std::size_t{1} << 20;
constexpr std::size_t kFirstReadBytes = std::size_t{1} << 16;

std::int64_t mtime_ns_of(const struct stat& st) {
  return static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
}

std::int64_t ctime_ns_of(const struct stat& st) {
  return static_cast<std::int64_t>(st.st_ctim.tv_sec) * 1000000000LL + st.st_ctim.tv_nsec;
}

thread_local std::optional<FileIdentity> t_last_read;
std::atomic<std::uint64_t> g_files_read{0};

// Read buffers shared by the threads that read: a thread-owned buffer stays
// with its thread for good, and the blocking pool runs dozens of threads, so
// each kept a few megabytes after one scan. At most one buffer per core is
// kept while reads go on, and none once the last read ended: an idle program
// keeps no read buffers.
template <class T>
class ScratchPool {
 public:
  std::unique_ptr<T> take() {
    {
      std::lock_guard lock(mutex_);
      ++reading_;
      if (!free_.empty()) {
        auto out = std::move(free_.back());
        free_.pop_back();
        return out;
      }
    }
    return std::make_unique<T>();
  }
  void give(std::unique_ptr<T> scratch) {
    std::vector<std::unique_ptr<T>> dropped;
    std::lock_guard lock(mutex_);
    if (--reading_ == 0) {
      dropped.swap(free_);
    } else if (free_.size() < scan_core_count()) {
      free_.push_back(std::move(scratch));
    }
  }

 private:
  std::mutex mutex_;
  std::size_t reading_ = 0;
  std::vector<std::unique_ptr<T>> free_;
};

template <class T>
struct Borrowed {
  ScratchPool<T>& pool;
  std::unique_ptr<T> scratch = pool.take();
  ~Borrowed() { pool.give(std::move(scratch)); }
  T* operator->() const { return scratch.get(); }
};

// Bytes left unset: only what is read into them becomes resident, where a
// zero-filled buffer makes its whole size resident for a file of a few
// kilobytes.
struct RawBuffer {
  std::unique_ptr<char[]> bytes;
  std::size_t size = 0;
  char* data() const { return bytes.get(); }
  // Keeps the first `used` bytes.
  void resize(std::size_t n, std::size_t used) {
    auto grown = std::make_unique_for_overwrite<char[]>(n);
    if (used > 0) std::memcpy(grown.get(), bytes.get(), std::min(used, n));
    bytes = std::move(grown);
    size = n;
  }
};

struct LinesScratch {
  RawBuffer buffer;
  LineReducer reducer;
};
ScratchPool<LinesScratch>& lines_scratch() {
  static auto* pool = new ScratchPool<LinesScratch>();  // lives as long as the process
  return *pool;
}
ScratchPool<RawBuffer>& indexed_scratch() {
  static auto* pool = new ScratchPool<RawBuffer>();  // lives as long as the process
  return *pool;
}

FileIdentity identity_of(const struct stat& st) {
  return FileIdentity{.device = st.st_dev,
                      .inode = st.st_ino,
                      .size = static_cast<std::uint64_t>(st.st_size),
                      .mtime_ns = mtime_ns_of(st),
                      .ctime_ns = ctime_ns_of(st)};
}

}  // namespace

std::uint64_t files_read() { return g_files_read.load(std::memory_order_relaxed); }

namespace {

std::size_t resident_bytes() {
  int fd = ::open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  char text[128];
  ssize_t n = ::read(fd, text, sizeof text - 1);
  ::close(fd);
  if (n <= 0) return 0;
  text[n] = '\0';
  unsigned long long size = 0, resident = 0;
  if (std::sscanf(text, "%llu %llu", &size, &resident) != 2) return 0;
  return static_cast<std::size_t>(resident) * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
}

// Resident size after the last release.
std::atomic<std::size_t> g_resident_after_release{0};

}  // namespace

ReleaseAfterLargeReads::~ReleaseAfterLargeReads() {
  // Cached requests too, once the program grew well past where the last
  // release left it: what they free is kept in the arenas of the threads
  // they ran on.
  constexpr std::size_t kGrowthBytes = std::size_t{16} << 20;
  if (files_read() - from_ < files_ && resident_bytes() < g_resident_after_release.load() + kGrowthBytes) return;
  // After the answer, not before it: the trim walks every arena, which takes
  // tens of milliseconds after a large scan.
  core::blocking_pool().post([] {
    core::return_free_memory();
    g_resident_after_release.store(resident_bytes());
  });
}

const std::optional<FileIdentity>& last_read_identity() { return t_last_read; }
void forget_last_read() { t_last_read.reset(); }


bool read_log_lines(const std::filesystem::path& path, const std::function<bool(std::string_view)>& on_line) {
  return read_log_lines_from(path, 0, [&](const LogLine& line) { return line.reduced || on_line(line.text); })
      .has_value();
}

std::optional<LinesRead> read_log_lines_from(const std::filesystem::path& path, std::uint64_t start,
                                             const std::function<bool(const LogLine&)>& on_line) {
  t_last_read.reset();
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  g_files_read.fetch_add(1, std::memory_order_relaxed);
  struct Closer {
    int fd;
    ~Closer() {
      struct stat st {};
      if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) t_last_read = identity_of(st);
      ::close(fd);
    }
  } closer{fd};
  LinesRead out{.whole_end = start};
  if (start > 0 && ::lseek(fd, static_cast<off_t>(start), SEEK_SET) < 0) return out;
  Borrowed<LinesScratch> scratch{lines_scratch()};
  RawBuffer& buffer = scratch->buffer;
  LineReducer& reducer = scratch->reducer;
  if (buffer.size != kChunkBytes + kLinePadding) buffer.resize(kChunkBytes + kLinePadding, 0);
  char* data = buffer.data();
  std::uint64_t data_offset = start;  // file offset of data[0]
  std::size_t begin = 0;
  std::size_t end = 0;
  bool reducing = false;  // inside a line longer than the limit
  bool eof = false;
  while (!eof) {
    if (begin > 0) {
      std::memmove(data, data + begin, end - begin);
      end -= begin;
      data_offset += begin;
      begin = 0;
    }
    // The first read is short: readers that stop at the first lines (a
    // rollout's session_meta) read no more than those of each file.
    std::size_t want = kChunkBytes - end;
    if (data_offset == start && end == 0) want = std::min(want, kFirstReadBytes);
    ssize_t got = ::read(fd, data + end, want);
    if (got < 0) {
      if (errno == EINTR) continue;
      return out;  // a read error ends the file
    }
    if (got == 0) eof = true;
    end += static_cast<std::size_t>(got);
    std::memset(data + end, 0, kLinePadding);
    while (begin < end) {
      auto* nl = static_cast<char*>(std::memchr(data + begin, '\n', end - begin));
      if (nl == nullptr) break;
      std::size_t line_end = static_cast<std::size_t>(nl - data);
      LogLine line;
      std::optional<std::string_view> text;
      if (reducing) {
        reducer.feed(std::string_view(data + begin, line_end - begin));
        text = reducer.finish();
        line.reduced = true;
      } else if (line_end - begin <= kMaxLogLineBytes) {
        text = std::string_view(data + begin, line_end - begin);
      } else {
        reducer.reset();
        reducer.feed(std::string_view(data + begin, line_end - begin));
        text = reducer.finish();
        line.reduced = true;
      }
      reducing = false;
      if (text) {
        line.text = *text;
        if (!on_line(line)) {
          out.whole_end = data_offset + line_end + 1;
          out.stopped = true;
          return out;
        }
      }
      begin = line_end + 1;
      out.whole_end = data_offset + begin;
    }
    // A line past the limit goes through the reducer piece by piece.
    if (end - begin > kMaxLogLineBytes || (reducing && end > begin)) {
      if (!reducing) reducer.reset();
      reducing = true;
      reducer.feed(std::string_view(data + begin, end - begin));
      data_offset += end;
      begin = 0;
      end = 0;
    }
    if (eof && (begin < end || reducing)) {
      LogLine line{.whole = false};
      std::optional<std::string_view> text;
      if (reducing) {
        text = reducer.finish();
        line.reduced = true;
      } else {
        std::memset(data + end, 0, kLinePadding);
        text = std::string_view(data + begin, end - begin);
      }
      if (text) {
        line.text = *text;
        on_line(line);
      }
    }
  }
  return out;
}

std::expected<void, IndexedReadError> read_indexed_lines(const std::filesystem::path& path,
                                                        const std::function<bool(const IndexedLine&)>& on_line) {
  t_last_read.reset();
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(IndexedReadError{IndexedReadFailure::Open, core::os_error_text(errno)});
  core::UniqueFd owned(fd);
  g_files_read.fetch_add(1, std::memory_order_relaxed);
  // What was read, for the caches (the descriptor outlives this).
  struct RecordIdentity {
    int fd;
    ~RecordIdentity() {
      struct stat st {};
      if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) t_last_read = identity_of(st);
    }
  } record{fd};
  constexpr std::size_t kIndexedChunk = std::size_t{1} << 20;
  // A buffer grown by a long line shrinks back before it is used again.
  Borrowed<RawBuffer> scratch{indexed_scratch()};
  RawBuffer& buffer = *scratch.scratch;
  if (buffer.size != kIndexedChunk + kLinePadding) buffer.resize(kIndexedChunk + kLinePadding, 0);
  std::size_t begin = 0;
  std::size_t end = 0;
  std::size_t searched = 0;  // bytes after begin known to hold no line feed
  std::uint64_t index = 0;
  auto emit = [&](std::size_t from, std::size_t to, bool terminated) {
    std::size_t stop = to;
    if (terminated && stop > from && buffer.data()[stop - 1] == '\r') --stop;
    // Readers may parse in place: padding after the line stays readable.
    IndexedLine line{.index = index++, .text = std::string_view(buffer.data() + from, stop - from),
                     .terminated = terminated};
    return on_line(line);
  };
  for (;;) {
    while (begin < end) {
      auto* nl = static_cast<char*>(std::memchr(buffer.data() + begin + searched, '\n', end - begin - searched));
      if (nl == nullptr) {
        searched = end - begin;
        break;
      }
      std::size_t line_end = static_cast<std::size_t>(nl - buffer.data());
      if (!emit(begin, line_end, true)) return {};
      begin = line_end + 1;
      searched = 0;
    }
    if (begin > 0) {
      std::memmove(buffer.data(), buffer.data() + begin, end - begin);
      end -= begin;
      begin = 0;
    }
    // A line longer than the buffer grows it: the line is handed on whole.
    if (buffer.size - kLinePadding - end < kIndexedChunk / 2) buffer.resize(buffer.size * 2, end);
    ssize_t got = ::read(fd, buffer.data() + end, buffer.size - kLinePadding - end);
    if (got < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(IndexedReadError{IndexedReadFailure::Read, core::os_error_text(errno)});
    }
    if (got == 0) break;
    end += static_cast<std::size_t>(got);
    std::memset(buffer.data() + end, 0, kLinePadding);
  }
  if (begin < end) {
    std::memset(buffer.data() + end, 0, kLinePadding);
    emit(begin, end, false);
  }
  return {};
}

std::optional<FileIdentity> identify_file(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return FileIdentity{.device = st.st_dev,
                      .inode = st.st_ino,
                      .size = static_cast<std::uint64_t>(st.st_size),
                      .mtime_ns = mtime_ns_of(st),
                      .ctime_ns = ctime_ns_of(st)};
}

std::vector<std::optional<FileIdentity>> identify_files(const std::vector<std::filesystem::path>& files) {
  std::vector<std::optional<FileIdentity>> out(files.size());
  constexpr std::size_t kBatch = 64;
  parallel_for((files.size() + kBatch - 1) / kBatch, [&](std::size_t batch) {
    int folder_fd = -1;
    std::string_view folder;
    for (std::size_t i = batch * kBatch; i < std::min(files.size(), (batch + 1) * kBatch); ++i) {
      const std::string& path = files[i].native();
      auto slash = path.rfind('/');
      struct stat st {};
      int rc = -1;
      if (slash != std::string::npos && slash > 0 && slash + 1 < path.size()) {
        std::string_view parent(path.data(), slash);
        if (parent != folder || folder_fd < 0) {
          if (folder_fd >= 0) ::close(folder_fd);
          folder = parent;
          folder_fd = ::open(std::string(parent).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        }
        if (folder_fd >= 0) rc = ::fstatat(folder_fd, path.c_str() + slash + 1, &st, 0);
        else rc = ::stat(path.c_str(), &st);
      } else {
        rc = ::stat(path.c_str(), &st);
      }
      if (rc != 0 || !S_ISREG(st.st_mode)) continue;
      out[i] = FileIdentity{.device = st.st_dev,
                            .inode = st.st_ino,
                            .size = static_cast<std::uint64_t>(st.st_size),
                            .mtime_ns = mtime_ns_of(st),
                            .ctime_ns = ctime_ns_of(st)};
    }
    if (folder_fd >= 0) ::close(folder_fd);
  });
  return out;
}

namespace {

// A change this recent may share its mtime tick with one still to come.
constexpr std::int64_t kRacyFolderNs = 2'000'000'000;

std::int64_t wall_clock_ns() {
  struct timespec ts {};
  ::clock_gettime(CLOCK_REALTIME, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

// A folder's listing holds while the folder's device, inode and mtime do.
struct FolderStamp {
  dev_t device = 0;
  ino_t inode = 0;
  std::int64_t mtime_ns = 0;
  bool operator==(const FolderStamp&) const = default;
};
struct FolderListings;

std::shared_ptr<const FolderListing> read_folder(const std::filesystem::path& folder, const struct stat& st) {
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return nullptr;
  auto listing = std::make_shared<FolderListing>();
  listing->device = st.st_dev;
  listing->inode = st.st_ino;
  while (auto* entry = ::readdir(dir)) {
    std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    listing->entries.push_back({std::string(name), entry->d_type});
  }
  ::closedir(dir);
  auto& entries = listing->entries;
  std::vector<std::pair<std::string, std::size_t>> keys;
  keys.reserve(entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) keys.emplace_back(unicode::to_valid_utf8(entries[i].name), i);
  std::sort(keys.begin(), keys.end(), [&](const auto& a, const auto& b) {
    if (a.first != b.first) return a.first < b.first;
    return entries[a.second].name < entries[b.second].name;
  });
  std::vector<FolderEntry> sorted;
  sorted.reserve(entries.size());
  for (const auto& [key, i] : keys) sorted.push_back(std::move(entries[i]));
  entries = std::move(sorted);
  return listing;
}

}  // namespace

std::shared_ptr<const FolderListing> list_folder(const std::filesystem::path& folder) {
  struct stat st {};
  if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return nullptr;
  auto& cache = stamped_cache<FolderStamp, std::shared_ptr<const FolderListing>, FolderListings>();
  FolderStamp stamp{.device = st.st_dev, .inode = st.st_ino, .mtime_ns = mtime_ns_of(st)};
  if (auto hit = cache.find(folder.native(), stamp)) return *hit;
  auto listing = read_folder(folder, st);
  if (listing && stamp.mtime_ns < wall_clock_ns() - kRacyFolderNs) cache.put(folder.native(), stamp, listing);
  return listing;
}

namespace {

std::mutex& caches_mutex() {
  static std::mutex m;
  return m;
}
std::vector<std::function<void()>>& caches() {
  static std::vector<std::function<void()>> list;
  return list;
}

}  // namespace

void register_scan_cache(std::function<void()> clear) {
  std::lock_guard lock(caches_mutex());
  caches().push_back(std::move(clear));
}

void clear_scan_caches() {
  std::lock_guard lock(caches_mutex());
  for (auto& clear : caches()) clear();
}

}  // namespace tolvex::session_logs
