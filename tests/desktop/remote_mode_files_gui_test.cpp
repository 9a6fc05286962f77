// Files, titles, session folders and the Claude history of the real program
// in remote mode against the real daemon: the page receives what the daemon
// answers the same call on a connection of its own, byte for byte where the
// command reads the answer as its record.
#include <gtest/gtest.h>

#include <string>

#include <nlohmann/json.hpp>

#include "core/env.h"
#include "remote_fixture.h"
#include "support/json_text.h"

namespace tolvex::testing {
namespace {

using nlohmann::json;

TEST(RemoteModeFiles, PageAnswersAsTheDaemon) {
  RemoteFixture r;
  ASSERT_TRUE(r.f.program);
  ASSERT_TRUE(r.f.wait_for_page());
  const auto ws = r.f.home.root() / "daemon-ws";
  const auto spec = r.f.home.root() / "daemon-spec";
  write_file(ws / "notes.txt", "hello\n");
  write_file(ws / "CLAUDE.md", "be brief\n");
  write_file(spec / "openspec" / "project.md", "# Project\n");
  // The spec root a user opened for "w", stored as the spec hub stores it.
  write_file(r.daemon_home() / ".tolvex" / "client" / "app.json",
             json_text(json{{"specRoots", {{"w", spec.string()}}}}));
  write_file(r.daemon_home() / ".claude" / "projects" / "-x-app" / "s1.jsonl",
             R"({"type":"user","uuid":"m1","timestamp":"2026-01-01T00:00:01Z","cwd":"/x/app","sessionId":"s1",)"
             R"("message":{"role":"user","content":"first question"}})"
             "\n"
             R"({"type":"assistant","uuid":"a1","timestamp":"2026-01-01T00:00:02Z","sessionId":"s1",)"
             R"("message":{"role":"assistant","content":[{"type":"text","text":"first answer"}]}})"
             "\n");
  write_file(r.daemon_data() / "workspaces.json",
             json_text(json::array({{{"id", "w"}, {"name", "w"}, {"path", ws.string()}},
                                    {{"id", "x"},
                                     {"name", "app"},
                                     {"path", "/x/app"},
                                     {"settings", {{"engineType", "claude"}}}}})));
  ASSERT_TRUE(r.start_daemon({"CLAUDE_HOME=" + (r.daemon_home() / ".claude").string()}));
  // The program has no workspace of its own: nothing here can be answered
  // without the daemon.
  r.remote_mode(true);

  struct Case {
    const char* command;
    json args;
  };
  const Case cases[] = {
      {"read_workspace_file", {{"workspaceId", "w"}, {"path", "notes.txt"}}},
      {"read_workspace_file", {{"workspaceId", "w"}, {"path", "../x"}}},
      {"read_workspace_file", {{"workspaceId", "nope"}, {"path", "notes.txt"}}},
      {"set_thread_title", {{"workspaceId", "w"}, {"threadId", "t1"}, {"title", "Hello"}}},
      {"list_thread_titles", {{"workspaceId", "w"}}},
      {"file_read", {{"scope", "workspace"}, {"kind", "claude"}, {"workspaceId", "w"}}},
      {"file_read", {{"scope", "workspace"}, {"kind", "agents"}, {"workspaceId", "w"}}},
      {"read_external_spec_file", {{"workspaceId", "w"}, {"specRoot", spec.string()}, {"path", "openspec/project.md"}}},
      {"read_external_spec_file", {{"workspaceId", "w"}, {"specRoot", spec.string()}, {"path", "openspec/../../x"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " " + json_text(c.args));
    // The page first: a title it sets is what the daemon's list then holds.
    auto page = r.f.raw_call(c.command, json_text(c.args));
    EXPECT_EQ(page, r.daemon_answer_as_page_text(c.command, c.args));
  }
  EXPECT_EQ(r.daemon_answer("list_thread_titles", {{"workspaceId", "w"}}), json_of(R"({"t1":"Hello"})"));
  // The Claude history hands the daemon's answer on without reading it: the
  // same value, its keys in the order the client's parsed value keeps.
  const json claude_sessions = {{"workspacePath", "/x/app"}};
  auto sessions = r.page_answer("list_claude_sessions", claude_sessions);
  EXPECT_EQ(sessions, r.daemon_answer("list_claude_sessions", claude_sessions));
  ASSERT_EQ(sessions.size(), 1u) << json_text(sessions);
  EXPECT_EQ(sessions[0]["firstMessage"], "first question");

  // Home's recent sessions of the daemon's workspace are the daemon's: this
  // machine holds no such workspace.
  for (const json& args : {json{{"workspaceId", "x"}, {"limit", 20}},
                           json{{"workspaceId", "x"}, {"query", {{"keyword", "first"}}}}}) {
    auto page = r.page_answer("list_workspace_sessions", args);
    EXPECT_EQ(page, r.daemon_answer("list_workspace_sessions", args)) << json_text(args);
    ASSERT_EQ(page["data"].size(), 1u) << json_text(page);
    EXPECT_EQ(page["data"][0]["sessionId"], "claude:s1");
  }
  auto summary = r.page_answer("get_workspace_session_projection_summary", {{"workspaceId", "x"}});
  EXPECT_EQ(summary["allTotal"], 1) << json_text(summary);

  // A folder the page makes lives in the daemon's catalog: its answer is the
  // daemon's record of it.
  auto made = r.page_answer("create_workspace_session_folder", {{"workspaceId", "w"}, {"name", "Later"}});
  ASSERT_TRUE(made.contains("folder")) << json_text(made);
  auto folders = r.daemon_answer("list_workspace_session_folders", {{"workspaceId", "w"}});
  ASSERT_EQ(folders["folders"].size(), 1u) << json_text(folders);
  EXPECT_EQ(made["folder"], folders["folders"][0]);
  EXPECT_EQ(made["folder"]["name"], "Later");
  EXPECT_EQ(r.f.raw_call("list_workspace_session_folders", R"({"workspaceId":"w"})"),
            r.daemon_answer_as_page_text("list_workspace_session_folders", {{"workspaceId", "w"}}));
}

}  // namespace
}  // namespace tolvex::testing
