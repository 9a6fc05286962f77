// The Claude history's six commands as the front end calls them, the same
// six methods of the real tolvex_daemon, and remote mode.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <mutex>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "support/json_text.h"
#include "support/line_client.h"
#include "support/temp_dir.h"
#include "../../vendors/program_dispatcher.h"

namespace tolvex::engine::claude_history {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::json_of;
using testing::json_text;

// Three places must agree on this path: this constant, the cwd in the transcript's first line and
// the folder name -x-app the fixture writes to. The listing's strict-match status depends on that
// agreement.
constexpr const char* kWorkspace = "/x/app";

// Three lines, one entry each. The last has its text at block 0 and the image at block 1, which is
// where the locator's lineIndex 2 and blockIndex 1 come from. Adding a line or block before the
// image changes both numbers.
std::string transcript(const std::string& image) {
  return R"({"type":"user","uuid":"m1","timestamp":"2026-01-01T00:00:01Z","cwd":"/x/app","sessionId":"s1","message":{"role":"user","content":"first question"}})"
         "\n"
         R"({"type":"assistant","uuid":"a1","timestamp":"2026-01-01T00:00:02Z","sessionId":"s1","message":{"role":"assistant","content":[{"type":"text","text":"first answer"}],"usage":{"input_tokens":3,"output_tokens":4}}})"
         "\n"
         R"({"type":"user","uuid":"m2","timestamp":"2026-01-01T00:00:03Z","sessionId":"s1","message":{"role":"user","content":[{"type":"text","text":"see"},{"type":"image","source":{"type":"base64","media_type":"image/png","data":")" +
         image + R"("}}]}})" "\n";
}

struct Fixture {
  testing::TempHome home;
  // 307200 characters, long enough that the loader defers the image instead of sending it inline.
  // The length is a multiple of four, so it is also well-formed base64.
  std::string image = std::string(300 * 1024, 'Z');
  fs::path projects() const { return home.home() / ".claude" / "projects"; }

  // The path given to write starts at the temporary root, hence the leading home/, while
  // projects() starts from the home folder inside it. Both lead to the same place.
  Fixture() { home.write("home/.claude/projects/-x-app/s1.jsonl", transcript(image)); }

  // Maps each path to its content, so comparing two snapshots reveals files that were added,
  // removed or rewritten. Empty folders and file times are not part of it.
  std::map<std::string, std::string> files() const {
    std::map<std::string, std::string> out;
    for (auto& e : fs::recursive_directory_iterator(home.home() / ".claude"))
      if (e.is_regular_file()) out[e.path().string()] = testing::read_file(e.path());
    return out;
  }
};

// Puts success and failure into one string, so a single comparison or table column can expect
// either.
std::string answer_text(const command_registry::CommandAnswer& answer) {
  return answer ? answer->text() : "error: " + answer.error();
}

TEST(ClaudeHistoryCommands, SixCommandsThroughTheDesktopTable) {
  Fixture f;
  testing::ProgramDispatcher program(f.home);
  auto list = program.call("list_claude_sessions", {{"workspacePath", kWorkspace}});
  ASSERT_TRUE(list) << list.error();
  // The whole text is compared, so key order counts too. The times are the first and last entries'
  // timestamps in milliseconds: 00:00:01Z gives ...601000 and 00:00:03Z gives ...603000. The size
  // is read from disk because it depends on the image.
  EXPECT_EQ(list->text(),
            R"([{"sessionId":"s1","firstMessage":"first question","updatedAt":1767225603000,"createdAt":1767225601000,)"
            R"("messageCount":3,"fileSizeBytes":)" + std::to_string(fs::file_size(f.projects() / "-x-app" / "s1.jsonl")) +
                R"(,"cwd":"/x/app","attributionStatus":"strict-match","attributionReason":"claude-transcript-cwd"}])");

  auto load = program.call("load_claude_session", {{"workspacePath", kWorkspace}, {"sessionId", "s1"}});
  ASSERT_TRUE(load) << load.error();
  json loaded = json_of(load->text());
  ASSERT_EQ(loaded["messages"].size(), 3u);
  // The locator goes back to the hydrate command exactly as the load answer gave it; the front end
  // does not build one itself.
  json locator = loaded["messages"][2]["deferredImages"][0]["locator"];
  // json sorts its keys, so this text is alphabetical whatever order the answer used.
  EXPECT_EQ(json_text(locator), R"({"blockIndex":1,"lineIndex":2,"mediaType":"image/png","messageId":"m2","sessionId":"s1"})");
  auto image = program.call("hydrate_claude_deferred_image", {{"workspacePath", kWorkspace}, {"locator", locator}});
  ASSERT_TRUE(image) << image.error();
  EXPECT_EQ(json_of(image->text())["src"], "data:image/png;base64," + f.image);

  auto fork = program.call("fork_claude_session", {{"workspacePath", kWorkspace}, {"sessionId", "s1"}});
  ASSERT_TRUE(fork) << fork.error();
  json forked = json_of(fork->text());
  std::string new_id = forked["sessionId"];
  // The new id differs on each run, so it is read from the answer first and then used to check the
  // full text, where it appears twice.
  EXPECT_EQ(fork->text(), R"({"thread":{"id":"claude:)" + new_id + R"("},"sessionId":")" + new_id + R"("})");
  auto rewind = program.call("fork_claude_session_from_message",
                             {{"workspacePath", kWorkspace}, {"sessionId", "s1"}, {"messageId", "m2"}});
  ASSERT_TRUE(rewind) << rewind.error();
  std::string rewind_id = json_of(rewind->text())["sessionId"];
  auto listed = json_of(program.call("list_claude_sessions", {{"workspacePath", kWorkspace}, {"limit", 10}})->text());
  // The source, the fork and the rewind: both copies are sessions of their own in the same
  // project.
  EXPECT_EQ(listed.size(), 3u);

  EXPECT_EQ(answer_text(program.call("delete_claude_session", {{"workspacePath", kWorkspace}, {"sessionId", rewind_id}})),
            "null");
  // Deleting twice is an error, not a silent success, and the message names the id.
  EXPECT_EQ(answer_text(program.call("delete_claude_session", {{"workspacePath", kWorkspace}, {"sessionId", rewind_id}})),
            "error: Session file not found: " + rewind_id);
  // An id with a path in it is refused as an id, with a different message from that of a missing
  // file.
  EXPECT_EQ(answer_text(program.call("load_claude_session", {{"workspacePath", kWorkspace}, {"sessionId", "../s1"}})),
            "error: [SESSION_NOT_FOUND] Invalid Claude session id");
}

TEST(ClaudeHistoryCommands, DaemonServesTheSameAnswers) {
  Fixture f;
  testing::ProgramDispatcher program(f.home);
  auto daemon = testing::DaemonProcess::start({.token = "tok", .data_dir = f.home.root() / "daemon-data"});
  ASSERT_TRUE(daemon);
  auto client = testing::LineClient::connect(daemon->port());
  ASSERT_TRUE(client);
  // Authentication comes before the other calls and uses id 0; the counter below starts its calls
  // at 1.
  ASSERT_EQ(client->call(R"({"id":0,"method":"auth","params":"tok"})"),
            R"({"id":0,"result":{"channel":"control","ok":true}})");
  int id = 0;
  auto rpc = [&](const std::string& method, const json& params) {
    ++id;
    auto line = client->call(fmt::format(R"({{"id":{},"method":"{}","params":{}}})", id, method, json_text(params)));
    return line.value_or("");
  };
  // Uses the id of the latest call, since rpc and this lambda share the counter by reference.
  auto result_of = [&](const std::string& text) { return fmt::format(R"({{"id":{},"result":{}}})", id, text); };
  // The daemon's line for a call, and what it must equal (its id known once sent).
  auto same = [&](const std::string& method, const json& params, const std::string& expected_result) {
    // The call must be a statement of its own. Inside EXPECT_EQ the arguments have no fixed order,
    // and result_of could run before rpc has raised the id.
    auto line = rpc(method, params);
    EXPECT_EQ(line, result_of(expected_result)) << method;
  };

  json list_params{{"workspacePath", kWorkspace}};
  same("list_claude_sessions", list_params, program.call("list_claude_sessions", list_params)->text());
  // The spaces around the id are deliberate: both sides must trim it and still load s1.
  json load_params{{"workspacePath", kWorkspace}, {"sessionId", " s1 "}};
  auto page = program.call("load_claude_session", load_params);
  ASSERT_TRUE(page) << page.error();
  same("load_claude_session", load_params, page->text());
  json locator = json_of(page->text())["messages"][2]["deferredImages"][0]["locator"];
  json hydrate_params{{"workspacePath", kWorkspace}, {"locator", locator}};
  same("hydrate_claude_deferred_image", hydrate_params,
       program.call("hydrate_claude_deferred_image", hydrate_params)->text());
  EXPECT_EQ(json_of(rpc("hydrate_claude_deferred_image", {{"workspacePath", kWorkspace}}))["error"]["message"],
            "missing `locator`");

  // Checked piece by piece instead of through same, because a second fork made by the program
  // would have another id.
  auto fork = json_of(rpc("fork_claude_session", {{"workspacePath", kWorkspace}, {"sessionId", "s1"}}));
  std::string new_id = fork["result"]["sessionId"];
  EXPECT_EQ(fork["result"]["thread"]["id"], "claude:" + new_id);
  EXPECT_TRUE(fs::exists(f.projects() / "-x-app" / (new_id + ".jsonl")));
  auto rewind = json_of(rpc("fork_claude_session_from_message",
                            {{"workspacePath", kWorkspace}, {"sessionId", "s1"}, {"messageId", "nope"}}));
  EXPECT_EQ(rewind["error"]["message"], "Target user message not found in session s1: nope");
  // The daemon answers a deletion with an object, where the desktop table answers null.
  same("delete_claude_session", {{"workspacePath", kWorkspace}, {"sessionId", new_id}}, R"({"ok":true})");
  EXPECT_FALSE(fs::exists(f.projects() / "-x-app" / (new_id + ".jsonl")));
  EXPECT_EQ(json_of(rpc("delete_claude_session", {{"workspacePath", kWorkspace}, {"sessionId", ".."}}))["error"]["message"],
            "[SESSION_NOT_FOUND] Invalid Claude session id");
}

TEST(ClaudeHistoryCommands, RemoteModeForwardsAndTouchesNothingLocal) {
  Fixture f;
  // Guards sent, which the remote handler fills and the loop below reads. Both are declared before
  // program, so they outlive the handler that refers to them.
  std::mutex mutex;
  std::vector<std::pair<std::string, std::string>> sent;
  testing::ProgramDispatcher program(f.home, [&](testing::ProgramDispatcher::Wiring& w) {
    w.remote.active = [] { return true; };
    w.remote.call = [&](std::string_view method, const json& params) -> Result<json> {
      std::lock_guard lock(mutex);
      sent.emplace_back(std::string(method), json_text(params));
      // The call is recorded before this error is returned, so the failing command's parameters
      // can be checked as well.
      if (method == "load_claude_session") return Err("daemon says no");
      return json{{"from", "daemon"}};
    };
  });
  auto before = f.files();
  json locator{{"any", "thing"}};
  struct Case {
    const char* command;
    json args;
    const char* answer;
    const char* forwarded;
  };
  // Forwarded parameters are not always the caller's. A missing limit is sent as null, and the WSL
  // share path becomes /x/app. The load id keeps its leading space, so trimming is left to the
  // daemon. The delete row expects null although the remote returned an object.
  const Case cases[] = {
      {"list_claude_sessions", {{"workspacePath", kWorkspace}}, R"({"from":"daemon"})",
       R"({"limit":null,"workspacePath":"/x/app"})"},
      {"load_claude_session", {{"workspacePath", kWorkspace}, {"sessionId", " s1"}}, "error: daemon says no",
       R"({"sessionId":" s1","workspacePath":"/x/app"})"},
      {"hydrate_claude_deferred_image", {{"workspacePath", "\\\\wsl$\\Ubuntu\\x\\app"}, {"locator", locator}},
       R"({"from":"daemon"})", R"({"locator":{"any":"thing"},"workspacePath":"/x/app"})"},
      {"delete_claude_session", {{"workspacePath", kWorkspace}, {"sessionId", "s1"}}, "null",
       R"({"sessionId":"s1","workspacePath":"/x/app"})"},
      {"fork_claude_session", {{"workspacePath", kWorkspace}, {"sessionId", "s1"}}, R"({"from":"daemon"})",
       R"({"sessionId":"s1","workspacePath":"/x/app"})"},
      {"fork_claude_session_from_message", {{"workspacePath", kWorkspace}, {"sessionId", "s1"}, {"messageId", "m2"}},
       R"({"from":"daemon"})", R"({"messageId":"m2","sessionId":"s1","workspacePath":"/x/app"})"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(answer_text(program.call(c.command, c.args)), c.answer) << c.command;
    // Taken after the call has returned. The handler locks the same mutex, so holding it during
    // the call would block.
    std::lock_guard lock(mutex);
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent.back().first, c.command);
    EXPECT_EQ(sent.back().second, c.forwarded) << c.command;
  }
  // A local s1 exists throughout, so a deletion or fork carried out here would show up as a
  // difference.
  EXPECT_EQ(f.files(), before);
}

}  // namespace
}  // namespace tolvex::engine::claude_history
