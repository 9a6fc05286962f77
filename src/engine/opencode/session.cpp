#include "engine/opencode/session.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include <nlohmann/json.hpp>

#include "core/env.h"
#include "core/executor.h"
#include "core/fd.h"
#include "core/log.h"
#include "core/strings.h"
#include "core/time.h"
#include "core/unicode.h"
#include "engine/opencode/parse_helpers.h"
#include "engine/opencode/runner.h"
#include "engine/opencode/stream_events.h"
#include "engine/session_table_engine.h"
#include "engine/stderr_collector.h"
#include "types/json_io.h"

namespace tolvex::engine::opencode {

namespace ev = engine::events;
using nlohmann::json;

namespace {

// The model provider's public API host the preflight reaches on port 443.
constexpr const char* kPreflightHost = "api.openai.com";

std::uint64_t unix_ms() { return static_cast<std::uint64_t>(std::max<std::int64_t>(0, now_ms())); }

// Whether a TCP connection to the host opens within the limit; the error otherwise.
std::optional<std::string> preflight_error(const char* host, core::Duration limit) {
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (int rc = ::getaddrinfo(host, "443", &hints, &found); rc != 0) return std::string(::gai_strerror(rc));
  std::optional<std::string> error = "no address";
  for (addrinfo* a = found; a; a = a->ai_next) {
    core::UniqueFd fd(::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol));
    if (!fd) continue;
    if (::connect(fd.get(), a->ai_addr, a->ai_addrlen) == 0) {
      error.reset();
      break;
    }
    if (errno != EINPROGRESS) {
      error = std::strerror(errno);
      continue;
    }
    pollfd p{fd.get(), POLLOUT, 0};
    int ready = ::poll(&p, 1, static_cast<int>(limit.count()));
    if (ready == 0) {
      error = "preflight timeout";
      break;
    }
    int so_error = 0;
    socklen_t len = sizeof(so_error);
    ::getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &so_error, &len);
    if (so_error == 0) {
      error.reset();
      break;
    }
    error = std::strerror(so_error);
  }
  ::freeaddrinfo(found);
  return error;
}

const std::string* event_type(const json& value) {
  if (!value.is_object()) return nullptr;
  auto it = value.find("type");
  return it != value.end() && it->is_string() ? &it->get_ref<const std::string&>() : nullptr;
}

std::optional<std::string> normalize_model(const std::optional<std::string>& model) {
  if (!model) return std::nullopt;
  auto trimmed = unicode::trim(*model);
  if (trimmed.empty()) return std::nullopt;
  return unicode::to_lower(trimmed);
}

}  // namespace

std::shared_ptr<OpenCodeSession> OpenCodeSession::create(std::string workspace_id, std::filesystem::path workspace_path,
                                                          std::optional<EngineConfig> config,
                                                          std::shared_ptr<core::Broadcast<TurnEvent>> engine_events) {
  return std::shared_ptr<OpenCodeSession>(
      new OpenCodeSession(std::move(workspace_id), std::move(workspace_path), std::move(config), std::move(engine_events)));
}

OpenCodeSession::OpenCodeSession(std::string workspace_id, std::filesystem::path workspace_path,
                                 std::optional<EngineConfig> config,
                                 std::shared_ptr<core::Broadcast<TurnEvent>> engine_events)
    : workspace_id_(std::move(workspace_id)),
      workspace_path_(std::move(workspace_path)),
      bin_path_(config ? config->bin_path : std::nullopt),
      home_dir_(config ? config->home_dir : std::nullopt),
      custom_args_(config ? config->custom_args : std::nullopt),
      engine_events_(std::move(engine_events)),
      children_("opencode " + workspace_id_) {}

// What is still running ends with the table.
OpenCodeSession::~OpenCodeSession() = default;

void OpenCodeSession::emit_turn_event(const std::string& turn_id, EngineEvent event) {
  TurnEvent wrapped{turn_id, std::move(event), std::nullopt};
  if (engine_events_) engine_events_->send(wrapped);
  events_.send(std::move(wrapped));
}

void OpenCodeSession::emit_error(const std::string& turn_id, const std::string& message) {
  emit_turn_event(turn_id, ev::TurnError{workspace_id_, message, std::nullopt});
}

bool OpenCodeSession::has_proxy_env() {
  for (auto name : {"HTTPS_PROXY", "https_proxy", "HTTP_PROXY", "http_proxy", "ALL_PROXY", "all_proxy"}) {
    auto value = env::get(name);
    if (value && !unicode::trim(*value).empty()) return true;
  }
  return false;
}

std::string OpenCodeSession::build_prompt(const SendMessageParams& params) {
  return external_spec_root_block(params.custom_spec_root) + params.text;
}

namespace {

// `opencode run` has no way to ask a person: it refuses whatever its
// permission rules say to ask about. So "Ask first" and "Read only" refuse
// commands and file changes (the tool's error says so), "Full access" lets
// them run; the agent's own rules stay for "current".
std::optional<std::string_view> permission_for(const std::optional<std::string>& access_mode) {
  std::string mode = core::ascii_lower(unicode::trim(access_mode.value_or("")));
  if (mode.empty() || mode == "current") return std::nullopt;
  if (mode == "full-access") return "allow";
  if (mode == "default") return "ask";
  // Read only, and anything unknown: nothing runs or changes.
  return "deny";
}

// The inline configuration opencode reads last, with the permission rules set
// over whatever the environment already gave it there.
std::string config_with_permission(const std::optional<std::string>& inline_config, std::string_view rule) {
  nlohmann::json config = nlohmann::json::object();
  if (inline_config)
    if (auto parsed = types::parse_json_text(*inline_config); parsed && parsed->is_object()) config = std::move(*parsed);
  nlohmann::json permission = nlohmann::json::object();
  for (const char* tool : {"bash", "edit", "write", "patch", "webfetch"}) permission[tool] = rule;
  config["permission"] = std::move(permission);
  return types::write_json(config, types::JsonForm::Answer);
}

}  // namespace

Result<process::SpawnOptions> OpenCodeSession::build_command(const SendMessageParams& params) const {
  auto config = EngineConfig{.bin_path = bin_path_, .home_dir = home_dir_};
  auto base = TRY(build_opencode_command(config));
  process::SpawnOptions options{.argv = std::move(base.argv),
                                .env = std::move(base.env),
                                .cwd = workspace_path_.string(),
                                // The prompt goes on stdin: `opencode run` wraps each
                                // argument holding a space in quotes before the model sees it.
                                .stdin_mode = process::Stdio::Pipe};
  // opencode takes its project (and its opencode.json) from PWD, not from its working folder.
  (*options.env)["PWD"] = workspace_path_.string();
  if (auto rule = permission_for(params.access_mode)) {
    auto& env = *options.env;
    std::optional<std::string> inline_config;
    if (auto it = env.find("OPENCODE_CONFIG_CONTENT"); it != env.end()) inline_config = it->second;
    env["OPENCODE_CONFIG_CONTENT"] = config_with_permission(inline_config, *rule);
  }
  auto& argv = options.argv;
  argv.insert(argv.end(), {"run", "--format", "json"});
  if (params.model) argv.insert(argv.end(), {"--model", *params.model});
  if (params.agent) argv.insert(argv.end(), {"--agent", *params.agent});
  if (params.variant) argv.insert(argv.end(), {"--variant", *params.variant});
  if (params.continue_session) {
    if (params.session_id)
      argv.insert(argv.end(), {"--session", *params.session_id});
    else
      argv.push_back("--continue");
  }
  for (auto& word : custom_arg_words(custom_args_)) argv.push_back(std::move(word));
  return options;
}

Status OpenCodeSession::terminate_child_process(const std::string& turn_id, std::unique_ptr<process::Child> child) {
  if (!child) return {};
  return process::ChildTable::end(*child, children_.owner() + " " + turn_id);
}

Status OpenCodeSession::interrupt() {
  tool_output_snapshots_.with([](auto& m) { m.clear(); });
  return children_.stop_all();
}

void OpenCodeSession::close() {
  if (auto stopped = children_.close(); !stopped)
    log::warn("[opencode] closing session workspace={}: {}", workspace_id_, stopped.error());
}

// A turn that is not running has nothing to stop and keeps no mark.
Status OpenCodeSession::interrupt_turn(const std::string& turn_id) { return children_.stop(turn_id); }

std::vector<std::pair<pid_t, std::uint64_t>> OpenCodeSession::active_process_snapshot(std::optional<std::uint64_t> at_ms) {
  std::vector<std::pair<pid_t, std::uint64_t>> out;
  for (const auto& entry : children_.entries(at_ms.value_or(unix_ms())))
    if (entry.pid > 0) out.emplace_back(entry.pid, entry.age_ms);
  return out;
}

// ---- one turn ----

class OpenCodeSession::TurnRunner {
 public:
  TurnRunner(OpenCodeSession& session, const std::string& turn_id) : s_(session), turn_id_(turn_id) {}

  Result<std::string> run(SendMessageParams params);

 private:
  // Stderr, each line also marking activity for the idle watch.
  class StderrReader : public StderrCollector {
   public:
    StderrReader(core::UniqueFd fd, core::Synchronized<core::SteadyClock::time_point>& activity)
        : StderrCollector(std::move(fd), [&activity](std::string_view) { activity.set(core::SteadyClock::now()); }) {}
  };

  void emit(EngineEvent event) { s_.emit_turn_event(turn_id_, std::move(event)); }
  void handle_line(const json& value);
  void take_model(SendMessageParams& params);
  void word_refused_model(ev::TurnError& error);
  std::optional<bool> offers_asked_model();
  void keep_or_leave_session(SendMessageParams& params, const std::optional<std::string>& model);
  Result<std::string> fail(const std::string& message) {
    s_.emit_error(turn_id_, message);
    return Err(message);
  }

  OpenCodeSession& s_;
  const std::string& turn_id_;
  std::string response_;
  std::string diagnostics_;
  std::optional<std::string> learned_session_;
  // The model the child was given, and the words of its refusal.
  std::optional<std::string> asked_model_;
  std::optional<EngineConfig> config_;
  std::optional<std::string> refusal_;
  // Whether OpenCode lists the asked model (inner none: its list unread), once asked.
  std::optional<std::optional<bool>> offered_;
  int active_tools_ = 0;
  // A step opened by step_start and not yet closed: its tool may run silently.
  bool step_open_ = false;
  std::size_t text_pieces_ = 0;
  std::uint64_t heartbeats_ = 0;
  bool saw_turn_completed_ = false;
  // Held from before the spawn until the child's first output line (or its
  // end): on a new store the other opencode runs wait for this one.
  std::optional<StoreSetupTurn> store_setup_;
};

void OpenCodeSession::TurnRunner::handle_line(const json& value) {
  const std::string& ws = s_.workspace_id_;
  if (!learned_session_)
    if (auto id = find_session_id(value)) {
      learned_session_ = *id;
      emit(ev::SessionStarted{ws, *id, turn_id_, EngineType::OpenCode});
    }
  if (const auto* type = event_type(value)) {
    if (*type == "step_start") step_open_ = true;
    if (*type == "step_finish") step_open_ = false;
  }
  std::optional<EngineEvent> output_delta;
  if (auto snapshot = extract_in_progress_tool_output_snapshot(value)) {
    output_delta = s_.tool_output_snapshots_.with([&](auto& map) -> std::optional<EngineEvent> {
      std::string& recorded = map[snapshot->tool_id];
      std::string merged = merge_text_chunks(recorded, snapshot->text);
      if (merged == recorded) return std::nullopt;
      // A snapshot that does not extend the shown text is shown whole.
      std::string delta = merged.starts_with(recorded) ? merged.substr(recorded.size()) : merged;
      recorded = std::move(merged);
      if (unicode::trim(delta).empty()) return std::nullopt;
      return ev::ToolOutputDelta{ws, snapshot->tool_id, std::move(delta), snapshot->tool_name};
    });
  }
  if (auto event = parse_opencode_event(ws, value)) {
    if (const auto* text = event->get_if<ev::TextDelta>()) {
      auto pieces = text_pieces_ == 0 ? split_text_for_progressive_stream(text->text)
                                      : std::vector<std::string>{text->text};
      for (std::size_t i = 0; i < pieces.size(); ++i) {
        if (i > 0) std::this_thread::sleep_for(kTextPacing.get());
        response_ += pieces[i];
        ++text_pieces_;
        emit(ev::TextDelta{ws, pieces[i]});
      }
    } else if (event->is<ev::ToolStarted>()) {
      ++active_tools_;
      emit(std::move(*event));
    } else if (const auto* done = event->get_if<ev::ToolCompleted>()) {
      active_tools_ = std::max(0, active_tools_ - 1);
      if (!done->tool_id.empty()) s_.tool_output_snapshots_.with([&](auto& map) { map.erase(done->tool_id); });
      emit(std::move(*event));
    } else {
      if (event->is<ev::TurnCompleted>()) saw_turn_completed_ = true;
      if (const auto* error = event->get_if<ev::TurnError>()) {
        auto worded = *error;
        word_refused_model(worded);
        emit(std::move(worded));
      } else {
        emit(std::move(*event));
      }
    }
  }
  if (output_delta) emit(std::move(*output_delta));
}

namespace {

// The model OpenCode's own configuration names in the folder (its files and
// the project's), none when it names none or cannot be read.
std::optional<std::string> configured_opencode_model(const EngineConfig& config, const std::string& folder) {
  auto run = run_opencode(config, folder, {"debug", "config"}, "debug config");
  if (!run || !run->success()) return std::nullopt;
  auto value = types::parse_json_text(run->out);
  if (!value || !value->is_object()) return std::nullopt;
  auto it = value->find("model");
  if (it == value->end() || !it->is_string()) return std::nullopt;
  std::string model(unicode::trim(it->get<std::string>()));
  if (model.empty()) return std::nullopt;
  return model;
}

// Whether OpenCode lists the model in the folder; none when its list cannot be read.
std::optional<bool> opencode_offers_model(const EngineConfig& config, const std::string& folder,
                                          const std::string& model) {
  auto run = run_opencode(config, folder, {"models"}, "models");
  if (!run || !run->success()) return std::nullopt;
  std::string_view rest = run->out;
  while (!rest.empty()) {
    auto end = rest.find('\n');
    if (unicode::trim(rest.substr(0, end)) == model) return true;
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
  }
  return false;
}

// Only a hint for the log; the turn does not wait for it.
void post_connectivity_hint() {
  core::blocking_pool().post([] {
    if (auto error = preflight_error(kPreflightHost, kPreflightTimeout.get()))
      log::warn("OpenCode connectivity preflight warning: Error: Unable to connect. Is the computer able to access "
                "the url? ({})",
                *error);
  });
}

}  // namespace

// A continued OpenCode session runs the model its last message asked for,
// even one OpenCode refused: without a model of its own the turn names the
// one OpenCode's configuration chooses.
void OpenCodeSession::TurnRunner::take_model(SendMessageParams& params) {
  config_ = EngineConfig{.bin_path = s_.bin_path_, .home_dir = s_.home_dir_};
  if (params.model && unicode::trim(*params.model).empty()) params.model.reset();
  if (!params.model && params.continue_session)
    params.model = configured_opencode_model(*config_, s_.workspace_path_.string());
  asked_model_ = params.model;
}

// OpenCode answers a model it does not have with an error that names no
// model ("Unexpected server error ..."): when its list lacks the turn's
// model, the error says so, and so does the turn's failure.
void OpenCodeSession::TurnRunner::word_refused_model(ev::TurnError& error) {
  if (refusal_ || !asked_model_ || !config_) return;
  if (offers_asked_model() != false) return;
  refusal_ = fmt::format(
      "[OPENCODE_MODEL_REFUSED] OpenCode refused the model \"{}\": it is not one of the models OpenCode offers here. "
      "OpenCode said: {}",
      *asked_model_, error.error);
  error.error = *refusal_;
}

std::optional<bool> OpenCodeSession::TurnRunner::offers_asked_model() {
  if (!asked_model_ || !config_) return std::nullopt;
  if (!offered_) offered_ = opencode_offers_model(*config_, s_.workspace_path_.string(), *asked_model_);
  return *offered_;
}

// Another model than the one the session last ran with starts a new OpenCode
// session. A model OpenCode does not offer is no change of model: the turn
// cannot run with it, and a new session would take the conversation away from
// its history for a turn that is refused anyway.
void OpenCodeSession::TurnRunner::keep_or_leave_session(SendMessageParams& params,
                                                        const std::optional<std::string>& model) {
  if (!params.continue_session || !params.session_id || !model) return;
  auto recorded = s_.session_models_.with([&](auto& map) -> std::optional<std::string> {
    auto it = map.find(*params.session_id);
    if (it == map.end()) return std::nullopt;
    return it->second;
  });
  if (!recorded || *recorded == *model) return;
  if (offers_asked_model() == false) {
    log::info("OpenCode does not offer the model {} asked for session {}; the session goes on", *model,
              *params.session_id);
    return;
  }
  log::info("OpenCode model switched for session {} ({} -> {}), forcing new session", *params.session_id, *recorded,
            *model);
  params.continue_session = false;
  params.session_id.reset();
}

Result<std::string> OpenCodeSession::TurnRunner::run(SendMessageParams params) {
  // A mark left by an earlier turn of this id is not this turn's; a stop asked
  // for while this turn's child starts is.
  auto starting = s_.children_.begin(turn_id_);
  const std::string& ws = s_.workspace_id_;
  take_model(params);
  auto model = normalize_model(params.model);
  keep_or_leave_session(params, model);
  if (!has_proxy_env()) post_connectivity_hint();
  // An id such as "-x" would reach the program as an option.
  if (params.continue_session && params.session_id && !is_safe_session_id(*params.session_id))
    return Err("Invalid OpenCode session id: " + *params.session_id);
  auto options = TRY(s_.build_command(params));
  // A closed session starts nothing (what started meanwhile is refused as it registers).
  if (s_.children_.closed()) return Err("Session stopped.");
  store_setup_.emplace();
  auto spawned = process::Child::spawn(std::move(options));
  if (!spawned) return Err("Failed to spawn opencode: " + spawned.error());
  std::unique_ptr<process::Child> child = std::move(*spawned);
  // opencode reads its whole stdin before it starts the turn. A program that
  // ended without reading it says why through its exit and stderr below.
  if (auto written = child->write_stdin(build_prompt(params)); !written)
    log::warn("[opencode/send] turn={} the prompt was not taken on stdin: {}", turn_id_, written.error());
  child->close_stdin();
  core::UniqueFd out_fd = child->take_stdout();
  if (!out_fd) {
    (void)s_.terminate_child_process(turn_id_, std::move(child));
    return Err("Failed to capture stdout");
  }
  core::UniqueFd err_fd = child->take_stderr();
  if (!err_fd) {
    (void)s_.terminate_child_process(turn_id_, std::move(child));
    return Err("Failed to capture stderr");
  }
  if (!s_.children_.add(turn_id_, std::move(child))) {
    (void)s_.children_.take_stopped(turn_id_);
    return Err("Session stopped.");
  }
  emit(ev::SessionStarted{ws, "pending", turn_id_, EngineType::OpenCode});
  emit(ev::TurnStarted{ws, turn_id_});

  core::Synchronized<core::SteadyClock::time_point> activity(core::SteadyClock::now());
  StderrReader stderr_reader(std::move(err_fd), activity);
  process::LineReader reader(std::move(out_fd), /*lossy_utf8=*/true);
  const auto started = core::SteadyClock::now();
  bool timed_out = false;
  bool finished_by_idle = false;
  while (true) {
    auto elapsed = core::SteadyClock::now() - started;
    if (elapsed >= kTurnTimeLimit.get()) {
      timed_out = true;
      diagnostics_ += fmt::format("OpenCode timed out after {}s with no terminal event.\n",
                                  std::chrono::duration_cast<std::chrono::seconds>(kTurnTimeLimit.get()).count());
      break;
    }
    int active = active_tools_ + (step_open_ ? 1 : 0);
    bool text_shown = text_pieces_ > 0;
    auto idle_limit = text_shown && active == 0 && !saw_turn_completed_ ? kIdleAfterText.get() : kIdleLimit.get();
    auto line = reader.next_line(core::Deadline::after(std::min(kLineWait.get(), idle_limit)));
    if (!line && line.error() == process::LineEnd::Timeout) {
      auto quiet = core::SteadyClock::now() - activity.get();
      if (quiet < idle_limit) {
        if (!text_shown && !saw_turn_completed_) emit(ev::Heartbeat{ws, ++heartbeats_});
        continue;
      }
      if (!text_shown || saw_turn_completed_ || active > 0) {
        timed_out = true;
        diagnostics_ += fmt::format(
            "OpenCode output idle timeout ({}s). No stdout/stderr activity; activeToolCalls={}, sawTurnCompleted={}, "
            "responseChars={}.\n",
            std::chrono::duration_cast<std::chrono::seconds>(idle_limit).count(), active, saw_turn_completed_,
            response_.size());
      } else {
        finished_by_idle = true;
      }
      break;
    }
    if (!line && line.error() == process::LineEnd::Error) {
      diagnostics_ += "Failed reading OpenCode output: " + std::string(std::strerror(errno)) + "\n";
      break;
    }
    if (!line) break;
    store_setup_.reset();
    activity.set(core::SteadyClock::now());
    if (unicode::trim(*line).empty()) continue;
    auto value = types::parse_json_text(*line);
    if (!value) {
      diagnostics_ += *line + "\n";
      continue;
    }
    handle_line(*value);
  }

  std::optional<process::ExitStatus> exit_status;
  bool wait_failed = false;
  if (auto child_left = s_.children_.take(turn_id_)) {
    if (timed_out || finished_by_idle) {
      if (auto t = s_.terminate_child_process(turn_id_, std::move(child_left)); !t) diagnostics_ += t.error() + "\n";
    } else {
      exit_status = child_left->wait(core::Deadline::after(kIdleLimit.get()));
      if (!exit_status) {
        // A child that closed its output but never exits is no success.
        wait_failed = true;
        diagnostics_ += "Failed waiting for OpenCode to exit.\n";
        (void)s_.terminate_child_process(turn_id_, std::move(child_left));
      }
    }
  }
  (void)stderr_reader.wait(core::Deadline::after(kStderrDrain.get()));
  stderr_reader.stop();
  std::string stderr_text = stderr_reader.text();
  if (!unicode::trim(stderr_text).empty()) diagnostics_ += stderr_text;

  bool interrupted = s_.children_.take_stopped(turn_id_);
  auto trimmed_diagnostics = std::string(unicode::trim(diagnostics_));
  if (timed_out) return fail(interrupted ? "Session stopped." : trimmed_diagnostics);
  if (wait_failed) return fail(interrupted ? "Session stopped." : trimmed_diagnostics);
  if (exit_status && !exit_status->success()) {
    if (interrupted) return fail("Session stopped.");
    if (refusal_) return fail(*refusal_);
    return fail(!trimmed_diagnostics.empty() ? trimmed_diagnostics
                                             : "OpenCode exited with status: " + exit_status->describe());
  }
  if (!exit_status && interrupted && !finished_by_idle) return fail("Session stopped.");

  if (learned_session_) s_.session_id_.set(learned_session_);
  if (model) {
    auto key = learned_session_ ? learned_session_ : params.session_id;
    if (key) s_.session_models_.with([&](auto& map) { map[*key] = *model; });
  }
  if (!saw_turn_completed_) emit(ev::TurnCompleted{ws, json{{"text", response_}}});
  return response_;
}

Result<std::string> OpenCodeSession::send_message(const SendMessageParams& params, const std::string& turn_id) {
  // The session outlives its running turns, whoever else lets go of it.
  auto keep_alive = weak_from_this().lock();
  TurnRunner runner(*this, turn_id);
  return runner.run(params);
}

// ---- the engine ----

namespace {

class OpenCodeEngine final : public SessionTableEngine<OpenCodeSession, EngineType::OpenCode> {};

}  // namespace

std::unique_ptr<CliEngine> make_opencode_engine() { return std::make_unique<OpenCodeEngine>(); }

}  // namespace tolvex::engine::opencode
