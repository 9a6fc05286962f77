// The session catalog, the workspace and agent files, the OpenCode listing,
// the task-output tail and the Claude history, served by the real
// tolvex_daemon through their one binding: the texts a remote client hears
// for parameters it sent wrong, and the forms of the answers.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <set>
#include <thread>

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
    // The spec root a user opened for "w", stored as the spec hub stores it.
    home.write("home/.tolvex/client/app.json",
               json_text_of(json{{"specRoots", {{"w", (home.root() / "spec").string()}}}}));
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

// Paths that must stay inside their roots, whatever links the folders hold.
TEST(ServedFilesAndCatalog, PathsStayInsideTheirRoots) {
  testing::TempDir clone_parent;
  const fs::path clone = clone_parent.path() / "clone";
  ServedDaemon d({{"clone", clone}});
  ASSERT_TRUE(d.client);
  const auto& root = d.home.root();
  d.home.write("outside/secret.txt", "secret");
  d.home.write("ws/.git/config", "[core]");
  d.home.write("ws/.claude/skills/s/SKILL.md", "own skill");
  fs::create_symlink("../outside", d.ws / "out");
  fs::create_symlink(root / "outside/secret.txt", d.ws / "link.txt");
  fs::create_symlink(".git", d.ws / "g");
  // A cloned repository's committed links: its skills at "/", its ".claude"
  // somewhere else.
  d.home.write("elsewhere/CLAUDE.md", "not yours");
  fs::create_directories(clone / ".agents");
  fs::create_symlink("/", clone / ".agents/skills");
  fs::create_symlink(root / "elsewhere", clone / ".claude");
  // The spec folder: a link out of it, and one into its own `.git`.
  d.home.write("spec/openspec/.git/config", "[core]");
  fs::create_directories(root / "outside-spec");
  fs::create_symlink("../../outside-spec", root / "spec/openspec/out");
  fs::create_symlink(".git", root / "spec/openspec/g");
  auto ws_param = [&](const char* id, const json& more) {
    json params = more;
    params["workspaceId"] = id;
    return testing::json_text(params);
  };
  auto spec_write = [&](const char* path) {
    return ws_param("w", {{"specRoot", (root / "spec").string()}, {"path", path}, {"content", "x"}});
  };
  struct Case {
    const char* method;
    std::string params;
    std::string answer;
  };
  const Case cases[] = {
      {"read_workspace_file", ws_param("w", {{"path", "../x"}}), error_line("Invalid file path.")},
      {"read_workspace_file", ws_param("w", {{"path", "out/secret.txt"}}), error_line("Invalid file path")},
      {"read_workspace_file", ws_param("w", {{"path", "link.txt"}}), error_line("Invalid file path")},
      {"read_workspace_file", ws_param("w", {{"path", "g/config"}}), error_line("Cannot access .git directory.")},
      {"write_external_spec_file", spec_write("openspec/out/a/b/new.md"),
       error_line("Invalid external spec file path.")},
      {"write_external_spec_file", spec_write("openspec/g/config"), error_line("Cannot write to .git directory")},
      {"write_external_spec_file", spec_write("openspec/g/hooks/new"), error_line("Cannot write to .git directory")},
      {"read_external_absolute_file", ws_param("w", {{"path", (d.ws / ".claude/skills/s/SKILL.md").string()}}),
       R"({"content":"own skill","truncated":false})"},
      {"read_external_absolute_file", ws_param("clone", {{"path", (root / "outside/secret.txt").string()}}),
       error_line("Path is not within allowed directories.")},
      {"list_external_absolute_directory_children", ws_param("clone", {{"path", "/etc"}}),
       error_line("Path is not within allowed directories.")},
      {"file_read", ws_param("clone", {{"scope", "workspace"}, {"kind", "claude"}}),
       R"({"exists":false,"content":"","truncated":false})"},
  };
  for (const auto& c : cases) {
    auto line = d.call(c.method, c.params);
    auto expected = c.answer.starts_with("error: ") ? d.error_line(c.answer.substr(7)) : d.result_line(c.answer);
    EXPECT_EQ(line, expected) << c.method << " " << c.params;
  }
  // Nothing was made outside the openspec root or inside its `.git`.
  EXPECT_TRUE(fs::is_empty(root / "outside-spec"));
  EXPECT_FALSE(fs::exists(root / "spec/openspec/.git/hooks"));
  EXPECT_EQ(testing::read_file(root / "spec/openspec/.git/config"), "[core]");
}

// The file changes a browser makes through the daemon: save, trash, copy,
// text search and the preview handle, with the desktop's refusals, and
// nothing written outside the workspace or into its `.git`.
TEST(ServedFilesAndCatalog, FileChangesThroughTheDaemon) {
  ServedDaemon d;
  ASSERT_TRUE(d.client);
  const auto& root = d.home.root();
  d.home.write("ws/.git/config", "[core]");
  d.home.write("ws/doc.pdf", "%PDF");
  d.home.write("outside/keep.txt", "keep");
  fs::create_symlink("../outside", d.ws / "out");
  auto params = [](const json& more) {
    json p = more;
    p["workspaceId"] = "w";
    return testing::json_text(p);
  };
  // Saves: the main path, then the refusals.
  auto written = d.call("write_workspace_file", params({{"path", "notes.txt"}, {"content", "saved"}}));
  EXPECT_EQ(written, d.result_line(R"({"ok":true})"));
  EXPECT_EQ(testing::read_file(d.ws / "notes.txt"), "saved");
  struct Refusal {
    const char* method;
    json args;
    const char* error;
  };
  const Refusal refusals[] = {
      {"write_workspace_file", {{"path", "../escaped.txt"}, {"content", "x"}}, "Invalid file path"},
      {"write_workspace_file", {{"path", "out/keep.txt"}, {"content", "x"}}, "Invalid file path"},
      {"write_workspace_file", {{"path", ".git/config"}, {"content", "x"}}, "Cannot write to .git directory"},
      {"write_workspace_file", {{"path", "big.txt"}, {"content", std::string(400001, 'a')}},
       "File content exceeds maximum allowed size"},
      {"trash_workspace_item", {{"path", "../outside/keep.txt"}}, "Invalid path."},
      {"trash_workspace_item", {{"path", "missing.txt"}}, nullptr},
      {"copy_workspace_item", {{"path", "../outside/keep.txt"}}, "Invalid path."},
      {"resolve_file_preview_handle", {{"domain", "workspace"}, {"path", "out/keep.txt"}}, nullptr},
  };
  for (const auto& r : refusals) {
    auto line = d.call(r.method, params(r.args));
    if (r.error)
      EXPECT_EQ(line, d.error_line(r.error)) << r.method << " " << testing::json_text(r.args);
    else
      EXPECT_TRUE(line.starts_with(R"({"error":)")) << r.method << ": " << line;
  }
  EXPECT_EQ(testing::read_file(root / "outside/keep.txt"), "keep");
  EXPECT_EQ(testing::read_file(d.ws / ".git/config"), "[core]");
  EXPECT_FALSE(fs::exists(root / "escaped.txt"));
  EXPECT_FALSE(fs::exists(d.ws / "big.txt"));

  // Copy answers the new item's relative path, beside the original.
  auto copied = json_of(d.call("copy_workspace_item", params({{"path", "notes.txt"}})));
  ASSERT_TRUE(copied.contains("result")) << testing::json_text(copied);
  const std::string copy = copied["result"].get<std::string>();
  EXPECT_EQ(testing::read_file(d.ws / copy), "saved");

  // The text search finds the saved text in both files.
  auto found = json_of(d.call("search_workspace_text", params({{"query", "saved"},
                                                                {"caseSensitive", false},
                                                                {"wholeWord", false},
                                                                {"isRegex", false},
                                                                {"includePattern", nullptr},
                                                                {"excludePattern", nullptr}})));
  ASSERT_TRUE(found.contains("result")) << testing::json_text(found);
  EXPECT_EQ(found["result"]["file_count"], 2);

  // The preview handle names the checked file.
  auto handle = json_of(d.call("resolve_file_preview_handle", params({{"domain", "workspace"}, {"path", "doc.pdf"}})));
  ASSERT_TRUE(handle.contains("result")) << testing::json_text(handle);
  EXPECT_EQ(handle["result"]["absolutePath"], fs::canonical(d.ws / "doc.pdf").string());
  EXPECT_EQ(handle["result"]["byteLength"], 4);

  // Trash moves the copy out of the workspace, into the user's trash.
  auto trashed = d.call("trash_workspace_item", params({{"path", copy}}));
  EXPECT_EQ(trashed, d.result_line(R"({"ok":true})"));
  EXPECT_FALSE(fs::exists(d.ws / copy));
  EXPECT_TRUE(fs::exists(d.ws / "notes.txt"));
}

// One pass of the link race through the daemon: a name swapped between a
// workspace file and a link out while a remote client reads it.
TEST(ServedFilesAndCatalog, AReadRacingALinkSwapNeverAnswersTheOutsideBytes) {
  ServedDaemon d;
  ASSERT_TRUE(d.client);
  d.home.write("outside/secret.txt", "OUTSIDE-SECRET");
  d.home.write("ws/swap.txt", "inside");
  std::atomic<bool> done{false};
  std::thread swapper([&] {
    std::error_code ec;
    for (int i = 0; !done; ++i) {
      if (i % 2 == 0) {
        fs::remove(d.ws / "next", ec);
        fs::create_symlink(d.home.root() / "outside/secret.txt", d.ws / "next", ec);
      } else {
        testing::write_file(d.ws / "next", "inside");
      }
      fs::rename(d.ws / "next", d.ws / "swap.txt", ec);
    }
  });
  std::set<std::string> answers;
  for (int i = 0; i < 300; ++i) answers.insert(d.call("read_workspace_file", R"({"workspaceId":"w","path":"swap.txt"})"));
  done = true;
  swapper.join();
  for (const auto& line : answers) EXPECT_EQ(line.find("OUTSIDE"), std::string::npos) << line;
}

// A read cut at its limit ends on a whole character, whatever the text.
TEST(ServedFilesAndCatalog, ACutReadEndsOnACharacter) {
  ServedDaemon d;
  ASSERT_TRUE(d.client);
  constexpr std::size_t kLimit = 400000;
  struct Case {
    const char* name;
    std::string text;      // more than the limit
    std::string expected;  // what the read answers
  };
  std::string ascii(kLimit - 1, 'a');
  std::string french;
  while (french.size() < kLimit - 4) french += "un café ";
  // "é" split by the cut: one byte of it before the limit.
  std::string french_cut = french + std::string(kLimit - 1 - french.size(), 'x');
  std::string emoji = std::string(kLimit - 2, 'a');
  const Case cases[] = {
      {"ascii.txt", ascii + "\xc3\xa9 and more", ascii},
      {"french.txt", french_cut + "\xc3\xa9 la suite", french_cut},
      {"emoji.txt", emoji + "\xf0\x9f\x99\x82 tail", emoji},
      {"whole.txt", std::string(kLimit - 2, 'a') + "\xc3\xa9" + "b", std::string(kLimit - 2, 'a') + "\xc3\xa9"},
  };
  for (const auto& c : cases) {
    d.home.write("ws/" + std::string(c.name), c.text);
    auto line = d.call("read_workspace_file", fmt::format(R"({{"workspaceId":"w","path":"{}"}})", c.name));
    auto answer = json_of(line);
    ASSERT_TRUE(answer.contains("result")) << c.name << ": " << line.substr(0, 200);
    EXPECT_EQ(answer["result"]["truncated"], true) << c.name;
    const std::string content = answer["result"]["content"];
    EXPECT_TRUE(content == c.expected) << c.name << ": " << content.size() << " bytes, ends "
                                       << content.substr(content.size() > 12 ? content.size() - 12 : 0);
  }
}

}  // namespace
}  // namespace tolvex::daemon
