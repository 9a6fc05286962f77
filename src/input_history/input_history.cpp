/*
 * Loads, changes and stores the input history as a JSON document. The changing commands go through
 * one helper that reads the file, applies a function to the document and writes the result, all
 * inside one hold of the file's lock. The functions that compute a new document touch no file and
 * accept members of the wrong type, which they read as empty or zero.
 */
#include "input_history/input_history.h"

#include <algorithm>
#include <cstdint>
#include <limits>

#include <nlohmann/json.hpp>

#include "app_paths/app_paths.h"
#include "storage/json_store.h"

namespace tolvex::input_history {
namespace fs = std::filesystem;
using nlohmann::json;

namespace {

Result<fs::path> history_path() { return TRY(app_paths::app_home_dir()) / "inputHistory.json"; }

// Under the file's lock. A history that does not parse is kept aside and the
// history starts over: the composer keeps working, and what the user typed
// before is still on disk for them.
Result<json> read_history_file(const fs::path& path) {
  // A store that yields no document gives the empty history, so callers need no case of their own
  // for it.
  auto document = TRY(storage::read_json_store(path, storage::MalformedPolicy::KeepAsideAndStartEmpty));
  return document ? std::move(*document) : empty_history();
}

std::vector<std::string> old_items(const json& doc) {
  std::vector<std::string> items;
  // The const operator[] of nlohmann::json must not be asked for a missing key, so contains()
  // comes first. Elements that are not strings are dropped.
  if (doc.is_object() && doc.contains("items") && doc["items"].is_array())
    for (const auto& v : doc["items"])
      if (v.is_string()) items.push_back(v.get<std::string>());
  return items;
}

json old_counts(const json& doc) {
  if (doc.is_object() && doc.contains("counts") && doc["counts"].is_object()) return doc["counts"];
  return json::object();
}

int64_t count_of(const json& v) {
  // is_number_integer() is also true for unsigned values, hence the second test: an unsigned value
  // above the int64 range would otherwise turn negative. Such a value, a fraction or a string
  // counts as 0.
  if (v.is_number_integer() && !v.is_number_unsigned()) return v.get<int64_t>();
  if (v.is_number_unsigned() && v.get<uint64_t>() <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max()))
    return static_cast<int64_t>(v.get<uint64_t>());
  return 0;
}

// Runs fn on the current document and stores what it returns; nullopt means nothing to write.
// Reading and writing share one lock, since a change made by another holder in between would be
// lost. A failed write answers its error, not the new document.
template <class F>
Result<json> change(F&& fn) {
  fs::path path = TRY(history_path());
  return storage::with_storage_lock(path, [&]() -> Result<json> {
    json current = TRY(read_history_file(path));
    std::optional<json> next = fn(current);
    if (!next) return current;
    TRY(storage::write_json_store(path, *next));
    return *next;
  });
}

}  // namespace

json empty_history() { return json{{"counts", json::object()}, {"items", json::array()}}; }

json record_into(const json& document, const std::vector<std::string>& fragments) {
  // The result is built from these two members alone, so anything else in the document is not
  // carried over.
  std::vector<std::string> items = old_items(document);
  json counts = old_counts(document);
  for (const auto& f : fragments) {
    int64_t current = counts.contains(f) ? count_of(counts[f]) : 0;
    // A count at the int64 maximum stays there, as adding one would overflow.
    counts[f] = current == std::numeric_limits<int64_t>::max() ? current : current + 1;
  }
  if (counts.size() > kMaxCounts) {
    std::vector<std::pair<std::string, int64_t>> ordered;
    for (auto it = counts.begin(); it != counts.end(); ++it) ordered.emplace_back(it.key(), count_of(it.value()));
    // The highest counts survive. Equal counts keep the key order in which the object was
    // iterated, so with 201 texts all used once the last key is the one dropped.
    std::stable_sort(ordered.begin(), ordered.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    ordered.resize(kMaxCounts);
    counts = json::object();
    for (const auto& [k, v] : ordered) counts[k] = v;
  }
  // Old occurrences go before the new ones are appended: items a, b with the fragment a become b,
  // a.
  std::erase_if(items, [&](const std::string& item) {
    return std::find(fragments.begin(), fragments.end(), item) != fragments.end();
  });
  items.insert(items.end(), fragments.begin(), fragments.end());
  // The oldest items are at the front: of 205 items the first five go.
  if (items.size() > kMaxItems) items.erase(items.begin(), items.end() - static_cast<std::ptrdiff_t>(kMaxItems));
  return json{{"counts", counts}, {"items", items}};
}

json delete_from(const json& document, std::string_view item) {
  std::vector<std::string> items = old_items(document);
  std::erase(items, std::string(item));
  json counts = old_counts(document);
  counts.erase(std::string(item));
  return json{{"counts", counts}, {"items", items}};
}

Result<json> input_history_read() {
  fs::path path = TRY(history_path());
  return storage::with_storage_lock(path, [&] { return read_history_file(path); });
}

Result<json> input_history_record(const std::vector<std::string>& fragments) {
  // Nothing to record means no write: the answer is the document as read.
  if (fragments.empty()) return input_history_read();
  return change([&](const json& current) -> std::optional<json> {
    if (fragments.empty()) return std::nullopt;
    return record_into(current, fragments);
  });
}

Result<json> input_history_delete(std::string_view item) {
  return change([&](const json& current) -> std::optional<json> { return delete_from(current, item); });
}

Status input_history_clear() {
  // The old file is still read first, so one that does not parse is kept aside before the empty
  // history replaces it.
  TRY(change([](const json&) -> std::optional<json> { return empty_history(); }));
  return {};
}

}  // namespace tolvex::input_history
