#pragma once
// What the webview shell exchanges with the rest of the program: invocations
// from pages (command_registry::Invocation, answered exactly once) and the
// schemes it serves.

#include <string_view>

#include "app_context/origin.h"
#include "command_registry/invocation.h"

namespace tolvex::desktop {

using app_context::kAppHost;
using app_context::kAppScheme;
// Local files within the allowed roots.
inline constexpr std::string_view kAssetScheme = "asset";

using command_registry::Invocation;
using command_registry::InvocationHandler;
using command_registry::Reply;

}  // namespace tolvex::desktop
