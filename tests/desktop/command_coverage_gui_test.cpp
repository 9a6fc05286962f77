// The desktop program's own command table, built as the program builds it,
// and reached the way the front end reaches it: through the page's bridge.
//
// The list beside this test names the catalogue commands the program does not
// serve yet; it may only shrink: a name leaves it when its command is
// registered, never joins it.
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <string>

#include "command_registry/catalogue.h"
#include "command_registry/dispatcher.h"
#include "desktop/shell.h"
#include "desktop_app/desktop_program.h"
#include "program_fixture.h"

namespace tolvex::testing {
namespace {

std::set<std::string> listed_unserved() {
  std::ifstream in(std::string(TOLVEX_SOURCE_DIR) + "/tests/desktop/unserved_commands.txt");
  std::set<std::string> names;
  std::string line;
  while (std::getline(in, line))
    if (!line.empty() && line[0] != '#') names.insert(line);
  return names;
}

TEST(ProgramCommands, UnservedNamesOnlyShrink) {
  ProgramFixture f;
  ASSERT_TRUE(f.program);
  auto listed = listed_unserved();
  std::size_t unserved = 0;
  for (const auto& entry : command_registry::command_catalogue()) {
    std::string name(entry.name);
    if (f.program->dispatcher().has(name)) {
      EXPECT_FALSE(listed.contains(name)) << name << " has a handler now: remove it from unserved_commands.txt";
    } else {
      ++unserved;
      EXPECT_TRUE(listed.contains(name)) << name << " lost its handler";
    }
  }
  for (const auto& name : listed)
    EXPECT_NE(command_registry::find_catalogue_entry(name), nullptr) << name << " is not a command";
  auto total = command_registry::command_catalogue().size();
  std::cout << "[coverage] " << (total - unserved) << " of " << total << " commands have a handler; " << unserved
            << " listed in unserved_commands.txt\n";
}

TEST(ProgramCommands, OneCommandOfEachModuleThroughThePage) {
  ProgramFixture f;
  ASSERT_TRUE(f.program);
  // The embedded front end is up once its bridge exists.
  ASSERT_TRUE(f.wait_for_page());
  struct Case {
    std::string command;
    std::string args;
    std::string answer;  // the exact text the page receives
  };
  const std::string config_path = (f.home.home() / ".codex" / "config.toml").string();
  const Case cases[] = {
      {"client_store_read", R"({"store":"layout"})", R"({"ok":true,"value":null})"},
      {"input_history_read", "{}", R"({"ok":true,"value":{"counts":{},"items":[]}})"},
      {"org_config_file_read", R"({"kind":"claude-md"})", R"({"ok":true,"value":{"exists":false,"content":""}})"},
      {"set_active_vantiro_account", R"({"accountId":null})", R"({"ok":true,"value":false})"},
      {"get_codex_config_path", "{}", R"({"ok":true,"value":")" + config_path + R"("})"},
      {"file_read", R"({"scope":"global","kind":"agents"})",
       R"({"ok":true,"value":{"exists":false,"content":"","truncated":false}})"},
      {"menu_update_labels", R"({"updates":[]})", R"({"ok":true,"value":null})"},
      // Records keep their declared key order and the writer's number format.
      {"set_main_window_opacity", R"({"opacity":0.2})",
       R"({"ok":true,"value":{"requestedOpacity":0.2,"appliedOpacity":0.55,"applied":true,"platform":"linux","reason":null}})"},
      {"pet_window_hide", "{}", R"({"ok":true,"value":null})"},
      {"get_pending_open_paths", "{}", R"({"ok":true,"value":[]})"},
      {"list_thread_titles", R"({"workspaceId":"w1"})", R"({"ok":true,"value":{}})"},
      {"plugin:app|name", "{}", R"({"ok":true,"value":"Vantiro Code"})"},
      {"plugin:window|set_size", "{}", R"({"ok":false,"error":"plugin:window|set_size not allowed on window \"main\""})"},
      {"client_store_read", R"({"store":5})",
       R"({"ok":false,"error":"invalid args `store` for command `client_store_read`: invalid type: integer `5`, expected a string"})"},
      {"append_client_error_log", R"({"entry":[1,"t","s","l"]})",
       R"({"ok":false,"error":"invalid args `entry` for command `append_client_error_log`: invalid length 4, expected struct ClientErrorLogEntry with 5 elements"})"},
      {"vantiro_mount_folder", R"({"path":"/nonexistent/folder"})", R"({"ok":false,"error":"不是一个文件夹"})"},
      {"vantiro_read_text_file", R"({"path":"/nonexistent/file"})",
       R"x({"ok":false,"error":"读取文件失败：No such file or directory (os error 2)"})x"},
      {"vantiro_chat_cancel", R"({"requestId":"never-started"})", R"({"ok":true,"value":null})"},
      // Refused before any request: a line break in the token would add a header.
      {"vantiro_owui_chats_list", R"({"owuiToken":"a\nb","owuiBase":"http://127.0.0.1:1"})",
       R"({"ok":false,"error":"网络错误：invalid header value"})"},
      {"no_such_command", "{}", R"({"ok":false,"error":"Command no_such_command not found"})"},
  };
  for (const auto& c : cases) EXPECT_EQ(f.raw_call(c.command, c.args), c.answer) << c.command;

  // The page sends its heartbeats from the start, so the statuses may hold
  // its scope; what follows them is fixed.
  auto snapshot = f.raw_call("get_renderer_stability_snapshot", "{}");
  EXPECT_TRUE(snapshot.starts_with(R"({"ok":true,"value":{"statuses":[)")) << snapshot;
  EXPECT_NE(snapshot.find(R"("watchdogDiagnostics":[],"nativeProcessFailures":[],"nativeHookSupport":[)"
                          R"({"platform":"windows","webviewRuntime":"webview2","state":"supported")"),
            std::string::npos)
      << snapshot;

  auto hooks = f.raw_call("get_renderer_platform_hook_support", "{}");
  EXPECT_TRUE(hooks.starts_with(R"({"ok":true,"value":[{"platform":"windows","webviewRuntime":"webview2","state":"supported","reason":)"))
      << hooks;
}

}  // namespace
}  // namespace tolvex::testing
