#include "input_history/commands.h"

#include <nlohmann/json.hpp>

#include "command_registry/dispatcher.h"
#include "input_history/input_history.h"

namespace tolvex::input_history {

using command_registry::CommandAnswer;
using command_registry::CommandCall;

Status register_input_history(command_registry::Binder& binder) {
  TRY(binder.bind_command("input_history_read", [](CommandCall&) -> CommandAnswer { return input_history_read(); }));
  TRY(binder.bind_command("input_history_record", [](CommandCall& call) -> CommandAnswer {
    auto fragments = TRY(call.param<std::vector<std::string>>("fragments"));
    return input_history_record(fragments);
  }));
  TRY(binder.bind_command("input_history_delete", [](CommandCall& call) -> CommandAnswer {
    auto item = TRY(call.param<std::string>("item"));
    return input_history_delete(item);
  }));
  TRY(binder.bind_command("input_history_clear", [](CommandCall&) -> CommandAnswer {
    TRY(input_history_clear());
    return nullptr;
  }));
  return {};
}

}  // namespace tolvex::input_history
