// The Gemini history commands as the front end and a remote client call them:
// through the program's command table, forwarded in remote mode, and served
// by the real tolvex_daemon.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "core/env.h"
#include "engine/engine_types.h"
#include "engine/manager.h"
#include "support/json_text.h"
#include "support/line_client.h"
#include "support/temp_dir.h"
#include "vendors/program_dispatcher.h"

namespace tolvex::engine::gemini_history {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::json_of;

// A chat of the workspace /w/app under <base>/tmp/<alias>.
std::string chat_line(const std::string& id, const std::string& updated, const std::string& text) {
  // Doubled braces are literal ones for fmt; the three single pairs take id, updated and text. The
  // header line is followed by three messages, context, user and reply, which is the messageCount
  // of 3 expected later.
  return fmt::format(R"({{"sessionId":"{}","startTime":"2026-01-01T00:00:00Z","lastUpdated":"{}"}})"
                     "\n"
                     R"({{"id":"c","type":"user","content":[{{"text":"<session_context>ctx"}}]}})"
                     "\n"
                     R"({{"id":"u","type":"user","content":[{{"text":"{}"}}]}})"
                     "\n"
                     R"({{"id":"r","type":"gemini","content":"ok","tokens":{{"input":3,"output":1}}}})"
                     "\n",
                     id, updated, text);
}

// The .project_root file ties a folder to its workspace. Chats b and c share the id "sb" on
// purpose, with b one second newer, so the tests can tell which of two copies is loaded and
// deleted.
void write_chats(const testing::TempHome& home, const std::string& base) {
  home.write(base + "/tmp/app/.project_root", "/w/app");
  home.write(base + "/tmp/app/chats/session-a.jsonl", chat_line("sa", "2026-01-01T00:00:01Z", "first"));
  home.write(base + "/tmp/app/chats/session-b.jsonl", chat_line("sb", "2026-01-01T00:00:03Z", "second"));
  home.write(base + "/tmp/app/chats/session-c.jsonl", chat_line("sb", "2026-01-01T00:00:02Z", "copy"));
  // What `gemini --acp` leaves beside a chat: its context alone.
  home.write(base + "/tmp/app/chats/session-d.jsonl",
             "{\"sessionId\":\"sd\"}\n{\"id\":\"c\",\"type\":\"user\",\"content\":\"<session_context>x\"}\n");
  home.write(base + "/tmp/other/.project_root", "/elsewhere");
  // This is the newest chat of all, at second 9. If the workspace filter failed, it would show up
  // at the head of every list.
  home.write(base + "/tmp/other/chats/session-e.jsonl", chat_line("se", "2026-01-01T00:00:09Z", "other"));
}

std::vector<std::string> ids_of(const json& rows) {
  std::vector<std::string> out;
  for (const auto& row : rows) out.push_back(row["sessionId"].get<std::string>());
  return out;
}

TEST(GeminiHistoryCommands, ListLoadDeleteWhereverTheHomeIs) {
  struct Case {
    const char* name;
    std::optional<std::string> home_dir;  // relative to the temp root
    std::optional<std::string> variable;
    std::string base;  // where gemini keeps its chats then
  };
  // The second case sets both places and expects "g", so the configured directory wins over the
  // variable. The third shows that a directory already ending in .gemini is used as it is, with no
  // second .gemini added.
  const Case cases[] = {
      {"default", std::nullopt, std::nullopt, "home/.gemini"},
      {"homeDir", "g", "v", "g/.gemini"},
      {"homeDir .gemini", "g/.gemini", std::nullopt, "g/.gemini"},
      {"inherited variable", std::nullopt, "v", "v/.gemini"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempHome home;
    write_chats(home, c.base);
    if (c.variable) env::set_override("GEMINI_CLI_HOME", (home.root() / *c.variable).string());
    testing::ProgramDispatcher program(home);
    program.state->engine_manager = std::make_shared<EngineManager>();
    // Without a home_dir the manager stays unconfigured, which leaves the variable or the default
    // home to decide.
    if (c.home_dir)
      program.state->engine_manager->set_engine_config(EngineType::Gemini,
                                                       EngineConfig{.home_dir = (home.root() / *c.home_dir).string()});

    auto list = program.call("list_gemini_sessions", json{{"workspacePath", "/w/app"}});
    ASSERT_TRUE(list) << list.error();
    auto rows = *list->to_value();
    // Rows run from newest to oldest by lastUpdated: seconds 3, 2, 1. Both copies of "sb" are
    // listed, while the context-only "sd" and the other workspace's "se" are missing.
    EXPECT_EQ(ids_of(rows), (std::vector<std::string>{"sb", "sb", "sa"}));
    EXPECT_EQ(rows[0]["firstMessage"], "second");
    EXPECT_EQ(rows[0]["messageCount"], 3);
    // The limit applies after sorting, so a limit of 1 gives the newest chat and not just the
    // first file found.
    EXPECT_EQ(ids_of(*program.call("list_gemini_sessions", json{{"workspacePath", "/w/app"}, {"limit", 1}})->to_value()),
              std::vector<std::string>{"sb"});

    // Blanks around the id are trimmed. Of the two "sb" chats the newer one is loaded, hence the
    // text "second".
    auto load = program.call("load_gemini_session", json{{"workspacePath", "/w/app"}, {"sessionId", " sb "}});
    ASSERT_TRUE(load) << load.error();
    // The context message is left out here although the list counted it. The token counts the chat
    // does not give come back as null, not zero.
    EXPECT_EQ(*load->to_value(), json_of(R"({"messages":[
        {"id":"u","role":"user","text":"second","kind":"message"},
        {"id":"r","role":"assistant","text":"ok","kind":"message"}],
        "usage":{"inputTokens":3,"outputTokens":1,"cacheCreationInputTokens":null,"cacheReadInputTokens":null}})"));
    // The chat "se" exists on disk but belongs to another workspace, so it is reported as not
    // found. An id with a slash gets a different error, which calls the id itself invalid.
    EXPECT_EQ(program.call("load_gemini_session", json{{"workspacePath", "/w/app"}, {"sessionId", "se"}}).error(),
              "Gemini session not found: se");
    EXPECT_EQ(program.call("load_gemini_session", json{{"workspacePath", "/w/app"}, {"sessionId", "a/b"}}).error(),
              "[SESSION_NOT_FOUND] Invalid Gemini session id");

    // Only the first chat of the id goes; the copy stays listed.
    auto deleted = program.call("delete_gemini_session", json{{"workspacePath", "/w/app"}, {"sessionId", "sb"}});
    ASSERT_TRUE(deleted) << deleted.error();
    EXPECT_EQ(deleted->text(), "null");
    EXPECT_FALSE(fs::exists(home.root() / c.base / "tmp/app/chats/session-b.jsonl"));
    EXPECT_TRUE(fs::exists(home.root() / c.base / "tmp/app/chats/session-c.jsonl"));
    // With session-b.jsonl gone, the older copy still answers to "sb", so the same id can be
    // deleted again.
    EXPECT_EQ(ids_of(*program.call("list_gemini_sessions", json{{"workspacePath", "/w/app"}})->to_value()),
              (std::vector<std::string>{"sb", "sa"}));
    // Delete puts the [SESSION_NOT_FOUND] code before its message for an unknown id; load gives
    // its message without one.
    EXPECT_EQ(program.call("delete_gemini_session", json{{"workspacePath", "/w/app"}, {"sessionId", "zz"}}).error(),
              "[SESSION_NOT_FOUND] Gemini session file not found: zz");
  }
}

TEST(GeminiHistoryCommands, RemoteModeForwardsByName) {
  testing::TempHome home;
  // Declared before the dispatcher because the wired call writes into it by reference and so needs
  // it to outlive the program.
  std::vector<std::pair<std::string, json>> sent;
  testing::ProgramDispatcher program(home, [&](testing::ProgramDispatcher::Wiring& wiring) {
    wiring.remote.active = [] { return true; };
    // Stands in for the remote side: it records each request and answers with the method's name,
    // so a reply shows which method was really forwarded.
    wiring.remote.call = [&](std::string_view method, const json& params) -> Result<json> {
      sent.emplace_back(std::string(method), params);
      return json{{"answer", std::string(method)}};
    };
  });
  // A Windows path into a WSL distribution. The remote side knows only the Linux path, so the host
  // and distribution parts are stripped and /home/me/app is sent.
  const std::string wsl = "\\\\wsl.localhost\\Debian\\home\\me\\app";
  auto answer_of = [](const std::string& method) { return json{{"answer", method}}; };
  EXPECT_EQ(*program.call("list_gemini_sessions", json{{"workspacePath", wsl}})->to_value(),
            answer_of("list_gemini_sessions"));
  // The id "a/b" is refused locally in the test above, but in remote mode it is forwarded
  // untouched and judging it is left to the other side.
  EXPECT_EQ(*program.call("load_gemini_session", json{{"workspacePath", "/w"}, {"sessionId", "a/b"}})->to_value(),
            answer_of("load_gemini_session"));
  // Delete ignores the content of the remote answer and returns null, the same as it does locally.
  EXPECT_EQ(program.call("delete_gemini_session", json{{"workspacePath", "/w"}, {"sessionId", "x"}})->text(), "null");
  ASSERT_EQ(sent.size(), 3u);
  // A limit the caller left out is sent as an explicit null, not omitted.
  EXPECT_EQ(sent[0].second, json_of(R"({"workspacePath":"/home/me/app","limit":null})"));
  EXPECT_EQ(sent[1].second, json_of(R"({"workspacePath":"/w","sessionId":"a/b"})"));
  EXPECT_EQ(sent[2].first, "delete_gemini_session");
}

TEST(GeminiHistoryCommands, TheDaemonServesTheThree) {
  testing::TempHome home;
  write_chats(home, "v/.gemini");
  // Set before the daemon starts, since the daemon has to find its chats under v/.gemini.
  env::set_override("GEMINI_CLI_HOME", (home.root() / "v").string());
  auto daemon = testing::DaemonProcess::start({.token = "tok", .data_dir = home.root() / "daemon-data"});
  ASSERT_TRUE(daemon);
  auto client = testing::LineClient::connect(daemon->port());
  ASSERT_TRUE(client);
  // Authentication comes first on the connection, with the token the daemon was started with. The
  // test stops here on failure, as the later calls depend on it.
  ASSERT_EQ(client->call(R"({"id":0,"method":"auth","params":"tok"})"),
            R"({"id":0,"result":{"channel":"control","ok":true}})");
  auto result = [&](const std::string& line) { return json_of(client->call(line).value_or("")); };
  auto list = result(R"({"id":1,"method":"list_gemini_sessions","params":{"workspacePath":"/w/app"}})");
  EXPECT_EQ(ids_of(list["result"]), (std::vector<std::string>{"sb", "sb", "sa"}));
  // The load of "sa" has to come before the delete below, which removes the same chat.
  auto load = result(R"({"id":2,"method":"load_gemini_session","params":{"workspacePath":"/w/app","sessionId":"sa"}})");
  EXPECT_EQ(load["result"]["messages"][0]["text"], "first");
  // The daemon answers a delete with {"ok":true}, where the command table gives null.
  EXPECT_EQ(result(R"({"id":3,"method":"delete_gemini_session","params":{"workspacePath":"/w/app","sessionId":"sa"}})"),
            json_of(R"({"id":3,"result":{"ok":true}})"));
  EXPECT_FALSE(fs::exists(home.root() / "v/.gemini/tmp/app/chats/session-a.jsonl"));
  // A lone dot is refused as an id just like one with a slash, and the daemon wraps the same error
  // text in an error object.
  EXPECT_EQ(result(R"({"id":4,"method":"load_gemini_session","params":{"workspacePath":"/w/app","sessionId":"."}})"),
            json_of(R"({"id":4,"error":{"message":"[SESSION_NOT_FOUND] Invalid Gemini session id"}})"));
}

}  // namespace
}  // namespace tolvex::engine::gemini_history
