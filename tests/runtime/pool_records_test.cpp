// The pool's records: row projection, the ledger file's form and reading
// rules, the small readers of messages, engines and requests; the process listing.

#include <gtest/gtest.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "runtime/event_sources.h"
#include "runtime/identity.h"
#include "runtime/ledger.h"
#include "runtime/pool_requests.h"
#include "runtime/pool_types.h"
#include "runtime/process_diagnostics.h"
#include "support/json_text.h"
#include "support/temp_dir.h"
#include "types/json_io.h"

namespace tolvex::runtime {
namespace {

using tolvex::testing::json_of;

// Tests the pool's plain records without running a pool: entries are built by hand, turned into
// rows by runtime_pool_row_from_entry, and one such row goes through the ledger's text form and
// back. The remaining tests hand JSON to the small readers of events and requests, and hand-made
// process lists to the diagnostics functions. Row times are measured against kNow instead of a
// clock, so limits can be tested to the millisecond. The system itself is touched in two places:
// the atomic write works in a temporary directory, and the first process listing looks for the
// test's own process.
constexpr std::uint64_t kNow = 1'000'000;

// The shared starting point has an identity but no pid, lease, error or flag, so its row is
// graceful-idle. A test then sets just the fields its rule depends on.
RuntimeEntry entry() {
  RuntimeEntry e;
  e.identity.workspace_id = "ws";
  e.identity.workspace_name = "Work";
  e.identity.workspace_path = "/w";
  e.identity.engine = "codex";
  e.last_used_at_ms = 5;
  return e;
}

// Cases with two conditions set show precedence: a suspected zombie comes before an error, an
// error before a stream lease, and stopping or a pending resume before a turn lease. The
// single-condition cases show the state each flag gives alone.
TEST(RuntimePoolRow, StateFollowsTheFirstRuleThatHolds) {
  struct Case {
    const char* name;
    // A plain function pointer, so a setup lambda can't capture anything; a case that needs
    // outside data would need another type here.
    void (*setup)(RuntimeEntry&);
    RuntimeState state;
  };
  const Case cases[] = {
      {"idle", [](RuntimeEntry&) {}, RuntimeState::GracefulIdle},
      {"error beats stream lease",
       [](RuntimeEntry& e) {
         e.error = "boom";
         e.stream_leases.insert("stream:a");
       },
       RuntimeState::Failed},
      {"stopping beats turn lease",
       [](RuntimeEntry& e) {
         e.stopping = true;
         e.turn_leases.insert("turn:a");
       },
       RuntimeState::Stopping},
      {"resume pending beats turn lease",
       [](RuntimeEntry& e) {
         e.foreground_work.state = RuntimeForegroundWorkState::ResumePending;
         e.turn_leases.insert("turn:a");
       },
       RuntimeState::ResumePending},
      {"zombie first",
       [](RuntimeEntry& e) {
         e.zombie_suspected = true;
         e.error = "x";
       },
       RuntimeState::ZombieSuspected},
      {"evictable", [](RuntimeEntry& e) { e.evict_candidate = true; }, RuntimeState::Evictable},
      {"starting", [](RuntimeEntry& e) { e.starting = true; }, RuntimeState::Starting},
  };
  for (const auto& c : cases) {
    auto e = entry();
    c.setup(e);
    EXPECT_EQ(runtime_pool_row_from_entry(e, kNow).state, c.state) << c.name;
  }
}

// The lifecycle state is derived apart from the state and carries the user's next step with it.
// Quarantine outranks an error: an error alone gives Ended and "retry", the same kind of error
// with a quarantined startup gives Quarantined and "reconnect".
TEST(RuntimePoolRow, LifecycleProjection) {
  auto failed = entry();
  failed.error = "boom";
  // The lease is here to show that work still on record doesn't keep a failed runtime from being
  // shown as ended.
  failed.stream_leases.insert("stream:a");
  auto row = runtime_pool_row_from_entry(failed, kNow);
  EXPECT_EQ(row.lifecycle_state, RuntimeLifecycleState::Ended);
  EXPECT_EQ(row.user_action, "retry");
  EXPECT_TRUE(row.retryable);
  EXPECT_EQ(row.reason_code, "unknown-runtime-loss");

  auto replacing = entry();
  // Both flags are needed for Replacing: stopping says that something is going away, the
  // predecessor flag that another runtime takes its place.
  replacing.stopping = replacing.has_stopping_predecessor = true;
  EXPECT_EQ(runtime_pool_row_from_entry(replacing, kNow).lifecycle_state, RuntimeLifecycleState::Replacing);

  auto quarantined = entry();
  quarantined.error = "x";
  quarantined.recovery.startup_state = RuntimeStartupState::Quarantined;
  row = runtime_pool_row_from_entry(quarantined, kNow);
  EXPECT_EQ(row.lifecycle_state, RuntimeLifecycleState::Quarantined);
  EXPECT_EQ(row.user_action, "reconnect");

  auto stopping = entry();
  stopping.stopping = true;
  EXPECT_EQ(runtime_pool_row_from_entry(stopping, kNow).reason_code, "stopping-runtime-race");

  auto probe = entry();
  // The odd capitals and the words around the phrase show that it is looked for anywhere in the
  // text and without regard to case.
  probe.recovery.last_probe_failure = "closed after MANUAL Shutdown by user";
  EXPECT_EQ(runtime_pool_row_from_entry(probe, kNow).reason_code, "manual-shutdown");
  // The failure text and the guard state are both set here, so this case doesn't tell which of the
  // two leads to the reason code.
  probe.recovery.last_probe_failure = "stale existing session failed health probe";
  probe.recovery.last_guard_state = "pre-probe-rejected";
  EXPECT_EQ(runtime_pool_row_from_entry(probe, kNow).reason_code, "stale-thread-binding");
}

TEST(RuntimePoolRow, ComputedFields) {
  auto e = entry();
  e.pid = 42;
  // A pid alone gives no generation, since the start time is the part it can't do without. With a
  // start time and no pid the text says "unknown" in the pid's place.
  EXPECT_FALSE(runtime_pool_row_from_entry(e, kNow).runtime_generation);
  e.started_at_ms = 1000;
  EXPECT_EQ(runtime_pool_row_from_entry(e, kNow).runtime_generation, "pid:42:startedAt:1000");
  e.pid.reset();
  EXPECT_EQ(runtime_pool_row_from_entry(e, kNow).runtime_generation, "pid:unknown:startedAt:1000");

  // Turn leases are listed before stream leases, although "stream:a" would come first in an
  // alphabetical list. The active work reason joins the kinds in the same order.
  e.turn_leases = {"turn:b"};
  e.stream_leases = {"stream:a"};
  auto row = runtime_pool_row_from_entry(e, kNow);
  EXPECT_EQ(row.lease_sources, (std::vector<std::string>{"turn:b", "stream:a"}));
  EXPECT_EQ(row.active_work_reason, "turn+stream");

  // A new entry drops the leases set above, so the start of active work can only come from the
  // foreground work's own since_ms.
  e = entry();
  e.foreground_work.since_ms = 7;
  // The limit itself counts as timed out: a time-out at kNow has passed, one at kNow + 1 has not.
  e.foreground_work.timeout_at_ms = kNow;
  e.foreground_work.state = RuntimeForegroundWorkState::StartupPending;
  row = runtime_pool_row_from_entry(e, kNow);
  EXPECT_EQ(row.active_work_since_ms, 7u);
  EXPECT_TRUE(row.foreground_work.timed_out);
  e.foreground_work.timeout_at_ms = kNow + 1;
  EXPECT_FALSE(runtime_pool_row_from_entry(e, kNow).foreground_work.timed_out);

  // The spawn window is 30 seconds with its edge included. The spawn 30'001 ms ago is left out,
  // those 30'000 and 0 ms ago count, which makes 2.
  e.recent_spawn_times_ms = {kNow - 30'001, kNow - 30'000, kNow};
  EXPECT_EQ(runtime_pool_row_from_entry(e, kNow).recent_spawn_count, 2u);
}

// Covers the parts of an entry that change it in place: refreshing protection, setting foreground
// work and keeping the list of recent events short.
TEST(RuntimeEntry, ProtectionAndForegroundWork) {
  auto e = entry();
  e.turn_leases.insert("turn:a");
  e.evict_candidate = true;
  e.eviction_reason = std::string(kManualReleaseWaiting);
  // While a lease is held the refresh takes back the candidate mark, but leaves this one eviction
  // reason standing so that the user's waiting release stays visible. A reason such as
  // "ttl-expired" is cleared together with the protection refresh below.
  e.refresh_active_work_protection(kNow);
  EXPECT_FALSE(e.evict_candidate);
  EXPECT_EQ(e.eviction_reason, kManualReleaseWaiting);
  e.eviction_reason = "ttl-expired";
  e.refresh_active_work_protection(kNow);
  EXPECT_FALSE(e.eviction_reason);

  // The turn id of blanks is stored as no turn at all, and the time-out of 0 is raised to 1 ms, so
  // the work ends at kNow + 1 and not at the moment it begins.
  e.set_foreground_work_continuity(RuntimeForegroundWorkState::ResumePending, "user-input-resume", "t", "   ", 0, kNow);
  EXPECT_FALSE(e.foreground_work.turn_id);
  EXPECT_EQ(e.foreground_work.timeout_at_ms, kNow + 1);

  std::deque<std::uint64_t> times{1, 2};
  // Adding an event also drops old ones: at 40'000 the events at 1 and 2 are almost 40 seconds
  // old, so just the new one remains.
  record_recent_event(times, 40'000);
  EXPECT_EQ(times, (std::deque<std::uint64_t>{40'000}));
}

// An entry can match in two ways: through a turn lease named after the turn, or through the thread
// and turn of its foreground work. With neither on record it matches nothing, whether or not a
// turn is given.
TEST(RuntimeEntry, ReconciliationMatch) {
  auto e = entry();
  EXPECT_FALSE(e.matches_reconciliation_query("t", std::nullopt));
  EXPECT_FALSE(e.matches_reconciliation_query("t", "u"));
  e.turn_leases.insert("turn:u");
  // The lease "turn:u" is enough although no thread "t" is known to the entry, because a lease
  // name carries no thread.
  EXPECT_TRUE(e.matches_reconciliation_query("t", "u"));
  EXPECT_FALSE(e.matches_reconciliation_query("t", "  "));
  e.foreground_work.thread_id = "t";
  e.foreground_work.turn_id = "v";
  // The thread id is trimmed before it is compared. With no turn asked for, the foreground work's
  // turn "v" plays no part.
  EXPECT_TRUE(e.matches_reconciliation_query(" t ", std::nullopt));
  EXPECT_TRUE(e.matches_reconciliation_query("t", "u"));  // the lease
  // The thread is right, but "w" is neither the foreground turn nor a leased one, and a given turn
  // has to match.
  EXPECT_FALSE(e.matches_reconciliation_query("t", "w"));
}

// Without a turn, the trimmed thread has to be in thread_ids. With one, the turn has to be in
// turn_ids or be paired with that thread: t2 with u9 matches by the pair, while t1 with u9 fails
// because u9 is known under t2 alone. Both t1 and t2 match u1, as turn_ids isn't tied to a thread.
// Ids are compared with their case.
TEST(RecentRuntimeEndContext, MatchTable) {
  RecentRuntimeEndContext c{.thread_ids = {"t1", "t2"}, .turn_ids = {"u1"}, .thread_turns = {{"t2", "u9"}}};
  struct Case {
    const char* thread;
    std::optional<std::string_view> turn;
    bool match;
  };
  const Case cases[] = {
      {" t1 ", std::nullopt, true}, {"t3", std::nullopt, false}, {"", std::nullopt, false}, {"t1", "u1", true},
      {"t1", "u9", false},          {"t2", "u9", true},          {"t2", "u1", true},        {"T1", std::nullopt, false},
  };
  for (const auto& k : cases)
    EXPECT_EQ(c.matches_reconciliation_query(k.thread, k.turn), k.match) << k.thread << " " << k.turn.value_or("-");
}

// Fixes the file's form: two-space indents, a set field order, an empty list on one line, absent
// values written as null, and no newline after the last brace.
TEST(PersistedRuntimeLedger, PrettyFormByteForByte) {
  PersistedRuntimeLedger empty;
  auto text = ledger::ledger_text(empty);
  EXPECT_TRUE(text.starts_with("{\n  \"rows\": [],\n  \"diagnostics\": {\n    \"orphanEntriesFound\": 0,\n"));
  EXPECT_TRUE(text.ends_with("    \"lastClaudeAskUserQuestionResumeError\": null\n  }\n}"));

  PersistedRuntimeLedger one;
  auto e = entry();
  e.pid = 7;
  e.started_at_ms = 9;
  one.rows.push_back(runtime_pool_row_from_entry(e, kNow));
  // The row's text is compared as far as wrapperKind, which covers the derived fields, such as the
  // generation made from pid 7 and start 9, and one absent value.
  auto row_text = types::to_file_form(one.rows[0]);
  EXPECT_TRUE(row_text.starts_with(
      "{\n  \"workspaceId\": \"ws\",\n  \"workspaceName\": \"Work\",\n  \"workspacePath\": \"/w\",\n  \"engine\": "
      "\"codex\",\n  \"state\": \"graceful-idle\",\n  \"lifecycleState\": \"active\",\n  \"pid\": 7,\n  "
      "\"runtimeGeneration\": \"pid:7:startedAt:9\",\n  \"wrapperKind\": null,\n"));
  // Absent values are written as null and so count as keys too. A field added to or taken from the
  // row's file form changes this number.
  EXPECT_EQ(json_of(row_text).size(), 52u);
  // Reading back what was written shows that the writer and the reader agree on the field names;
  // the generation is taken as a sample.
  auto back = ledger::parse_ledger(ledger::ledger_text(one));
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(back->rows[0].runtime_generation, "pid:7:startedAt:9");
}

// Shows which fields a ledger may lack. Unknown keys are passed over and many fields have
// defaults, but a missing required field, a repeated field or text after the end makes the whole
// read fail.
TEST(PersistedRuntimeLedger, ReadingTable) {
  // Leaves out lifecycleState and the spawn count, which have defaults, and carries an unknown key
  // "extra" that must do no harm.
  const std::string row =
      R"({"workspaceId":"w","workspaceName":"n","workspacePath":"/p","engine":"codex","state":"starting",)"
      R"("lastUsedAtMs":1,"pinned":false,"turnLeaseCount":0,"streamLeaseCount":0,"leaseSources":[],)"
      R"("evictCandidate":false,"extra":{"a":1}})";
  // Holds just the nine counters that are required. The other diagnostics, such as the number of
  // recorded runtime ends, are absent and have to read as zero or null.
  const std::string old_diag =
      R"({"orphanEntriesFound":1,"orphanEntriesCleaned":0,"orphanEntriesFailed":0,"forceKillCount":2,)"
      R"("leaseBlockedEvictionCount":0,"coordinatorAbortCount":0,"startupManagedNodeProcesses":0,)"
      R"("startupResumeHelperNodeProcesses":0,"startupOrphanResidueProcesses":0})";
  struct Case {
    std::string text;
    const char* error;  // a part of the failure, or null when it reads
  };
  // The repeated fields also carry values of the wrong kind, "x" as a state and 1.5 as a count,
  // and the failure still names the repetition. The added text goes in by cutting off the closing
  // brace with substr and writing a new one.
  const Case cases[] = {
      {"{\"rows\":[" + row + "],\"diagnostics\":" + old_diag + ",\"later\":true}", nullptr},
      {"{\"rows\":[],\"diagnostics\":" + old_diag + "} junk", "trailing"},
      {"{\"rows\":[]}", "missing field `diagnostics`"},
      {R"({"rows":[],"diagnostics":{"orphanEntriesFound":1}})", "missing field `orphanEntriesCleaned`"},
      {"{\"rows\":[" + std::string(R"({"workspaceId":"w","workspaceName":"n","workspacePath":"/p","engine":"codex",)"
                                   R"("state":"starting","lastUsedAtMs":1,"turnLeaseCount":0,"streamLeaseCount":0,)"
                                   R"("leaseSources":[],"evictCandidate":false})") +
           "],\"diagnostics\":" + old_diag + "}",
       "missing field `pinned`"},
      {"{\"rows\":[" + row.substr(0, row.size() - 1) + R"(,"state":"x"})" + "],\"diagnostics\":" + old_diag + "}",
       "duplicate field `state`"},
      {R"({"rows":[],"diagnostics":)" + old_diag.substr(0, old_diag.size() - 1) + R"(,"forceKillCount":1.5})" + "}",
       "duplicate field"},
  };
  for (const auto& c : cases) {
    auto read = ledger::parse_ledger(c.text);
    // A case that reads must have a row, since rows[0] is looked at here. Its lifecycle is Idle
    // although its state is "starting": the default is fixed and not worked out from the state.
    if (!c.error) {
      ASSERT_TRUE(read) << read.error();
      EXPECT_EQ(read->rows[0].lifecycle_state, RuntimeLifecycleState::Idle);
      EXPECT_EQ(read->rows[0].recent_spawn_count, 0u);
      EXPECT_EQ(read->diagnostics.runtime_end_diagnostics_recorded, 0u);
      EXPECT_EQ(read->diagnostics.force_kill_count, 2u);
      EXPECT_FALSE(read->diagnostics.last_claude_ask_user_question_resume_status);
      continue;
    }
    ASSERT_FALSE(read) << c.text;
    // "trailing" is just a mark in the table: that case must fail, but the wording of its failure
    // is left open.
    if (std::string_view(c.error) != "trailing") {
      EXPECT_NE(read.error().find(c.error), std::string::npos) << read.error();
    }
  }
}

TEST(LedgerFile, AtomicWriteTexts) {
  tolvex::testing::TempDir dir;
  // Neither a nor a/b exists yet, so the writer has to make the missing directories before it can
  // write the file.
  auto nested = dir / "a/b/runtime-pool-ledger.json";
  ASSERT_TRUE(ledger::write_json_atomically(nested, "{}"));
  EXPECT_EQ(tolvex::testing::read_file(nested), "{}");
  ASSERT_TRUE(ledger::write_json_atomically(nested, "{\"x\":1}"));
  EXPECT_EQ(tolvex::testing::read_file(nested), "{\"x\":1}");
  // A directory with one entry after two writes shows that the second replaced the first file and
  // that no temporary file stays beside it.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir / "a/b"), {}), 1);
  EXPECT_EQ(ledger::write_json_atomically("", "{}").error(), "runtime ledger path has no parent: ");
  // std::filesystem gives "/" as its own parent, so the root isn't caught by a test for an empty
  // parent path and needs a case of its own.
  EXPECT_EQ(ledger::write_json_atomically("/", "{}").error(), "runtime ledger path has no parent: /");
  // This path has a parent, but its last part is "..", which can't name a file, so it fails with
  // the other message.
  auto up = (dir / "a") / "..";
  EXPECT_EQ(ledger::write_json_atomically(up, "{}").error(), "runtime ledger path has invalid filename: " + up.string());
}

// Lease names are a kind and an id, "turn:u" or "stream:u". The id is the turn's if there is one,
// else the thread's, else "unknown".
TEST(EventSources, IdsAndLeaseSources) {
  using namespace event_sources;
  EXPECT_EQ(event_turn_source(json_of(R"({"method":"turn/started"})")), "turn:unknown");
  // The id inside the turn object is chosen although turnId and turn_id are there as well.
  EXPECT_EQ(event_turn_id(json_of(R"({"params":{"turnId":42,"turn_id":"t1","turn":{"id":"t2"}}})")), "t2");
  EXPECT_EQ(event_turn_id(json_of(R"({"params":{"turn_id":"t1"}})")), "t1");
  // An empty turn id still counts as given, so the name is "turn:" and doesn't fall back to
  // "unknown".
  EXPECT_EQ(event_turn_source(json_of(R"({"method":"turn/started","params":{"turnId":""}})")), "turn:");
  EXPECT_EQ(event_turn_source(json_of(R"({"method":"turn/completed","params":{"threadId":"th"}})")), "turn:th");
  EXPECT_EQ(event_stream_source(json_of(R"({"method":"item/updated","params":{"turn":{"id":"u"}}})")), "stream:u");
  EXPECT_EQ(event_thread_id(json_of(R"({"params":{"thread":{"id":"x"}}})")), "x");
  // Methods are compared exactly. A trailing space or a capital letter makes a method unknown, and
  // an item's start gives no lease of either kind.
  for (const char* method : {"item/started", "turn/started ", "Turn/Started"}) {
    auto message = json_of(std::string(R"({"method":")") + method + R"(","params":{"turnId":"u"}})");
    EXPECT_FALSE(event_turn_source(message) || event_stream_source(message)) << method;
  }
}

// Names are trimmed and lowered, and a blank name means codex. Pool keys are built from the
// result, so two spellings of one engine lead to the same row.
TEST(Identity, NormalizeEngine) {
  EXPECT_EQ(identity::normalize_engine(""), "codex");
  EXPECT_EQ(identity::normalize_engine("  \t"), "codex");
  EXPECT_EQ(identity::normalize_engine(" CoDeX "), "codex");
  EXPECT_EQ(identity::normalize_engine("Claude "), "claude");
  // The two bytes form one capital letter outside ASCII. It comes back unchanged, since lowering
  // is done for ASCII letters alone.
  EXPECT_EQ(identity::normalize_engine("\xC3\x9C"), "\xC3\x9C");
  EXPECT_EQ(identity::runtime_key("Claude", "w"), "claude::w");
}

// Either spelling of the workspace key is accepted, in whatever order the keys come, but both at
// once count as a duplicate even with equal values. Action names must match exactly, and "pinned"
// is needed for a pin but not for a close.
TEST(PoolRequests, MutationReader) {
  struct Case {
    const char* text;
    const char* error;
  };
  const Case cases[] = {
      {R"({"action":"pin","workspaceId":"w1","pinned":true})", nullptr},
      {R"({"pinned":true,"workspace_id":"w1","action":"pin"})", nullptr},
      {R"({"action":"pin","workspace_id":"w1","workspaceId":"w1","pinned":true})", "duplicate field `workspace_id`"},
      {R"({"action":"Pin","workspace_id":"w1"})", "unknown variant `Pin`"},
      {R"({"action":"release_to_cold","workspace_id":"w1"})", "unknown variant"},
      {R"({"workspace_id":"w1"})", "missing field `action`"},
      {R"({"action":"pin","workspace_id":"w1"})", "missing field `pinned`"},
      {R"({"action":"close","workspace_id":"w1","engine":null,"extra":1})", nullptr},
  };
  for (const auto& c : cases) {
    auto read = types::record_from_json_text<RuntimePoolMutation>(c.text);
    // Reading the JSON and checking the fields an action needs are two steps. Their outcomes are
    // joined here, so a case passes only if both do, and the table needn't say which step refuses.
    Status checked = read ? check_mutation(*read) : Status(Err(read.error()));
    if (!c.error) {
      EXPECT_TRUE(checked) << c.text << ": " << checked.error();
      EXPECT_EQ(read->workspace_id, "w1");
      // Holds for an engine that is left out and for one given as null alike.
      EXPECT_FALSE(read->engine);
    } else {
      ASSERT_FALSE(checked) << c.text;
      EXPECT_NE(checked.error().find(c.error), std::string::npos) << checked.error();
    }
  }
}

// One request may mix the two key spellings, as the first text does with workspace_id and
// threadId.
TEST(PoolRequests, QueryReader) {
  auto read = types::record_from_json_text<QueryTurnReconciliationStatusRequest>(
      R"({"workspace_id":"w","engine":"codex","threadId":"t","turnId":null,"requestSource":"s","requested_at_ms":5})");
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(read->requested_at_ms, 5u);
  EXPECT_FALSE(read->turn_id);
  // The same record can be read from an array, where the place decides the field: the fourth value
  // is the turn and the last the time. A change in the record's field order would therefore change
  // what such an array means.
  auto array = types::record_from_json_text<QueryTurnReconciliationStatusRequest>(
      R"(["w","codex","t","u",null,null,"s",7])");
  ASSERT_TRUE(array) << array.error();
  EXPECT_EQ(array->turn_id, "u");
  // The three fail for a missing source, a missing time and a negative time, which an unsigned
  // field can't hold.
  for (const char* text : {R"({"workspaceId":"w","engine":"c","threadId":"t","requestedAtMs":1})",
                           R"({"workspaceId":"w","engine":"c","threadId":"t","requestSource":"s"})",
                           R"({"workspaceId":"w","engine":"c","threadId":"t","requestSource":"s","requestedAtMs":-1})"})
    EXPECT_FALSE(types::record_from_json_text<QueryTurnReconciliationStatusRequest>(text)) << text;
}

TEST(ProcessDiagnostics, ListingAndTrees) {
  using namespace process_diagnostics;
  auto listed = snapshot_process_rows();
  // The one process sure to be in a live listing is the test itself, so its pid and parent are
  // what the real listing is checked against.
  auto self = std::ranges::find(listed, static_cast<std::uint32_t>(::getpid()), &ProcessSnapshotRow::pid);
  ASSERT_NE(self, listed.end());
  EXPECT_EQ(self->ppid, static_cast<std::uint32_t>(::getppid()));
  EXPECT_FALSE(self->comm.empty());

  // Two separate trees: 12 with its child 14, and 20 with its child 21. Process 21 is named node
  // but has codex app-server in its arguments, which tells matching by name from matching by
  // arguments.
  std::vector<ProcessSnapshotRow> rows{{.comm = "zsh", .args = "/bin/zsh -l", .pid = 12, .ppid = 1},
                                       {.comm = "node", .args = "/usr/local/bin/node a.js", .pid = 14, .ppid = 12},
                                       {.comm = "codex", .args = "codex app-server", .pid = 20, .ppid = 1},
                                       {.comm = "node", .args = "codex app-server --inner", .pid = 21, .ppid = 20}};
  // Counts the root and what is below it: 12 and 14 make two processes, and of these 14 is the one
  // node process and the one managed runtime.
  auto tree = diagnostics_from_rows(&rows, 12);
  ASSERT_TRUE(tree);
  EXPECT_EQ(tree->total_processes, 2u);
  EXPECT_EQ(tree->node_processes, 1u);
  EXPECT_EQ(tree->managed_runtime_processes, 1u);
  EXPECT_EQ(tree->root_command, "zsh");
  // A root missing from the listing still counts as one process, but has no command. That differs
  // from having no listing at all, which gives no diagnostics.
  auto gone = diagnostics_from_rows(&rows, 99);
  EXPECT_EQ(gone->total_processes, 1u);
  EXPECT_FALSE(gone->root_command);
  EXPECT_FALSE(diagnostics_from_rows(nullptr, 12));

  // For codex the arguments decide, in whatever case, and the process name may be anything. The
  // name codex without app-server is not enough, as the next line shows.
  EXPECT_TRUE(is_engine_process_row("codex", {.comm = "x", .args = "/opt/CODEX APP-SERVER"}));
  EXPECT_FALSE(is_engine_process_row("codex", {.comm = "codex", .args = "codex exec"}));
  EXPECT_FALSE(is_engine_process_row("claude", {.comm = "node", .args = "claude-agent-acp"}));
  EXPECT_TRUE(is_engine_process_row("Claude", {.comm = "claude", .args = "-p"}));

  // 21 is a codex app-server below another: not a root.
  EXPECT_EQ(untracked_engine_roots(rows, "codex", {}, 1), (std::vector<std::uint32_t>{20}));
  // With 20 already tracked nothing is left over: 21 still has a codex app-server above it and
  // doesn't become a root in its place.
  EXPECT_TRUE(untracked_engine_roots(rows, "codex", {20}, 1).empty());

  // Neither row has diagnostics of its own, so each counts as one session with one tracked root,
  // even pid 5, which isn't in the listing.
  std::vector<RuntimePoolRow> pool_rows(2);
  pool_rows[0].identity.engine = "codex";
  pool_rows[0].pid = 20;
  pool_rows[1].identity.engine = "codex";
  pool_rows[1].pid = 5;  // no diagnostics: one root, one process
  auto census = build_engine_observability(pool_rows, &rows, 1);
  ASSERT_EQ(census.size(), 2u);
  EXPECT_EQ(census[0].session_count, 2u);
  EXPECT_EQ(census[0].tracked_root_processes, 2u);
  EXPECT_EQ(census[0].host_managed_root_processes, 1u);
  // The census has a line for claude although no row or process here belongs to it.
  EXPECT_EQ(census[1].engine, "claude");

  auto merged = merge_process_diagnostics({}, "resume-helper");
  EXPECT_EQ(merged.root_processes, 0u);
}

}  // namespace
}  // namespace tolvex::runtime
