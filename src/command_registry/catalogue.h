#pragma once
// Every command name the front end may invoke, and whether it answers inside
// the dispatch call.

#include <span>
#include <string_view>

namespace tolvex::command_registry {

enum class CommandKind { Sync, Async };

struct CatalogueEntry {
  std::string_view name;
  CommandKind kind;
};

// Sorted by name.
std::span<const CatalogueEntry> command_catalogue();
// Exact, byte-for-byte lookup.
const CatalogueEntry* find_catalogue_entry(std::string_view name);

}  // namespace tolvex::command_registry
