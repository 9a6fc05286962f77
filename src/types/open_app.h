#pragma once
// Sidebar workspace groups and the targets a workspace can be opened in.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "types/json_codec.h"

namespace tolvex::types {

struct WorkspaceGroup {
  std::string id;    // required
  std::string name;  // required
  std::optional<std::uint32_t> sort_order;
  std::optional<std::string> copies_folder;

  bool operator==(const WorkspaceGroup&) const = default;
};

struct OpenAppTarget {
  std::string id;     // required
  std::string label;  // required
  std::string kind;   // required; "app", "command" or "finder" (free text)
  std::optional<std::string> app_name;
  std::optional<std::string> command;
  std::vector<std::string> args;

  bool operator==(const OpenAppTarget&) const = default;
};

// The six built-in targets, freshly built on every call.
std::vector<OpenAppTarget> default_open_app_targets();

}  // namespace tolvex::types

TOLVEX_DECLARE_RECORD(tolvex::types::WorkspaceGroup);
TOLVEX_DECLARE_RECORD(tolvex::types::OpenAppTarget);
