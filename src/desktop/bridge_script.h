#pragma once
// The script every page of the application's own origin gets at document start:
//   window.__TOLVEX_IPC__.invoke(name, args) -> Promise (resolves with the
//                                        value, rejects with the error string)
//   window.__TOLVEX_IPC__.listen(event, callback) -> unlisten function;
//                                        callback(payload, event) per event
//   window.__TOLVEX_IPC__.emit(event, payload) -> Promise (to every page)
// Pages of other origins get none of it.

#include <string_view>

namespace tolvex::desktop {

inline constexpr std::string_view kBridgeHandlerName = "tolvex";

std::string_view bridge_script();

}  // namespace tolvex::desktop
