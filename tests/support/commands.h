#pragma once
// Calling commands the way a page does, for tests: through a dispatcher, from
// the application's own origin, waiting for the one answer.

#include <string>

#include <nlohmann/json_fwd.hpp>

#include "command_registry/dispatcher.h"

namespace tolvex::testing {

inline constexpr const char* kAppOrigin = "tolvex://localhost";

// An invocation whose answer goes nowhere (set `reply` to catch it).
command_registry::Invocation make_invocation(std::string command, const nlohmann::json& args,
                                             std::string origin = kAppOrigin);

// Invokes and waits for the answer: the command's own time-outs end it, so
// only a hang meets the test bound ("no answer" then).
command_registry::CommandAnswer call_command(command_registry::Dispatcher& dispatcher, std::string command,
                                             const nlohmann::json& args, std::string origin = kAppOrigin);

// Dispatcher options that accept the application's origin and refuse every
// shell command.
command_registry::Dispatcher::Options app_origin_options();

}  // namespace tolvex::testing
