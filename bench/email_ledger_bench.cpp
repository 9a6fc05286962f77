// The mail session ledger at scale: 2,000 outgoing mails and 20,000 commands
// over 500 sessions. The session list and an inbox check of 50 given replies
// against the bare read, parse and rewrite of the same file by the record
// layer. Goals: the list within 2x of a bare read, the check within 3x of a
// read plus a write.

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <filesystem>
#include <string>

#include "core/crypto.h"
#include "core/file_io.h"
#include "email/session_continuation/continuation_context.h"
#include "email/session_continuation/inbound_settings.h"
#include "email/session_continuation/inbox.h"
#include "email/session_continuation/ledger.h"
#include "email/session_continuation/mail_sessions.h"

namespace email_ledger_bench {
namespace {

namespace fs = std::filesystem;
using namespace tolvex::email::session_continuation;

// The ledger is built once in memory and kept as serialised text, so a benchmark can put the file
// back to the same starting bytes without building 22,000 records again. The process id in the
// folder name keeps two concurrent runs apart.
struct Fixture {
  fs::path dir = fs::temp_directory_path() / ("tolvex-ledger-bench-" + std::to_string(::getpid()));
  fs::path path = dir / "email-session-ledger.json";
  std::string text;
  tolvex::types::EmailInboundSettings settings;

  Fixture() {
    fs::create_directories(dir);
    EmailSessionLedger ledger;
    // Session numbers wrap at 500, so each session gets four mails. Session ms_thread-0 owns
    // out_0, out_500, out_1000 and out_1500; the status test at 1500 leaves the first three
    // superseded and the last one actionable. The minute is 10 + i % 50, which stays within 10 to
    // 59 and so needs no zero padding.
    for (int i = 0; i < 2000; ++i) {
      std::string session = "ms_thread-" + std::to_string(i % 500);
      ledger.outgoing.push_back(OutgoingMailRecord{
          .id = "out_" + std::to_string(i), .message_id = "<ravik-" + std::to_string(i) + "@continuation.invalid>",
          .session_id = session, .workspace_id = "w", .thread_id = session, .turn_id = "t" + std::to_string(i),
          .reply_token_hash = hash_string(std::to_string(i)), .expires_at = "2099-01-01T00:00:00+00:00",
          .status = i >= 1500 ? OutgoingMailStatus::Actionable : OutgoingMailStatus::Superseded,
          .sent_at = "2026-06-01T10:" + std::to_string(10 + i % 50) + ":00+00:00",
          .subject_tag = subject_tag_for_session(session), .subject = "Turn done", .summary = "Summary of the turn.",
          .next_recommendations = {"run the tests"}});
    }
    // Each mail gets ten commands and each session forty. Because 500 divides 2000, the linked
    // mail and the session agree: command 2503 links to out_503 and names ms_thread-3, the session
    // out_503 was given above. Changing one modulus without the other would break that tie.
    for (int i = 0; i < 20000; ++i) {
      std::string session = "ms_thread-" + std::to_string(i % 500);
      ledger.commands.push_back(InboundMailCommand{
          .id = "cmd_" + std::to_string(i), .mail_message_id = "<r" + std::to_string(i) + "@x>",
          .linked_outgoing_mail_id = "out_" + std::to_string(i % 2000), .session_id = session, .workspace_id = "w",
          .thread_id = session, .turn_id = "t", .reply_token_hash = hash_string(std::to_string(i % 2000)),
          .from_hash = hash_string("boss"), .from_display = "b***@allowed.test",
          .received_at = "2026-06-01T11:" + std::to_string(10 + i % 50) + ":00+00:00",
          .action = EmailMailCommandAction::Next, .detail = "run the tests", .body_hash = hash_string("go"),
          .status = InboundCommandStatus::Done});
    }
    text = ledger_text(ledger);
    // Must match the sender of the replies built in CheckFiftyGivenReplies.
    settings.allowed_senders = {"boss@allowed.test"};
    settings.enabled = true;
  }
  ~Fixture() { fs::remove_all(dir); }
  void reset() const { (void)tolvex::core::write_string_atomically(path, text); }
};

// Built on the first call and shared by the benchmarks until the process exits. The const
// reference does not protect the file on disk, which is why each benchmark calls reset() before
// using it.
const Fixture& fixture() {
  static Fixture f;
  return f;
}

// The reset comes before the loop, so its write is not timed.
void BareRead(benchmark::State& state) {
  const auto& f = fixture();
  f.reset();
  for (auto _ : state) benchmark::DoNotOptimize(read_ledger(f.path));
}

void BareReadAndWrite(benchmark::State& state) {
  const auto& f = fixture();
  f.reset();
  // Each pass writes back the records it has just read, so the workload stays the same from one
  // iteration to the next.
  for (auto _ : state) {
    auto ledger = read_ledger(f.path);
    benchmark::DoNotOptimize(write_ledger(f.path, *ledger));
  }
}

void ListMailSessions(benchmark::State& state) {
  const auto& f = fixture();
  f.reset();
  for (auto _ : state) benchmark::DoNotOptimize(list_mail_sessions(f.settings, f.path));
}

// 50 replies tied by In-Reply-To to actionable mails, each taken in.
void CheckFiftyGivenReplies(benchmark::State& state) {
  // The replies answer mails 1500 to 1549, which lie in the actionable range and belong to fifty
  // different sessions. Their "<new…" ids differ from the "<r…" ids of the recorded commands, so
  // none repeats a mail already in the ledger.
  const auto& f = fixture();
  std::vector<EmailInboundMessage> messages;
  for (int i = 0; i < 50; ++i)
    messages.push_back(EmailInboundMessage{.message_id = "<new" + std::to_string(i) + "@x>",
                                           .from = "boss@allowed.test", .subject = "Re: Turn done",
                                           .text_body = "status", .in_reply_to = "<ravik-" + std::to_string(1500 + i) +
                                                                                   "@continuation.invalid>"});
  for (auto _ : state) {
    // Taking replies in changes the ledger, so the file is restored and a new reader made for
    // every iteration, outside the timing. Without this, later iterations would meet the same
    // fifty message ids again.
    state.PauseTiming();
    f.reset();
    MemoryMailboxReader reader(messages);
    state.ResumeTiming();
    benchmark::DoNotOptimize(check_mailbox_with_reader(f.settings, f.path, reader));
  }
}

// Since each benchmark restores the file itself, they can run in another order or be filtered down
// to one.
BENCHMARK(BareRead)->Unit(benchmark::kMillisecond);
BENCHMARK(BareReadAndWrite)->Unit(benchmark::kMillisecond);
BENCHMARK(ListMailSessions)->Unit(benchmark::kMillisecond);
BENCHMARK(CheckFiftyGivenReplies)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace email_ledger_bench
