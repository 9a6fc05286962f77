// Typed bindings behind the dispatcher: parameters read field by field with
// the "invalid args" texts, answers in the record's declared key order.
#include "command_registry/binder.h"

#include <gtest/gtest.h>

#include <thread>

#include <nlohmann/json.hpp>

#include "command_registry/dispatcher.h"
#include "core/channel.h"
#include "support/commands.h"
#include "support/json_text.h"

namespace tolvex::command_registry {

// The initialiser of `depth` is the value used when the key is absent or null. `remote` has no
// such value and stays empty, which is written out as null.
struct PullParams {
  std::string workspace_id;
  std::optional<std::string> remote;
  std::uint32_t depth = 1;
};

}  // namespace tolvex::command_registry

TOLVEX_DECLARE_RECORD(tolvex::command_registry::PullParams);

// A member of this specialisation has to be defined in a namespace that encloses it, which is why
// the inner namespace is closed above and opened again below.
const tolvex::types::RecordSchema& tolvex::types::RecordTraits<tolvex::command_registry::PullParams>::schema() {
  using P = tolvex::command_registry::PullParams;
  // The static is built once, on first use, and lives until the program ends, so the returned
  // reference stays valid. The order of the fields sets the order of the keys in an answer:
  // arguments with "depth" first still come back with it last.
  static const RecordSchema schema = make_record_schema<P>(
      "PullParams", {field<&P::workspace_id>("workspaceId", Presence::Required), field<&P::remote>("remote"),
                     field<&P::depth>("depth")});
  return schema;
}

namespace tolvex::command_registry {
namespace {

using tolvex::testing::json_of;

// The three bindings cover a typed answer, a function without parameters or answer, and a raw
// command that reads the call itself. Their number is checked in the registration test.
Binder test_binder() {
  Binder binder;
  // Answers its own parameters, so the test sees what was read.
  EXPECT_TRUE((binder.bind<PullParams, PullParams>("pull_git", [](const PullParams& p) -> Result<PullParams> {
    if (p.workspace_id == "fail") return Err("pull failed");
    return p;
  })));
  // The extra parentheses are needed: the preprocessor would otherwise split the macro argument at
  // the comma between the template arguments.
  EXPECT_TRUE((binder.bind<NoParams, void>("input_history_clear", []() -> Status { return {}; })));
  EXPECT_TRUE(binder.bind_command("git_sync", [](CommandCall& call) -> CommandAnswer {
    return AnswerValue(nlohmann::json(std::string(call.window_label())));
  }));
  return binder;
}

TEST(Binder, TypedFunctionsThroughTheDispatcher) {
  CommandRegistry registry;
  // The bindings have to be in the registry before it is moved into the dispatcher; the test has
  // no hold on it after that.
  ASSERT_TRUE(registry.add_bindings(test_binder()));
  Dispatcher dispatcher(std::move(registry), CommandServices{}, tolvex::testing::app_origin_options());
  struct Case {
    const char* command;
    const char* args;
    std::string expected;  // the answer text, or the error
  };
  // Fields are read in declared order and the first bad one ends the reading: with both
  // "workspaceId" and "depth" of the wrong type, only the former is named. An error returned by
  // the function itself is passed on without the "invalid args" text.
  const Case cases[] = {
      {"pull_git", R"({"workspaceId":"w"})", R"({"workspaceId":"w","remote":null,"depth":1})"},
      {"pull_git", R"({"depth":2,"workspaceId":"w","remote":"origin"})",
       R"({"workspaceId":"w","remote":"origin","depth":2})"},
      {"pull_git", R"({"workspaceId":"w","remote":null,"depth":null})", R"({"workspaceId":"w","remote":null,"depth":1})"},
      {"pull_git", "{}",
       "invalid args `workspaceId` for command `pull_git`: command pull_git missing required key workspaceId"},
      {"pull_git", R"({"workspaceId":5,"depth":"x"})",
       "invalid args `workspaceId` for command `pull_git`: invalid type: integer `5`, expected a string"},
      {"pull_git", R"({"workspaceId":"fail"})", "pull failed"},
      {"input_history_clear", "{}", "null"},
      {"git_sync", "{}", R"("main")"},
  };
  for (const auto& c : cases) {
    auto answer = tolvex::testing::call_command(dispatcher, c.command, json_of(c.args));
    // Answer and error are folded into one string, so a case that succeeds where it should fail
    // still shows up as a difference.
    EXPECT_EQ(answer ? answer->text() : answer.error(), c.expected) << c.command << " " << c.args;
  }

  // A bytes payload has no parameters to read; a function without any still runs.
  for (auto [command, expected] : {std::pair<std::string, std::string>{"pull_git",
                                                                       "invalid args `workspaceId` for command "
                                                                       "`pull_git`: command pull_git expected a value "
                                                                       "for key workspaceId but the IPC call used a "
                                                                       "bytes payload"},
                                   {"input_history_clear", "null"}}) {
    auto invocation = tolvex::testing::make_invocation(command, nlohmann::json::object());
    // The flag alone turns the call into a bytes payload. The empty object is the same as in the
    // "{}" case above, yet the error text differs, so the two situations are told apart.
    invocation.bytes_payload = true;
    auto answers = core::Channel<CommandAnswer>::make();
    // The lambda holds its own copy of the channel handle, so the reply may come at any time, from
    // any thread.
    invocation.reply = [answers](CommandAnswer a) { answers->send(std::move(a)); };
    dispatcher.invoke(std::move(invocation));
    // The wait is bounded, so a reply that never comes fails the test and does not hang it.
    auto got = answers->receive(core::Deadline::after(std::chrono::seconds(10)));
    ASSERT_TRUE(got) << command;
    const CommandAnswer& answer = *got;
    EXPECT_EQ(answer ? answer->text() : answer.error(), expected) << command;
  }
}

TEST(Binder, LaterAndOkFormsThroughTheDispatcher) {
  // The deferred function keeps its answer slot; the test answers it from a
  // thread of its own, as a turn's thread would.
  auto held = core::Channel<Later<PullParams>>::make();
  Binder binder;
  ASSERT_TRUE((binder.bind_later<PullParams, PullParams>("git_fetch", [held](const PullParams& p, Later<PullParams> later) {
    // An error returned here becomes the answer, although the slot was never called.
    if (p.workspace_id == "refuse") return Status(Err("could not start"));
    if (p.workspace_id == "drop") return Status();  // the slot goes away unanswered
    // Returning success after giving the slot away means only that the work has started; the
    // caller gets nothing yet.
    held->send(std::move(later));
    return Status();
  })));
  // A deferred function may also answer at once, from inside its own call.
  ASSERT_TRUE((binder.bind_later<NoParams, void>("git_push", [](Later<void> later) { later(Status()); })));
  ASSERT_TRUE((binder.bind_ok<PullParams>("git_pull", [](const PullParams&) -> Status { return {}; })));
  CommandRegistry registry;
  ASSERT_TRUE(registry.add_bindings(binder));
  Dispatcher dispatcher(std::move(registry), CommandServices{}, tolvex::testing::app_origin_options());

  // None of these reaches the channel. The first two are settled when the function returns, and
  // for "{}" the missing key is reported and the function is not run.
  const std::pair<const char*, std::string> at_once[] = {
      {R"({"workspaceId":"refuse"})", "could not start"},
      {R"({"workspaceId":"drop"})", std::string(kNoAnswerMessage)},
      {"{}", "invalid args `workspaceId` for command `git_fetch`: command git_fetch missing required key workspaceId"},
  };
  for (const auto& [args, expected] : at_once) {
    auto answer = tolvex::testing::call_command(dispatcher, "git_fetch", json_of(args));
    EXPECT_EQ(answer ? answer->text() : answer.error(), expected) << args;
  }
  // An empty success is "null" on the wire for both forms, deferred or not.
  for (auto [command, args] : {std::pair{"git_push", "{}"}, std::pair{"git_pull", R"({"workspaceId":"w"})"}}) {
    auto answer = tolvex::testing::call_command(dispatcher, command, json_of(args));
    EXPECT_EQ(answer ? answer->text() : answer.error(), "null") << command;
  }

  auto answers = core::Channel<CommandAnswer>::make();
  auto invocation = tolvex::testing::make_invocation("git_fetch", json_of(R"({"workspaceId":"w","depth":3})"));
  invocation.reply = [answers](CommandAnswer a) { answers->send(std::move(a)); };
  dispatcher.invoke(std::move(invocation));
  auto later = held->receive(core::Deadline::after(std::chrono::seconds(10)));
  ASSERT_TRUE(later);
  // The slot is moved into the thread, which is joined in the same statement. A thread destroyed
  // while joinable would end the program, and the join also makes sure that both calls below are
  // over before the answers are read.
  std::thread([later = std::move(*later)] {
    later(PullParams{.workspace_id = "w", .remote = "origin", .depth = 3});
    later(Err("a second answer is dropped"));
  }).join();
  auto got = answers->receive(core::Deadline::after(std::chrono::seconds(10)));
  ASSERT_TRUE(got && *got);
  EXPECT_EQ((*got)->text(), R"({"workspaceId":"w","remote":"origin","depth":3})");
  // A deadline of zero only looks without waiting. That is enough, because the thread that made
  // the second call has already ended.
  EXPECT_FALSE(answers->receive(core::Deadline::zero()));
}

TEST(Binder, RegistrationErrors) {
  Binder binder = test_binder();
  // A name can be bound once, and the two kinds of binding share one set of names.
  EXPECT_FALSE((binder.bind<NoParams, void>("pull_git", []() -> Status { return {}; })));
  EXPECT_FALSE(binder.bind_command("git_sync", [](CommandCall&) -> CommandAnswer { return nullptr; }));
  // The name is free here, so it is the null function that is refused.
  EXPECT_FALSE(binder.bind_command("git_fetch", nullptr));
  // The three refused calls left nothing behind, neither a replaced entry nor a half-made one.
  EXPECT_EQ(binder.bindings().size(), 3u);

  // The binder takes a name it cannot check. The catalogue is consulted only when the bindings are
  // added to a registry, which refuses the unknown one.
  Binder outside;
  ASSERT_TRUE((outside.bind<NoParams, void>("no_such_command", []() -> Status { return {}; })));
  CommandRegistry registry;
  auto added = registry.add_bindings(outside);
  ASSERT_FALSE(added);
  EXPECT_EQ(added.error(), "no_such_command is not a command of the catalogue");
}

// What the front end's generated types are made from: each typed binding
// keeps its parameter record and its answer's codec.
TEST(Binder, TypedBindingsKeepTheirShapes) {
  Binder binder = test_binder();
  // `AnswerValue` holds any JSON, so there is no codec to keep, and the kind is Free and not
  // Typed.
  ASSERT_TRUE((binder.bind<NoParams, AnswerValue>("git_fetch", [] { return AnswerValue(nullptr); })));
  ASSERT_TRUE((binder.bind<PullParams, std::vector<std::string>>(
      "git_push", [](const PullParams&) { return std::vector<std::string>{}; })));
  ASSERT_TRUE((binder.bind_ok<PullParams>("git_pull", [](const PullParams&) -> Status { return {}; })));
  ASSERT_TRUE((binder.bind_later<PullParams, PullParams>(
      "codex_login", [](const PullParams& p, Later<PullParams> later) { later(p); })));
  ASSERT_TRUE((binder.bind_later<NoParams, void>("codex_login_cancel", [](Later<void> later) { later(Status{}); })));

  using Kind = Binder::AnswerKind;
  // Codecs are compared by address, which works only because `codec_of` gives the same object for
  // the same type each time.
  const types::Codec* pull = &types::codec_of<PullParams>();
  struct Case {
    std::string_view name;
    const types::Codec* params;
    const types::Codec* answer;
    Kind kind;
    bool ok;
    bool deferred;
  };
  // The rows without a codec differ in kind: Void answers nothing, Free answers any value, and
  // None is a raw command with no declared shape. Note the void forms: a plain one does not set
  // `ok`, while a deferred one does.
  const Case cases[] = {
      {"pull_git", pull, pull, Kind::Typed, false, false},
      {"input_history_clear", nullptr, nullptr, Kind::Void, false, false},
      {"git_sync", nullptr, nullptr, Kind::None, false, false},
      {"git_fetch", nullptr, nullptr, Kind::Free, false, false},
      {"git_push", pull, &types::codec_of<std::vector<std::string>>(), Kind::Typed, false, false},
      {"git_pull", pull, nullptr, Kind::Void, true, false},
      {"codex_login", pull, pull, Kind::Typed, false, true},
      {"codex_login_cancel", nullptr, nullptr, Kind::Void, true, true},
  };
  for (const auto& c : cases) {
    const Binder::Binding* b = binder.find(c.name);
    ASSERT_NE(b, nullptr) << c.name;
    // `params` and `answer` are callables that may be empty, so each is tested before it is
    // called, and an empty one counts as null.
    EXPECT_EQ(b->params ? &b->params() : nullptr, c.params) << c.name;
    EXPECT_EQ(b->answer ? &b->answer() : nullptr, c.answer) << c.name;
    EXPECT_EQ(b->answer_kind, c.kind) << c.name;
    EXPECT_EQ(b->answers_ok, c.ok) << c.name;
    EXPECT_EQ(b->deferred, c.deferred) << c.name;
  }
}

}  // namespace
}  // namespace tolvex::command_registry
