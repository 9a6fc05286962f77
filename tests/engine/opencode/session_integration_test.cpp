/*
 * Runs whole turns of an OpenCodeSession made by the EngineManager, against a model whose replies
 * the tests queue. A typical test queues replies, sends a message, then checks the returned text
 * or error, the events from drain() and the requests the model received. Turns that have to be
 * watched or stopped midway run on a second thread through start_turn. The session and its event
 * receiver are replaced together by configure(), and reading events consumes them, so a drain()
 * shows what came since the one before.
 */
#include <gtest/gtest.h>

#include <signal.h>

#include <future>

#include "core/deadline.h"
#include "core/process.h"
#include "engine/cli_engine.h"
#include "engine/manager.h"
#include "engine/opencode/opencode_fixture.h"
#include "engine/opencode/session.h"

namespace tolvex::engine::opencode::testing {
namespace {

namespace ev = engine::events;
using namespace std::chrono_literals;

// Holds a manager with the OpenCode engine alone and its session for workspace "ws-1". The
// program, the model and the working directory come from the base fixture.
class OpenCodeSessionTest : public OpenCodePeer {
 public:
  void SetUp() override {
    OpenCodePeer::SetUp();
    // A skip or fatal failure in the base SetUp returns from that function only, so it has to be
    // checked here before the rest relies on what the base prepared.
    if (IsSkipped() || HasFatalFailure()) return;
    CliEngines engines;
    engines[engine_index(EngineType::OpenCode)] = make_opencode_engine();
    manager = std::make_unique<EngineManager>(std::move(engines));
    configure({});
  }

  // A session made by the manager with this configuration.
  void configure(std::optional<std::string> custom_args) {
    // The workspace id stays the same, so the old session is removed first and the one fetched
    // below is made under the new configuration.
    if (manager->engine(EngineType::OpenCode)->find("ws-1")) manager->remove_session(EngineType::OpenCode, "ws-1");
    manager->set_engine_config(EngineType::OpenCode,
                               EngineConfig{.bin_path = program.string(), .custom_args = std::move(custom_args)});
    // The cast gives null for a session of another type, and the assertion then leaves configure()
    // before subscribing.
    session = std::dynamic_pointer_cast<OpenCodeSession>(
        manager->session_for(EngineType::OpenCode, "ws-1", setup.work));
    ASSERT_TRUE(session);
    // Replaces the receiver of the former session, and events not yet read from it are lost. Drain
    // before calling configure() again if they matter.
    events.emplace(session->subscribe());
  }

  // Takes what is queued without waiting, so call it after the turn has returned. Keep the list
  // when several checks need it, since a second call no longer has these events.
  std::vector<TurnEvent> drain() {
    std::vector<TurnEvent> out;
    while (auto e = events->receive(core::Deadline::zero())) out.push_back(std::move(*e));
    return out;
  }

  // Copies the events of type T in the order they came, so index 0 is the earliest and back() the
  // latest.
  template <class T>
  static std::vector<T> all_of(const std::vector<TurnEvent>& list) {
    std::vector<T> out;
    for (const auto& e : list)
      if (auto* v = e.event.get_if<T>()) out.push_back(*v);
    return out;
  }

  // Leaves the session fields and the access mode at their defaults. Without a model name the turn
  // names no model.
  SendMessageParams params(std::string text, std::optional<std::string> model_name = std::nullopt) {
    SendMessageParams p;
    p.text = std::move(text);
    p.model = std::move(model_name);
    return p;
  }

  // launch::async makes the turn start at once and not at get(). The task uses this fixture
  // through `this`; the future's destructor waits for the turn, so a test that leaves early does
  // not leave it running on a destroyed fixture.
  std::future<Result<std::string>> start_turn(SendMessageParams p, std::string turn_id) {
    return std::async(std::launch::async,
                      [this, p = std::move(p), turn_id = std::move(turn_id)] { return session->send_message(p, turn_id); });
  }

  // The processes below the turn's child whose command line holds `needle`.
  std::vector<process::ProcessIdentity> below_child(std::string_view needle) {
    std::vector<process::ProcessIdentity> found;
    for (auto [pid, age] : session->active_process_snapshot())
      for (auto& p : process::list_descendants(pid))
        for (const auto& arg : p.argv)
          if (arg.find(needle) != std::string::npos) {
            // The break lists a process once even if several of its arguments hold the needle.
            found.push_back(p);
            break;
          }
    return found;
  }

  // The errors and raw lines seen, for failure messages.
  static std::string describe(const std::vector<TurnEvent>& list) {
    std::string out;
    for (const auto& e : list) {
      if (auto* t = e.event.get_if<ev::TurnError>()) out += "\nerror: " + t->error;
      if (auto* r = e.event.get_if<ev::Raw>()) out += "\nraw: " + tolvex::testing::json_text(r->payload);
    }
    return out;
  }

  std::unique_ptr<EngineManager> manager;
  std::shared_ptr<OpenCodeSession> session;
  // Optional because a receiver exists only after configure() has subscribed to a session.
  std::optional<core::Broadcast<TurnEvent>::Receiver> events;
};

TEST_F(OpenCodeSessionTest, TextTurnsContinueAndAModelSwitchStartsAnew) {
  std::string long_text;
  // The sentence has 52 characters with its trailing space, so the block has 260 and the expected
  // answer 259.
  for (int i = 0; i < 5; ++i) long_text += "This sentence is part of a long first answer block. ";
  model.enqueue(ModelReply::say({long_text}));
  // The prompt reaches the model as typed: spaces, quotes, lines and a
  // leading dash.
  const std::string prompt = "-say  hi \"there\"\nand 'again'";
  auto first = session->send_message(params(prompt, "fake/fake-model"), "turn-1");
  ASSERT_TRUE(first) << first.error() << describe(drain());
  ASSERT_FALSE(model.model_requests().empty());
  EXPECT_EQ(model.model_requests().front().user_text, prompt);
  EXPECT_EQ(*first, long_text.substr(0, long_text.size() - 1));  // a part is trimmed
  auto list = drain();
  auto started = all_of<ev::SessionStarted>(list);
  // The first event carries the placeholder "pending", the second the real id. This is why the
  // tests read index 1 or back() for the session id.
  ASSERT_EQ(started.size(), 2u);
  EXPECT_EQ(started[0].session_id, "pending");
  EXPECT_TRUE(started[1].session_id.starts_with("ses_"));
  EXPECT_EQ(started[1].engine, EngineType::OpenCode);
  // The first block arrives in pieces, the turn ends once.
  EXPECT_GT(all_of<ev::TextDelta>(list).size(), 1u);
  auto completed = all_of<ev::TurnCompleted>(list);
  ASSERT_EQ(completed.size(), 1u);
  EXPECT_EQ(session->get_session_id(), started[1].session_id);

  // The same model continues the session; another one starts a new one.
  auto p = params("again", "fake/fake-model");
  p.continue_session = true;
  p.session_id = started[1].session_id;
  // Nothing is queued for this turn and the next, so the model's fallback answers serve them.
  ASSERT_TRUE(session->send_message(p, "turn-2"));
  EXPECT_EQ(all_of<ev::SessionStarted>(drain()).back().session_id, started[1].session_id);
  // p still carries the old session id and continue_session, so the changed model alone causes the
  // new session.
  p.model = "fake/fake-model-2";
  ASSERT_TRUE(session->send_message(p, "turn-3"));
  auto switched = all_of<ev::SessionStarted>(drain()).back().session_id;
  EXPECT_NE(switched, started[1].session_id);
  // The model sees the name without its provider: "fake/fake-model-2" arrives as "fake-model-2".
  EXPECT_EQ(model.model_requests().back().model, "fake-model-2");
}

// OpenCode answers a model it lacks with an error that names none, and keeps
// that model in its session for the next turn that names none.
TEST_F(OpenCodeSessionTest, ARefusedModelIsNamedAndTheNextTurnRunsTheConfiguredOne) {
  auto refused = session->send_message(params("say hi", "openai/gpt-5.3-codex"), "turn-1");
  ASSERT_FALSE(refused);
  const std::string named = "OpenCode refused the model \"openai/gpt-5.3-codex\": it is not one of the models";
  EXPECT_NE(refused.error().find(named), std::string::npos) << refused.error();
  auto list = drain();
  auto errors = all_of<ev::TurnError>(list);
  ASSERT_FALSE(errors.empty());
  // The event puts the code in brackets before the message. The returned error is only checked to
  // contain the message.
  EXPECT_TRUE(errors.front().error.starts_with("[OPENCODE_MODEL_REFUSED] " + named)) << describe(list);
  auto started = all_of<ev::SessionStarted>(list);
  // The refused turn still received a real session id, and the next turn resumes it.
  ASSERT_EQ(started.size(), 2u) << describe(list);

  model.enqueue(ModelReply::say({"Hello from the configured model."}));
  auto p = params("say it again");
  p.continue_session = true;
  p.session_id = started[1].session_id;
  auto next = session->send_message(p, "turn-2");
  ASSERT_TRUE(next) << next.error() << describe(drain());
  EXPECT_EQ(*next, "Hello from the configured model.");
  ASSERT_FALSE(model.model_requests().empty());
  // The resumed session last held the refused model, so this shows that a turn naming none runs
  // the configured one.
  EXPECT_EQ(model.model_requests().back().model, "fake-model");
}

// A conversation of several turns, then a model OpenCode refuses, then the
// field emptied: the refusal is no change of model, so every turn stays in
// the one OpenCode session and the last one reaches the model with the whole
// history.
TEST_F(OpenCodeSessionTest, ARefusedModelLeavesTheConversationInItsSession) {
  // Gives each user message's content as JSON text, whatever its shape. The checks below therefore
  // search in it and do not compare for equality.
  auto user_messages = [](const tolvex::testing::ModelRequest& request) {
    auto body = tolvex::testing::json_of(request.http.body);
    std::vector<std::string> out;
    for (const auto& m : body["messages"])
      if (m["role"] == "user") out.push_back(tolvex::testing::json_text(m["content"]));
    return out;
  };
  // Goes back from the newest request and passes over those marked as side requests, which may
  // come after the one wanted. Without a match it returns an empty request.
  auto last_agent_request = [&] {
    auto requests = model.model_requests();
    for (auto it = requests.rbegin(); it != requests.rend(); ++it)
      if (!it->side) return *it;
    return tolvex::testing::ModelRequest{};
  };
  model.enqueue(ModelReply::say({"First answer."}));
  ASSERT_TRUE(session->send_message(params("first question"), "turn-1"));
  auto first = all_of<ev::SessionStarted>(drain());
  ASSERT_EQ(first.size(), 2u);
  const std::string conversation = first[1].session_id;
  // Passes the id of the first turn each time, like a caller that never takes up a new one. A
  // session change then shows up in the events and not in the input.
  auto go_on = [&](std::string text, std::optional<std::string> model_name) {
    auto p = params(std::move(text), std::move(model_name));
    p.continue_session = true;
    p.session_id = conversation;
    return p;
  };
  // The empty field and the model OpenCode is configured with are one model.
  model.enqueue(ModelReply::say({"Second answer."}));
  ASSERT_TRUE(session->send_message(go_on("second question", std::nullopt), "turn-2"));
  model.enqueue(ModelReply::say({"Third answer."}));
  ASSERT_TRUE(session->send_message(go_on("third question", "fake/fake-model"), "turn-3"));
  // Covers the second and third turns together, as nothing was drained between them. The "pending"
  // placeholder comes before the real id and is passed over.
  for (const auto& s : all_of<ev::SessionStarted>(drain()))
    if (s.session_id != "pending") EXPECT_EQ(s.session_id, conversation);

  auto refused = session->send_message(go_on("refused question", "openai/gpt-5.3-codex"), "turn-4");
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().find("OpenCode refused the model \"openai/gpt-5.3-codex\""), std::string::npos)
      << refused.error();
  auto list = drain();
  for (const auto& s : all_of<ev::SessionStarted>(list))
    if (s.session_id != "pending") EXPECT_EQ(s.session_id, conversation) << "the refused turn moved the conversation";

  model.enqueue(ModelReply::say({"Fifth answer."}));
  auto next = session->send_message(go_on("fifth question", std::nullopt), "turn-5");
  ASSERT_TRUE(next) << next.error() << describe(drain());
  EXPECT_EQ(*next, "Fifth answer.");
  for (const auto& s : all_of<ev::SessionStarted>(drain()))
    if (s.session_id != "pending") EXPECT_EQ(s.session_id, conversation);
  auto users = user_messages(last_agent_request());
  // Four are the answered questions of turns 1, 2, 3 and 5. The bound is a minimum, so the refused
  // question may be in the history or not.
  ASSERT_GE(users.size(), 4u) << "the last turn reached the model without its history";
  EXPECT_NE(users.front().find("first question"), std::string::npos) << users.front();
  EXPECT_NE(users.back().find("fifth question"), std::string::npos) << users.back();
  EXPECT_EQ(session->get_session_id(), conversation);
}

TEST_F(OpenCodeSessionTest, BashToolAndThinking) {
  // One turn uses two replies: the model first asks for the command, then is called again with the
  // tool's result and gives the text.
  model.enqueue(ModelReply::command("echo ran > out.txt"));
  model.enqueue(ModelReply::say({"Wrote the file."}));
  auto result = session->send_message(params("write it"), "turn-tool");
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(*result, "Wrote the file.");
  EXPECT_EQ(tolvex::testing::read_file(setup.work / "out.txt"), "ran\n");
  auto tools = all_of<ev::ToolCompleted>(drain());
  ASSERT_EQ(tools.size(), 1u);
  EXPECT_EQ(tools[0].tool_name, "bash");
  ASSERT_TRUE(tools[0].output);
  // The event's output keeps the tool's arguments under "_input" and what it gave back under
  // "_output".
  EXPECT_EQ((*tools[0].output)["_input"]["command"], "echo ran > out.txt");
  EXPECT_TRUE((*tools[0].output).contains("_output"));

  // Starts a new session with this argument, with a new receiver, so the lists below hold nothing
  // from the tool turn.
  configure("--thinking");
  auto thinking = ModelReply::say({"Answer."});
  thinking.reasoning = {"Thinking it over."};
  model.enqueue(thinking);
  ASSERT_TRUE(session->send_message(params("think"), "turn-think"));
  auto list = drain();
  auto reasoning = all_of<ev::ReasoningDelta>(list);
  // Reasoning and answer arrive as separate kinds of event, one of each, and the reasoning does
  // not leak into the text.
  ASSERT_EQ(reasoning.size(), 1u);
  EXPECT_EQ(reasoning[0].text, "Thinking it over.");
  auto texts = all_of<ev::TextDelta>(list);
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_EQ(texts[0].text, "Answer.");
}

// The access mode chosen for the turn is what opencode does with a command,
// whatever its project's rules say (bash allowed here): it cannot ask, so
// "Ask first" and "Read only" refuse with its words, "Full access" runs it.
TEST_F(OpenCodeSessionTest, TheAccessModeDecidesWhetherACommandRuns) {
  struct Case {
    const char* mode;
    bool runs;
  };
  for (const Case& c : {Case{"default", false}, Case{"read-only", false}, Case{"full-access", true}, Case{"current", true}}) {
    SCOPED_TRACE(c.mode);
    // The file is the evidence that the command ran. Left over from "full-access", it would let
    // "current" pass without running anything.
    std::filesystem::remove(setup.work / "out.txt");
    // A command that ran is followed by the fallback answer.
    model.enqueue(ModelReply::command("echo ran > out.txt"));
    auto p = params("write it");
    p.access_mode = c.mode;
    // The turn succeeds in all four modes: a refused command is reported by its tool event and
    // does not fail the turn.
    auto result = session->send_message(p, std::string("turn-") + c.mode);
    auto list = drain();
    ASSERT_TRUE(result) << result.error() << describe(list);
    EXPECT_EQ(std::filesystem::exists(setup.work / "out.txt"), c.runs);
    auto tools = all_of<ev::ToolCompleted>(list);
    ASSERT_EQ(tools.size(), 1u) << describe(list);
    // Refused: by its rules ("Ask first"), or as a tool it was never given ("Read only").
    std::string said = tools[0].error.value_or("");
    // The refusal may stand in the error or in the output, so the output is read only when the
    // error is empty. The type check avoids reading a value that is not a string as one.
    if (said.empty() && tools[0].output && (*tools[0].output)["_output"].is_string())
      said = (*tools[0].output)["_output"].get<std::string>();
    if (c.runs) {
      EXPECT_FALSE(tools[0].error) << *tools[0].error;
    } else {
      EXPECT_TRUE(said.find("rejected") != std::string::npos || said.find("unavailable tool") != std::string::npos)
          << "a refused command must say so: " << said;
    }
    // The queued command was used up, so it cannot be served to the next case.
    EXPECT_EQ(model.queued(), 0u);
  }
}

TEST_F(OpenCodeSessionTest, ASilentToolAfterTextIsNotTakenForTheEnd) {
  // Well past the rule for silence after text: the open step keeps the turn.
  core::ScopedTimeoutOverride idle("opencode.idle_after_text", 1s);
  core::ScopedTimeoutOverride wait("opencode.line_wait", 200ms);
  // The command is silent for 4s, four times the 1s limit after text. If that limit applied while
  // the tool runs, the turn would end before slept.txt is written.
  auto reply = ModelReply::command("sleep 4 && echo slept > slept.txt");
  reply.text = {"Starting the long command."};
  model.enqueue(reply);
  model.enqueue(ModelReply::say({"All done."}));
  auto result = session->send_message(params("run it"), "turn-slow");
  ASSERT_TRUE(result) << result.error();
  // Only the end is compared, because the result may begin with the text given before the command.
  EXPECT_TRUE(result->ends_with("All done.")) << *result;
  EXPECT_EQ(tolvex::testing::read_file(setup.work / "slept.txt"), "slept\n");
}

TEST_F(OpenCodeSessionTest, InterruptEndsTheToolsSessionAndLeavesNoMark) {
  model.enqueue(ModelReply::command("python3 -c 'import time; time.sleep(300)'"));
  // send_message returns only when the turn is over, so it runs on its own thread while this one
  // finds the tool and interrupts.
  auto turn = start_turn(params("run it"), "turn-i");
  std::vector<process::ProcessIdentity> tool;
  // Waits until the tool itself is running. An earlier interrupt could stop the turn before there
  // is a tool process to end.
  ASSERT_TRUE(eventually([&] { return !(tool = below_child("time.sleep(300)")).empty(); }));
  // The bash tool runs in a session of its own.
  EXPECT_NE(tool[0].pgid, session->active_process_snapshot()[0].first);
  // The tool's process group differs from the child's, so a signal to the child's group alone
  // would miss it.
  ASSERT_TRUE(session->interrupt_turn("turn-i"));
  auto result = turn.get();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "Session stopped.");
  auto errors = all_of<ev::TurnError>(drain());
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].error, "Session stopped.");
  for (const auto& p : tool) {
    EXPECT_TRUE(eventually([&] {
      // A pid can be given to a new process. The tool counts as gone when nothing has its pid or
      // when the start time differs.
      auto now = process::read_process_identity(p.pid);
      return !now || now->start_ticks != p.start_ticks;
    })) << "pid " << p.pid << " outlived the interrupt";
  }

  // Stale interrupts mark nothing: the next turns run normally.
  ASSERT_TRUE(session->interrupt_turn("turn-unknown"));
  ASSERT_TRUE(session->interrupt());
  // Uses the id of the interrupted turn again, so a mark left under "turn-i" would stop this one.
  auto next = session->send_message(params("again"), "turn-i");
  ASSERT_TRUE(next) << next.error();
}

TEST_F(OpenCodeSessionTest, HeartbeatsWhileSilentAndTheIdleLimitEndsTheTree) {
  core::ScopedTimeoutOverride wait("opencode.line_wait", 200ms);
  core::ScopedTimeoutOverride idle("opencode.idle", 2s);
  // The reply takes far longer than the 2s limit, so the limit ends the turn. The 200ms line wait
  // leaves room for heartbeats before that.
  model.enqueue(ModelReply::say({"never", "shown"}).slow(120s));
  auto turn = start_turn(params("hold on"), "turn-idle");
  pid_t pid = 0;
  // The pid has to be noted while the turn runs, since the snapshot is empty once it has ended.
  // The assertion also keeps pid from being 0, for which the kill below would address the test's
  // own group.
  ASSERT_TRUE(eventually([&] {
    auto active = session->active_process_snapshot();
    if (!active.empty()) pid = active[0].first;
    return pid != 0;
  }));
  auto result = turn.get();
  ASSERT_FALSE(result);
  EXPECT_TRUE(result.error().starts_with("OpenCode output idle timeout (2s). No stdout/stderr activity;"))
      << result.error();
  auto list = drain();
  EXPECT_FALSE(all_of<ev::Heartbeat>(list).empty());
  EXPECT_EQ(all_of<ev::Heartbeat>(list)[0].pulse, 1u);
  EXPECT_EQ(all_of<ev::TurnError>(list).size(), 1u);
  EXPECT_TRUE(session->active_process_snapshot().empty());
  // Signal 0 delivers nothing and only asks whether the group with this id still exists. The check
  // is repeated because ended processes may take a moment to disappear.
  EXPECT_TRUE(eventually([&] { return ::kill(-pid, 0) == -1; })) << "the turn's group outlived the limit";
}

}  // namespace
}  // namespace tolvex::engine::opencode::testing
