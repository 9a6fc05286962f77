#pragma once
// Whether each platform's webview reports its own process failures to us:
// one fixed table, read by the stability snapshot and its own command.

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "types/json_codec.h"

namespace tolvex::renderer_stability {

enum class RendererSupportState { Supported, Unsupported, NotImplemented };

struct RendererPlatformHookSupport {
  std::string platform;
  std::string webview_runtime;
  RendererSupportState state = RendererSupportState::Unsupported;
  std::string reason;
};

// windows, macos, linux, in that order.
std::vector<RendererPlatformHookSupport> renderer_platform_hook_support();

}  // namespace tolvex::renderer_stability

template <>
struct tolvex::types::EnumTraits<tolvex::renderer_stability::RendererSupportState> {
  static constexpr std::array<std::string_view, 3> names{"supported", "unsupported", "not-implemented"};
};
TOLVEX_DECLARE_RECORD(tolvex::renderer_stability::RendererPlatformHookSupport);
