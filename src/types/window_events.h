#pragma once
// Events the desktop shell sends the main window's page about files: their
// names and payloads, here so that the event catalogue can describe them.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "types/json_codec.h"

namespace tolvex::types {

// Files dragged onto any webview (a DragDropPayload).
inline constexpr std::string_view kDragDropEvent = "main-window://drag-drop";
// Files the system asked the program to open (a list of paths).
inline constexpr std::string_view kOpenPathsEvent = "open-paths";

struct DragDropPosition {
  double x = 0;
  double y = 0;
};

// {type, position {x, y}, paths}, in that order; paths is null for "over".
struct DragDropPayload {
  std::string type;
  DragDropPosition position;
  std::optional<std::vector<std::string>> paths;
};

}  // namespace tolvex::types

TOLVEX_DECLARE_RECORD(tolvex::types::DragDropPosition);
TOLVEX_DECLARE_RECORD(tolvex::types::DragDropPayload);
