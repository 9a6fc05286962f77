#include "engine/gemini/session.h"

#include <cstring>
#include <thread>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <nlohmann/json.hpp>

#include "agent_cli/node_runtime.h"
#include "core/deadline.h"
#include "core/log.h"
#include "core/time.h"
#include "core/unicode.h"
#include "engine/gemini/command.h"
#include "engine/gemini/event_parsing.h"
#include "engine/gemini_history/history.h"
#include "types/json_io.h"

namespace tolvex::engine::gemini {

using nlohmann::json;

namespace {

// The saved chat is read again for reasoning at most this often while the
// stream carries none.
constexpr auto kReasoningReloadInterval = std::chrono::milliseconds(900);

bool safe_session_id(std::string_view id) {
  if (id.empty() || id.front() == '-') return false;
  for (char c : id) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    if (!ok) return false;
  }
  return true;
}

std::string optional_ms(const std::optional<std::int64_t>& ms) { return ms ? std::to_string(*ms) : "none"; }

// gemini colours some of what it prints; a failure is worded without that.
std::string strip_terminal_escapes(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\x1b') {
      out.push_back(text[i]);
      continue;
    }
    if (i + 1 >= text.size()) break;
    char kind = text[i + 1];
    if (kind == '[') {  // CSI: parameters, then one final byte
      std::size_t j = i + 2;
      while (j < text.size() && !(text[j] >= 0x40 && text[j] <= 0x7e)) ++j;
      i = j;
    } else if (kind == ']') {  // OSC: up to BEL or ESC backslash
      std::size_t j = i + 2;
      while (j < text.size() && text[j] != '\a' && !(text[j] == '\x1b' && j + 1 < text.size() && text[j + 1] == '\\')) ++j;
      i = (j < text.size() && text[j] == '\x1b') ? j + 1 : j;
    } else {
      i += 1;
    }
  }
  return out;
}

std::string failure_text(std::string_view raw) { return std::string(unicode::trim(strip_terminal_escapes(raw))); }

// gemini's exit in a folder it does not trust. Its own advice names a flag
// and a variable nobody sets from the page, so the failure leads with a code
// the page says in its own words (how to trust the folder in Gemini).
constexpr int kUntrustedFolderExit = 55;

std::string untrusted_folder_text(std::string_view said) {
  std::string text = "[GEMINI_FOLDER_UNTRUSTED] Gemini does not trust this folder yet, so it did not run the turn.";
  if (!said.empty()) text += fmt::format(" Gemini said: {}", said);
  return text;
}

}  // namespace

// One send_message: its state and its steps.
class GeminiSession::Turn {
 public:
  Turn(GeminiSession& session, const SendMessageParams& params, std::string turn_id)
      : session_(session), params_(params), turn_id_(std::move(turn_id)), started_(core::SteadyClock::now()),
        last_reload_(started_ - kReasoningReloadInterval) {}

  Result<std::string> run();

 private:
  std::int64_t elapsed_ms() const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(core::SteadyClock::now() - started_).count();
  }
  Result<std::string> fail(std::string message) {
    session_.emit_error(turn_id_, message);
    return Err(std::move(message));
  }
  void emit(EngineEvent event) { session_.emit_turn_event(turn_id_, std::move(event)); }
  const std::string& ws() const { return session_.workspace_id_; }
  void on_line(std::string_view raw_line);
  void emit_reasoning_once(const std::string& text);
  void reload_reasoning(bool throttled);
  void log_timing(const std::optional<process::ExitStatus>& status);
  Result<std::string> decide(const std::optional<process::ExitStatus>& status);

  GeminiSession& session_;
  SendMessageParams params_;
  const std::string turn_id_;
  const core::SteadyClock::time_point started_;
  core::SteadyClock::time_point last_reload_;

  std::string response_text_;
  std::string raw_output_;
  std::optional<std::string> turn_session_id_;
  std::optional<std::string> first_event_type_;
  std::set<std::string> observed_event_types_;
  std::string last_reasoning_;
  std::set<std::string> emitted_reasoning_;
  ToolStates tool_states_;
  // gemini names a tool only when it starts: its result carries the id alone.
  std::map<std::string, std::string> tool_names_;
  std::optional<std::filesystem::path> chat_file_;  // the saved chat of chat_file_id_
  std::string chat_file_id_;
  bool saw_turn_completed_ = false, saw_turn_error_ = false, saw_tool_activity_ = false, saw_reasoning_ = false;
  std::size_t stdout_lines_ = 0;
  // The program the turn ran and its PATH, for what a failure says of its Node.js.
  std::string program_;
  std::optional<std::string> path_;
  std::optional<std::int64_t> spawn_ms_, first_stdout_line_ms_, first_json_event_ms_, first_text_delta_ms_,
      first_turn_completed_ms_, stdout_eof_ms_;
};

void GeminiSession::Turn::emit_reasoning_once(const std::string& raw) {
  std::string text(unicode::trim(raw));
  if (text.empty() || text == last_reasoning_ || !emitted_reasoning_.insert(text).second) return;
  last_reasoning_ = text;
  saw_reasoning_ = true;
  emit(events::ReasoningDelta{ws(), text});
}

void GeminiSession::Turn::reload_reasoning(bool throttled) {
  if (throttled) {
    if (saw_reasoning_ || core::SteadyClock::now() - last_reload_ < kReasoningReloadInterval) return;
    last_reload_ = core::SteadyClock::now();
  }
  auto id = turn_session_id_ ? turn_session_id_ : session_.get_session_id();
  if (!id) return;
  // The chat is found once; later reloads read only that file.
  if (!chat_file_ || chat_file_id_ != *id) {
    auto found = gemini_history::find_gemini_session_file(session_.workspace_path_.string(), *id, session_.home_dir_);
    if (!found) return;
    chat_file_ = *found;
    chat_file_id_ = *id;
  }
  auto loaded = gemini_history::load_gemini_chat_file(*chat_file_, *id);
  if (!loaded) {
    chat_file_.reset();
    return;
  }
  for (const auto& text : collect_latest_turn_reasoning_texts(loaded->messages)) emit_reasoning_once(text);
}

void GeminiSession::Turn::on_line(std::string_view raw_line) {
  auto line = unicode::trim(raw_line);
  if (line.empty()) return;
  // What gemini wrote before the stop reached it is not the turn's: the
  // turn ends as stopped.
  if (session_.children_.is_stopped(turn_id_)) return;
  ++stdout_lines_;
  if (!first_stdout_line_ms_) first_stdout_line_ms_ = elapsed_ms();
  auto parsed = types::parse_json_text(line);
  if (!parsed) {
    raw_output_ += std::string(line) + "\n";
    return;
  }
  const json& value = *parsed;
  if (!first_json_event_ms_) first_json_event_ms_ = elapsed_ms();
  if (value.is_object()) {
    if (auto type = value.find("type"); type != value.end() && type->is_string()) {
      if (!first_event_type_) first_event_type_ = type->get<std::string>();
      observed_event_types_.insert(type->get<std::string>());
    }
  }
  if (auto id = extract_session_id_from_value(value); id && !turn_session_id_) {
    turn_session_id_ = id;
    session_.set_session_id(*id);
    emit(events::SessionStarted{ws(), *id, turn_id_, EngineType::Gemini});
  }
  auto tool_events = extract_tool_events_from_snapshot(ws(), value, tool_states_);
  if (!tool_events.empty()) saw_tool_activity_ = true;
  for (auto& event : tool_events) emit(std::move(event));
  auto event = parse_gemini_event(ws(), value);
  if (!event || !event->is<events::ReasoningDelta>()) {
    if (auto thought = extract_latest_thought_text_from_value(value)) emit_reasoning_once(*thought);
  }
  if (event) {
    if (const auto* delta = event->get_if<events::TextDelta>()) {
      if (!first_text_delta_ms_) first_text_delta_ms_ = elapsed_ms();
      response_text_ += delta->text;
    } else if (const auto* reasoning = event->get_if<events::ReasoningDelta>()) {
      saw_reasoning_ = true;
      std::string text(unicode::trim(reasoning->text));
      if (!text.empty()) {
        last_reasoning_ = text;
        emitted_reasoning_.insert(text);
      }
    } else if (const auto* started = event->get_if<events::ToolStarted>()) {
      saw_tool_activity_ = true;
      if (!started->tool_name.empty()) tool_names_[started->tool_id] = started->tool_name;
    } else if (auto* completed_tool = std::get_if<events::ToolCompleted>(&event->value)) {
      saw_tool_activity_ = true;
      // Without its name the result would be told as another kind of tool
      // than the call it ends.
      if (!completed_tool->tool_name || unicode::trim(*completed_tool->tool_name).empty()) {
        if (auto it = tool_names_.find(completed_tool->tool_id); it != tool_names_.end()) completed_tool->tool_name = it->second;
      }
    } else if (const auto* completed = event->get_if<events::TurnCompleted>()) {
      if (!first_turn_completed_ms_) first_turn_completed_ms_ = elapsed_ms();
      saw_turn_completed_ = true;
      if (unicode::trim(response_text_).empty() && completed->result) {
        if (auto text = extract_text_from_value(*completed->result)) response_text_ = *text;
      }
    } else if (event->is<events::TurnError>()) {
      saw_turn_error_ = true;
    }
    emit(std::move(*event));
  }
  reload_reasoning(true);
}

void GeminiSession::Turn::log_timing(const std::optional<process::ExitStatus>& status) {
  log::info(
      "[gemini/send][timing] turn={} spawn_ms={} first_stdout_line_ms={} first_json_event_ms={} first_text_delta_ms={} "
      "first_turn_completed_ms={} stdout_eof_ms={} completed_ms={} stdout_lines={} first_event_type={} "
      "observed_event_types={} status_success={} saw_turn_completed={} saw_turn_error={} response_chars={} "
      "stderr_chars={} retry_backoff={} conn_reset={}",
      turn_id_, optional_ms(spawn_ms_), optional_ms(first_stdout_line_ms_), optional_ms(first_json_event_ms_),
      optional_ms(first_text_delta_ms_), optional_ms(first_turn_completed_ms_), optional_ms(stdout_eof_ms_),
      elapsed_ms(), stdout_lines_, first_event_type_.value_or("none"),
      observed_event_types_.empty() ? std::string("none") : fmt::format("{}", fmt::join(observed_event_types_, ",")),
      status && status->success(), saw_turn_completed_, saw_turn_error_, unicode::scalar_count(response_text_),
      unicode::scalar_count(raw_output_), raw_output_.find("Retrying with backoff") != std::string::npos,
      raw_output_.find("ECONNRESET") != std::string::npos);
}

Result<std::string> GeminiSession::Turn::decide(const std::optional<process::ExitStatus>& status) {
  // A stopped turn is stopped, whatever gemini wrote before it was killed.
  if (session_.children_.take_stopped(turn_id_)) return fail(std::string(kSessionStopped));
  if (status && !status->success()) {
    if (status->code == kUntrustedFolderExit) return fail(untrusted_folder_text(failure_text(raw_output_)));
    if (auto raw = failure_text(raw_output_); !raw.empty()) {
      // A stack trace of a Node.js too old for gemini says so instead.
      if (auto too_old = agent_cli::node_too_old_message("gemini", program_, raw, path_)) return fail(*too_old);
      return fail(raw);
    }
    return fail("Gemini exited with status: " + status->describe());
  }
  if (unicode::trim(response_text_).empty()) {
    if (auto raw = failure_text(raw_output_); !raw.empty()) return fail(raw);
    if (saw_turn_error_) return Err("Gemini returned an error event.");
    std::string types = observed_event_types_.empty() ? std::string("none")
                                                      : fmt::format("{}", fmt::join(observed_event_types_, ", "));
    std::string message = std::string(saw_turn_completed_ ? "Gemini completed but produced no assistant output."
                                                          : "Gemini exited without a completion event or assistant output.") +
                          " Observed event types: " + types + ".";
    if (!saw_tool_activity_) return fail(std::move(message));
  }
  if (turn_session_id_) session_.set_session_id(*turn_session_id_);
  if (!saw_turn_completed_ && !saw_turn_error_) emit(events::TurnCompleted{ws(), json{{"text", response_text_}}});
  return response_text_;
}

Result<std::string> GeminiSession::Turn::run() {
  auto trimmed = [](const std::optional<std::string>& text) {
    return text ? std::string(unicode::trim(*text)) : std::string();
  };
  std::string model = trimmed(params_.model);
  std::string resume = trimmed(params_.session_id);
  log::info("[gemini/send] turn={} workspace={} model={} continue_session={} resume_session_id_len={} images={} "
            "access_mode={}",
            turn_id_, ws(), model.empty() ? "<auto>" : model, params_.continue_session, resume.size(),
            params_.images ? params_.images->size() : 0, params_.access_mode.value_or("current"));
  // Both become arguments: nothing that reads as an option gets there.
  if (params_.continue_session && !resume.empty() && !safe_session_id(resume))
    return fail("invalid sessionId for Gemini session");
  if (model.starts_with("-")) return fail("invalid model for Gemini session");
  // A session Gemini never recorded (its first turn failed before the chat
  // was written: an untrusted folder, a model service not reached) cannot be
  // resumed, and asking for it fails every later turn: the turn starts one.
  if (params_.continue_session && !resume.empty()) {
    if (auto recorded = gemini_history::gemini_session_recorded(session_.workspace_path_.string(), resume,
                                                                 session_.home_dir_);
        recorded && !*recorded) {
      log::info("[gemini/send] turn={} session {} was never recorded by Gemini; starting a new one", turn_id_, resume);
      params_.continue_session = false;
      params_.session_id.reset();
    }
  }

  auto command = build_gemini_command(
      GeminiCommandInputs{session_.workspace_path_, session_.bin_path_, session_.home_dir_, session_.custom_args_}, params_);
  // A closed session starts nothing (what started meanwhile is refused as it registers).
  if (session_.children_.closed()) return fail(std::string(kSessionStopped));
  program_ = command.spawn.argv.front();
  if (command.spawn.env)
    if (auto it = command.spawn.env->find("PATH"); it != command.spawn.env->end()) path_ = it->second;
  auto spawned = process::Child::spawn(command.spawn);
  if (!spawned) return fail("Failed to spawn gemini: " + spawned.error());
  std::unique_ptr<process::Child> child = std::move(*spawned);
  spawn_ms_ = elapsed_ms();
  if (command.stdin_text) {
    auto written = child->write_stdin(*command.stdin_text);
    if (!written) {
      (void)process::kill_tree(*child);
      return fail("Failed to write Gemini prompt to stdin: " + written.error());
    }
    log::info("[gemini/send] turn={} prompt_transport=stdin prompt_chars={}", turn_id_,
              unicode::scalar_count(*command.stdin_text));
    child->close_stdin();
  }
  auto out = child->take_stdout();
  if (!out) {
    (void)process::kill_tree(*child);
    return fail("Failed to capture stdout");
  }
  auto err = child->take_stderr();
  if (!err) {
    (void)process::kill_tree(*child);
    return fail("Failed to capture stderr");
  }
  if (!session_.children_.add(turn_id_, std::move(child))) {
    (void)session_.children_.take_stopped(turn_id_);
    return fail(std::string(kSessionStopped));
  }
  emit(events::SessionStarted{ws(), "pending", turn_id_, EngineType::Gemini});
  emit(events::TurnStarted{ws(), turn_id_});

  // Both pipes are read to their end, so the child can never block on a full one.
  std::string stderr_text;
  std::thread stderr_reader([&stderr_text, fd = std::move(err)]() mutable {
    process::LineReader reader(std::move(fd), true);
    while (auto line = reader.next_line()) stderr_text += *line + "\n";
  });
  {
    process::LineReader reader(std::move(out), true);
    while (auto line = reader.next_line()) on_line(*line);
  }
  stdout_eof_ms_ = elapsed_ms();
  if (!saw_reasoning_) reload_reasoning(false);

  std::optional<process::ExitStatus> status;
  if (auto own = session_.children_.take(turn_id_)) status = own->wait();
  stderr_reader.join();
  if (!unicode::trim(stderr_text).empty()) raw_output_ += stderr_text;
  log_timing(status);
  return decide(status);
}

// ---- the session ----

std::shared_ptr<GeminiSession> GeminiSession::create(std::string workspace_id, std::filesystem::path workspace_path,
                                                     std::optional<EngineConfig> config,
                                                     std::shared_ptr<core::Broadcast<TurnEvent>> engine_events) {
  return std::shared_ptr<GeminiSession>(
      new GeminiSession(std::move(workspace_id), std::move(workspace_path), std::move(config), std::move(engine_events)));
}

GeminiSession::GeminiSession(std::string workspace_id, std::filesystem::path workspace_path,
                             std::optional<EngineConfig> config, std::shared_ptr<core::Broadcast<TurnEvent>> engine_events)
    : workspace_id_(std::move(workspace_id)),
      workspace_path_(std::move(workspace_path)),
      bin_path_(config ? config->bin_path : std::nullopt),
      home_dir_(config ? config->home_dir : std::nullopt),
      custom_args_(config ? config->custom_args : std::nullopt),
      engine_events_(std::move(engine_events)),
      // A stop is SIGKILL at once, without SIGTERM, and to the whole tree:
      // gemini re-launches itself as a second node process that does the
      // work, and a SIGKILL to the first alone leaves that one running on,
      // orphaned, still asking the model and running its tools.
      children_("gemini " + workspace_id_, process::StopWith::KillAtOnce) {}

// What is still running ends with the table.
GeminiSession::~GeminiSession() = default;

void GeminiSession::emit_turn_event(const std::string& turn_id, EngineEvent event) {
  GeminiTurnEvent item{turn_id, std::move(event), std::nullopt};
  if (engine_events_ && engine_events_->receiver_count() > 0) engine_events_->send(item);
  events_.send(std::move(item));
}

void GeminiSession::emit_error(const std::string& turn_id, const std::string& message) {
  emit_turn_event(turn_id, events::TurnError{workspace_id_, message, std::nullopt});
}

void GeminiSession::forget_deleted_session(const std::string& session_id) {
  session_id_.with([&](std::optional<std::string>& id) {
    if (id && *id == session_id) id.reset();
  });
}

Result<std::string> GeminiSession::send_message(const SendMessageParams& params, const std::string& turn_id) {
  // A mark left by an earlier turn of this id is not this turn's; a stop asked
  // for while this turn's child starts is.
  auto starting = children_.begin(turn_id);
  return Turn(*this, params, turn_id).run();
}

Status GeminiSession::interrupt() { return children_.stop_all(); }

void GeminiSession::close() {
  if (auto stopped = children_.close(); !stopped)
    log::warn("[gemini] closing session workspace={}: {}", workspace_id_, stopped.error());
}

Status GeminiSession::interrupt_turn(const std::string& turn_id) { return children_.stop(turn_id); }

std::vector<GeminiActiveProcessSnapshot> GeminiSession::active_process_snapshots(std::optional<std::int64_t> at_ms) {
  auto now = static_cast<std::uint64_t>(std::max<std::int64_t>(at_ms.value_or(now_ms()), 0));
  std::vector<GeminiActiveProcessSnapshot> out;
  for (const auto& entry : children_.entries(now)) out.push_back({entry.age_ms, entry.pid});
  return out;
}

}  // namespace tolvex::engine::gemini
