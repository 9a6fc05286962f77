#pragma once
// One attempt at a Claude turn, in three phases that can be driven one by one:
//
//   TurnRun run(session, params, "turn-1", /*include_hook_events=*/true);
//   if (auto started = run.start(); !started) return Err(started.error());
//   if (auto read = run.read_until_end(); !read) return Err(read.error());
//   return run.finish();
//
// start() spawns the child (or takes the warm one), writes the message and
// publishes the turn's start; read_until_end() turns stdout lines into events,
// hands over to the approval and question waits and stops a silent stream;
// finish() reaps the child and decides the outcome. A phase that fails has
// published its error already.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/fd.h"
#include "core/result.h"
#include "core/sync.h"
#include "engine/claude/session.h"

namespace tolvex::engine::claude {

// What reading a turn's output learned; finish() decides on it.
struct TurnReadState {
  bool valid_event = false;
  bool streamed_text = false;
  // A TurnError was published for the stream's own error.
  bool error_event = false;
  // The output could no longer be read (an I/O error or text not UTF-8).
  bool read_error = false;
  std::string turn_text;
  // Lines that were not JSON, then the child's stderr.
  std::string output_text;
  std::optional<std::string> learned_session_id;
  std::optional<std::string> runtime_error;
  // The text of a result line that reported an error.
  std::optional<std::string> result_error_text;
};

class TurnRun {
 public:
  TurnRun(ClaudeSession& session, const SendMessageParams& params, std::string turn_id, bool include_hook_events);
  ~TurnRun();
  TurnRun(const TurnRun&) = delete;
  TurnRun& operator=(const TurnRun&) = delete;

  Status start();
  // Reads these streams from now on; start() attaches its child's.
  void attach(core::UniqueFd out, core::UniqueFd err);
  Status read_until_end();
  Result<std::string> finish();

  TurnReadState& state() { return state_; }
  const StreamTiming& milestones() const { return milestones_; }

 private:
  using Sample = core::Synchronized<std::string>;
  using StderrReader = ClaudeSession::StderrReader;

  Status setup_failed(std::unique_ptr<process::Child> child, std::string message);
  // One stdout line: whether reading goes on; an error when a wait failed.
  Result<bool> read_line(const std::string& raw);
  // Whether a resumed child's output is read from now on.
  // `approval`: the resumed reply follows a resolved approval.
  Result<bool> take_resume(ClaudeSession::ResumeOutcome resumed, bool approval = false);
  StreamTiming timing_for(std::uint64_t line_time) const;
  void flush();
  // The turn's text grows by a delta; the reply after an approval is a part
  // of its own, kept apart from the text before it by a blank line.
  void append_turn_text(std::string_view text);
  void stop_stderr();
  Status stream_failure(std::string_view code);
  Status wait_failed(std::string message);
  // Reading goes on with a resumed child's output as the same turn.
  void switch_to(std::pair<std::unique_ptr<process::LineReader>, std::shared_ptr<StderrReader>> resumed);
  Result<std::string> fail_and_clear(std::string message);

  ClaudeSession& session_;
  const SendMessageParams& params_;
  const std::string turn_id_;
  const bool include_hook_events_;
  const bool stream_json_;
  StreamTiming milestones_;
  TurnReadState state_;

  std::unique_ptr<process::LineReader> reader_;
  std::shared_ptr<Sample> sample_;
  std::shared_ptr<StderrReader> stderr_reader_;
  std::vector<std::shared_ptr<StderrReader>> drained_;
  core::Deadline startup_deadline_ = core::Deadline::infinity();
  bool tool_in_flight_ = false;
  bool model_switched_ = false;
  bool session_applied_ = false;
  // The next text delta starts the reply after an approval.
  bool reply_after_approval_ = false;
  // The same for the turn's text, which keeps it past the flush.
  bool turn_text_part_ends_ = false;
  std::string buffered_;
  std::uint64_t buffered_line_time_ = 0;
};

}  // namespace tolvex::engine::claude
