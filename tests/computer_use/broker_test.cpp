#include <gtest/gtest.h>

#include "computer_use/broker.h"
#include "computer_use/tree.h"
#include "core/deadline.h"
#include "core/process.h"
#include "support/fake_bin.h"
#include "support/waits.h"
#include "types/json_io.h"

namespace tolvex::testing {
namespace {

namespace fs = std::filesystem;
using namespace computer_use;
using BrokerFailure = ComputerUseBrokerFailureKind;
using BrokerOutcome = ComputerUseBrokerOutcome;

std::vector<std::string> split_nul(const std::string& text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start < text.size()) {
    auto end = text.find('\0', start);
    out.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

// A macOS host whose bridge passes the gate (cached helper, verified this
// session, no recorded host yet), one workspace, and a fake codex that
// records its arguments and environment and prints what the test scripts.
struct BrokerBed {
  ComputerUseTree t;
  FakeBin bin;
  fs::path record = t.root.path() / "record";
  fs::path codex;
  fs::path workspace = t.root.path() / "project";
  fs::path workspace_home = t.root.path() / "ws-codex-home";
  types::AppSettings settings;
  storage::WorkspaceMap workspaces;
  ComputerUseSession session = t.session();

  BrokerBed() {
    t.enable_plugin();
    t.add_cached_helper();
    fs::create_directories(record);
    fs::create_directories(workspace);
    codex = bin.add("codex", "for a in \"$@\"; do printf '%s\\0' \"$a\"; done > '" + (record / "argv").string() +
                                 "'\nprintf '%s' \"$CODEX_HOME\" > '" + (record / "home").string() +
                                 "'\nprintf '%s' \"$PATH\" > '" + (record / "path").string() +
                                 "'\ncat '" + (record / "stdout").string() + "'\ncat '" +
                                 (record / "stderr").string() + "' >&2\nexit $(cat '" +
                                 (record / "code").string() + "')\n");
    script({}, "", 0);
    settings.codex_bin = codex.string();
    types::WorkspaceEntry entry;
    entry.id = "ws";
    entry.name = "Project";
    entry.path = workspace.string();
    entry.settings.codex_home = workspace_home.string();
    workspaces["ws"] = entry;
    auto first = session.detect("join").value();
    session.slot->with([&](auto& slot) { slot = ComputerUseActivationVerification::from_snapshot(first.snapshot); });
  }
  void script(const std::vector<std::string>& lines, std::string_view err, int code) const {
    std::string out;
    for (const auto& l : lines) out += l + "\n";
    write_file(record / "stdout", out);
    write_file(record / "stderr", err);
    write_file(record / "code", std::to_string(code));
  }
  BrokerDeps deps() const {
    return BrokerDeps{.workspaces = [this] { return Result<storage::WorkspaceMap>(workspaces); },
                      .settings = [this] { return Result<types::AppSettings>(settings); }};
  }
  ComputerUseBrokerResult run(ComputerUseBrokerRequest request) const {
    auto result = run_computer_use_codex_broker(session, deps(), request);
    EXPECT_TRUE(result) << (result ? "" : result.error());
    return result ? *result : ComputerUseBrokerResult{};
  }
  std::vector<std::string> argv() const { return split_nul(read_file(record / "argv")); }
};

const std::string kAgent = R"({"type":"item.completed","item":{"id":"i1","type":"agent_message","text":" Done: clicked OK. "}})";

TEST(ComputerUseBroker, ArgumentsPromptAndEnvironment) {
  BrokerBed bed;
  bed.settings.codex_args = "--profile 'my profile'";
  bed.script({kAgent}, "", 0);
  auto result = bed.run({.workspace_id = " ws ", .instruction = "  Open the calculator\n  and add 2+2  ", .model = "  ",
                         .effort = " "});
  EXPECT_EQ(result.outcome, BrokerOutcome::Completed) << result.diagnostic_message.value_or("");
  const std::string prompt =
      "You are running inside the official Codex runtime with the official Computer Use plugin available when this "
      "host is authorized.\n\nThis is an explicit user-requested Computer Use task from tolvex.\n\nTask:\n\"\"\"\n"
      "Open the calculator\n  and add 2+2\n\"\"\"\n\nUse the official Computer Use tools only if they are needed to "
      "inspect or operate desktop apps. Do not edit repository files unless the task explicitly asks for file "
      "changes. If macOS permissions or app approvals are missing, report the exact blocker and stop. Finish with a "
      "concise summary of what you did and the observed result.";
  EXPECT_EQ(bed.argv(), (std::vector<std::string>{"--profile", "my profile", "exec", "--json", "--skip-git-repo-check",
                                                  "--sandbox", "read-only", "-C", bed.workspace.string(), prompt}));
  EXPECT_EQ(read_file(bed.record / "home"), bed.workspace_home.string());
  EXPECT_TRUE(read_file(bed.record / "path").starts_with(bed.bin.dir().string() + ":"));

  bed.run({.workspace_id = "ws", .instruction = "x", .model = " gpt-5.5 ", .effort = " high "});
  auto argv = bed.argv();
  ASSERT_GE(argv.size(), 5u);
  EXPECT_EQ(std::vector<std::string>(argv.end() - 5, argv.end() - 1),
            (std::vector<std::string>{"-m", "gpt-5.5", "-c", "model_reasoning_effort=\"high\""}));
}

TEST(ComputerUseBroker, CompletedRunRecordsTheHost) {
  BrokerBed bed;
  bed.script({kAgent}, "", 0);
  auto result = bed.run({.workspace_id = "ws", .instruction = "do it"});
  EXPECT_EQ(result.outcome, BrokerOutcome::Completed);
  EXPECT_EQ(result.failure_kind, std::nullopt);
  EXPECT_EQ(result.text, "Done: clicked OK.");
  EXPECT_EQ(result.diagnostic_message, "Computer Use task completed through the official Codex runtime.");
  EXPECT_EQ(result.bridge_status.authorization_continuity.kind, ComputerUseAuthorizationContinuityKind::MatchingHost);
  EXPECT_TRUE(read_file(bed.t.continuity_path()).find(bed.t.executable.string()) != std::string::npos);
  EXPECT_FALSE(bed.session.run_lock->held());
}

// A host that cannot be recorded ends the command with the store's error,
// and the run lock is free again.
TEST(ComputerUseBroker, FailedPersistEndsWithTheError) {
  BrokerBed bed;
  write_file(bed.t.root.path() / "not-a-folder", "");
  bed.session.continuity_path = bed.t.root.path() / "not-a-folder" / "computer_use_authorization_continuity.json";
  bed.script({kAgent}, "", 0);
  auto result = run_computer_use_codex_broker(bed.session, bed.deps(), {.workspace_id = "ws", .instruction = "do it"});
  ASSERT_FALSE(result) << result->diagnostic_message.value_or("");
  EXPECT_FALSE(result.error().empty());
  EXPECT_FALSE(bed.session.run_lock->held());
}

// Only a plain lower-case word reaches the config override; anything else
// (a quote, a line break, another key) is left out as a blank effort is.
TEST(ComputerUseBroker, EffortIsAPlainWordOrNothing) {
  BrokerBed bed;
  bed.script({kAgent}, "", 0);
  struct Case {
    std::string effort;
    bool passed;
  };
  const std::vector<Case> cases = {{" medium ", true},
                                   {"high\" sandbox_mode=\"danger-full-access", false},
                                   {"low\nsandbox_mode=\"danger-full-access\"", false},
                                   {"High", false},
                                   {"x-high", false},
                                   {"\xc3\xa9", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.effort);
    bed.run({.workspace_id = "ws", .instruction = "x", .effort = c.effort});
    auto argv = bed.argv();
    bool has_c = std::find(argv.begin(), argv.end(), "-c") != argv.end();
    EXPECT_EQ(has_c, c.passed);
    if (c.passed) {
      EXPECT_NE(std::find(argv.begin(), argv.end(), "model_reasoning_effort=\"medium\""), argv.end());
    }
  }
}

TEST(ComputerUseBroker, Refusals) {
  struct Case {
    std::string name;
    std::function<void(BrokerBed&)> arrange;
    ComputerUseBrokerRequest request;
    BrokerOutcome outcome;
    BrokerFailure failure;
    std::string message;
  };
  std::vector<Case> cases{
      {"blank instruction", {}, {.workspace_id = "ws", .instruction = " \n "}, BrokerOutcome::Failed,
       BrokerFailure::InvalidInstruction, "Computer Use broker instruction cannot be empty."},
      {"linux", [](BrokerBed& b) { b.session.platform.os = "linux"; }, {.workspace_id = "ws", .instruction = "x"},
       BrokerOutcome::Blocked, BrokerFailure::UnsupportedPlatform, "Computer Use broker is only available on macOS."},
      {"unverified bridge", [](BrokerBed& b) { b.session.slot->with([](auto& s) { s.reset(); }); },
       {.workspace_id = "ws", .instruction = "x"}, BrokerOutcome::Blocked, BrokerFailure::BridgeBlocked,
       "Computer Use broker is blocked until the CLI helper bridge is verified."},
      {"remote mode", [](BrokerBed& b) { b.session.backend_mode = [] { return types::BackendMode::Remote; }; },
       {.workspace_id = "nowhere", .instruction = "x"}, BrokerOutcome::Blocked, BrokerFailure::AuthorizationContinuityBlocked,
       "Computer Use broker is blocked until the current authorization host matches a continuity-safe host."},
      {"unknown workspace", {}, {.workspace_id = "other", .instruction = "x"}, BrokerOutcome::Failed,
       BrokerFailure::WorkspaceMissing, "Computer Use broker workspace was not found."},
      {"blank workspace", {}, {.workspace_id = "  ", .instruction = "x"}, BrokerOutcome::Failed, BrokerFailure::WorkspaceMissing,
       "Computer Use broker workspace was not found."},
      {"deleted folder", [](BrokerBed& b) { fs::remove_all(b.workspace); }, {.workspace_id = "ws", .instruction = "x"},
       BrokerOutcome::Failed, BrokerFailure::WorkspaceMissing, "Computer Use broker workspace path is missing or not a directory."},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    BrokerBed bed;
    if (c.arrange) c.arrange(bed);
    auto result = bed.run(c.request);
    EXPECT_EQ(result.outcome, c.outcome);
    EXPECT_EQ(result.failure_kind, c.failure);
    EXPECT_EQ(result.diagnostic_message, c.message);
    EXPECT_EQ(result.text, std::nullopt);
    EXPECT_FALSE(fs::exists(bed.record / "argv"));
    EXPECT_FALSE(fs::exists(bed.t.continuity_path()));
  }
  BrokerBed bed;
  auto permit = bed.session.run_lock->try_take();
  auto busy = bed.run({.workspace_id = "ws", .instruction = "x"});
  EXPECT_EQ(busy.failure_kind, BrokerFailure::AlreadyRunning);
  EXPECT_EQ(busy.diagnostic_message, "Another Computer Use investigation or broker run is already running.");
}

TEST(ComputerUseBroker, TimeoutEndsTheWholeTree) {
  core::ScopedTimeoutOverride limit("computer_use.broker", std::chrono::milliseconds(500));
  BrokerBed bed;
  auto pid_file = bed.t.root.path() / "grandchild";
  bed.bin.add("codex", "sh -c 'sleep 60' &\necho $! > '" + pid_file.string() + "'\nwait\n");
  auto result = bed.run({.workspace_id = "ws", .instruction = "x"});
  EXPECT_EQ(result.outcome, BrokerOutcome::Failed);
  EXPECT_EQ(result.failure_kind, BrokerFailure::Timeout);
  EXPECT_EQ(result.diagnostic_message, "Timeout waiting for Codex exec Computer Use broker.");
  ASSERT_TRUE(fs::exists(pid_file));
  auto pid = std::stoi(read_file(pid_file));
  EXPECT_TRUE(eventually([&] { return !process::pid_alive(pid); }));
}

TEST(ComputerUseBroker, OutputParsing) {
  auto out = [](std::vector<std::string> lines, int code, std::string err = "") {
    process::Output o;
    for (auto& l : lines) o.stdout_text += l + "\n";
    o.stderr_text = std::move(err);
    o.status.code = code;
    return o;
  };
  const std::string failed_tool =
      R"({"type":"item.completed","item":{"type":"mcp_tool_call","server":"computer-use","tool":"click","status":"failed","result":{"content":[{"type":"text","text":" denied "},{"text":""}]}}})";
  const std::string error_tool =
      R"({"type":"item.completed","item":{"type":"mcp_tool_call","server":"computer-use","status":"completed","error":{"message":"boom"}}})";
  const std::string in_progress =
      R"({"type":"item.started","item":{"type":"mcp_tool_call","server":"s","tool":"t","status":"in_progress","error":{"message":"x"}}})";
  const std::string ok_tool =
      R"({"type":"item.completed","item":{"type":"mcp_tool_call","server":"s","tool":"t","status":"completed"}})";
  const std::string item_error = R"({"type":"item.completed","item":{"type":"error","message":"Model metadata missing"}})";
  const std::string turn_error = R"({"type":"error","message":"We are busy."})";
  const std::string turn_failed = R"({"type":"turn.failed","error":{"message":"We are busy."}})";
  const std::string notice = "Reading additional input from stdin...\n";
  struct Case {
    std::string name;
    process::Output output;
    Result<std::string> expected;
  };
  std::vector<Case> cases{
      {"agent message", out({"not json", "", kAgent}, 0), "Done: clicked OK."},
      {"failed tool after a message", out({kAgent, failed_tool}, 0),
       Err(Error("Done: clicked OK.\nComputer Use tool `computer-use.click` failed: denied"))},
      {"tool error as JSON", out({error_tool}, 0),
       Err(Error(R"(Computer Use tool `computer-use.unknown` completed: {"message":"boom"})"))},
      {"in-progress and finished tools", out({in_progress, ok_tool, kAgent}, 0),
       "Computer Use tool `s.t` completed: completed\nDone: clicked OK."},
      {"item error joins the reply", out({item_error, kAgent}, 0), "Model metadata missing\nDone: clicked OK."},
      {"failed turn, stdin notice dropped", out({turn_error, turn_failed}, 1, notice), Err(Error("We are busy."))},
      {"failed turn lines count only on failure", out({turn_failed, kAgent}, 0), "Done: clicked OK."},
      {"stderr fallback", out({}, 2, notice + "  fatal: no model\n"), Err(Error("fatal: no model"))},
      {"stdout fallback", out({"plain words"}, 2, notice), Err(Error("plain words"))},
      {"nothing at all", out({}, 1), Err(Error("Codex exec Computer Use broker exited without output."))},
      {"empty success", out({}, 0), Err(Error("Codex exec returned empty Computer Use broker output."))},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_codex_exec_broker_output(c.output), c.expected) << c.name;
}

TEST(ComputerUseBroker, BoundsAndClassification) {
  EXPECT_EQ(bounded_broker_text(std::string(5000, 'r')), std::string(4000, 'r') + "...");
  EXPECT_EQ(bounded_broker_text(std::string(4000, 'r')), std::string(4000, 'r'));
  EXPECT_EQ(bounded_broker_text("  "), std::nullopt);
  struct Case {
    std::string text;
    BrokerFailure kind;
  };
  std::vector<Case> cases{
      {"Request TIMED OUT", BrokerFailure::Timeout},
      {"Timeout waiting for Codex exec Computer Use broker.", BrokerFailure::Timeout},
      {"Apple event error -1743", BrokerFailure::PermissionRequired},
      {"Screen Recording permission denied", BrokerFailure::PermissionRequired},
      {"Workspace /x Not Found", BrokerFailure::WorkspaceMissing},
      {"Not inside a trusted directory and --skip-git-repo-check was not specified.", BrokerFailure::WorkspaceMissing},
      {"Failed to start Codex exec Computer Use broker: No such file", BrokerFailure::CodexRuntimeUnavailable},
      {"something else", BrokerFailure::CodexError},
  };
  for (const auto& c : cases) EXPECT_EQ(classify_broker_codex_error(c.text), c.kind) << c.text;
}

}  // namespace
}  // namespace tolvex::testing
