/*
 * Turns a webview's drag report into a payload and sends it to the pages as JSON text. Building
 * the payload is kept apart from sending it and needs no shell.
 */
#include "desktop/drag_drop.h"

#include "types/json_io.h"

namespace tolvex::desktop {

std::optional<DragDropPayload> forwarded_drag_drop_payload(const std::string& webview_label,
                                                           const DragDropEvent& event,
                                                           std::optional<std::pair<int, int>> webview_offset) {
  const char* type = nullptr;
  switch (event.kind) {
    case DragDropKind::Enter: type = "enter"; break;
    case DragDropKind::Over: type = "over"; break;
    case DragDropKind::Drop: type = "drop"; break;
    case DragDropKind::Leave: return std::nullopt;
  }
  DragDropPayload payload{.type = type, .position = {event.x, event.y}};
  // A report at (5, 6) from a webview offset by (100, 40) becomes (105, 46). Without a known
  // offset the position stays as reported.
  if (webview_label != "main" && webview_offset) {
    payload.position.x += webview_offset->first;
    payload.position.y += webview_offset->second;
  }
  // Paths go out with enter and drop; an over report carries only the position.
  if (event.kind != DragDropKind::Over) payload.paths = event.paths;
  return payload;
}

void forward_webview_drag_drop_to_main(Shell& shell, const std::string& webview_label, const DragDropEvent& event) {
  auto payload = forwarded_drag_drop_payload(webview_label, event, shell.webview_position(webview_label));
  if (!payload) return;
  if (!shell.has_window("main")) return;
  shell.emit_text(types::kDragDropEvent, types::to_answer_form(*payload));
}

}  // namespace tolvex::desktop
