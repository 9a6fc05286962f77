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
#include "support/json_text.h"

namespace tolvex::daemon {
namespace {

// Channels follow from the name alone: `ping` is open to both, a `claude_pty_` prefix means the
// terminal channel, and the rest are control. A new table entry that breaks this pattern fails
// here.
TEST(DaemonMethodTable, HoldsEveryNameOnceWithItsChannel) {
  auto table = method_table();
  // Pins the table's size, so adding or removing a method means changing this number too.
  EXPECT_EQ(table.size(), 172u);
  std::set<std::string_view> names;
  for (const auto& m : table) {
    // `insert` reports false for a name already in the set, which is how a duplicate entry shows
    // up.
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
  // Lookup is exact: case, a prefix of `ping`, the empty name and a trailing space all miss. The
  // 43-letter name is as long as the longest listed one, so it is still echoed whole.
  for (const std::string& name : std::vector<std::string>{"Ping", "pin", std::string(43, 'a'), "", "ping "}) {
    auto r = handle_rpc_request(methods, {.method = name, .params = params, .connection_id = "c"});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "unknown method: " + name);
  }
  // A name longer than any in the table is echoed only up to that length,
  // never inside a character.
  struct Long {
    std::string name;
    // The part of the name that is echoed, without the ellipsis the check appends.
    std::string shown;
  };
  // The limit is 43 bytes and an e-acute takes two in UTF-8. After 42 letters the first one would
  // fill bytes 43 and 44, so the cut backs up to 42. After 41 letters it ends exactly at 43 and
  // stays, and only the second is dropped.
  const Long long_names[] = {
      {std::string(44, 'a'), std::string(43, 'a')},
      {std::string(1 << 20, 'm'), std::string(43, 'm')},
      {std::string(42, 'a') + "\u00e9\u00e9", std::string(42, 'a')},
      {std::string(41, 'a') + "\u00e9\u00e9", std::string(41, 'a') + "\u00e9"},
  };
  for (const auto& [name, shown] : long_names) {
    auto r = handle_rpc_request(methods, {.method = name, .params = params, .connection_id = "c"});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "unknown method: " + shown + "\u2026");
  }
  // Listed in the table but not bound by the core methods, so the answer differs from the one for
  // an unknown name.
  auto unbound = handle_rpc_request(methods, {.method = "list_workspaces", .params = params, .connection_id = "c"});
  ASSERT_FALSE(unbound);
  EXPECT_EQ(unbound.error(), unserved_method_message("list_workspaces"));

  // Refused because the core methods already bound `ping`; on fresh bindings the same name is
  // accepted. The next bind is refused because the table has no such name.
  EXPECT_FALSE(methods.bind("ping", [](const MethodCall&) -> Result<MethodAnswer> { return nullptr; }));
  EXPECT_FALSE(methods.bind("no_such_method", [](const MethodCall&) -> Result<MethodAnswer> { return nullptr; }));
}

TEST(DaemonMethodTable, HandlerExceptionsBecomeErrors) {
  MethodBindings methods;
  // The throw must come back as a failed result carrying the `what()` text; if it escaped the
  // dispatcher, the test would fail on the exception itself.
  ASSERT_TRUE(methods.bind("list_workspaces", [](const MethodCall&) -> Result<MethodAnswer> {
    throw std::runtime_error("boom");
  }));
  nlohmann::json params;
  auto r = handle_rpc_request(methods, {.method = "list_workspaces", .params = params, .connection_id = "c"});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "boom");
}

}  // namespace
}  // namespace tolvex::daemon

namespace tolvex::daemon {
// Serves as both parameters and answer below, so one record exercises reading and writing.
struct WorkspaceParams {
  std::string workspace_id;
  // Absent or of the wrong type, it reads as empty and is written back as null.
  std::optional<std::string> branch;
};
}  // namespace tolvex::daemon

TOLVEX_DECLARE_RECORD(tolvex::daemon::WorkspaceParams);

// A member of a specialization has to be defined in a namespace enclosing its template, so the
// daemon namespace is closed around this.
const tolvex::types::RecordSchema& tolvex::types::RecordTraits<tolvex::daemon::WorkspaceParams>::schema() {
  using P = tolvex::daemon::WorkspaceParams;
  // The order of the fields here is the key order of the answer. The static is built on the first
  // call and lives on, so the returned reference stays valid.
  static const RecordSchema schema = make_record_schema<P>(
      "WorkspaceParams", {field<&P::workspace_id>("workspaceId", Presence::Required), field<&P::branch>("branch")});
  return schema;
}

namespace tolvex::daemon {
namespace {

// The daemon takes the binder's typed functions its table lists, reads their
// parameters with its own texts and answers the record's declared key order;
// commands bound with the call stay the dispatcher's.
TEST(DaemonMethodTable, ServesTheTypedBindingsItLists) {
  command_registry::Binder binder;
  // Echoes its parameters, so the answer shows what was read from them.
  ASSERT_TRUE((binder.bind<WorkspaceParams, WorkspaceParams>("get_git_status",
                                                              [](const WorkspaceParams& p) { return p; })));
  ASSERT_TRUE((binder.bind<command_registry::NoParams, bool>("input_history_read", [] { return true; })));
  ASSERT_TRUE(binder.bind_command("get_git_log", [](command_registry::CommandCall&) -> command_registry::CommandAnswer {
    return nullptr;
  }));
  MethodBindings methods;
  // Succeeds even though two of the three bindings are passed over: a skipped binding is not an
  // error.
  ASSERT_TRUE(methods.bind_served(binder));
  ASSERT_NE(methods.find("get_git_status"), nullptr);
  EXPECT_EQ(methods.find("get_git_status")->runner, MethodRunner::BlockingPool);
  EXPECT_EQ(methods.find("get_git_log"), nullptr);
  EXPECT_EQ(methods.find("input_history_read"), nullptr);  // not a daemon method

  struct Case {
    const char* params;
    // The answer's text when the call succeeds, otherwise the error's.
    std::string expected;
  };
  // The first case sends `branch` first and gets `workspaceId` first, the declared order. An
  // object lacking the required key and null parameters fail with different texts.
  const Case cases[] = {
      {R"({"branch":"main","workspaceId":"w"})", R"({"workspaceId":"w","branch":"main"})"},
      {R"({"workspaceId":"w","branch":7})", R"({"workspaceId":"w","branch":null})"},
      {"{}", "missing or invalid `workspaceId`"},
      {"null", "missing `workspaceId`"},
  };
  for (const auto& c : cases) {
    auto params = tolvex::testing::json_of(c.params);
    auto r = handle_rpc_request(methods, {.method = "get_git_status", .params = params, .connection_id = "c"});
    EXPECT_EQ(r ? r->text() : r.error(), c.expected) << c.params;
  }
}

// The prefix decides, underscore included: bare `claude_pty_` is a terminal name while
// `claude_pty` is a control one. Names that can't be called get a verdict too, such as the empty
// one.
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
  // The binder has to be filled before the daemon's methods are registered from it, or the
  // backend's handlers would count as unbound.
  ASSERT_TRUE(program::register_backend_commands(binder, context));
  ASSERT_TRUE(register_daemon_methods(methods, binder));
  std::ifstream in(std::string(TOLVEX_SOURCE_DIR) + "/tests/daemon/unserved_methods.txt");
  // Without this stop, a file that failed to open would read as an empty list.
  ASSERT_TRUE(in);
  std::vector<std::string> listed;
  for (std::string line; std::getline(in, line);)
    if (!line.empty() && line[0] != '#') listed.push_back(line);
  std::vector<std::string> unbound;
  for (auto name : methods.unbound()) unbound.emplace_back(name);
  // Both sides are sorted so that order in the file doesn't matter; a name missing from either
  // side, or listed twice in the file, still fails.
  std::sort(listed.begin(), listed.end());
  std::sort(unbound.begin(), unbound.end());
  EXPECT_EQ(listed, unbound) << "update tests/daemon/unserved_methods.txt: remove the names that gained a handler";
  // The comparison alone would pass if a handler were dropped and its name added to the file. This
  // cap catches such growth, and can be lowered as the list shrinks.
  EXPECT_LE(listed.size(), 154u);
}

}  // namespace
}  // namespace tolvex::daemon
