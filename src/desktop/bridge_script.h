#pragma once
// The script every page of the application's own origin gets at document start:
//   window.__TOLVEX_IPC__.invoke(name, args) -> Promise (resolves with the
//                                        value, rejects with the error string)
//   window.__TOLVEX_IPC__.listen(event, callback) -> unlisten function;
//                                        callback(payload, event) per event
//   window.__TOLVEX_IPC__.emit(event, payload) -> Promise (to every page)
//   window.__TOLVEX_IPC__.__post(name, args) -> Promise of the answer text
//                                        ({"ok":true,"value":..} or {"ok":false,"error":..})
// Pages of other origins and frames inside a page get none of it. Each load of
// a page gets a fresh key, baked into its copy of the script; the shell
// answers only messages that carry the current one, so a frame that reaches the
// message handler on its own is refused.

#include <string>
#include <string_view>

namespace tolvex::desktop {

inline constexpr std::string_view kBridgeHandlerName = "tolvex";

std::string bridge_script(std::string_view key);

}  // namespace tolvex::desktop
