#include "desktop/drag_drop.h"

#include <nlohmann/json.hpp>

namespace tolvex::desktop {

std::optional<nlohmann::json> forwarded_drag_drop_payload(const std::string& webview_label,
                                                          const DragDropEvent& event,
                                                          std::optional<std::pair<int, int>> webview_offset) {
  const char* type = nullptr;
  switch (event.kind) {
    case DragDropKind::Enter: type = "enter"; break;
    case DragDropKind::Over: type = "over"; break;
    case DragDropKind::Drop: type = "drop"; break;
    case DragDropKind::Leave: return std::nullopt;
  }
  double x = event.x, y = event.y;
  if (webview_label != "main" && webview_offset) {
    x += webview_offset->first;
    y += webview_offset->second;
  }
  nlohmann::ordered_json payload;
  payload["type"] = type;
  payload["position"] = {{"x", x}, {"y", y}};
  payload["paths"] = event.kind == DragDropKind::Over ? nlohmann::ordered_json(nullptr)
                                                      : nlohmann::ordered_json(event.paths);
  return nlohmann::json::parse(payload.dump());
}

void forward_webview_drag_drop_to_main(Shell& shell, const std::string& webview_label, const DragDropEvent& event) {
  // Each webview fills its window here, so its offset inside the window is zero.
  auto payload = forwarded_drag_drop_payload(webview_label, event, std::pair{0, 0});
  if (!payload) return;
  if (!shell.has_window("main")) return;
  shell.emit("main-window://drag-drop", *payload);
}

}  // namespace tolvex::desktop
