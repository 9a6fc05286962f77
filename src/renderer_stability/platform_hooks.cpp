#include "renderer_stability/platform_hooks.h"

namespace tolvex::renderer_stability {

std::vector<RendererPlatformHookSupport> renderer_platform_hook_support() {
  using enum RendererSupportState;
  return {
      {"windows", "webview2", Supported,
       "WebView2 ProcessFailed bridge is wired: failures are recorded as native evidence and render-process "
       "exits trigger a bounded auto-reload."},
      {"macos", "wkwebview", NotImplemented,
       "The WKWebView web process termination bridge is not wired in the current integration of the webview "
       "shell."},
      {"linux", "webkitgtk", NotImplemented,
       "The WebKitGTK web process failure bridge is not wired in the current integration of the webview "
       "shell."},
  };
}

}  // namespace tolvex::renderer_stability

using tolvex::renderer_stability::RendererPlatformHookSupport;

const tolvex::types::RecordSchema& tolvex::types::RecordTraits<RendererPlatformHookSupport>::schema() {
  using R = RendererPlatformHookSupport;
  static const RecordSchema schema = make_record_schema<R>(
      "RendererPlatformHookSupport", {field<&R::platform>("platform"), field<&R::webview_runtime>("webviewRuntime"),
                                      field<&R::state>("state"), field<&R::reason>("reason")});
  return schema;
}
