#pragma once
// Files dragged onto any webview are announced to the front end as one event,
// "main-window://drag-drop".

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "desktop/shell.h"
#include "types/window_events.h"

namespace tolvex::desktop {

using types::DragDropPayload;
using types::DragDropPosition;

// The payload of one report; nothing for a leave. The webview's offset inside
// its window is added for webviews other than "main".
std::optional<DragDropPayload> forwarded_drag_drop_payload(const std::string& webview_label,
                                                           const DragDropEvent& event,
                                                           std::optional<std::pair<int, int>> webview_offset);

// The shell's drag-and-drop handler: builds the payload and emits it when the
// window "main" exists.
void forward_webview_drag_drop_to_main(Shell& shell, const std::string& webview_label, const DragDropEvent& event);

}  // namespace tolvex::desktop
