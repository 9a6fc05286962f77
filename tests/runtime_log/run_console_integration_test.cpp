/*
 * Drives the run console through program commands, with real shells, scripts and processes behind
 * the runtime-console terminal. A start call answers once the run is under way; later output and
 * status changes arrive as events, so the tests wait for those before they read the session back.
 * Where npm is needed, a fake script stands in for it, found through a directory placed first in
 * PATH. A run can end by its marker, by its process exiting early or by a stop, and the tests
 * compare the record that each leaves.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "core/env.h"
#include "core/process.h"
#include "support/waits.h"
#include "terminal/terminal_fixture.h"

namespace tolvex::runtime_log {
namespace {

using nlohmann::json;
using testing::TerminalProgram;

// Each test gets its own program, workspace and bin directory, so events and sessions do not carry
// over from one test to the next.
class RunConsole : public ::testing::Test {
 protected:
  TerminalProgram t;
  testing::TempDir bin{"bin"};

  void SetUp() override {
    // The new directory goes in front so that its npm hides an installed one, while the rest of
    // PATH still supplies tools such as seq. It has to be set before a run starts.
    env::set_override("PATH", bin.path().string() + ":" + env::get_or("PATH", "/usr/bin:/bin"));
    // One dev script and no lock file, so detection yields a single profile, node-dev, with "npm
    // run dev".
    t.workspace.write("package.json", R"({"scripts": {"dev": "serve"}})");
  }
  // The execute bit is needed for the shell to run the file as npm. The body sees the arguments,
  // so "$*" is "run dev" for the detected profile.
  void fake_npm(const std::string& body) {
    auto path = bin.write("npm", "#!/bin/sh\n" + body + "\n");
    ::chmod(path.c_str(), 0755);
  }
  // Uses EXPECT because ASSERT cannot be used in a function that returns a value. After a failure
  // the caller gets null JSON, whose field lookups give null, so later comparisons fail instead of
  // crashing.
  json call(const std::string& command, json args) {
    auto answer = t.program->call(command, args);
    EXPECT_TRUE(answer) << command << ": " << answer.error();
    return answer ? *answer->to_value() : json();
  }
  // Statuses come back in the order the events were recorded, so a test can compare the whole
  // sequence.
  std::vector<std::string> statuses(const std::string& event) {
    std::vector<std::string> out;
    for (const auto& e : t.events->events())
      if (e.name == event) out.push_back(e.payload["status"]);
    return out;
  }
};

TEST_F(RunConsole, NodeRunReachesItsMarkerEndsByItselfAndALateMarkChangesNothing) {
  fake_npm("echo \"npm ran $*\"");
  // Left by an earlier run of the program: the next start removes it.
  auto stale = t.home.write("data/run-scripts/stale.sh", "exit 9\n");
  auto started = call("runtime_log_start", {{"workspaceId", "w1"}});
  EXPECT_EQ(started["status"], "running");
  EXPECT_EQ(started["commandPreview"], "npm run dev");
  EXPECT_EQ(started["profileId"], "node-dev");
  EXPECT_TRUE(started["stoppedAtMs"].is_null());
  ASSERT_TRUE(t.events->wait_for_output("runtime-console", "[tolvex Run] __EXIT__:0"));
  auto output = t.events->output_of("runtime-console");
  // The typed line is only the script's path, so the marker shows once.
  EXPECT_EQ(output.find("__EXIT__"), output.rfind("__EXIT__")) << output;
  EXPECT_NE(output.find("npm ran run dev"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(stale));
  // The run's process ended with the script, and so did the run.
  ASSERT_TRUE(testing::eventually([&] { return t.events->count("runtime-log:session-exited") == 1; }));
  EXPECT_EQ(statuses("runtime-log:status-changed"), (std::vector<std::string>{"starting", "running", "stopped"}));
  auto ended = call("runtime_log_get_session", {{"workspaceId", "w1"}});
  EXPECT_EQ(ended["status"], "stopped");
  EXPECT_EQ(ended["exitCode"], 0);
  EXPECT_EQ(ended["startedAtMs"], started["startedAtMs"]);

  // The page's mark of the same end, or one of another run, changes nothing.
  auto late = call("runtime_log_mark_exit", {{"workspaceId", "w1"}, {"exitCode", 1}, {"startedAtMs", 1}});
  EXPECT_EQ(late, ended);
  // This mark does match the run. Comparing the whole record shows that even the stop time is not
  // refreshed, and the count below shows that no second exit event is sent.
  auto marked = call("runtime_log_mark_exit",
                     {{"workspaceId", "w1"}, {"exitCode", 0}, {"startedAtMs", started["startedAtMs"]}});
  EXPECT_EQ(marked, ended);
  EXPECT_EQ(t.events->count("runtime-log:session-exited"), 1u);
}

// The run ends with its process's own status when no marker is printed: the
// command exits the script, or the person types `exit N` into what the run
// reads from its terminal.
TEST_F(RunConsole, ARunThatExitsBeforeItsMarkerEndsWithItsStatus) {
  struct Case {
    const char* command;
    const char* typed;  // written to the run's terminal once it runs, or none
    int code;
    const char* last_output;  // printed right before the end: shown all the same
  };
  // The first case floods the terminal right before exiting, so ending the run too early would
  // lose the last line, 20000. In the second, eval runs the typed "exit 4" in the script's own
  // shell, which ends before the marker line.
  const Case cases[] = {{"seq 1 20000; exit 3", nullptr, 3, "\n20000"},
                        {"echo asking; read line; eval \"$line\"", "exit 4\n", 4, "asking"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    // Events pile up over the loop, so the wait is for one more than before: 0 to 1 in the first
    // case, 1 to 2 in the second.
    auto before = t.events->count("runtime-log:session-exited");
    auto started = call("runtime_log_start", {{"workspaceId", "w1"}, {"commandOverride", c.command}});
    ASSERT_EQ(started["status"], "running");
    if (c.typed) {
      // "asking" is printed just before the read, so the typed line is sent to a script that is
      // known to be running.
      ASSERT_TRUE(t.events->wait_for_output("runtime-console", "asking"));
      call("terminal_write", {{"workspaceId", "w1"}, {"terminalId", "runtime-console"}, {"data", c.typed}});
    }
    ASSERT_TRUE(testing::eventually([&] { return t.events->count("runtime-log:session-exited") == before + 1; }));
    auto ended = call("runtime_log_get_session", {{"workspaceId", "w1"}});
    EXPECT_EQ(ended["status"], "failed");
    EXPECT_EQ(ended["exitCode"], c.code);
    EXPECT_EQ(ended["error"], "Process exited with code " + std::to_string(c.code) + ".");
    EXPECT_EQ(ended["startedAtMs"], started["startedAtMs"]);
    EXPECT_NE(t.events->output_of("runtime-console").find(c.last_output), std::string::npos);
  }
  EXPECT_EQ(t.events->output_of("runtime-console").find("__EXIT__"), std::string::npos);
}

TEST_F(RunConsole, StopEndsTheServerAndFreesItsPort) {
  // exec puts the server in place of the npm shell, leaving no shell in between. Binding port 0
  // lets the system pick a free port, and the number is printed between "port=" and "=" so that
  // its end can be recognised.
  fake_npm("exec /usr/bin/python3 -c \"import socket,time; s=socket.socket(); s.bind(('127.0.0.1', 0)); s.listen(); "
           "print('port=%d=' % s.getsockname()[1], flush=True); time.sleep(300)\"");
  call("runtime_log_start", {{"workspaceId", "w1"}});
  // The terminal turns the newline into \r\n. Waiting for the closing "=" as well makes sure that
  // the port's digits have arrived in full.
  ASSERT_TRUE(t.events->wait_for_output("runtime-console", "=\r\n"));
  auto output = t.events->output_of("runtime-console");
  // Skips the 5 characters of "port=", and stoi stops at the next "=": "port=40123=" gives 40123.
  auto port = static_cast<std::uint16_t>(std::stoi(output.substr(output.rfind("port=") + 5)));
  // Shows that the port is in use before the stop; without this, the empty list expected
  // afterwards would prove nothing.
  ASSERT_FALSE(process::tcp_listener_pids(port).empty());
  // The script is private to the user while it runs, and gone after the stop.
  auto scripts = t.home.data() / "run-scripts";
  struct stat folder{}, file{};
  ASSERT_EQ(::stat(scripts.c_str(), &folder), 0);
  EXPECT_EQ(folder.st_mode & 0777, 0700u);
  // Takes the first entry of the folder, which must be read before the stop because the stop
  // removes the script.
  auto staged = std::filesystem::directory_iterator(scripts)->path();
  ASSERT_EQ(::stat(staged.c_str(), &file), 0);
  EXPECT_EQ(file.st_mode & 0777, 0600u);
  auto stopped = call("runtime_log_stop", {{"workspaceId", "w1"}});
  EXPECT_TRUE(std::filesystem::is_empty(scripts));
  EXPECT_EQ(stopped["status"], "stopped");
  // A requested stop is "stopped" with a null error although its code is not zero, whereas a run
  // that exits by itself with 3 or 4 is "failed".
  EXPECT_EQ(stopped["exitCode"], 130);
  EXPECT_TRUE(stopped["error"].is_null());
  // Checked without a wait: the port must already be free when the stop call returns.
  EXPECT_TRUE(process::tcp_listener_pids(port).empty());
  EXPECT_EQ(statuses("runtime-log:session-exited"), (std::vector<std::string>{"stopped"}));
}

TEST_F(RunConsole, RefusalsAndRecordsWithoutARun) {
  // Unlike call(), this does not fail the test on an error but returns its text. A command that
  // wrongly succeeds gives "ok" and shows up as a mismatch.
  auto error_of = [&](const std::string& command, json args) {
    auto answer = t.program->call(command, args);
    return answer ? std::string("ok") : std::string(answer.error());
  };
  // go-run is a known id that this workspace does not offer, so the message lists what was
  // detected; an unknown id gets a different message, even when a command override is given.
  EXPECT_EQ(error_of("runtime_log_start", {{"workspaceId", "w1"}, {"profileId", "go-run"}}),
            "Requested runtime profile `go-run` is not available. Detected: node-dev.");
  EXPECT_EQ(error_of("runtime_log_start", {{"workspaceId", "w1"}, {"profileId", "x"}, {"commandOverride", " ls "}}),
            "Unknown runtime profile id: x");
  EXPECT_EQ(error_of("runtime_log_start", {{"workspaceId", "nope"}}), "Workspace not found: nope");
  // Refused starts leave no trace: no event is sent, and the session lookup below still gives
  // null.
  EXPECT_TRUE(t.events->events().empty());
  EXPECT_TRUE(call("runtime_log_get_session", {{"workspaceId", "w1"}}).is_null());
  EXPECT_EQ(call("runtime_log_detect_profiles", {{"workspaceId", "w1"}}),
            json::array({{{"id", "node-dev"}, {"defaultCommand", "npm run dev"}, {"detectedStack", "node"}}}));

  // Stopping without a run still succeeds and produces a record. The raw text is kept because
  // parsed JSON objects sort their keys and would hide the order being checked.
  auto stop_answer = t.program->call("runtime_log_stop", {{"workspaceId", "w1"}});
  ASSERT_TRUE(stop_answer);
  // Every key, in this order, absent ones as null.
  EXPECT_TRUE(stop_answer->text().starts_with(
      R"({"workspaceId":"w1","terminalId":"runtime-console","status":"stopped","commandPreview":null,"profileId":null,)"
      R"("detectedStack":null,"startedAtMs":)"))
      << stop_answer->text();
  // The two timestamps vary from run to run, so the text is checked from both ends around them.
  EXPECT_TRUE(stop_answer->text().ends_with(R"(,"exitCode":130,"error":null})")) << stop_answer->text();
  auto stopped = *stop_answer->to_value();
  EXPECT_EQ(stopped["exitCode"], 130);
  EXPECT_TRUE(stopped["commandPreview"].is_null());
  // No run was started in w2, so the mark creates the record itself and uses one moment for both
  // start and stop.
  auto failed = call("runtime_log_mark_exit", {{"workspaceId", "w2"}, {"exitCode", -1}});
  EXPECT_EQ(failed["status"], "failed");
  EXPECT_EQ(failed["error"], "Process exited with code -1.");
  EXPECT_EQ(failed["startedAtMs"], failed["stoppedAtMs"]);

  // Left to the end because it changes how later calls answer. Both commands worked above with the
  // same arguments, so the refusals come from the mode alone.
  t.program->state->app_settings.with([](types::AppSettings& s) { s.backend_mode = types::BackendMode::Remote; });
  EXPECT_EQ(error_of("runtime_log_get_session", {{"workspaceId", "w1"}}),
            "runtime_log_get_session is not supported in remote mode yet.");
  EXPECT_EQ(error_of("runtime_log_detect_profiles", {{"workspaceId", "w1"}}),
            "runtime_log_detect_profiles is not supported in remote mode yet.");
}

}  // namespace
}  // namespace tolvex::runtime_log
