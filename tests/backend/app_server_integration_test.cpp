// The app-server client against the real `codex app-server`, driven offline
// by the loopback model service.

#include <signal.h>
#include <sys/types.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <future>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "backend/app_server/session.h"
#include "backend/app_server/launch.h"
#include "backend/app_server/lifecycle.h"
#include "backend/app_server_fixtures.h"
#include "backend/codex_bed.h"
#include "backend/commands.h"
#include "core/process.h"
#include "core/scheduler.h"
#include "event_sink/batched_sink.h"
#include "event_sink/recording_emitter.h"
#include "runtime/runtime_manager.h"
#include "runtime/session_lifecycle.h"
#include "support/agents.h"
#include "support/json_text.h"
#include "support/model_service.h"
#include "runtime/codex_reload.h"
#include "support/peers.h"
#include "support/process_state.h"
#include "support/temp_dir.h"
#include "types/json_io.h"
#include "vendors/program_dispatcher.h"
#include "support/waits.h"

namespace tolvex::backend::app_server {
namespace {

using runtime::CodexReloadTargets;
using runtime::default_reload_spawner;
using runtime::reload_codex_runtime_config_local;
using runtime::ReloadSpawner;

namespace fs = std::filesystem;
using nlohmann::json;
using testing::CodexBed;
using testing::eventually;
using testing::with_method;

// Answers the new thread's id, or an empty string after recording a failure when the request got
// no answer. EXPECT does not stop the caller, so one that depends on the id should check it.
std::string start_thread(WorkspaceSession& session, const fs::path& cwd) {
  auto answer = session.send_request("thread/start", {{"cwd", cwd.string()}});
  EXPECT_TRUE(answer.has_value()) << answer.error();
  if (!answer) return {};
  return (*answer)["result"]["thread"]["id"].get<std::string>();
}

// A turn the way the thread services run one: foreground mark, timing,
// "turn/start" bounded by its time-out, then the mark cleared.
json start_turn(WorkspaceSession& session, const std::string& thread, const std::string& text) {
  // One time-out serves both the foreground mark and the request, so the two cover the same span.
  auto timeout = session.initial_turn_start_timeout();
  session.note_codex_turn_start_pending(thread, timeout);
  // Timing starts before the request goes out and the response is recorded right after it, and
  // only if one came. That pair is what the request-to-response figure checked below depends on.
  session.start_codex_turn_timing(thread, app_server::now_millis());
  auto answer = session.send_request_with_timeout(
      "turn/start", {{"threadId", thread}, {"input", json::array({{{"type", "text"}, {"text", text}}})}}, timeout);
  if (answer) session.record_codex_turn_start_response(thread, app_server::now_millis());
  // Cleared whether or not the request succeeded; otherwise a failed start would leave its
  // foreground mark standing.
  session.clear_codex_foreground_work(thread, std::nullopt);
  EXPECT_TRUE(answer.has_value()) << answer.error();
  // A failed request gives null JSON, on which contains() is false, so callers can test for
  // "result" without a separate check.
  return answer ? *answer : json();
}

// Answers -1 when nothing matches. The result is signed so that positions and "not found" can be
// compared directly: once one index is known to be at least 0, requiring a later one to be greater
// also proves that it was found.
std::ptrdiff_t index_of(const std::vector<json>& messages, const std::function<bool(const json&)>& pred) {
  for (std::size_t i = 0; i < messages.size(); ++i)
    if (pred(messages[i])) return static_cast<std::ptrdiff_t>(i);
  return -1;
}

// The object check guards value(), which throws on arrays, strings and null. A message without a
// method compares as the empty string and does not match.
bool is(const json& m, std::string_view method) { return m.is_object() && m.value("method", "") == method; }

// Filled through a reference because the helper below uses ASSERT macros, which need a function
// returning void. Both stay empty if it stops early.
struct TurnIds {
  std::string thread, turn;
};

// Launches, attaches `pool` and runs one streamed text turn, checking what
// reached the front end; answers the thread and turn so the caller can check
// what reached the pool (a recording one here, the real pool elsewhere).
void run_streamed_turn(CodexBed& bed, testing::ModelService& model, const std::shared_ptr<AppServerRuntimePool>& pool,
                       TurnIds& ids, const std::function<void(WorkspaceSession&)>& launched = {}) {
  // A failed ASSERT in here leaves only this helper, not the test that called it, so the caller's
  // own checks still run afterwards.
  auto session = bed.launch();
  ASSERT_TRUE(session.has_value()) << session.error();
  EXPECT_EQ(with_method(bed.messages(), "codex/connected").size(), 1u);
  (*session)->attach_runtime_manager(pool);
  // The hook runs with the pool attached but before any thread or turn exists, so a caller can
  // register the session's row in time for the turn's events to find it.
  if (launched) launched(**session);
  ASSERT_TRUE((*session)->probe_health(testing::kHangBound.get()).has_value());
  auto thread = start_thread(**session, bed.setup.work);
  ASSERT_FALSE(thread.empty());

  // Queued before the turn starts, so the reply is waiting when codex asks the model. The split in
  // four pieces lets the delta checks below see a stream instead of one block.
  model.enqueue(testing::ModelReply::say({"Hel", "lo, ", "wor", "ld"}));
  auto answer = start_turn(**session, thread, "say hello");
  ASSERT_TRUE(answer.contains("result"));
  ASSERT_TRUE(bed.wait_for("turn/completed"));
  // A single copy taken after completion, so all the indexes below refer to the same list.
  auto messages = bed.messages();

  auto started = index_of(messages, [](const json& m) { return is(m, "turn/started"); });
  auto completed = index_of(messages, [](const json& m) { return is(m, "turn/completed"); });
  auto item_done = index_of(messages, [](const json& m) {
    return is(m, "item/completed") && m["params"]["item"].value("type", "") == "agentMessage";
  });
  // These three comparisons prove presence as well as order: started is at least 0, and each later
  // index must exceed the one before, which -1 cannot do.
  ASSERT_GE(started, 0);
  ASSERT_GT(item_done, started);
  ASSERT_GT(completed, item_done);
  std::string streamed;
  // Starting from the index of "turn/started" makes the first delta come after it; the upper bound
  // in the loop keeps each delta ahead of the finished item. Joined in order, the pieces must give
  // exactly the text the model sent.
  std::ptrdiff_t last_delta = started;
  for (std::ptrdiff_t i = 0; i < static_cast<std::ptrdiff_t>(messages.size()); ++i) {
    if (!is(messages[i], "item/agentMessage/delta")) continue;
    EXPECT_GT(i, last_delta);
    EXPECT_LT(i, item_done);
    last_delta = i;
    streamed += messages[i]["params"]["delta"].get<std::string>();
  }
  EXPECT_EQ(streamed, "Hello, world");
  // All three kinds of message must carry timing, but only the completed one is looked at in
  // detail.
  for (auto i : {started, item_done, completed}) EXPECT_TRUE(messages[i]["params"].contains("tolvexTiming"));
  const auto& timing = messages[completed]["params"]["tolvexTiming"];
  EXPECT_EQ(timing["source"], "codex-app-server");
  EXPECT_EQ(timing["firstTextDeltaMethod"], "item/agentMessage/delta");
  EXPECT_TRUE(timing["turnStartRequestToResponseMs"].is_number());

  ids.thread = thread;
  ids.turn = messages[started]["params"]["turn"]["id"].get<std::string>();
  // The name reaches the model service as an HTTP header, so this checks the identity codex took
  // from the handshake, not just the parameters the client built.
  EXPECT_EQ(model.model_requests().at(0).http.header("originator"), "codex-tui");
}

// Uses the recording pool, so the raw calls can be checked in the order they came.
TEST(AppServerCodex, HandshakeThenAStreamedTurnReachesTheSinkInOrderWithTiming) {
  TOLVEX_REQUIRE_PEER(codex, "codex");
  testing::ModelService model;
  CodexBed bed(codex, model);
  auto pool = std::make_shared<testing::RecordingPool>();
  TurnIds ids;
  run_streamed_turn(bed, model, pool, ids);
  // The pool saw the turn begin and end, in that order (its leases end with
  // the turn), and the turn's foreground mark come and go.
  auto seen = pool->messages();
  // Matching on the turn id keeps messages of another turn, or without one, from satisfying the
  // order check.
  auto turn_of = [&](const json& m) { return app_server::extract_turn_id(m) == ids.turn; };
  auto pool_started = index_of(seen, [&](const json& m) { return is(m, "turn/started") && turn_of(m); });
  auto pool_completed = index_of(seen, [&](const json& m) { return is(m, "turn/completed") && turn_of(m); });
  EXPECT_GE(pool_started, 0);
  EXPECT_GT(pool_completed, pool_started);
  auto foreground = pool->foreground();
  ASSERT_GE(foreground.size(), 2u);
  // start_thread() here sets no foreground mark, so the first two notes come from start_turn():
  // its pending mark, then its clear.
  EXPECT_TRUE(foreground[0].starts_with("turn-start-pending "));
  EXPECT_TRUE(foreground[1].starts_with("clear "));
}

// The same turn with the program's own pool: the workspace's codex row holds
// the turn's leases while it runs and none after it, and the ledger on disk
// ends with the row idle.
TEST(AppServerCodex, ARealTurnLeavesThePoolRowIdleAndOnDisk) {
  TOLVEX_REQUIRE_PEER(codex, "codex");
  testing::ModelService model;
  CodexBed bed(codex, model);
  testing::TempDir data;
  auto pool = std::make_shared<runtime::RuntimeManager>(data.path());
  TurnIds ids;
  std::optional<std::uint32_t> pid;
  // The row is recorded through the hook because it has to exist before the turn. The process id
  // is taken at the same moment, to compare with the row in memory and the one on disk.
  run_streamed_turn(bed, model, pool, ids, [&](WorkspaceSession& session) {
    pool->record_ready(session, "launch");
    pid = session.process_id();
  });
  auto row = pool->entry("codex", "ws-1");
  ASSERT_TRUE(row.has_value());
  EXPECT_EQ(row->pid, pid);
  // Checked after the helper has seen "turn/completed"; a lease still held now would make the
  // workspace look busy with no turn running.
  EXPECT_FALSE(row->has_active_work());
  EXPECT_TRUE(row->turn_leases.empty());
  EXPECT_TRUE(row->stream_leases.empty());
  // Flushed explicitly so that the file read next reflects the state just checked, without waiting
  // for a write in the background.
  ASSERT_TRUE(pool->flush_ledger().has_value());
  auto ledger = testing::json_of(testing::read_file(pool->ledger_path()));
  ASSERT_EQ(ledger["rows"].size(), 1u);
  EXPECT_EQ(ledger["rows"][0]["workspaceId"], "ws-1");
  EXPECT_EQ(ledger["rows"][0]["pid"], *pid);
  EXPECT_EQ(ledger["rows"][0]["turnLeaseCount"], 0);
  EXPECT_EQ(ledger["rows"][0]["streamLeaseCount"], 0);
}

TEST(AppServerCodex, ClientVersionComesFromTheProgramsOwnVersionText) {
  TOLVEX_REQUIRE_PEER(codex, "codex");
  // The expected version is read from the installed program, so the test holds for whichever
  // release is present. The deadline keeps a program that does not return from hanging the run.
  auto output = process::run({.argv = {codex.string(), "--version"}}, testing::hang_deadline());
  ASSERT_TRUE(output.has_value()) << output.error();
  auto expected = app_server::parse_codex_cli_version(output->stdout_text);
  ASSERT_TRUE(expected.has_value()) << output->stdout_text;
  agent_cli::CodexLaunchContext context{codex.string(), std::nullopt, "direct"};
  EXPECT_EQ(app_server::resolve_codex_tui_compatible_client_version(context), *expected);
  auto params = app_server::build_initialize_params(*expected);
  EXPECT_EQ(params["clientInfo"]["name"], "codex-tui");
  EXPECT_EQ(params["clientInfo"]["title"], "codex-tui");
  EXPECT_EQ(params["clientInfo"]["version"], *expected);
}

// A Codex program the settings name that cannot start is said as such, naming
// the setting, before anything is tried under that name.
TEST(AppServerCodex, AStartWithABrokenProgramSettingSaysWhatIsWrongWithIt) {
  TOLVEX_REQUIRE_PEER(codex, "codex");
  testing::ModelService model;
  CodexBed bed(codex, model);
  // One case per way of naming a program: a bare name is looked up on the search path, while a
  // name with slashes is taken as a path that must exist. Each has its own message, and both quote
  // the setting as given.
  const std::vector<std::pair<std::string, std::string>> cases{
      {"codex-nowhere", "The codex program set in the settings is not found on the search path: codex-nowhere"},
      {"/nonexistent/codex", "The codex program set in the settings does not exist: /nonexistent/codex"},
  };
  for (const auto& [setting, error] : cases) {
    auto session = bed.launch("ws-broken", setting);
    ASSERT_FALSE(session) << setting;
    EXPECT_EQ(session.error(), error);
  }
}

// Answers the Responses API with an apply_patch call that adds hello.txt, then,
// once its result comes back, with a short text.
void serve_patch_then_text(testing::ModelService& model) {
  // The handler keeps no count of requests. It chooses its answer from the request body alone, so
  // a repeated request gets the same answer again.
  model.http().set_handler([](const testing::HttpRequest& request) -> std::optional<testing::HttpReply> {
    // Paths other than the Responses endpoint are not answered by this handler.
    if (!request.path.ends_with("/responses")) return std::nullopt;
    // Frames one server-sent event; the blank line at the end is what closes it.
    auto sse = [](std::string_view name, const json& data) {
      return "event: " + std::string(name) + "\ndata: " + data.dump() + "\n\n";
    };
    json item;
    // The marker appears in the body once codex sends back the result of the patch call. It does
    // so for a refused patch too, which lets the turn finish with "done" in either case.
    if (request.body.find("custom_tool_call_output") != std::string::npos) {
      item = {{"type", "message"},
              {"role", "assistant"},
              {"id", "msg_done"},
              {"content", json::array({{{"type", "output_text"}, {"text", "done"}}})}};
    } else {
      item = {{"type", "custom_tool_call"},
              {"call_id", "call_patch"},
              {"name", "apply_patch"},
              {"input", "*** Begin Patch\n*** Add File: hello.txt\n+hello from the patch\n*** End Patch\n"}};
    }
    testing::HttpReply reply;
    reply.headers = {{"Content-Type", "text/event-stream"}};
    // The finished item goes first and the completed response second, since the latter ends the
    // stream. The usage figures add up: 10 input and 5 output tokens give the total of 15.
    reply.stream = {
        sse("response.output_item.done", {{"type", "response.output_item.done"}, {"output_index", 0}, {"item", item}}),
        sse("response.completed",
            {{"type", "response.completed"},
             {"response",
              {{"id", "resp_patch"},
               {"usage",
                {{"input_tokens", 10},
                 {"input_tokens_details", {{"cached_tokens", 0}}},
                 {"output_tokens", 5},
                 {"output_tokens_details", {{"reasoning_tokens", 0}}},
                 {"total_tokens", 15}}}}}})};
    return reply;
  });
}

// Waits for the first message with this method. On a time-out it records a failure and gives null
// JSON, so callers check for "id" before they answer.
json first_request(CodexBed& bed, std::string_view method) {
  EXPECT_TRUE(bed.wait_for(method)) << method;
  auto found = with_method(bed.messages(), method);
  return found.empty() ? json() : found.front();
}

TEST(AppServerCodex, CommandAndFileChangeApprovalsAnsweredThroughTheSession) {
  TOLVEX_REQUIRE_PEER(codex, "codex");
  {
    // Each half has its own model service and bed, so messages and replies of the command case
    // cannot satisfy the waits of the file case.
    testing::ModelService model;
    CodexBed bed(codex, model);
    auto session = bed.launch();
    ASSERT_TRUE(session.has_value()) << session.error();
    auto thread = start_thread(**session, bed.setup.work);
    // Two replies, because the turn asks the model twice: once to get the command, and again with
    // the command's output.
    model.enqueue(testing::ModelReply::command("echo approved > cmd.txt", {.needs_approval = true}));
    model.enqueue(testing::ModelReply::say({"ran it"}));
    start_turn(**session, thread, "run it");
    auto request = first_request(bed, "item/commandExecution/requestApproval");
    ASSERT_TRUE(request.contains("id"));
    // The request's own id is sent back, as that is how codex pairs the answer with the approval
    // it is waiting for.
    ASSERT_TRUE((*session)->send_response(request["id"], {{"decision", "accept"}}).has_value());
    ASSERT_TRUE(bed.wait_for("turn/completed"));
    // The file shows that the accepted command really ran; a completed turn alone would not, since
    // a turn can also complete after a refusal.
    EXPECT_TRUE(fs::exists(bed.setup.work / "cmd.txt"));
  }
  {
    testing::ModelService model;
    serve_patch_then_text(model);
    CodexBed bed(codex, model);
    // With a read-only sandbox the patch cannot simply be written, so codex has to ask first. It
    // is configured before launch, when the program reads its settings.
    bed.set_config("sandbox_mode", "read-only");
    auto session = bed.launch();
    ASSERT_TRUE(session.has_value()) << session.error();
    auto thread = start_thread(**session, bed.setup.work);
    start_turn(**session, thread, "write hello.txt");
    auto request = first_request(bed, "item/fileChange/requestApproval");
    ASSERT_TRUE(request.contains("id"));
    ASSERT_TRUE((*session)->send_response(request["id"], {{"decision", "accept"}}).has_value());
    ASSERT_TRUE(bed.wait_for("turn/completed"));
    EXPECT_TRUE(fs::exists(bed.setup.work / "hello.txt"));
  }
}

TEST(AppServerCodex, PlanModeUnderStrictLocalDeclinesTheApprovalAndTheTurnCompletes) {
  TOLVEX_REQUIRE_PEER(codex, "codex");
  testing::ModelService model;
  serve_patch_then_text(model);
  CodexBed bed(codex, model);
  bed.set_config("sandbox_mode", "read-only");
  // The odd spacing and capitals are part of the test: the profile must be recognised after
  // trimming and without regard to case. It is set before launch so that the session starts under
  // it.
  env::set_override("RAVIK_CODEX_COLLABORATION_PROFILE", " Strict-Local ");
  auto session = bed.launch();
  ASSERT_TRUE(session.has_value()) << session.error();
  auto thread = start_thread(**session, bed.setup.work);
  (*session)->thread_mode_state().set(thread, "plan");
  // By now the thread is in plan mode, which could be set only once the thread had an id. It has
  // to precede the turn that triggers the approval.
  start_turn(**session, thread, "write hello.txt");
  // Nobody in this test answers an approval, so the turn can complete only if the client declines
  // it by itself.
  ASSERT_TRUE(bed.wait_for("turn/completed"));
  auto messages = bed.messages();
  EXPECT_TRUE(with_method(messages, "item/fileChange/requestApproval").empty());
  auto blocked = with_method(messages, "collaboration/modeBlocked");
  ASSERT_FALSE(blocked.empty());
  // Several blocked notices may arrive. Each must give the plan-mode reason, but only one has to
  // name the file-change approval.
  bool approval_blocked = false;
  for (const auto& b : blocked) {
    EXPECT_EQ(b["params"]["reasonCode"], "plan_readonly_violation");
    approval_blocked = approval_blocked || b["params"]["blockedMethod"] == "item/fileChange/requestApproval";
  }
  EXPECT_TRUE(approval_blocked);
  EXPECT_FALSE(fs::exists(bed.setup.work / "hello.txt"));
}

// Processes whose environment names this CODEX_HOME: the npm launcher and the
// native program it runs.
std::vector<pid_t> processes_of_home(const fs::path& codex_home) {
  std::vector<pid_t> out;
  std::string marker = "CODEX_HOME=" + codex_home.string();
  for (const auto& p : process::list_processes()) {
    // A process that has exited or whose environment may not be read yields an empty string, and
    // so simply does not match.
    std::ifstream in("/proc/" + std::to_string(p.pid) + "/environ", std::ios::binary);
    std::string environ((std::istreambuf_iterator<char>(in)), {});
    std::size_t at = 0;
    while (at < environ.size()) {
      auto end = environ.find('\0', at);
      if (end == std::string::npos) end = environ.size();
      // Entries are separated by NUL and compared whole. For "A=1\0CODEX_HOME=/x\0" the first
      // piece spans 0 to 3 and the next starts at 4. A plain substring search would also accept a
      // longer path such as /x2, or a variable whose name merely ends in CODEX_HOME.
      if (std::string_view(environ).substr(at, end - at) == marker) {
        out.push_back(p.pid);
        break;
      }
      at = end + 1;
    }
  }
  return out;
}

TEST(AppServerCodex, HandshakeTimeOutKillsLauncherAndNativeProgram) {
  TOLVEX_REQUIRE_PEER(codex, "codex");
  testing::ModelService model;
  CodexBed bed(codex, model);
  // Keeps the client's stdout pipe open (the shell holds it while codex
  // runs) but sends the answers elsewhere. A launcher on a newer Node.js
  // replaces itself with the native program and closes the other
  // descriptors, so the pipe is not handed down.
  auto wrapper = bed.home.root() / "codex-silent";
  // The shell runs codex without exec, so it stays alive as the parent and keeps its copy of the
  // pipe open. The client therefore sees silence and not an end of file, and has to run into its
  // time-out.
  testing::write_file(wrapper, "#!/bin/sh\n\"" + codex.string() + "\" \"$@\" >/dev/null\n");
  fs::permissions(wrapper, fs::perms::owner_all);
  // Shortens the wait for this scope, yet leaves the launcher time to start the native program
  // before the kill.
  core::ScopedTimeoutOverride handshake("app_server.handshake", std::chrono::seconds(12));

  // The launch blocks until the handshake gives up, so it runs on another thread while this one
  // watches the processes appear.
  auto launch = std::async(std::launch::async, [&] { return bed.launch("ws-silent", wrapper.string()); });
  std::vector<pid_t> seen;
  // The launcher starts the native program: two processes carry the home.
  (void)eventually([&] {
    // Pids are gathered over all polls, so a process seen once stays on the list even if it is
    // gone by the next look.
    for (pid_t pid : processes_of_home(bed.codex_home()))
      if (std::find(seen.begin(), seen.end(), pid) == seen.end()) seen.push_back(pid);
    // Also stops when the launch has returned early, since no further processes would be expected
    // then.
    return seen.size() >= 2 || launch.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
  });
  auto result = launch.get();
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), app_server::kHandshakeTimeoutText);
  EXPECT_GE(seen.size(), 2u);
  for (pid_t pid : seen) {
    EXPECT_TRUE(eventually([&] { return !process::pid_alive(pid); })) << pid;
  }
  // The launcher was our child: reaped, so not even a zombie is left.
  for (pid_t pid : seen) {
    // A pid that still has an identity and names this process as parent is a child nobody has
    // waited for. The parent check also passes over a pid that was meanwhile given to some
    // unrelated process.
    auto identity = process::read_process_identity(pid);
    if (identity && identity->ppid == ::getpid()) ADD_FAILURE() << "unreaped child " << pid;
  }
  EXPECT_TRUE(with_method(bed.messages(), "codex/connected").empty());
}

TEST(AppServerCodex, StopEndsAToolThatLeftTheTreeBySetsid) {
  TOLVEX_REQUIRE_PEER(codex, "codex");
  testing::ModelService model;
  CodexBed bed(codex, model);
  // With approvals off and full access the command runs at once and unconfined, so it can detach
  // itself without anyone answering a request.
  bed.set_config("approval_policy", "never");
  bed.set_config("sandbox_mode", "danger-full-access");
  auto session = bed.launch();
  ASSERT_TRUE(session.has_value()) << session.error();
  auto thread = start_thread(**session, bed.setup.work);
  auto pidfile = bed.setup.work / "left.pid";
  model.enqueue(testing::ModelReply::command(testing::leave_a_tool_behind(pidfile)));
  // The second reply would take minutes, which keeps the turn open while the detached tool is
  // already running.
  model.enqueue(testing::ModelReply::say({"never", "finished"}).slow(std::chrono::minutes(5)));
  start_turn(**session, thread, "run it");
  pid_t left = 0;
  ASSERT_TRUE(eventually([&] {
    std::ifstream in(pidfile);
    // Extraction fails while the file is missing or empty, so polling goes on until a positive pid
    // can be read.
    return static_cast<bool>(in >> left) && left > 0;
  })) << "model requests: " << model.model_requests().size();
  // The identity is taken before the stop because a pid alone can be reused; together with its
  // start time it names one particular process.
  auto recorded = process::read_process_identity(left);
  ASSERT_TRUE(recorded);

  auto stopped = (*session)->with_child([](std::unique_ptr<process::Child>& child) {
    return runtime::session_lifecycle::terminate_workspace_session_process(*child);
  });
  ASSERT_TRUE(stopped) << stopped.error();
  // Read once, without polling: the tool must be gone by the time the stop returns. Either no
  // process has the pid, or the one that has it started at another time.
  auto now = process::read_process_identity(left);
  EXPECT_FALSE(now && now->start_ticks == recorded->start_ticks) << "the tool outlived the stop";
}

TEST(AppServerCodex, GroupKilledMidTurnReportsOneRuntimeEnd) {
  TOLVEX_REQUIRE_PEER(codex, "codex");
  testing::ModelService model;
  CodexBed bed(codex, model);
  auto session = bed.launch();
  ASSERT_TRUE(session.has_value()) << session.error();
  auto pool = std::make_shared<testing::RecordingPool>();
  (*session)->attach_runtime_manager(pool);
  auto thread = start_thread(**session, bed.setup.work);
  // The model service holds the stream open after its first event.
  model.enqueue(testing::ModelReply::say({"never", "finished"}).slow(std::chrono::minutes(5)));
  start_turn(**session, thread, "say something slowly");
  // The kill has to land in the middle of a turn, so the test first waits for the turn to be
  // announced; its id is needed for the comparison below.
  ASSERT_TRUE(bed.wait_for("turn/started"));
  auto turn_id = with_method(bed.messages(), "turn/started").front()["params"]["turn"]["id"].get<std::string>();
  auto pid = static_cast<pid_t>(*(*session)->process_id());
  // A negative pid signals the whole process group. This relies on the child leading its own
  // group, so that its pid is also the group's id.
  ASSERT_EQ(::kill(-pid, SIGKILL), 0);

  ASSERT_TRUE(bed.wait_for("runtime/ended"));
  auto ended = with_method(bed.messages(), "runtime/ended");
  // Losing the process can be noticed in more than one place, yet the front end must be told just
  // once.
  ASSERT_EQ(ended.size(), 1u);
  const auto& params = ended[0]["params"];
  EXPECT_EQ(params["reasonCode"], "process_exit");
  // The signal is reported as text, so SIGKILL shows up as "9".
  EXPECT_EQ(params["exitSignal"], "9");
  EXPECT_EQ(params["affectedThreadIds"], json::array({thread}));
  EXPECT_EQ(params["affectedTurnIds"], json::array({turn_id}));
  // The pool is told separately from the front end, so its record may come a little later than the
  // event already seen.
  ASSERT_TRUE(eventually([&] { return !pool->ends().empty(); }));
  EXPECT_EQ(pool->ends().size(), 1u);
  EXPECT_EQ(pool->ends()[0].reason_code, "process_exit");
  EXPECT_EQ(pool->end_turns(), std::vector<std::string>{turn_id});
  // A zombie still has its directory under /proc, so requiring that to vanish proves the child was
  // waited for and not merely killed.
  EXPECT_TRUE(eventually([&] { return !process::read_process_identity(pid) && !fs::exists("/proc/" + std::to_string(pid)); }))
      << "the launcher is left as a zombie";
  // After a reported end the session has to give a reason against being reused, even though the
  // object still exists.
  EXPECT_EQ((*session)->stale_reuse_reason(), "runtime-end-emitted");
}

// Two connected workspaces of one bed, the maps a reload works on, and the
// sessions it leaves for the bed to stop.
struct ReloadBed {
  // The settings name the bed's program so that a reload starts the same codex. A constructor
  // cannot use ASSERT, so a failed launch is recorded and skipped; the tests then stop on their
  // check for two sessions.
  explicit ReloadBed(CodexBed& bed) : bed(bed) {
    settings.with([&](types::AppSettings& s) { s.codex_bin = bed.program.string(); });
    for (std::string id : {"ws-a", "ws-b"}) {
      auto session = bed.launch(id);
      EXPECT_TRUE(session.has_value()) << session.error();
      if (!session) continue;
      workspaces.with([&](auto& map) { map[id] = (*session)->entry(); });
      sessions.with([&](auto& map) { map[id] = *session; });
    }
  }
  // Hands over whatever the map holds at the end, be it the swapped-in sessions or the old ones.
  // The bed is held by reference and must outlive this object, which declaring it first ensures.
  ~ReloadBed() {
    sessions.with([&](auto& map) {
      for (auto& [id, session] : map) bed.sessions.push_back(session);
    });
  }
  // A mutex cannot be copied, so the targets work on this object's own members, and a reload's
  // changes show up in current().
  CodexReloadTargets targets() { return {workspaces, sessions, settings, lock, nullptr}; }
  // Returns a copy of the map. Its shared pointers keep the old sessions alive after a swap, which
  // lets a test still ask them for their process ids.
  std::map<std::string, std::shared_ptr<WorkspaceSession>> current() { return sessions.get(); }

  CodexBed& bed;
  core::Synchronized<storage::WorkspaceMap> workspaces;
  core::Synchronized<std::map<std::string, std::shared_ptr<WorkspaceSession>>> sessions;
  core::Synchronized<types::AppSettings> settings;
  std::mutex lock;
};

TEST(AppServerCodex, ReloadSwapsEveryConnectedWorkspacesChild) {
  TOLVEX_REQUIRE_PEER(codex, "codex");
  testing::ModelService model;
  CodexBed bed(codex, model);
  ReloadBed reload(bed);
  auto before = reload.current();
  ASSERT_EQ(before.size(), 2u);
  // The new children report to the bed's sink, like those launched by the bed itself.
  auto spawn = default_reload_spawner([&] { return std::static_pointer_cast<event_sink::EventSink>(bed.sink); });

  auto result = reload_codex_runtime_config_local(reload.targets(), spawn);
  ASSERT_TRUE(result.has_value()) << result.error();
  // Compared as exact text, which fixes the order of the members and the explicit null for a
  // missing message.
  EXPECT_EQ(types::to_answer_form(*result), R"({"status":"applied","stage":"swapped","restartedSessions":2,"message":null})");
  auto after = reload.current();
  for (const auto& [id, old] : before) {
    ASSERT_TRUE(after.contains(id));
    EXPECT_NE(after[id]->process_id(), old->process_id()) << id;
    EXPECT_EQ(old->shutdown_source(), RuntimeShutdownSource::settings_restart);
    auto pid = static_cast<pid_t>(*old->process_id());
    // Signal 0 delivers nothing and only tests whether the group can be signalled. The call fails
    // once no member is left, so this covers the launcher's children too.
    EXPECT_TRUE(eventually([&] { return ::kill(-pid, 0) != 0; })) << "old group of " << id << " still there";
    EXPECT_TRUE(after[id]->probe_health(testing::kHangBound.get()).has_value());
  }

  core::Synchronized<storage::WorkspaceMap> none_workspaces;
  core::Synchronized<std::map<std::string, std::shared_ptr<WorkspaceSession>>> none_sessions;
  std::mutex none_lock;
  // With empty maps the spawner must not be called at all, so this one records a failure if it is.
  // The outcome still counts as applied, with the stage telling it apart from a real swap.
  auto noop = reload_codex_runtime_config_local({none_workspaces, none_sessions, reload.settings, none_lock, nullptr},
                                                [](auto&&...) -> Result<std::shared_ptr<WorkspaceSession>> {
                                                  ADD_FAILURE() << "nothing to start";
                                                  return std::unexpected(std::string("no"));
                                                });
  ASSERT_TRUE(noop.has_value());
  EXPECT_EQ(types::to_answer_form(*noop),
            R"({"status":"applied","stage":"noop","restartedSessions":0,"message":"No connected Codex sessions to reload."})");
}

// The front end's road: the reload command swaps the connected workspace's
// child through the program's own command table.
TEST(AppServerCodex, ReloadCommandSwapsTheChildThroughTheProgram) {
  TOLVEX_REQUIRE_PEER(codex, "codex");
  testing::ModelService model;
  CodexBed bed(codex, model);
  testing::ProgramDispatcher program(bed.home, [](testing::ProgramDispatcher::Wiring& wiring) {
    wiring.emitter = std::make_shared<event_sink::RecordingEmitter>();
  });
  auto& state = *program.state;
  auto first = bed.launch("ws-p");
  ASSERT_TRUE(first.has_value()) << first.error();
  // The session was launched by the bed, so the program's state is filled by hand: the setting,
  // the workspace entry and the session under the same id, which is what the command works from.
  state.app_settings.with([&](types::AppSettings& s) { s.codex_bin = bed.program.string(); });
  state.workspaces.with([&](auto& map) { map["ws-p"] = (*first)->entry(); });
  state.sessions.with([&](auto& map) { map["ws-p"] = *first; });
  // Looks the session up afresh on each call, so after the reload it gives the replacement; at()
  // throws if the entry has vanished.
  auto current = [&] { return state.sessions.with([](auto& map) { return map.at("ws-p"); }); };
  auto old_group_gone = [](const std::shared_ptr<WorkspaceSession>& old) {
    auto pid = static_cast<pid_t>(*old->process_id());
    return eventually([&] { return ::kill(-pid, 0) != 0; });
  };

  auto reloaded = program.call("reload_codex_runtime_config");
  ASSERT_TRUE(reloaded.has_value()) << reloaded.error();
  EXPECT_EQ(reloaded->to_value().value()["restartedSessions"], 1);
  auto second = current();
  // The program started this session, not the bed, so it is handed to the bed for stopping before
  // any of the checks below.
  bed.sessions.push_back(second);
  EXPECT_NE(second->process_id(), (*first)->process_id());
  EXPECT_TRUE(old_group_gone(*first));
  EXPECT_TRUE(second->probe_health(testing::kHangBound.get()).has_value());
}

TEST(AppServerCodex, ReloadWhoseSecondStartFailsKeepsTheOldSessions) {
  TOLVEX_REQUIRE_PEER(codex, "codex");
  testing::ModelService model;
  CodexBed bed(codex, model);
  ReloadBed reload(bed);
  auto before = reload.current();
  ASSERT_EQ(before.size(), 2u);
  auto real = default_reload_spawner([&] { return std::static_pointer_cast<event_sink::EventSink>(bed.sink); });
  std::vector<std::shared_ptr<WorkspaceSession>> started;
  std::string failed_id;
  // Starts a real session on the first call and fails on the next, which leaves the reload half
  // done. The id is noted at the failure, so the test does not depend on the order in which
  // workspaces are visited.
  ReloadSpawner spawn = [&](const types::WorkspaceEntry& entry, const types::WorkspaceEntry* parent,
                            const types::AppSettings& settings) -> Result<std::shared_ptr<WorkspaceSession>> {
    if (!started.empty()) {
      failed_id = entry.id;
      return std::unexpected(std::string("no codex today"));
    }
    auto session = real(entry, parent, settings);
    if (session) {
      started.push_back(*session);
      // Also given to the bed, so the child is still stopped at the end if the reload fails to do
      // so.
      bed.sessions.push_back(*session);
    }
    return session;
  };
  auto result = reload_codex_runtime_config_local(reload.targets(), spawn);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), "spawn workspace " + failed_id + " failed: no codex today");
  ASSERT_EQ(started.size(), 1u);
  auto pid = static_cast<pid_t>(*started[0]->process_id());
  // The new child that did start must not be left running once the reload as a whole has failed.
  EXPECT_TRUE(eventually([&] { return ::kill(-pid, 0) != 0; })) << "the first new child still runs";
  auto after = reload.current();
  for (const auto& [id, old] : before) {
    // Compares pointers, so the map must hold the very same session objects; the probe then shows
    // that their children still answer.
    EXPECT_EQ(after[id], old) << id;
    EXPECT_TRUE(old->probe_health(testing::kHangBound.get()).has_value()) << id;
  }
}

TEST(AppServerReload, ReadsTheDaemonsAnswer) {
  // The message may be left out and then reads as empty. The other two inputs must be refused: one
  // lacks the stage, and the other gives a negative number of restarted sessions.
  auto read = types::record_from_json_text<CodexRuntimeReloadResult>(
      R"({"status":"applied","stage":"noop","restartedSessions":0})");
  ASSERT_TRUE(read.has_value()) << read.error();
  EXPECT_EQ(read->message, std::nullopt);
  EXPECT_FALSE(types::record_from_json_text<CodexRuntimeReloadResult>(R"({"status":"applied","restartedSessions":0})"));
  EXPECT_FALSE(types::record_from_json_text<CodexRuntimeReloadResult>(
      R"({"status":"applied","stage":"x","restartedSessions":-1})"));
}

}  // namespace
}  // namespace tolvex::backend::app_server
