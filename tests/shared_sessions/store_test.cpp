// The shared-session store: ids, the title and turn rules, native thread ids,
// reading and normalising meta.json, the log's last snapshot, the listing,
// and the lock that keeps concurrent changes of one session from losing
// each other's fields (threads of this process and another process).

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/stat.h>
#include <utime.h>

#include <ctime>
#include <filesystem>
#include <thread>

#include "core/env.h"
#include "core/process.h"
#include "shared_sessions/store.h"
#include "support/json_text.h"
#include "support/temp_dir.h"
#include "support/waits.h"
#include "types/json_io.h"

namespace tolvex::shared_sessions {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::json_of;

// Copies each element of a JSON array text into the vector that the title and turn functions take;
// the text "[]" gives an empty vector, which is the row without a title below.
std::vector<json> items_of(std::string_view text) {
  std::vector<json> out;
  for (const auto& item : json_of(text)) out.push_back(item);
  return out;
}

// A meta with no bindings and Claude selected. The workspace id is fixed at "ws", so every read,
// update and listing in these tests has to ask for "ws" to find what was written from here.
SharedSessionMeta fresh_meta(std::string id = "s1") {
  return SharedSessionMeta{.id = std::move(id),
                           .workspace_id = "ws",
                           .title = "Shared Session",
                           .created_at = 1,
                           .updated_at = 1,
                           .selected_engine = EngineType::Claude,
                           .last_turn_seq = 0};
}

// Spells out the store's folder layout by hand instead of asking the store for it. The tests that
// read or plant files here therefore also fail if the store starts keeping sessions elsewhere.
fs::path session_dir(const testing::TempHome& home, std::string_view id = "s1") {
  return home.home() / ".tolvex" / "shared-sessions" / "ws" / std::string(id);
}

TEST(SharedSessionIds, ThreadIdTable) {
  struct Case {
    std::string_view thread_id;
    std::optional<std::string_view> id;
  };
  // Blanks are dropped around the whole argument and again after the colon: "  shared:  abc \n"
  // becomes "shared:  abc", then "abc". The prefix is matched with its case. The id also names the
  // session's folder, so dots, slashes and non-ASCII letters are refused, and with them "." and
  // "..", which would lead out of that folder.
  for (const auto& c : std::vector<Case>{{"shared:abc-1_Z", "abc-1_Z"},
                                         {"  shared:  abc \n", "abc"},
                                         {"Shared:abc", std::nullopt},
                                         {"shared:", std::nullopt},
                                         {"shared:   ", std::nullopt},
                                         {"shared:.", std::nullopt},
                                         {"shared:..", std::nullopt},
                                         {"shared:a/b", std::nullopt},
                                         {"shared:a.b", std::nullopt},
                                         {"shared:caf\xC3\xA9", std::nullopt},
                                         {"abc", std::nullopt}}) {
    SCOPED_TRACE(std::string(c.thread_id));
    auto parsed = parse_shared_session_id(c.thread_id);
    if (c.id) {
      ASSERT_TRUE(parsed) << parsed.error();
      EXPECT_EQ(*parsed, *c.id);
    } else {
      ASSERT_FALSE(parsed);
      // The argument exactly as given, blanks included.
      EXPECT_EQ(parsed.error(), "Invalid shared session thread id: " + std::string(c.thread_id));
    }
  }
}

TEST(SharedSessionIds, EstablishedNativeThreadTable) {
  struct Case {
    EngineType engine;
    std::string_view id;
    bool established;
  };
  // Each engine has its own rule. Claude needs the "claude:" prefix, and a colon elsewhere is not
  // enough, as the pending row with "x:y" shows. Codex takes a plain id, blanks around it allowed,
  // unless it has the pending form. Gemini and OpenCode ids are refused even with their own
  // prefix.
  for (const auto& c : std::vector<Case>{{EngineType::Claude, "claude:abc", true},
                                         {EngineType::Claude, "abc", false},
                                         {EngineType::Claude, "claude-pending-shared-x:y", false},
                                         {EngineType::Claude, "  ", false},
                                         {EngineType::Codex, "  thread-1  ", true},
                                         {EngineType::Codex, "codex-pending-shared-x", false},
                                         {EngineType::Gemini, "gemini:abc", false},
                                         {EngineType::OpenCode, "opencode:abc", false}}) {
    SCOPED_TRACE(std::string(c.id));
    EXPECT_EQ(binding_uses_established_native_thread(c.engine, c.id), c.established);
  }
  // These placeholders have the same form as the pending rows above, so a binding that still holds
  // one does not count as having an established native thread.
  EXPECT_EQ(engine_binding_thread_id(EngineType::Codex, "u"), "codex-pending-shared-u");
  EXPECT_EQ(engine_binding_thread_id(EngineType::Claude, "u"), "claude-pending-shared-u");
  EXPECT_EQ(*validate_shared_native_thread_id("  t  "), "t");
  EXPECT_EQ(validate_shared_native_thread_id(" \t ").error(), "Shared session native thread id cannot be empty");
}

TEST(SharedSessionItems, TitleAndTurnTable) {
  struct Case {
    std::string_view items;
    std::optional<std::string> title;
    std::uint64_t turns;
  };
  std::string thirty_two(32, 'x');
  std::string thirty_three = thirty_two + "y";
  // Thirty-three characters of two bytes each, 66 bytes in all. A cut after 32 characters keeps 64
  // bytes, where a cut after 32 bytes would keep only 16 characters.
  std::string accents;
  for (int i = 0; i < 33; ++i) accents += "\xC3\xA9";
  // Title and turn count follow different rules, so each row checks both. The role "User" gives a
  // title but no turn, and so does a "tool" item with role "user". An empty text counts as a turn,
  // yet the title comes from the next item. Only the first line is used, trimmed and without its
  // carriage return.
  for (const auto& c : std::vector<Case>{
           {R"([{"kind":"message","role":"user","text":"  first line\nsecond"}])", "first line", 1},
           {R"([{"kind":"message","role":"user","text":"a\r\nb"}])", "a", 1},
           {R"([{"kind":"message","role":"User","text":"Capital"}])", "Capital", 0},
           {R"([{"kind":"message","role":"user","text":""},{"kind":"message","role":"user","text":"next"}])", "next", 2},
           {R"([{"kind":"message","role":"assistant","text":"hi"},{"kind":"tool","role":"user","text":"t"}])", "t", 0},
           {R"([{"kind":"message","role":"user"},{"kind":"message","role":" user ","text":"x"}])", "x", 1},
           {R"([])", std::nullopt, 0}}) {
    SCOPED_TRACE(std::string(c.items));
    auto items = items_of(c.items);
    EXPECT_EQ(extract_first_user_title(items), c.title);
    EXPECT_EQ(count_user_turns(items), c.turns);
  }
  auto title_of = [](const std::string& text) {
    return extract_first_user_title({json{{"kind", "message"}, {"role", "user"}, {"text", text}}});
  };
  // The limit is 32 characters: a text of exactly 32 stays whole, and one of 33 becomes its first
  // 32 followed by three dots, so a title can be 35 characters long.
  EXPECT_EQ(title_of(thirty_two), thirty_two);
  EXPECT_EQ(title_of(thirty_three), thirty_two + "...");
  // Characters, not bytes.
  EXPECT_EQ(title_of(accents), accents.substr(0, 64) + "...");
}

TEST(SharedSessionStore, WriteReadNormaliseAndLeaveNothingBehind) {
  testing::TempHome home;
  auto meta = fresh_meta();
  meta.selected_engine = EngineType::Gemini;
  // The binding contradicts its key on purpose. The key decides: this one is filed under "codex"
  // and reads back with engine Codex, although it was written as Claude.
  meta.bindings_by_engine["codex"] = SharedEngineBinding{.engine = EngineType::Claude, .native_thread_id = "t"};
  meta.bindings_by_engine["gemini"] = SharedEngineBinding{.engine = EngineType::Gemini, .native_thread_id = "g"};
  ASSERT_TRUE(write_shared_session_meta(meta));
  auto text = testing::read_file(session_dir(home) / "meta.json");
  // The file ends at the closing brace with no newline after it, and is indented by two spaces.
  EXPECT_EQ(text.back(), '}');
  EXPECT_NE(text.find("\n  \"workspaceId\": \"ws\""), std::string::npos) << text;
  // Looks at the stored text and not at a read meta, since reading normalises too and would hide a
  // Gemini selection or binding that had reached the disk.
  EXPECT_EQ(text.find("gemini"), std::string::npos) << text;

  auto read = read_shared_session_meta("ws", "s1");
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(read->selected_engine, EngineType::Claude);
  ASSERT_EQ(read->bindings_by_engine.size(), 1u);
  EXPECT_EQ(read->bindings_by_engine.at("codex").engine, EngineType::Codex);
  std::vector<std::string> left;
  // A temporary file or a lock that the write left behind would show up here as a second name.
  for (const auto& entry : fs::directory_iterator(session_dir(home))) left.push_back(entry.path().filename().string());
  EXPECT_EQ(left, std::vector<std::string>{"meta.json"});

  // A stored file with Gemini selected and an OpenCode binding reads normalised.
  auto raw = json_of(text);
  // Writing through the store would normalise these values first, so they are put into the file
  // directly to reach the normalising done on reading.
  raw["selectedEngine"] = "opencode";
  raw["bindingsByEngine"]["opencode"] = raw["bindingsByEngine"]["codex"];
  testing::write_file(session_dir(home) / "meta.json", testing::json_text(raw));
  read = read_shared_session_meta("ws", "s1");
  ASSERT_TRUE(read);
  EXPECT_EQ(read->selected_engine, EngineType::Claude);
  EXPECT_EQ(read->bindings_by_engine.count("opencode"), 0u);
}

TEST(SharedSessionStore, UnreadableMetasFailAndAreLeftOutOfTheListing) {
  testing::TempHome home;
  // A workspace that has no folder yet is an empty listing, not an error.
  EXPECT_EQ(list_workspace_shared_sessions("ws")->size(), 0u);  // no folder yet
  // The first element names the pair type and the others convert to it. Two sessions share the
  // time 7; the checks below leave the order between them open and pin only the newest and the
  // oldest.
  for (auto [id, updated] : {std::pair{"old", 5}, {"tie-a", 7}, {"tie-b", 7}, {"new", 9}}) {
    auto meta = fresh_meta(id);
    meta.updated_at = updated;
    ASSERT_TRUE(write_shared_session_meta(meta));
  }
  auto good = json_of(testing::read_file(session_dir(home, "old") / "meta.json"));
  // Starts from a file that reads well and gives the added binding all its fields, so that only
  // the key "cursor" can make it fail. An engine that is known but not kept, like "opencode"
  // above, is dropped on reading; an unknown name fails the whole meta.
  auto unknown_key = good;
  unknown_key["id"] = "bad-key";
  unknown_key["bindingsByEngine"]["cursor"] =
      json{{"engine", "claude"}, {"nativeThreadId", "x"}, {"createdAt", 1}, {"lastUsedAt", 1}, {"lastSyncedTurnSeq", 0}};
  testing::write_file(session_dir(home, "bad-key") / "meta.json", testing::json_text(unknown_key));
  auto no_title = good;
  no_title.erase("title");
  testing::write_file(session_dir(home, "no-title") / "meta.json", testing::json_text(no_title));
  // Lies among the session folders, where the listing has to pass over it.
  testing::write_file(session_dir(home).parent_path() / "plain-file", "x");

  // The error has to name the offending key or field, so that someone can find it in the file.
  auto failed = read_shared_session_meta("ws", "bad-key");
  ASSERT_FALSE(failed);
  EXPECT_NE(failed.error().find("cursor"), std::string::npos) << failed.error();
  failed = read_shared_session_meta("ws", "no-title");
  ASSERT_FALSE(failed);
  EXPECT_NE(failed.error().find("title"), std::string::npos) << failed.error();

  auto rows = list_workspace_shared_sessions("ws");
  ASSERT_TRUE(rows) << rows.error();
  std::vector<std::string> ids;
  for (const auto& row : *rows) ids.push_back(row.id);
  // Two broken metas and a plain file stand beside the four good sessions, and neither fails the
  // listing nor adds a row. This has to be an ASSERT, because front() and back() on an empty
  // vector are undefined.
  ASSERT_EQ(ids.size(), 4u);
  EXPECT_EQ(ids.front(), "new");
  EXPECT_EQ(ids.back(), "old");
  // Comparing the whole text also catches a field that was added or lost. The threadId is the
  // session id behind the "shared:" prefix that parse_shared_session_id takes off again.
  auto listed = json_of(types::to_answer_form(rows->front()));
  EXPECT_EQ(testing::json_text(listed),
            R"({"engineSource":"claude","id":"new","nativeThreadIds":[],"selectedEngine":"claude",)"
            R"("selectedEngineLabel":"Claude Code","threadId":"shared:new","threadKind":"shared","title":"Shared Session","updatedAt":9})");
}

TEST(SharedSessionStore, LastSnapshotIsTheLastLineThatParses) {
  testing::TempHome home;
  ASSERT_TRUE(write_shared_session_meta(fresh_meta()));
  auto loaded = load_meta_and_snapshot("ws", "s1");
  ASSERT_TRUE(loaded) << loaded.error();
  EXPECT_FALSE(loaded->snapshot);  // no log

  auto log = session_dir(home) / "log.jsonl";
  // Lines of nothing but blanks are no entries, so this log gives the same answer as no log at
  // all.
  testing::write_file(log, "\n   \n\r\n");
  EXPECT_FALSE(load_meta_and_snapshot("ws", "s1")->snapshot);

  auto entry = [](std::uint64_t turns) {
    return SharedSessionSnapshotEntry{.created_at = turns, .last_turn_seq = turns, .items = {json{{"n", turns}}}};
  };
  // Empties the log so that the big entry becomes its very first line; the cut at the first
  // newline further down relies on that.
  testing::write_file(log, "");
  // Long lines cross the reader's blocks.
  auto big = entry(1);
  big.items.push_back(std::string(200 * 1024, 'x'));
  ASSERT_TRUE(append_shared_session_log_entry("ws", "s1", big));
  ASSERT_TRUE(append_shared_session_log_entry("ws", "s1", entry(2)));
  EXPECT_EQ(load_meta_and_snapshot("ws", "s1")->snapshot->last_turn_seq, 2u);
  auto text = testing::read_file(log);
  // One compact line per snapshot, keys in declared order.
  EXPECT_TRUE(text.ends_with(
      "\n{\"kind\":\"snapshot\",\"createdAt\":2,\"selectedEngine\":\"claude\",\"lastTurnSeq\":2,\"items\":[{\"n\":2}]}\n"));
  // A torn last line: the one before it.
  testing::write_file(log, text + R"({"kind":"snapshot","createdAt":3,"sel)");
  EXPECT_EQ(load_meta_and_snapshot("ws", "s1")->snapshot->last_turn_seq, 2u);
  // This last line is valid JSON but lacks the snapshot's other fields. It is passed over like a
  // torn one, as is the blank line after it, and the entry with turn 2 is still the answer.
  testing::write_file(log, text + "{\"kind\":\"snapshot\"}\r\n\n");
  EXPECT_EQ(load_meta_and_snapshot("ws", "s1")->snapshot->last_turn_seq, 2u);
  // Keeps the text up to and including its first newline, which leaves the long entry alone in the
  // log. Its second item must come back with all 204800 characters, so no block of the line may be
  // lost.
  testing::write_file(log, std::string(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(text.find('\n') + 1)));
  auto first = load_meta_and_snapshot("ws", "s1")->snapshot;
  ASSERT_TRUE(first);
  EXPECT_EQ(first->items.at(1).get<std::string>().size(), 200u * 1024);
}

// Makes a file look older without waiting. The file must exist, as utime fails otherwise. A failed
// ASSERT leaves only this helper: the test is marked as failed, but its caller runs on.
void date_back(const fs::path& path, int seconds) {
  struct utimbuf times{};
  times.actime = times.modtime = std::time(nullptr) - seconds;
  ASSERT_EQ(::utime(path.c_str(), &times), 0);
}

TEST(SharedSessionStore, StaleLockIsTakenOverAndAFreshOneTimesOut) {
  testing::TempHome home;
  ASSERT_TRUE(write_shared_session_meta(fresh_meta()));
  auto lock = session_dir(home) / "meta.json.lock";
  testing::write_file(lock, "pid=1\n");
  // Both locks in this test name the same pid and differ only in age, so age decides: at 31
  // seconds the lock is taken over, at 10 seconds it is respected.
  date_back(lock, 31);
  auto meta = fresh_meta();
  meta.title = "taken over";
  ASSERT_TRUE(write_shared_session_meta(meta));
  EXPECT_FALSE(fs::exists(lock));
  EXPECT_EQ(read_shared_session_meta("ws", "s1")->title, "taken over");

  // Shortens the wait for the rest of the test. A long wait would also let the lock dated back 10
  // seconds grow old enough to be taken over.
  core::ScopedTimeoutOverride quick(kSharedStoreLockWait.name(), std::chrono::milliseconds(200));
  testing::write_file(lock, "pid=1\n");
  date_back(lock, 10);
  meta.title = "never";
  auto written = write_shared_session_meta(meta);
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error(), "Timed out waiting for shared session file lock: " + lock.string());
  EXPECT_EQ(read_shared_session_meta("ws", "s1")->title, "taken over");
  // The fresh meta.json.lock is still in place here, so an append that needed it would time out as
  // the write did.
  auto appended = append_shared_session_log_entry("ws", "s1", SharedSessionSnapshotEntry{});
  EXPECT_TRUE(appended) << appended.error();  // the log has a lock of its own
  EXPECT_FALSE(fs::exists(session_dir(home) / "log.jsonl.lock"));
}

// Each change adds one binding-like field of its own: a lost update drops one.
bool add_mark(const std::string& mark) {
  // The mark is added to the text the callback is handed. If the store read the meta before it
  // held the lock, two callers could start from the same text and the later write would drop the
  // earlier mark.
  auto changed = update_shared_session_meta("ws", "s1", [&](SharedSessionMeta& m) -> Status {
    // The comma ends each mark, so a search for "p1," does not find "p10,". The index operator
    // would create a missing binding, but the test writes one before any change starts.
    m.bindings_by_engine["codex"].native_thread_id += mark + ",";
    return {};
  });
  EXPECT_TRUE(changed) << changed.error();
  return changed.has_value();
}

// Run by the test below in a second process: adds its marks and exits.
TEST(SharedSessionStoreChild, DISABLED_AddMarks) {
  // Without both variables there is no parent and no folder to work on, as when someone runs the
  // disabled tests by hand, so the test skips.
  auto prefix = env::get("TOLVEX_SHARED_STORE_CHILD");
  auto home = env::get("TOLVEX_SHARED_STORE_HOME");
  if (!prefix || !home) GTEST_SKIP();
  // Points the store of this process at the parent's temporary home, so that both processes change
  // the same meta.json.
  env::set_override("HOME", *home);
  for (int i = 0; i < 20; ++i) ASSERT_TRUE(add_mark(*prefix + std::to_string(i)));
}

TEST(SharedSessionStore, ConcurrentChangesFromThreadsAndAProcessKeepEveryChange) {
  testing::TempHome home;
  auto meta = fresh_meta();
  meta.bindings_by_engine["codex"] = SharedEngineBinding{.engine = EngineType::Codex};
  ASSERT_TRUE(write_shared_session_meta(meta));

  // The variables go into a copy of the environment, so only the child sees them.
  auto env = env::snapshot();
  env["TOLVEX_SHARED_STORE_CHILD"] = "p";
  env["TOLVEX_SHARED_STORE_HOME"] = home.home().string();
  // Starts this same test binary again. The filter limits it to the one child test, and the flag
  // is needed because gtest leaves out tests whose names begin with DISABLED_.
  auto child = process::Child::spawn({.argv = {fs::read_symlink("/proc/self/exe").string(),
                                               "--gtest_also_run_disabled_tests",
                                               "--gtest_filter=SharedSessionStoreChild.DISABLED_AddMarks"},
                                      .env = std::move(env),
                                      .stdout_mode = process::Stdio::Null,
                                      .stderr_mode = process::Stdio::Null});
  ASSERT_TRUE(child) << child.error();
  std::vector<std::thread> threads;
  // Eight threads with 10 marks each and the child with 20 make 100 changes competing for one
  // file.
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([t] {
      for (int i = 0; i < 10; ++i) EXPECT_TRUE(add_mark("t" + std::to_string(t) + "-" + std::to_string(i)));
    });
  // Joined before the next ASSERT, which may leave the test early: destroying a thread that is
  // still joinable ends the whole program.
  for (auto& thread : threads) thread.join();
  auto status = (*child)->wait(testing::hang_deadline());
  ASSERT_TRUE(status && status->success());

  auto marks = read_shared_session_meta("ws", "s1")->bindings_by_engine.at("codex").native_thread_id;
  for (int t = 0; t < 8; ++t)
    for (int i = 0; i < 10; ++i)
      EXPECT_NE(marks.find("t" + std::to_string(t) + "-" + std::to_string(i) + ","), std::string::npos);
  // A child that skipped its work would also exit with success, so finding p0 to p19 is what
  // proves that it took part.
  for (int i = 0; i < 20; ++i) EXPECT_NE(marks.find("p" + std::to_string(i) + ","), std::string::npos) << marks;
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(session_dir(home))) left.push_back(entry.path().filename().string());
  EXPECT_EQ(left, std::vector<std::string>{"meta.json"});
}

}  // namespace
}  // namespace tolvex::shared_sessions
