#pragma once
// The argument records of the pool's two steering commands.

#include "core/result.h"
#include "runtime/runtime_manager.h"
#include "types/json_codec.h"

namespace tolvex::runtime {

enum class RuntimePoolAction { Close, ReleaseToCold, Pin };

// {"action": "close" | "releaseToCold" | "pin", "workspace_id" (or
// "workspaceId"), "engine"?, "pinned" (pin only)}; also as an array in that
// order.
struct RuntimePoolMutation {
  RuntimePoolAction action = RuntimePoolAction::Close;
  std::string workspace_id;
  std::optional<std::string> engine;
  std::optional<bool> pinned;
};

// The eight keys of a turn-reconciliation query (each multi-word key also in
// snake_case), or an array of the eight values.
using QueryTurnReconciliationStatusRequest = TurnReconciliationStatusQuery;

// The reader's checks a field table cannot state ("pinned" is required for
// "pin" only); the error is the reader's text.
Status check_mutation(const RuntimePoolMutation& mutation);

}  // namespace tolvex::runtime

template <>
struct tolvex::types::EnumTraits<tolvex::runtime::RuntimePoolAction> {
  static constexpr std::array<std::string_view, 3> names{"close", "releaseToCold", "pin"};
};
TOLVEX_DECLARE_RECORD(tolvex::runtime::RuntimePoolMutation);
TOLVEX_DECLARE_RECORD(tolvex::runtime::TurnReconciliationStatusQuery);
