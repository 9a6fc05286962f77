#pragma once
// What the pool's own files (runtime_manager.cpp, gates.cpp, leases.cpp)
// share: the two ways to reach an entry under the entries lock, and how a
// caller's id is read. Nothing else includes it.

#include <optional>
#include <string>
#include <string_view>

#include "core/unicode.h"
#include "runtime/identity.h"
#include "runtime/runtime_manager.h"

namespace tolvex::runtime {

template <class F>
decltype(auto) RuntimeManager::upsert(const types::WorkspaceEntry& workspace, std::string_view engine, F&& fn) {
  auto pinned = pinned_keys_.get();
  auto now_ms = now();
  return entries_.with([&](Entries& entries) -> decltype(auto) {
    return fn(upsert_entry(entries, workspace, engine, pinned, now_ms), now_ms);
  });
}

template <class F>
bool RuntimeManager::existing(std::string_view engine, std::string_view workspace_id, F&& fn) {
  auto key = identity::runtime_key(engine, workspace_id);
  auto now_ms = now();
  return entries_.with([&](Entries& entries) {
    auto it = entries.find(key);
    if (it == entries.end()) return false;
    fn(it->second, now_ms);
    return true;
  });
}

namespace pool_ids {

// A caller's id without its surrounding blanks; none when nothing is left.
inline std::optional<std::string> trimmed_id(std::optional<std::string_view> id) {
  if (!id) return std::nullopt;
  auto t = unicode::trim(*id);
  if (t.empty()) return std::nullopt;
  return std::string(t);
}

}  // namespace pool_ids
}  // namespace tolvex::runtime
