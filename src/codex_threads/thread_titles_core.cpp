#include "codex_threads/thread_titles_core.h"

#include <sys/stat.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>

#include <nlohmann/json.hpp>

#include "app_paths/app_paths.h"
#include "client_storage/client_storage.h"
#include "core/file_io.h"
#include "core/unicode.h"
#include "storage/json_store.h"
#include "types/json_io.h"
#include "types/json_writer.h"

namespace tolvex::codex_threads {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

constexpr std::string_view kUnparsable = "Failed to parse thread title mappings file";
// Far above what titles of every conversation a person keeps take.
constexpr std::uint64_t kThreadTitlesReadCap = 64ull << 20;

// An object whose every value is a string, as a map.
std::optional<std::map<std::string, std::string>> string_map(const json& value) {
  if (!value.is_object()) return std::nullopt;
  std::map<std::string, std::string> out;
  // The object's members come in key order: each goes at the end.
  for (const auto& [key, item] : value.get_ref<const json::object_t&>()) {
    if (!item.is_string()) return std::nullopt;
    out.emplace_hint(out.end(), key, item.get_ref<const std::string&>());
  }
  return out;
}

Result<ThreadTitlesStore> store_from(const json& value) {
  if (value.is_object() && !value.contains("version") && !value.contains("titles")) {
    if (auto titles = string_map(value)) return ThreadTitlesStore{1, std::move(*titles)};
  }
  if (value.is_object()) {
    ThreadTitlesStore store;
    bool ok = true;
    if (auto it = value.find("version"); it != value.end()) {
      if (it->is_number_unsigned() && it->get<std::uint64_t>() <= 255)
        store.version = static_cast<std::uint8_t>(it->get<std::uint64_t>());
      else
        ok = false;
    }
    if (auto it = value.find("titles"); ok && it != value.end()) {
      if (auto titles = string_map(*it))
        store.titles = std::move(*titles);
      else
        ok = false;
    }
    if (ok) return store;
  }
  if (auto titles = string_map(value)) return ThreadTitlesStore{1, std::move(*titles)};
  return Err(std::string(kUnparsable));
}

std::string trimmed(std::string_view text) { return std::string(unicode::trim(text)); }

// What says a file is still the one we read or wrote: an atomic replace
// gives a new inode, an edit in place a new size or time stamp.
struct FileStamp {
  dev_t dev = 0;
  ino_t ino = 0;
  off_t size = 0;
  long mtime_sec = 0;
  long mtime_nsec = 0;
  long ctime_sec = 0;
  long ctime_nsec = 0;
  bool operator==(const FileStamp&) const = default;
};

std::optional<FileStamp> stamp_of(const fs::path& path) {
  struct stat st{};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return FileStamp{st.st_dev,          st.st_ino,         st.st_size,        st.st_mtim.tv_sec,
                   st.st_mtim.tv_nsec, st.st_ctim.tv_sec, st.st_ctim.tv_nsec};
}

// The parsed store of each file this process last read or wrote, trusted
// while the file's stamp is unchanged: a change then costs the write alone,
// not a parse of the whole file before it.
struct CachedStore {
  FileStamp stamp;
  ThreadTitlesStore store;
};

struct StoreCache {
  std::mutex mutex;
  std::map<fs::path, CachedStore> by_path;
};

StoreCache& store_cache() {
  static StoreCache cache;
  return cache;
}

// Runs the change with the store's lock held, over the cached store when the
// file is still the one it was made from, else over a fresh read; a file
// that does not parse is kept aside first, so the replacement loses nothing.
// `change` answers whether it changed the store: only then is it written.
Status change_store(const fs::path& path, const std::function<bool(ThreadTitlesStore&)>& change) {
  auto lock = client_storage::acquire_client_store_lock(path);
  if (!lock) return std::unexpected(std::move(lock).error());
  auto& cache = store_cache();
  std::lock_guard guard(cache.mutex);
  auto stamp = stamp_of(path);
  auto it = cache.by_path.find(path);
  if (it != cache.by_path.end() && !(stamp && it->second.stamp == *stamp)) {
    cache.by_path.erase(it);
    it = cache.by_path.end();
  }
  if (it == cache.by_path.end()) {
    auto store = read_store(path);
    if (!store && store.error() == kUnparsable) {
      (void)storage::keep_aside(path);
      store = ThreadTitlesStore{};
    }
    if (!store) return std::unexpected(std::move(store).error());
    it = cache.by_path.insert_or_assign(path, CachedStore{{}, std::move(*store)}).first;
  }
  if (change(it->second.store)) {
    if (auto written = write_store(path, it->second.store); !written) {
      cache.by_path.erase(it);
      return written;
    }
  }
  // Stamped after the write: nobody else writes under our lock.
  if (auto now = stamp_of(path))
    it->second.stamp = *now;
  else
    cache.by_path.erase(it);
  return {};
}

}  // namespace

Result<fs::path> thread_titles_path() { return TRY(app_paths::app_home_dir()) / "client" / "thread_titles.json"; }

Result<ThreadTitlesStore> read_store(const fs::path& path) {
  std::error_code ec;
  auto status = fs::status(path, ec);
  if (ec || !fs::exists(status)) return ThreadTitlesStore{};
  // Followed through a link, as the write is; but only a regular file of a
  // store's size is read, so a pipe or a device in its place cannot hold
  // the listing or fill the memory.
  auto text = core::read_regular_file_capped(path, kThreadTitlesReadCap);
  if (!text) return Errf("Failed to read thread titles: {}", text.error());
  if (unicode::trim(*text).empty()) return ThreadTitlesStore{};
  auto value = types::parse_json_text(*text);
  if (!value) return Err(std::string(kUnparsable));
  return store_from(*value);
}

Status write_store(const fs::path& path, const ThreadTitlesStore& store) {
  std::error_code ec;
  fs::create_directories(path.parent_path(), ec);
  if (ec) return Errf("Failed to create thread title directory: {}", ec.message());
  // Written straight from the map, no JSON value in between: a large store
  // is rewritten on every change.
  std::size_t size = 64;
  for (const auto& [id, title] : store.titles) size += id.size() + title.size() + 12;
  std::string buffer;
  buffer.reserve(size);
  types::JsonWriter writer(types::JsonForm::File, std::move(buffer));
  writer.begin_object();
  writer.key("version");
  writer.uint_value(store.version);
  writer.key("titles");
  writer.begin_object();
  for (const auto& [id, title] : store.titles) {
    writer.key(id);
    writer.string_value(title);
  }
  writer.end_object();
  writer.end_object();
  auto text = writer.take();
  // The names people give their conversations: theirs alone, as the client
  // stores beside it are; a linked file is written where the link points.
  if (auto written = core::replace_file_atomically(
          path, text, {.new_file_mode = 0600, .through_symlink = true, .create_parent = true, .force_mode = true});
      !written)
    return Errf("Failed to write thread titles: {}", written.error());
  return {};
}

std::string normalize_title(std::string_view text) {
  std::string joined;
  std::size_t word_start = std::string::npos;
  auto flush = [&](std::size_t end) {
    if (word_start == std::string::npos) return;
    if (!joined.empty()) joined += ' ';
    joined.append(text.substr(word_start, end - word_start));
    word_start = std::string::npos;
  };
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  std::int32_t length = static_cast<std::int32_t>(text.size());
  for (std::int32_t at = 0; at < length;) {
    std::int32_t start = at;
    UChar32 c;
    U8_NEXT(bytes, at, length, c);
    if (c >= 0 && u_isUWhiteSpace(c))
      flush(static_cast<std::size_t>(start));
    else if (word_start == std::string::npos)
      word_start = static_cast<std::size_t>(start);
  }
  flush(text.size());
  return trimmed(unicode::truncate_scalars(unicode::trim(joined), kMaxTitleChars));
}

Result<std::string> upsert_thread_title_at(const fs::path& path, std::string_view thread_id, std::string_view title) {
  auto id = trimmed(thread_id);
  if (id.empty()) return Err("threadId is required");
  auto normalized = normalize_title(title);
  if (normalized.empty()) return Err("title is required");
  TRY(change_store(path, [&](ThreadTitlesStore& store) {
    auto [it, added] = store.titles.try_emplace(id, normalized);
    if (!added && it->second == normalized) return false;
    it->second = normalized;
    return true;
  }));
  return normalized;
}

Status rename_thread_title_at(const fs::path& path, std::string_view old_thread_id, std::string_view new_thread_id) {
  auto from = trimmed(old_thread_id);
  auto to = trimmed(new_thread_id);
  if (from.empty() || to.empty() || from == to) return {};
  std::error_code ec;
  if (auto status = fs::status(path, ec); ec || !fs::exists(status)) return {};
  return change_store(path, [&](ThreadTitlesStore& store) {
    auto it = store.titles.find(from);
    if (it == store.titles.end()) return false;
    auto title = std::move(it->second);
    store.titles.erase(it);
    store.titles.try_emplace(to, std::move(title));
    return true;
  });
}

Result<std::map<std::string, std::string>> list_thread_titles_at(const fs::path& path) {
  auto store = TRY(read_store(path));
  std::map<std::string, std::string> out;
  for (auto& [id, title] : store.titles) {
    if (unicode::trim(id).empty()) continue;
    auto normalized = normalize_title(title);
    if (!normalized.empty()) out.emplace(id, std::move(normalized));
  }
  return out;
}

Result<std::string> upsert_thread_title_core(std::string_view, std::string_view thread_id, std::string_view title) {
  return upsert_thread_title_at(TRY(thread_titles_path()), thread_id, title);
}

Status rename_thread_title_core(std::string_view, std::string_view old_thread_id, std::string_view new_thread_id) {
  return rename_thread_title_at(TRY(thread_titles_path()), old_thread_id, new_thread_id);
}

Result<std::map<std::string, std::string>> list_thread_titles_core(std::string_view) {
  return list_thread_titles_at(TRY(thread_titles_path()));
}

}  // namespace tolvex::codex_threads
