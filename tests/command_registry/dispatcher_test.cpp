/*
 * Invokes commands on a Dispatcher by name and checks the value, error text and number of replies
 * that come back. The commands are small lambdas registered under catalogue names, and their
 * replies land in one Answers collector, where the test waits for them. The fixture tests share
 * one registry; the tests about threads, order, shell commands and lifetime build their own.
 * Latches hold command bodies at a known point, so overlap and ordering are forced and not left to
 * timing. The last test needs no dispatcher and checks which registrations the registry accepts.
 */
#include "command_registry/dispatcher.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <numeric>

#include <atomic>
#include <set>
#include <thread>

#include "core/channel.h"
#include "core/sync.h"
#include "support/commands.h"

namespace tolvex::command_registry {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

// Collects the answers of invocations; counts them so a double answer shows.
struct Answers {
  std::shared_ptr<core::Channel<std::pair<std::string, CommandAnswer>>> channel =
      core::Channel<std::pair<std::string, CommandAnswer>>::make();
  // Atomic because replies to async commands arrive on other threads while the test thread reads
  // the count.
  std::atomic<int> count{0};

  Invocation make(std::string command, json args = json::object()) {
    Invocation inv = testing::make_invocation(command, args);
    // The reply keeps a pointer to this object, so the Answers must outlive each invocation that
    // can still reply. The count goes up before the send, so a test that has received an answer
    // also sees it counted.
    inv.reply = [this, command](CommandAnswer a) {
      ++count;
      channel->send({command, std::move(a)});
    };
    return inv;
  }
  // Gives up after 10 seconds. A timeout records a failure and returns an error, so the caller's
  // own checks still run and no empty result is dereferenced.
  CommandAnswer next() {
    auto r = channel->receive(core::Deadline::after(10s));
    EXPECT_TRUE(r);
    if (!r) return Err("no answer");
    return std::move(r->second);
  }
  // Watches for 20 ms for a stray answer. One that turns up is taken off the channel, so a later
  // next() will not see it.
  bool none_pending() { return !channel->receive(core::Deadline::after(20ms)).has_value(); }
};

// Each add is checked, because the registry refuses a name that is not in the catalogue or is
// added with the wrong kind. Without the check, such a refusal would show up later as a puzzling
// "not found".
CommandRegistry test_registry() {
  CommandRegistry r;
  // git_sync: one required string.
  EXPECT_TRUE(r.add_async("git_sync", [](CommandCall& call) -> CommandAnswer {
    // On a missing or mistyped key TRY leaves the body with the error, and that error becomes the
    // command's answer.
    auto id = TRY(call.param<std::string>("workspaceId"));
    return json{{"id", id}};
  }));
  EXPECT_TRUE(r.add_async("git_pull", [](CommandCall&) -> CommandAnswer { return json("pulled"); }));
  EXPECT_TRUE(r.add_async("restore_codex_unified_exec_official_default",
                          [](CommandCall&) -> CommandAnswer { return json(true); }));
  // pull_git: required + optional parameters, in order.
  EXPECT_TRUE(r.add_async("pull_git", [](CommandCall& call) -> CommandAnswer {
    auto id = TRY(call.param<std::string>("workspaceId"));
    // Two layers: TRY strips the error case, and what remains is an optional that is empty when
    // the key is absent or null.
    auto remote = TRY(call.optional_param<std::string>("remote"));
    auto depth = TRY(call.optional_param<std::uint32_t>("depth"));
    // A default json() is null, so both optional keys appear in the answer even when they were not
    // passed.
    return json{{"id", id}, {"remote", remote ? json(*remote) : json()}, {"depth", depth ? json(*depth) : json()}};
  }));
  // A body with no value answers null.
  EXPECT_TRUE(r.add_sync("input_history_clear", [](CommandCall&) -> CommandAnswer { return nullptr; }));
  EXPECT_TRUE(r.add_sync("input_history_read", [](CommandCall&) -> CommandAnswer {
    return json(std::hash<std::thread::id>{}(std::this_thread::get_id()));
  }));
  // The exception must not escape the dispatcher; its text becomes the error answer.
  EXPECT_TRUE(r.add_async("git_push", [](CommandCall&) -> CommandAnswer { throw std::runtime_error("boom"); }));
  EXPECT_TRUE(r.add_async("git_fetch", [](CommandCall&) -> CommandAnswer { return Err("fetch failed: no remote"); }));
  return r;
}

// Members are destroyed in reverse order, so the dispatcher goes first and waits for running
// commands while the collector their replies point to still exists. Swapping the two would break
// that.
struct DispatcherTest : ::testing::Test {
  Answers answers;
  Dispatcher dispatcher{test_registry(), CommandServices{}, testing::app_origin_options()};
};

TEST_F(DispatcherTest, NamesMatchExactly) {
  dispatcher.invoke(answers.make("git_pull"));
  EXPECT_EQ(answers.next(), json("pulled"));
  dispatcher.invoke(answers.make("restore_codex_unified_exec_official_default"));
  EXPECT_EQ(answers.next(), json(true));
  // Near misses that would pass if the lookup folded case, trimmed spaces or accepted a prefix:
  // "git_pul" is one letter short, and "git" begins several registered names.
  for (std::string name : {"Git_pull", "git_pull ", "git_pul", " git_pull", "RESTORE_codex_unified_exec_official_default",
                           "restore_codex_unified_exec_official_defaul", "", "git"}) {
    dispatcher.invoke(answers.make(name));
    auto missing = answers.next();
    ASSERT_FALSE(missing) << name;
    // The name is echoed untouched, so the stray space in "git_pull " is kept in the message.
    EXPECT_EQ(missing.error(), "Command " + name + " not found");
  }
}

TEST_F(DispatcherTest, ParameterErrorsUseTheInvalidArgsTexts) {
  struct Case {
    std::string command;
    json args;
    std::string error;
  };
  // The texts tell apart an absent key, a wrong JSON type and a value out of range. For depth, -1
  // is an integer, so it is an "invalid value" for u32 and not an "invalid type". A null counts as
  // a wrong type for a required parameter, although it is accepted for an optional one. Key
  // spelling is exact: workspace_id does not supply workspaceId.
  const Case cases[] = {
      {"git_sync", json::object(),
       "invalid args `workspaceId` for command `git_sync`: command git_sync missing required key workspaceId"},
      {"git_sync", {{"workspaceId", 5}},
       "invalid args `workspaceId` for command `git_sync`: invalid type: integer `5`, expected a string"},
      {"git_sync", {{"workspaceId", nullptr}},
       "invalid args `workspaceId` for command `git_sync`: invalid type: null, expected a string"},
      {"git_sync", {{"workspace_id", "w"}},
       "invalid args `workspaceId` for command `git_sync`: command git_sync missing required key workspaceId"},
      {"pull_git", {{"workspaceId", "w"}, {"remote", true}},
       "invalid args `remote` for command `pull_git`: invalid type: boolean `true`, expected a string"},
      {"pull_git", {{"workspaceId", "w"}, {"depth", -1}},
       "invalid args `depth` for command `pull_git`: invalid value: integer `-1`, expected u32"},
      {"pull_git", {{"remote", 1}},  // stops at the first failing parameter
       "invalid args `workspaceId` for command `pull_git`: command pull_git missing required key workspaceId"},
  };
  for (const auto& c : cases) {
    dispatcher.invoke(answers.make(c.command, c.args));
    auto a = answers.next();
    ASSERT_FALSE(a) << c.command;
    EXPECT_EQ(a.error(), c.error);
  }
}

TEST_F(DispatcherTest, BytesPayloadIsRefusedForTheFirstJsonParameter) {
  auto inv = answers.make("git_sync");
  // The arguments are still an empty object, so the expected text also shows that the bytes
  // payload is reported ahead of the missing key.
  inv.bytes_payload = true;
  dispatcher.invoke(std::move(inv));
  auto a = answers.next();
  ASSERT_FALSE(a);
  EXPECT_EQ(a.error(),
            "invalid args `workspaceId` for command `git_sync`: command git_sync expected a value for key "
            "workspaceId but the IPC call used a bytes payload");
}

TEST_F(DispatcherTest, NullEqualsAbsentAndExtraKeysAreIgnored) {
  dispatcher.invoke(answers.make("pull_git", {{"workspaceId", "w"}}));
  auto absent = answers.next();
  dispatcher.invoke(answers.make("pull_git", {{"workspaceId", "w"}, {"remote", nullptr}, {"depth", nullptr}}));
  auto null = answers.next();
  // Keys are case sensitive: "Remote" is just another unknown key, so remote stays null.
  dispatcher.invoke(answers.make("pull_git", {{"workspaceId", "w"}, {"extra", {1, 2}}, {"Remote", "x"}}));
  auto extra = answers.next();
  ASSERT_TRUE(absent && null && extra);
  EXPECT_EQ(*absent, *null);
  EXPECT_EQ(*absent, *extra);
  // The JSON library sorts object keys, which is why depth comes first although the body lists id
  // first.
  EXPECT_EQ(absent->text(), R"({"depth":null,"id":"w","remote":null})");
}

TEST_F(DispatcherTest, SyncAnswersInsideTheCallWithNullForNoValue) {
  dispatcher.invoke(answers.make("input_history_clear"));
  // No GUI thread is set in this fixture, so the body runs and replies within invoke. The count is
  // read without waiting, which an answer from another thread could not reliably satisfy.
  EXPECT_EQ(answers.count, 1);  // before invoke returned
  EXPECT_EQ(answers.next(), json(nullptr));
}

TEST_F(DispatcherTest, FaultsAndBodyErrorsBecomeTheOneAnswer) {
  dispatcher.invoke(answers.make("git_push"));
  auto a = answers.next();
  ASSERT_FALSE(a);
  EXPECT_EQ(a.error(), "boom");
  dispatcher.invoke(answers.make("git_fetch"));
  auto b = answers.next();
  ASSERT_FALSE(b);
  EXPECT_EQ(b.error(), "fetch failed: no remote");  // unchanged
  // Both answers have been taken by now, so anything that still arrives would be a second reply to
  // one invocation.
  EXPECT_TRUE(answers.none_pending());
  EXPECT_EQ(answers.count, 2);
}

TEST_F(DispatcherTest, ForeignPagesAreRefused) {
  // Covers another web host, a data URL, an empty origin, the opaque "null" origin and a local
  // file: none of them counts as the app's page.
  for (auto origin : {"https://example.test", "data:text/html,x", "", "null", "file:///tmp/a.html"}) {
    auto inv = answers.make("git_pull");
    inv.origin = origin;
    dispatcher.invoke(std::move(inv));
    auto a = answers.next();
    ASSERT_FALSE(a) << origin;
    EXPECT_EQ(a.error(), foreign_origin_message("git_pull", origin));
  }
  // An unknown name is "not found", whatever the origin.
  auto inv = answers.make("nope_nope_nope");
  // The name lookup comes before the origin check, so the foreign origin does not show in the
  // message.
  inv.origin = "https://example.test";
  dispatcher.invoke(std::move(inv));
  EXPECT_EQ(answers.next().error(), "Command nope_nope_nope not found");
}

TEST(DispatcherAsyncTest, AsyncCommandsReturnAtOnceAndRunConcurrently) {
  core::Latch release, both_started;
  std::atomic<int> started{0};
  CommandRegistry r;
  ASSERT_TRUE(r.add_async("git_pull", [&](CommandCall&) -> CommandAnswer {
    // Only the second body to start sees the count reach 2, so the latch opens when both are
    // inside their bodies.
    if (++started == 2) both_started.notify();
    release.wait();
    return json("done");
  }));
  Answers answers;
  Dispatcher dispatcher(std::move(r), CommandServices{}, testing::app_origin_options());
  dispatcher.invoke(answers.make("git_pull"));
  dispatcher.invoke(answers.make("git_pull"));
  // Neither body can get past the release latch yet, so an answer here could not have come from a
  // finished command.
  EXPECT_EQ(answers.count, 0);
  // Both bodies run at the same time: the second starts while the first waits.
  ASSERT_TRUE(both_started.wait(core::Deadline::after(10s)));
  // One notify frees both waiting bodies.
  release.notify();
  EXPECT_EQ(answers.next(), json("done"));
  EXPECT_EQ(answers.next(), json("done"));
}

TEST(DispatcherGuiThreadTest, SyncCommandsInvokedOnTheGuiThreadRunElsewhereInOrder) {
  std::mutex mutex;
  std::vector<int> order;
  std::set<std::thread::id> threads;
  CommandRegistry r;
  ASSERT_TRUE(r.add_sync("input_history_record", [&](CommandCall& call) -> CommandAnswer {
    std::lock_guard lock(mutex);
    order.push_back(TRY(call.param<int>("n")));
    threads.insert(std::this_thread::get_id());
    return nullptr;
  }));
  Answers answers;
  Dispatcher dispatcher(std::move(r), CommandServices{}, testing::app_origin_options());
  // Declares this test's thread to be the GUI thread, which moves synchronous commands off it;
  // without this call they would run inside invoke.
  dispatcher.set_gui_thread(std::this_thread::get_id());
  for (int i = 0; i < 50; ++i) dispatcher.invoke(answers.make("input_history_record", {{"n", i}}));
  // Takes all 50 answers before looking at the recorded order, so no body is still to run.
  for (int i = 0; i < 50; ++i) EXPECT_TRUE(answers.next());
  std::lock_guard lock(mutex);
  std::vector<int> expected(50);
  std::iota(expected.begin(), expected.end(), 0);
  EXPECT_EQ(order, expected);
  // The set holds the id of each thread that ran a body, and the GUI thread must not be among
  // them.
  EXPECT_FALSE(threads.contains(std::this_thread::get_id()));
}

// A synchronous command that does not end (a read of a device, say) holds the
// serial worker for the bound only: the next one answers, and the stuck one
// still answers when it ends.
TEST(DispatcherGuiThreadTest, AStuckSyncCommandHoldsTheWorkerOnlyForTheBound) {
  // Shortens the hold to 50 ms so that the test need not sit through the normal bound.
  core::ScopedTimeoutOverride hold("command_registry.sync_hold", 50ms);
  core::Latch release;
  CommandRegistry r;
  ASSERT_TRUE(r.add_sync("vantiro_read_text_file", [&](CommandCall&) -> CommandAnswer {
    release.wait();
    return json("read");
  }));
  ASSERT_TRUE(r.add_sync("input_history_read", [](CommandCall&) -> CommandAnswer { return json("history"); }));
  Answers answers;
  Dispatcher dispatcher(std::move(r), CommandServices{}, testing::app_origin_options());
  dispatcher.set_gui_thread(std::this_thread::get_id());
  dispatcher.invoke(answers.make("vantiro_read_text_file"));
  dispatcher.invoke(answers.make("input_history_read"));
  // The second command answers first, because the first is still blocked on the latch when its 50
  // ms are over.
  EXPECT_EQ(answers.next(), json("history"));
  release.notify();
  EXPECT_EQ(answers.next(), json("read"));
  EXPECT_EQ(answers.count, 2);
}

TEST(DispatcherShellCommandsTest, TheWindowCapabilityDecides) {
  CommandRegistry r;
  ASSERT_TRUE(r.add_shell_command("plugin:app|name", [](CommandCall& call) -> CommandAnswer {
    return json(std::string(call.window_label()));
  }));
  // A name that is already registered is refused, and so is app_name below, which lacks the
  // plugin:app|name form.
  EXPECT_FALSE(r.add_shell_command("plugin:app|name", [](CommandCall&) -> CommandAnswer { return nullptr; }));
  EXPECT_FALSE(r.add_shell_command("app_name", [](CommandCall&) -> CommandAnswer { return nullptr; }));
  auto options = testing::app_origin_options();
  // The rule ignores the command name and allows only the window "main" showing a local page.
  options.shell_command_allowed = [](std::string_view, std::string_view label, bool local) {
    return local && label == "main";
  };
  Dispatcher dispatcher(std::move(r), CommandServices{}, options);
  Answers answers;
  dispatcher.invoke(answers.make("plugin:app|name"));
  EXPECT_EQ(answers.next(), json("main"));
  auto other = answers.make("plugin:app|name");
  other.window_label = "other";
  dispatcher.invoke(std::move(other));
  EXPECT_EQ(answers.next().error(), "plugin:app|name not allowed on window \"other\"");
  auto foreign = answers.make("plugin:app|name");
  foreign.origin = "https://example.test";
  dispatcher.invoke(std::move(foreign));
  // The window is the permitted one here; the foreign origin makes local false, and the message
  // still names only the window.
  EXPECT_EQ(answers.next().error(), "plugin:app|name not allowed on window \"main\"");
  dispatcher.invoke(answers.make("plugin:app|nope"));
  EXPECT_EQ(answers.next().error(), "Command plugin:app|nope not found");
  auto nope_elsewhere = answers.make("plugin:app|nope");
  nope_elsewhere.window_label = "other";
  dispatcher.invoke(std::move(nope_elsewhere));
  // The capability is checked before the lookup: the same unknown name is "not found" from the
  // allowed window and "not allowed" from another. Ordinary commands do it the other way round and
  // look the name up first.
  EXPECT_EQ(answers.next().error(), "plugin:app|nope not allowed on window \"other\"");
}

TEST(DispatcherDeferredTest, ALaterAnswerIsTheOnlyAnswer) {
  auto [sender, receiver] = core::OneShot<Reply>::make();
  auto* hand_over = &sender;
  CommandRegistry r;
  ASSERT_TRUE(r.add_async("git_pull", [&](CommandCall& call) -> CommandAnswer {
    // Deferring takes the reply out of the dispatcher's hands, so the value returned below is
    // dropped. The reply object travels to the test thread, which answers after the body has
    // ended.
    hand_over->send(call.defer());
    return json("ignored");
  }));
  Dispatcher dispatcher(std::move(r), CommandServices{}, testing::app_origin_options());
  Answers answers;
  dispatcher.invoke(answers.make("git_pull"));
  auto reply = receiver.wait(core::Deadline::after(10s));
  ASSERT_TRUE(reply);
  EXPECT_TRUE(answers.none_pending());
  (*reply)(json("later"));
  EXPECT_EQ(answers.next(), json("later"));
  (*reply)(json("again"));
  // A Reply answers once; the second call has no effect and the count stays at 1.
  EXPECT_TRUE(answers.none_pending());
  EXPECT_EQ(answers.count, 1);
}

TEST(DispatcherLifetimeTest, DestructionWaitsForRunningCommands) {
  core::Latch started, release;
  std::atomic<bool> finished{false};
  CommandRegistry r;
  ASSERT_TRUE(r.add_async("git_pull", [&](CommandCall&) -> CommandAnswer {
    started.notify();
    release.wait();
    finished = true;
    return nullptr;
  }));
  auto dispatcher = std::make_unique<Dispatcher>(std::move(r), CommandServices{}, testing::app_origin_options());
  Answers answers;
  dispatcher->invoke(answers.make("git_pull"));
  // Makes sure the body is running before destruction begins; otherwise the test might not meet a
  // command in progress.
  started.wait();
  std::atomic<bool> finished_before_gone{false};
  // The reset blocks until the body ends, so it needs its own thread while this one opens the
  // latch.
  std::thread destroyer([&] {
    dispatcher.reset();
    // Read straight after the reset, so it is true only if the destructor waited for the body.
    finished_before_gone = finished.load();
  });
  release.notify();
  destroyer.join();
  EXPECT_TRUE(finished_before_gone);
  EXPECT_TRUE(answers.next());
}

TEST(CommandRegistryTest, OnlyCatalogueNamesWithTheirKind) {
  CommandRegistry r;
  auto noop = [](CommandCall&) -> CommandAnswer { return nullptr; };
  EXPECT_TRUE(r.add_sync("client_store_read", noop));
  EXPECT_FALSE(r.add_sync("client_store_read", noop));           // twice
  EXPECT_FALSE(r.add_async("client_store_write", noop));         // synchronous in the catalogue
  EXPECT_FALSE(r.add_sync("engine_send_message_sync", noop));    // asynchronous despite its name
  // The refusal just above left nothing behind, so the same name can still be added with its
  // proper kind.
  EXPECT_TRUE(r.add_async("engine_send_message_sync", noop));
  EXPECT_FALSE(r.add_async("not_a_command_at_all", noop));
  // Only client_store_read and engine_send_message_sync were accepted; refused adds do not count.
  EXPECT_EQ(r.size(), 2u);
}

}  // namespace
}  // namespace tolvex::command_registry
