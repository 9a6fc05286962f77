// Thread titles and Codex session deletes through the real tolvex_daemon:
// the title form, the "ok" form, the protocol's parameter texts, and ids that
// could name a path refused before anything is archived or removed.
#include <gtest/gtest.h>

#include <thread>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "command_registry/dispatcher.h"
#include "engine/cli_engine.h"
#include "engine/manager.h"
#include "program/commands.h"
#include "state/app_state.h"
#include "support/commands.h"
#include "support/json_text.h"
#include "support/line_client.h"
#include "support/temp_dir.h"

namespace tolvex::daemon {
namespace {

using nlohmann::json;
using tolvex::testing::json_of;

// Drives a daemon process over its line protocol and compares the raw JSON answers. Both tests
// start a DaemonProcess under a fresh temporary home, connect a LineClient to its port and
// authenticate with request 0 before any other call. The first then sends a fixed table of
// requests over one connection, where later requests depend on titles that earlier ones stored.
// The second sets titles through the daemon and through an in-process Dispatcher at the same time,
// then asks the daemon for the whole list.
TEST(DaemonTitlesAndDeletes, AnswerFormsAndTexts) {
  tolvex::testing::TempHome home;
  auto daemon = tolvex::testing::DaemonProcess::start({.token = "tok", .data_dir = home.root() / "daemon-data"});
  ASSERT_TRUE(daemon);
  auto client = tolvex::testing::LineClient::connect(daemon->port());
  ASSERT_TRUE(client);
  // The token must equal the one given to start above. Answers are compared as whole strings, so
  // key order counts: it is alphabetical, which puts error before id but result after it.
  ASSERT_EQ(client->call(R"({"id":0,"method":"auth","params":"tok"})"),
            R"({"id":0,"result":{"channel":"control","ok":true}})");
  struct Case {
    const char* request;
    const char* answer;
  };
  // In this order: the title is set, moved to another thread, then listed.
  const Case cases[] = {
      {R"({"id":1,"method":"set_thread_title","params":{"workspaceId":"w","threadId":"t1","title":"Hello"}})",
       R"({"id":1,"result":"Hello"})"},
      {R"({"id":2,"method":"rename_thread_title_key","params":{"workspaceId":"w","oldThreadId":"t1","newThreadId":"t2"}})",
       R"({"id":2,"result":{"ok":true}})"},
      {R"({"id":3,"method":"set_thread_title","params":{"workspaceId":"w","threadId":"t3"}})",
       R"({"error":{"message":"missing or invalid `title`"},"id":3})"},
      {R"({"id":4,"method":"delete_codex_session","params":{"workspaceId":"w","sessionId":"../x"}})",
       R"({"error":{"message":"invalid session_id"},"id":4})"},
      {R"({"id":5,"method":"delete_codex_sessions","params":{"workspaceId":"w","sessionIds":["a/b"]}})",
       R"({"error":{"message":"invalid session_id"},"id":5})"},
      {R"({"id":6,"method":"delete_codex_sessions","params":{"workspaceId":"w","sessionIds":[" "]}})",
       R"({"id":6,"result":{"results":[]}})"},
      {R"({"id":7,"method":"delete_codex_sessions","params":{"workspaceId":"w"}})",
       R"({"error":{"message":"missing `sessionIds`"},"id":7})"},
  };
  // A blank session id (request 6) is dropped and gives an empty result list, while a list that is
  // absent altogether (request 7) is an error.
  for (const auto& c : cases) EXPECT_EQ(client->call(c.request), c.answer) << c.request;
  auto titles = client->call(R"({"id":8,"method":"list_thread_titles","params":{"workspaceId":"w"}})");
  ASSERT_TRUE(titles);
  // Request 1 stored Hello under t1 and request 2 moved it, so the title must now be under t2
  // alone.
  auto listed = json_of(*titles)["result"];
  EXPECT_EQ(listed.value("t2", ""), "Hello") << *titles;
  EXPECT_FALSE(listed.contains("t1")) << *titles;
}

// The daemon and the desktop write the one titles file under its lock: titles
// set by both at once all stay.
TEST(DaemonTitlesAndDeletes, DaemonAndDesktopSettingTitlesTogetherLoseNone) {
  tolvex::testing::TempHome home;
  auto state = state::AppState::load(home.data());
  state->engine_manager = std::make_shared<engine::EngineManager>(engine::CliEngines{});
  command_registry::CommandRegistry registry;
  ASSERT_TRUE(program::register_backend_commands(registry, state));
  // The registry is moved into the dispatcher, so the commands have to be registered before this
  // point.
  command_registry::Dispatcher dispatcher(std::move(registry), command_registry::CommandServices{},
                                          tolvex::testing::app_origin_options());
  auto daemon = tolvex::testing::DaemonProcess::start({.token = "tok", .data_dir = home.root() / "daemon-data"});
  ASSERT_TRUE(daemon);
  auto client = tolvex::testing::LineClient::connect(daemon->port());
  ASSERT_TRUE(client);
  ASSERT_EQ(client->call(R"({"id":0,"method":"auth","params":"tok"})"),
            R"({"id":0,"result":{"channel":"control","ok":true}})");

  constexpr int kRounds = 60;
  // The desktop thread alone touches this vector until join, and the main thread reads it
  // afterwards, so it needs no lock.
  std::vector<std::string> desktop_failures;
  std::thread desktop([&] {
    for (int i = 0; i < kRounds; ++i) {
      auto title = fmt::format("Desk {}", i);
      auto answer = tolvex::testing::call_command(
          dispatcher, "set_thread_title", {{"workspaceId", "w"}, {"threadId", fmt::format("desk-{}", i)}, {"title", title}});
      // The command answers with JSON text, so the title is compared in its quoted form; a failed
      // call records its error instead.
      if (!answer || answer->text() != tolvex::testing::json_text(json(title))) desktop_failures.push_back(answer ? answer->text() : answer.error());
    }
  });
  // EXPECT rather than ASSERT matters here: an early return would destroy a joinable std::thread,
  // which ends the whole program. Ids start at 1 because auth took 0, so round 0 sends id 1 for
  // daemon-0 and expects Daemon 0 back. Doubled braces are fmt's escape for literal ones.
  for (int i = 0; i < kRounds; ++i)
    EXPECT_EQ(client->call(fmt::format(
                  R"({{"id":{0},"method":"set_thread_title","params":{{"workspaceId":"w","threadId":"daemon-{1}","title":"Daemon {1}"}}}})",
                  i + 1, i)),
              fmt::format(R"({{"id":{},"result":"Daemon {}"}})", i + 1, i));
  desktop.join();
  // The streamed part is evaluated on failure only, so front() is not called on an empty vector.
  EXPECT_TRUE(desktop_failures.empty()) << desktop_failures.front();

  auto titles = client->call(R"({"id":999,"method":"list_thread_titles","params":{"workspaceId":"w"}})");
  ASSERT_TRUE(titles);
  auto listed = json_of(*titles)["result"];
  // Sixty rounds on two sides with distinct thread ids make 120 entries; an update built on a
  // stale copy of the file would leave fewer.
  EXPECT_EQ(listed.size(), 2u * kRounds) << *titles;
  for (int i = 0; i < kRounds; ++i) {
    EXPECT_EQ(listed.value(fmt::format("desk-{}", i), ""), fmt::format("Desk {}", i));
    EXPECT_EQ(listed.value(fmt::format("daemon-{}", i), ""), fmt::format("Daemon {}", i));
  }
}

}  // namespace
}  // namespace tolvex::daemon
