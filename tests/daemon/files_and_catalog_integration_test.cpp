// The session catalog, the workspace and agent files, the OpenCode listing,
// the task-output tail and the Claude history, served by the real
// tolvex_daemon through their one binding: the texts a remote client hears
// for parameters it sent wrong, and the forms of the answers.
#include <gtest/gtest.h>

#include <filesystem>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "engine/engine_types.h"
#include "session_management/catalog_records.h"
#include "support/json_text.h"
#include "support/line_client.h"
#include "support/temp_dir.h"
#include "types/json_io.h"

namespace tolvex::daemon {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::json_of;

struct ServedDaemon {
  testing::TempHome home;
  fs::path ws = home.root() / "ws";
  std::unique_ptr<testing::DaemonProcess> daemon;
  std::unique_ptr<testing::LineClient> client;
  int id = 0;

  // `more`: further workspaces, id and folder, made before the daemon starts.
  explicit ServedDaemon(std::vector<std::pair<std::string, fs::path>> more = {}) {
    home.write("ws/notes.txt", "hello\n");
    home.write("ws/CLAUDE.md", "be brief\n");
    home.write("daemon-data/settings.json", R"({"opencodeEnabled":false})");
    json workspaces = json::array({{{"id", "w"}, {"name", "w"}, {"path", ws.string()}}});
    for (const auto& [id, folder] : more) {
      fs::create_directories(folder);
      workspaces.push_back({{"id", id}, {"name", id}, {"path", folder.string()}});
    }
    home.write("daemon-data/workspaces.json", json_text_of(workspaces));
    daemon = testing::DaemonProcess::start({.token = "tok", .data_dir = home.root() / "daemon-data"});
    if (!daemon) return;
    client = testing::LineClient::connect(daemon->port());
    if (client) client->call(R"({"id":0,"method":"auth","params":"tok"})");
  }

  static std::string json_text_of(const json& value) { return testing::json_text(value); }

  // The daemon's line for one call, as it sent it.
  std::string call(std::string_view method, std::string_view params) {
    ++id;
    auto line = client->call(fmt::format(R"({{"id":{},"method":"{}","params":{}}})", id, method, params));
    return line.value_or("no answer");
  }
  // The line the last call must have had: a result's text, or an error.
  std::string result_line(std::string_view result) const { return fmt::format(R"({{"id":{},"result":{}}})", id, result); }
  std::string error_line(std::string_view message) const {
    return fmt::format(R"({{"error":{{"message":{}}},"id":{}}})", testing::json_text(json(message)), id);
  }
};

// Written as the text of a result, or "error: " and a message.
std::string error_line(std::string_view message) { return "error: " + std::string(message); }

TEST(ServedFilesAndCatalog, ParameterTextsAndAnswerForms) {
  ServedDaemon d;
  ASSERT_TRUE(d.client);
  const std::string null_query =
      "invalid `query`: " +
      types::record_from_json_value<session_management::WorkspaceSessionCatalogQuery>(json()).error();
  const std::string bad_engine_query =
      "invalid `query`: " +
      types::record_from_json_value<session_management::WorkspaceSessionCatalogQuery>(json_of(R"("codex")")).error();
  struct Case {
    const char* method;
    const char* params;
    std::string answer;  // the whole line less its id
  };
  const Case cases[] = {
      // Parameters, in the daemon's words.
      {"list_workspace_sessions", "null", error_line("missing `workspaceId`")},
      {"list_workspace_sessions", "{}", error_line("missing or invalid `workspaceId`")},
      {"list_workspace_sessions", R"({"workspaceId":"w","query":null})", error_line(null_query)},
      {"get_workspace_session_projection_summary", R"({"workspaceId":"w","query":"codex"})",
       error_line(bad_engine_query)},
      {"list_global_codex_sessions", R"({"query":null})", error_line(null_query)},
      {"hydrate_claude_deferred_image", R"({"workspacePath":"/x"})", error_line("missing `locator`")},
      {"file_read", R"({"scope":"workspace","kind":"bad","workspaceId":"w"})",
       error_line("unknown variant `bad`, expected one of `agents`, `claude`, `config`, `auth`")},
      {"file_read", R"({"kind":"claude"})", error_line("missing field `scope`")},
      {"file_read", R"({"scope":"workspace","kind":"claude","workspaceId":5})",
       error_line("invalid type: integer `5`, expected a string")},
      {"file_write", R"({"scope":"workspace","kind":"claude","workspaceId":"w"})", error_line("missing field `content`")},
      {"engine_task_output_read_artifact", R"({"workspaceId":"w","path":"  "})",
       error_line("Task output artifact path is required.")},
      {"opencode_session_list", R"({"workspaceId":"w"})", error_line(engine::kOpenCodeDisabledError)},
      // Errors of the functions themselves.
      {"list_workspace_sessions", R"({"workspaceId":"nope"})", error_line("workspace not found")},
      {"rename_workspace_session_folder", R"({"workspaceId":"w","folderId":"f-1","name":"x"})",
       error_line("folder not found")},
      {"read_workspace_file", R"({"workspaceId":"w","path":"../x"})", error_line("Invalid file path.")},
      // Answers: records, and the "ok" form for what answers nothing.
      {"list_workspace_sessions", R"({"workspaceId":"w"})", ""},
      {"list_workspace_session_folders", R"({"workspaceId":"w"})",
       R"({"workspaceId":"w","folders":[]})"},
      {"file_read", R"({"scope":"workspace","kind":"claude","workspaceId":"w"})",
       R"({"exists":true,"content":"be brief\n","truncated":false})"},
      {"file_write", R"({"scope":"workspace","kind":"claude","workspaceId":"w","content":"be kind\n"})",
       R"({"ok":true})"},
      {"read_workspace_file", R"({"workspaceId":"w","path":"CLAUDE.md"})",
       R"({"content":"be kind\n","truncated":false})"},
      {"delete_claude_session", R"({"workspacePath":"/x/app","sessionId":"s1"})",
       error_line("Session file not found: s1")},
  };
  for (const auto& c : cases) {
    auto line = d.call(c.method, c.params);
    if (c.answer.empty()) {
      EXPECT_TRUE(json_of(line).contains("result")) << c.method << " " << line;
      continue;
    }
    auto expected = c.answer.starts_with("error: ") ? d.error_line(c.answer.substr(7)) : d.result_line(c.answer);
    EXPECT_EQ(line, expected) << c.method << " " << c.params;
  }

  // A folder made, renamed and deleted: records, then the "ok" form.
  auto made = json_of(d.call("create_workspace_session_folder", R"({"workspaceId":"w","name":"Later"})"));
  std::string folder = made["result"]["folder"]["id"];
  EXPECT_EQ(made["result"]["folder"]["name"], "Later");
  auto folder_params = fmt::format(R"({{"workspaceId":"w","folderId":"{}"}})", folder);
  auto deleted = d.call("delete_workspace_session_folder", folder_params);
  EXPECT_EQ(deleted, d.result_line(R"({"ok":true})"));
  auto again = d.call("delete_workspace_session_folder", folder_params);
  EXPECT_EQ(again, d.error_line("folder not found"));
  // The spec writes answer the "ok" form too.
  auto spec = d.home.root() / "spec";
  fs::create_directories(spec / "openspec");
  auto written = d.call("write_external_spec_file", testing::json_text(json{{"workspaceId", "w"},
                                                                          {"specRoot", spec.string()},
                                                                          {"path", "openspec/a/new.md"},
                                                                          {"content", "x"}}));
  EXPECT_EQ(written, d.result_line(R"({"ok":true})"));
  EXPECT_EQ(testing::read_file(spec / "openspec/a/new.md"), "x");
}

}  // namespace
}  // namespace tolvex::daemon
