/*
 * Builds invocations that appear to come from the window "main" and turns the dispatcher's reply
 * callback into a blocking call. The callback sends the answer into a channel, and call_command
 * receives it from there.
 */
#include "support/commands.h"

#include <nlohmann/json.hpp>

#include "app_context/origin.h"
#include "core/channel.h"
#include "support/waits.h"

namespace tolvex::testing {

command_registry::Invocation make_invocation(std::string command, const nlohmann::json& args, std::string origin) {
  command_registry::Invocation inv;
  inv.command = std::move(command);
  inv.set_arguments(args);
  inv.window_label = "main";
  inv.webview_label = "main";
  inv.origin = std::move(origin);
  return inv;
}

command_registry::CommandAnswer call_command(command_registry::Dispatcher& dispatcher, std::string command,
                                             const nlohmann::json& args, std::string origin) {
  auto channel = core::Channel<command_registry::CommandAnswer>::make();
  auto inv = make_invocation(std::move(command), args, std::move(origin));
  // Captures the channel handle by value, so a reply that comes after the wait has ended does not
  // touch this function's locals. It has to be set before invoke, which takes the invocation over.
  inv.reply = [channel](command_registry::CommandAnswer a) { channel->send(std::move(a)); };
  dispatcher.invoke(std::move(inv));
  auto answer = channel->receive(hang_deadline());
  if (!answer) return Err("no answer");
  return std::move(*answer);
}

command_registry::Dispatcher::Options app_origin_options() {
  command_registry::Dispatcher::Options options;
  options.origin_allowed = [](std::string_view origin) { return app_context::is_app_origin(origin); };
  return options;
}

}  // namespace tolvex::testing
