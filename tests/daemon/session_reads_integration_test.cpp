// The reads a reopened conversation is rebuilt from, served by the real
// tolvex_daemon as the window serves them: Codex's session file as Codex
// wrote it (the commands the person declined are only there), and an OpenCode
// session as OpenCode's own store holds it. A browser on the daemon's web
// service has no other way to them.
#include <gtest/gtest.h>

#include <filesystem>

#include <nlohmann/json.hpp>

#include "core/env.h"
#include "engine/opencode/opencode_fixture.h"
#include "engine/opencode/session.h"
#include "support/daemon_client.h"
#include "support/json_text.h"
#include "support/line_client.h"
#include "support/temp_dir.h"

namespace tolvex::daemon::session_reads {
namespace {

namespace tt = ::tolvex::testing;

namespace fs = std::filesystem;
using nlohmann::json;
using tt::json_text;

constexpr std::string_view kToken = "reads-token";

// A daemon whose one workspace "w" is `folder`, with the settings given.
std::unique_ptr<tt::DaemonProcess> daemon_for(const tt::TempHome& home, const fs::path& folder,
                                                   const json& settings, std::vector<std::string> env = {}) {
  home.write("daemon-data/settings.json", json_text(settings));
  home.write("daemon-data/workspaces.json", json_text(json::array({{{"id", "w"}, {"name", "w"}, {"path", folder.string()}}})));
  return tt::DaemonProcess::start(
      {.token = std::string(kToken), .data_dir = home.root() / "daemon-data", .extra_env = std::move(env)});
}

std::string error_of(const json& answer) {
  return answer.contains("error") ? answer["error"].value("message", std::string("?")) : "answered " + json_text(answer);
}

// One Codex session as Codex writes it: its meta line (the working folder
// that ties it to the workspace), the user's message, a command the person
// declined and the refusal Codex handed back to the model, then the answer.
std::vector<json> codex_session_lines(const std::string& id, const fs::path& cwd) {
  return {
      {{"timestamp", "2026-12-17T01:00:00.000Z"},
       {"type", "session_meta"},
       {"payload", {{"id", id}, {"cwd", cwd.string()}, {"originator", "codex_cli_rs"}}}},
      {{"timestamp", "2026-12-17T01:00:01.000Z"},
       {"type", "event_msg"},
       {"payload", {{"type", "item_completed"}, {"item", {{"type", "UserMessage"}, {"id", "u1"}}}}}},
      {{"timestamp", "2026-12-17T01:00:02.000Z"},
       {"type", "response_item"},
       {"payload",
        {{"type", "function_call"},
         {"name", "shell"},
         {"call_id", "call_1"},
         {"arguments", R"({"command":["bash","-lc","echo declined > declined.txt"]})"}}}},
      {{"timestamp", "2026-12-17T01:00:03.000Z"},
       {"type", "response_item"},
       {"payload", {{"type", "function_call_output"}, {"call_id", "call_1"}, {"output", "exec command rejected by user"}}}},
      {{"timestamp", "2026-12-17T01:00:04.000Z"},
       {"type", "response_item"},
       {"payload",
        {{"type", "message"}, {"role", "assistant"}, {"content", json::array({{{"type", "output_text"}, {"text", "Left undone."}}})}}}},
  };
}

TEST(ServedSessionReads, ACodexSessionFileReadsBackLineForLine) {
  tt::TempHome home;
  const fs::path ws = home.root() / "ws";
  const fs::path elsewhere = home.root() / "elsewhere";
  fs::create_directories(ws);
  fs::create_directories(elsewhere);
  const fs::path codex_home = home.root() / "codex-home";
  const std::string id = "0198a1b2-0000-7000-8000-00000000c0de";
  const std::string other_id = "0198a1b2-0000-7000-8000-00000000beef";
  const auto lines = codex_session_lines(id, ws);
  std::string text;
  for (const auto& line : lines) text += json_text(line) + "\n\n";  // blank lines are skipped
  home.write("codex-home/sessions/2026/12/17/rollout-2026-12-17T01-00-00-" + id + ".jsonl", text);
  // A session of another folder, under the same roots: not this workspace's.
  std::string other;
  for (const auto& line : codex_session_lines(other_id, elsewhere)) other += json_text(line) + "\n";
  home.write("codex-home/sessions/2026/12/17/rollout-2026-12-17T02-00-00-" + other_id + ".jsonl", other);
  // A name that steps out of the sessions folder must reach nothing, even
  // where such a file exists.
  home.write("codex-home/outside.jsonl", text);

  auto daemon = daemon_for(home, ws, json::object(), {"CODEX_HOME=" + codex_home.string()});
  ASSERT_TRUE(daemon);
  auto client = tt::DaemonClient::connect(*daemon, {.token = kToken});
  ASSERT_TRUE(client);

  // Every line in file order, unchanged; the id trimmed in the answer.
  auto loaded = client->call("load_codex_session", {{"workspaceId", " w "}, {"sessionId", " " + id + " "}});
  ASSERT_TRUE(loaded.contains("result")) << json_text(loaded);
  EXPECT_EQ(loaded["result"], (json{{"entries", lines}, {"sessionId", id}}));

  struct Case {
    json params;
    std::string error;
  };
  const Case refused[] = {
      // Parameters the daemon reads, in its own words.
      {json(), "missing `workspaceId`"},
      {json::object(), "missing or invalid `workspaceId`"},
      {{{"workspaceId", "w"}}, "missing or invalid `sessionId`"},
      // The checks of the read itself, in their order.
      {{{"workspaceId", "  "}, {"sessionId", ""}}, "workspace_id is required"},
      {{{"workspaceId", "w"}, {"sessionId", " "}}, "session_id is required"},
      {{{"workspaceId", "w"}, {"sessionId", ".."}}, "invalid session_id"},
      {{{"workspaceId", "w"}, {"sessionId", "."}}, "invalid session_id"},
      {{{"workspaceId", "w"}, {"sessionId", "../outside"}}, "invalid session_id"},
      {{{"workspaceId", "w"}, {"sessionId", "a\\b"}}, "invalid session_id"},
      {{{"workspaceId", "w"}, {"sessionId", "x..y"}}, "invalid session_id"},
      {{{"workspaceId", "nope"}, {"sessionId", "../outside"}}, "invalid session_id"},
      {{{"workspaceId", "nope"}, {"sessionId", id}}, "workspace not found"},
      {{{"workspaceId", "w"}, {"sessionId", other_id}}, "codex session file not found for session " + other_id},
      {{{"workspaceId", "w"}, {"sessionId", "a.b"}}, "codex session file not found for session a.b"},
  };
  for (const auto& c : refused) {
    auto answer = client->call("load_codex_session", c.params);
    EXPECT_EQ(error_of(answer), c.error) << json_text(c.params);
  }

  // One line that is not JSON fails the whole read: nothing is shown altered.
  home.write("codex-home/sessions/2026/12/17/rollout-2026-12-17T01-00-00-" + id + ".jsonl", "{cut\n" + text);
  auto cut = error_of(client->call("load_codex_session", {{"workspaceId", "w"}, {"sessionId", id}}));
  EXPECT_TRUE(cut.starts_with("failed to parse codex session entry " + (codex_home / "sessions/2026/12/17").string())) << cut;
}

// The real opencode, its session made by a real turn against the loopback
// model service; the daemon finds it on its PATH.
class ServedOpenCodeRead : public engine::opencode::testing::OpenCodePeer {};

TEST_F(ServedOpenCodeRead, AnOpenCodeSessionReadsBackFromOpenCodesStore) {
  if (IsSkipped() || HasFatalFailure()) return;
  model.enqueue(tt::ModelReply::say({"Kept ", "for later."}));
  auto session = engine::opencode::OpenCodeSession::create("reads", setup.work, engine::EngineConfig{.bin_path = program.string()});
  auto said = session->send_message(engine::SendMessageParams{.text = "say something to keep"}, "t");
  ASSERT_TRUE(said) << said.error();
  const std::string id = session->get_session_id().value_or("");
  ASSERT_TRUE(id.starts_with("ses_")) << id;

  const std::string path = env::get("PATH").value_or("/usr/bin:/bin");
  auto daemon = daemon_for(home, setup.work, json{{"opencodeEnabled", true}},
                           {"PATH=" + program.parent_path().string() + ":" + path});
  ASSERT_TRUE(daemon);
  auto client = tt::DaemonClient::connect(*daemon, {.token = kToken});
  ASSERT_TRUE(client);

  // What OpenCode exports, as one JSON value: the session and its messages.
  auto loaded = client->call("opencode_load_session", {{"workspaceId", "w"}, {"sessionId", id}});
  ASSERT_TRUE(loaded.contains("result")) << json_text(loaded);
  const json& exported = loaded["result"];
  EXPECT_EQ(exported["info"]["id"], id);
  std::string texts;
  for (const auto& message : exported.value("messages", json::array()))
    for (const auto& part : message.value("parts", json::array()))
      if (part.value("type", "") == "text") texts += message["info"].value("role", "") + ": " + part.value("text", "") + "\n";
  EXPECT_EQ(texts, "user: say something to keep\nassistant: Kept for later.\n");
  // Nothing is written beside the read (an export would leave a file).
  EXPECT_FALSE(fs::exists(home.home() / "Downloads")) << "the read left a file";

  struct Case {
    json params;
    std::string error;
  };
  const Case refused[] = {
      {{{"workspaceId", "w"}}, "missing or invalid `sessionId`"},
      {{{"workspaceId", "nope"}, {"sessionId", id}}, "Workspace not found"},
      // Ids that would read as an option or a path reach no program.
      {{{"workspaceId", "w"}, {"sessionId", "-x"}}, "[SESSION_NOT_FOUND] Invalid OpenCode session id"},
      {{{"workspaceId", "w"}, {"sessionId", "../x"}}, "[SESSION_NOT_FOUND] Invalid OpenCode session id"},
      {{{"workspaceId", "w"}, {"sessionId", "."}}, "[SESSION_NOT_FOUND] Invalid OpenCode session id"},
  };
  for (const auto& c : refused) {
    auto answer = client->call("opencode_load_session", c.params);
    EXPECT_EQ(error_of(answer), c.error) << json_text(c.params);
  }
  // Switched off, OpenCode's store is not read.
  auto off = client->call("update_app_settings", {{"settings", {{"opencodeEnabled", false}}}});
  ASSERT_TRUE(off.contains("result")) << json_text(off);
  EXPECT_EQ(error_of(client->call("opencode_load_session", {{"workspaceId", "w"}, {"sessionId", id}})),
            "OpenCode CLI is disabled in CLI validation settings");
}

}  // namespace
}  // namespace tolvex::daemon::session_reads
