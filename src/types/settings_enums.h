#pragma once
// The enumerations of the settings record and the unified-exec status answer.

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "types/json_codec.h"

namespace tolvex::types {

enum class BackendMode { Local, Remote };
template <>
struct EnumTraits<BackendMode> {
  static constexpr std::array<std::string_view, 2> names{"local", "remote"};
};

enum class CodexUnifiedExecPolicy { Inherit, ForceEnabled, ForceDisabled };
template <>
struct EnumTraits<CodexUnifiedExecPolicy> {
  static constexpr std::array<std::string_view, 3> names{"inherit", "forceEnabled",
                                                         "forceDisabled"};
};

// Read leniently: "workspace-only" (after trimming white space) is WorkspaceOnly,
// anything else, of any JSON kind, is Related; its value never fails a read.
enum class WorkspaceSessionAttributionMode { Related, WorkspaceOnly };
template <>
struct CodecFor<WorkspaceSessionAttributionMode> {
  static const Codec& get();
};
std::string_view enum_string(WorkspaceSessionAttributionMode mode);
// The lenient reading of a parsed value, for readers outside the records
// (the session catalog's query argument).
WorkspaceSessionAttributionMode session_attribution_mode_from_value(const nlohmann::json& value);

// What the external Codex configuration says about unified exec (answer only).
struct CodexUnifiedExecExternalStatus {
  std::optional<std::string> config_path;
  bool has_explicit_unified_exec = false;
  std::optional<bool> explicit_unified_exec_value;
  bool official_default_enabled = false;
};

}  // namespace tolvex::types

TOLVEX_DECLARE_RECORD(tolvex::types::CodexUnifiedExecExternalStatus);
