#pragma once
// The window commands' records, apart from the window system so that a
// program without it (the page's type generator) can name them too.

#include <optional>
#include <string>

#include "types/json_codec.h"

namespace tolvex::window {

// {requestedOpacity, appliedOpacity, applied, platform, reason}, in that order.
struct WindowOpacityResult {
  double requested_opacity = 1.0;
  double applied_opacity = 1.0;
  bool applied = false;
  std::string platform;
  std::optional<std::string> reason;
};

struct OpacityParams {
  double opacity = 1.0;
};

}  // namespace tolvex::window

TOLVEX_DECLARE_RECORD(tolvex::window::WindowOpacityResult);
TOLVEX_DECLARE_RECORD(tolvex::window::OpacityParams);

inline const tolvex::types::RecordSchema&
tolvex::types::RecordTraits<tolvex::window::WindowOpacityResult>::schema() {
  using R = tolvex::window::WindowOpacityResult;
  static const RecordSchema schema = make_record_schema<R>(
      "WindowOpacityResult",
      {field<&R::requested_opacity>("requestedOpacity"), field<&R::applied_opacity>("appliedOpacity"),
       field<&R::applied>("applied"), field<&R::platform>("platform"), field<&R::reason>("reason")});
  return schema;
}

inline const tolvex::types::RecordSchema& tolvex::types::RecordTraits<tolvex::window::OpacityParams>::schema() {
  using P = tolvex::window::OpacityParams;
  static const RecordSchema schema =
      make_record_schema<P>("OpacityParams", {field<&P::opacity>("opacity", Presence::Required)});
  return schema;
}
