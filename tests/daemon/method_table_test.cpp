// The method table, the channel rules and the dispatcher's texts.
#include <gtest/gtest.h>

#include <fstream>
#include <set>

#include <nlohmann/json.hpp>

#include "bin/tolvex_daemon/server/core_methods.h"
#include "bin/tolvex_daemon/server/method_table.h"
#include "bin/tolvex_daemon/server/rpc_server.h"
#include "command_registry/binder.h"
#include "program/commands.h"
#include "program/context.h"

namespace tolvex::daemon {
namespace {

TEST(DaemonMethodTable, HoldsEveryNameOnceWithItsChannel) {
  auto table = method_table();
  EXPECT_EQ(table.size(), 159u);
  std::set<std::string_view> names;
  for (const auto& m : table) {
    EXPECT_TRUE(names.insert(m.name).second) << m.name;
    auto expected = m.name == "ping"                   ? MethodChannel::Both
                    : m.name.starts_with("claude_pty_") ? MethodChannel::ClaudePty
                                                        : MethodChannel::Control;
    EXPECT_EQ(m.channel, expected) << m.name;
  }
  // The longest name bounds lookups, so it must itself be reachable.
  EXPECT_EQ(longest_method_name(), std::string_view("restore_codex_unified_exec_official_default").size());
  EXPECT_NE(find_method("restore_codex_unified_exec_official_default"), nullptr);
}

TEST(DaemonMethodTable, UnknownNamesAndUnboundOnes) {
  MethodBindings methods;
  ASSERT_TRUE(register_core_methods(methods));
  nlohmann::json params;
  for (const std::string& name : std::vector<std::string>{"Ping", "pin", std::string(44, 'a'), "", "ping "}) {
    auto r = handle_rpc_request(methods, {.method = name, .params = params, .connection_id = "c"});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "unknown method: " + name);
  }
  auto unbound = handle_rpc_request(methods, {.method = "list_workspaces", .params = params, .connection_id = "c"});
  ASSERT_FALSE(unbound);
  EXPECT_EQ(unbound.error(), unserved_method_message("list_workspaces"));

  EXPECT_FALSE(methods.bind("ping", [](const MethodCall&) -> Result<MethodAnswer> { return nullptr; }));
  EXPECT_FALSE(methods.bind("no_such_method", [](const MethodCall&) -> Result<MethodAnswer> { return nullptr; }));
}

TEST(DaemonMethodTable, HandlerExceptionsBecomeErrors) {
  MethodBindings methods;
  ASSERT_TRUE(methods.bind("list_workspaces", [](const MethodCall&) -> Result<MethodAnswer> {
    throw std::runtime_error("boom");
  }));
  nlohmann::json params;
  auto r = handle_rpc_request(methods, {.method = "list_workspaces", .params = params, .connection_id = "c"});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "boom");
}

TEST(DaemonMethodTable, ChannelRules) {
  struct Case {
    std::string_view method;
    bool control;
    bool terminal;
  };
  const Case cases[] = {
      {"ping", true, true},
      {"get_git_status", true, false},
      {"claude_pty_open", false, true},
      {"claude_pty_", false, true},
      {"claude_pty", true, false},
      {"", true, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(method_allowed_on(ClientChannel::Control, c.method), c.control) << c.method;
    EXPECT_EQ(method_allowed_on(ClientChannel::ClaudePty, c.method), c.terminal) << c.method;
  }
}

// The list of names without a handler may only shrink: a name leaves it when
// its handler is bound, and nothing is added.
TEST(DaemonMethodTable, UnservedListMatchesTheBindings) {
  MethodBindings methods;
  command_registry::Binder binder;
  program::ProgramContext context;
  context.kind = program::ProgramKind::Daemon;
  ASSERT_TRUE(program::register_backend_commands(binder, context));
  ASSERT_TRUE(register_daemon_methods(methods, binder));
  std::ifstream in(std::string(TOLVEX_SOURCE_DIR) + "/tests/daemon/unserved_methods.txt");
  ASSERT_TRUE(in);
  std::vector<std::string> listed;
  for (std::string line; std::getline(in, line);)
    if (!line.empty() && line[0] != '#') listed.push_back(line);
  std::vector<std::string> unbound;
  for (auto name : methods.unbound()) unbound.emplace_back(name);
  std::sort(listed.begin(), listed.end());
  std::sort(unbound.begin(), unbound.end());
  EXPECT_EQ(listed, unbound) << "update tests/daemon/unserved_methods.txt: remove the names that gained a handler";
  EXPECT_LE(listed.size(), 154u);
}

}  // namespace
}  // namespace tolvex::daemon
