#include "engine/claude/session.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>

#include "core/crypto.h"
#include "core/env.h"
#include "core/log.h"
#include "core/strings.h"
#include "core/time.h"
#include "core/unicode.h"
#include "engine/claude_history/paths.h"
#include "engine/status.h"

namespace tolvex::engine::claude {

namespace fs = std::filesystem;
using nlohmann::json;
namespace ev = engine::events;

namespace {

bool same_path(const fs::path& a, const fs::path& b) {
  auto norm = [](const fs::path& p) {
    std::vector<std::string> parts;
    for (const auto& c : p) {
      auto s = c.string();
      if (s.empty() || s == "/") continue;
      parts.push_back(s);
    }
    return std::make_pair(p.is_absolute(), parts);
  };
  return norm(a) == norm(b);
}

}  // namespace

// ---- free helpers ----

std::uint64_t unix_timestamp_ms() { return static_cast<std::uint64_t>(tolvex::now_ms()); }  // never below 0

std::string ask_user_question_request_id(std::string_view tool_use_id) {
  std::string bytes(tool_use_id);
  bytes.push_back(static_cast<char>(0xFF));
  return fmt::format("ask-{:016x}", crypto::siphash13(bytes));
}

std::optional<std::string> normalize_request_id_key(const json& id) {
  if (id.is_string()) {
    auto t = core::trim(id.get_ref<const std::string&>());
    if (t.empty()) return std::nullopt;
    return std::string(t);
  }
  if (id.is_number_unsigned()) return std::to_string(id.get<std::uint64_t>());
  if (id.is_number_integer()) return std::to_string(id.get<std::int64_t>());
  return std::nullopt;
}

std::string PrewarmKey::debug() const {
  auto opt = [](const std::optional<std::string>& v) { return v ? fmt::format("Some({:?})", *v) : std::string("None"); };
  return fmt::format(
      "PrewarmKey {{ model: {}, effort: {}, permission_class: {:?}, disable_thinking: {}, add_dir: {}, "
      "resume_session_id: {}, include_hook_events: {} }}",
      opt(model), opt(effort), permission_class, disable_thinking, opt(add_dir), opt(resume_session_id),
      include_hook_events);
}

// ---- spawned children ----

void SpawnedChildren::record(pid_t pid) {
  if (auto id = process::read_process_identity(pid)) record_identity(std::move(*id));
}

void SpawnedChildren::record_identity(process::ProcessIdentity identity) {
  children_.with([&](auto& m) { m[identity.pid] = std::move(identity); });
}

std::optional<process::ProcessIdentity> SpawnedChildren::find(pid_t pid) const {
  return children_.with([&](const auto& m) -> std::optional<process::ProcessIdentity> {
    auto it = m.find(pid);
    if (it == m.end()) return std::nullopt;
    return it->second;
  });
}

void SpawnedChildren::prune() {
  auto copy = children_.get();
  std::vector<pid_t> gone;
  for (const auto& [pid, id] : copy) {
    auto now = process::read_process_identity(pid);
    if (!now || now->start_ticks != id.start_ticks) gone.push_back(pid);
  }
  children_.with([&](auto& m) {
    for (pid_t p : gone) m.erase(p);
  });
}

std::size_t SpawnedChildren::size() const {
  return children_.with([](const auto& m) { return m.size(); });
}

// ---- the session record ----

std::shared_ptr<ClaudeSession> ClaudeSession::create(std::string workspace_id, fs::path workspace_path,
                                                     std::optional<EngineConfig> config,
                                                     std::shared_ptr<SpawnedChildren> spawned,
                                                     std::shared_ptr<core::Broadcast<TurnEvent>> engine_events) {
  return std::shared_ptr<ClaudeSession>(new ClaudeSession(std::move(workspace_id), std::move(workspace_path),
                                                          std::move(config), std::move(spawned),
                                                          std::move(engine_events)));
}

ClaudeSession::ClaudeSession(std::string workspace_id, fs::path workspace_path, std::optional<EngineConfig> config,
                             std::shared_ptr<SpawnedChildren> spawned,
                             std::shared_ptr<core::Broadcast<TurnEvent>> engine_events)
    : workspace_id_(std::move(workspace_id)),
      workspace_path_(std::move(workspace_path)),
      bin_path_(config ? config->bin_path : std::nullopt),
      home_dir_(config ? config->home_dir : std::nullopt),
      custom_args_(config ? config->custom_args : std::nullopt),
      spawned_(spawned ? std::move(spawned) : std::make_shared<SpawnedChildren>()),
      engine_events_(std::move(engine_events)),
      children_("claude " + workspace_id_) {}

// What is still running ends with the table.
ClaudeSession::~ClaudeSession() {
  std::unique_ptr<process::Child> warm;
  {
    std::lock_guard lock(prewarm_mutex_);
    if (prewarmed_) warm = std::move(prewarmed_->child);
  }
  kill_quietly(std::move(warm));
}

namespace {
constexpr auto kForwarderRoomWait = std::chrono::seconds(1);
}  // namespace

void ClaudeSession::emit(const std::string& turn_id, EngineEvent event, std::optional<StreamTiming> timing) {
  ClaudeTurnEvent item{turn_id, std::move(event), std::move(timing)};
  // Only what a subscriber can still see is copied.
  if (engine_events_ && engine_events_->receiver_count() > 0) engine_events_->send(item);
  // A turn's forwarder that falls behind a fast stream holds the stream's
  // reader back (and so the program's output) instead of losing its events;
  // one that takes nothing for a second is not waited for.
  events_.send_with_room(std::move(item), kForwarderRoomWait);
}

std::vector<pid_t> ClaudeSession::active_process_ids() { return children_.pids(); }

std::vector<pid_t> ClaudeSession::known_child_pids() {
  auto out = active_process_ids();
  std::lock_guard lock(prewarm_mutex_);
  if (prewarmed_ && prewarmed_->child) out.push_back(prewarmed_->child->pid());
  return out;
}

void ClaudeSession::register_turn_thread_id(const std::string& turn_id, std::string_view thread_id) {
  auto t = core::trim(thread_id);
  if (t.empty()) return;
  turn_thread_ids_.with([&](auto& m) { m[turn_id] = std::string(t); });
}

// A warm child has nothing to finish: SIGKILL at once, so no handler of its
// own can start another process that holds its session.
void ClaudeSession::kill_quietly(std::unique_ptr<process::Child> child) {
  if (child) child->kill();
}

void ClaudeSession::mark_disposed() {
  disposed_.store(true);
  children_.refuse_new();
  std::unique_ptr<process::Child> warm;
  {
    std::lock_guard lock(prewarm_mutex_);
    if (prewarmed_) warm = std::move(prewarmed_->child);
    prewarmed_.reset();
  }
  kill_quietly(std::move(warm));
}

std::string ClaudeSession::resolve_cli_binary() const {
  if (bin_path_ && !unicode::trim(*bin_path_).empty()) return *bin_path_;
  // The search detection uses (bundled copy, extended search path, PATH), so
  // a `claude` reported installed is the one a turn runs.
  if (auto found = status::resolve_bin_path("claude", std::nullopt)) return found->string();
  return "claude";
}

std::pair<std::string, std::string> ClaudeSession::cli_binary_diagnostics() const {
  auto bin = resolve_cli_binary();
  std::string kind = "direct";
  auto lower = core::ascii_lower(bin);
  if (lower.ends_with(".exe")) kind = "exe-binary";
  else if (lower.ends_with(".cmd")) kind = "cmd-wrapper";
  else if (lower.ends_with(".bat")) kind = "bat-wrapper";
  else if (lower.ends_with(".ps1")) kind = "ps1-wrapper";
  return {bin, kind};
}

bool ClaudeSession::should_use_stream_json_input(const SendMessageParams& params) {
  if (params.images)
    for (const auto& i : *params.images)
      if (!core::trim(i).empty()) return true;
  return !core::trim(params.text).empty();
}

Result<std::optional<std::string>> ClaudeSession::normalized_fork_session_id(const SendMessageParams& params) const {
  if (!params.fork_session_id) return std::optional<std::string>();
  auto t = std::string(core::trim(*params.fork_session_id));
  if (t.empty()) return Err("forkSessionId is required for Claude fork session");
  if (!is_safe_session_id(t)) return Err("invalid forkSessionId for Claude fork session");
  return std::optional<std::string>(t);
}

namespace {
std::optional<std::string> normalized_effort(const std::optional<std::string>& effort) {
  if (!effort) return std::nullopt;
  auto t = std::string(core::trim(*effort));
  for (auto e : {"low", "medium", "high", "xhigh", "max"})
    if (t == e) return t;
  return std::nullopt;
}

std::optional<std::string> extra_directory(const SendMessageParams& params, const fs::path& workspace) {
  if (!params.custom_spec_root) return std::nullopt;
  auto t = std::string(core::trim(*params.custom_spec_root));
  if (t.empty()) return std::nullopt;
  fs::path p(t);
  if (!p.is_absolute() || same_path(p, workspace)) return std::nullopt;
  return t;
}
}  // namespace

PrewarmKey ClaudeSession::prewarm_key(const SendMessageParams& params, bool include_hook_events) const {
  PrewarmKey key;
  key.model = params.model;
  key.effort = normalized_effort(params.effort);
  key.permission_class = permission_class_name(permission_class_of(params.access_mode));
  key.disable_thinking = params.disable_thinking;
  key.add_dir = extra_directory(params, workspace_path_);
  if (params.continue_session) key.resume_session_id = params.session_id;
  key.include_hook_events = include_hook_events;
  return key;
}

// A session whose first turn ended before the CLI wrote its transcript (an
// access mode it refused, a start that failed) cannot be resumed: the CLI
// would answer every later turn "No conversation found". Its next turn starts
// that same session afresh instead.
bool ClaudeSession::transcript_missing(const std::string& session_id) const {
  auto projects = claude_history::claude_projects_dir(EngineConfig{.home_dir = home_dir_});
  if (!projects) return false;
  return !claude_history::find_claude_session_file(*projects, workspace_path_.string(), session_id);
}

std::optional<std::pair<std::uintmax_t, std::filesystem::file_time_type>> ClaudeSession::transcript_stamp(
    const std::optional<std::string>& session_id) const {
  if (!session_id) return std::nullopt;
  auto projects = claude_history::claude_projects_dir(EngineConfig{.home_dir = home_dir_});
  if (!projects) return std::nullopt;
  auto file = claude_history::find_claude_session_file(*projects, workspace_path_.string(), *session_id);
  if (!file) return std::nullopt;
  std::error_code ec;
  auto size = fs::file_size(*file, ec);
  if (ec) return std::nullopt;
  auto changed = fs::last_write_time(*file, ec);
  if (ec) return std::nullopt;
  return std::pair{size, changed};
}

process::SpawnOptions ClaudeSession::build_command(const SendMessageParams& params, bool stream_json_input,
                                                   bool include_hook_events) const {
  std::vector<std::string> argv{resolve_cli_binary(), "-p"};
  if (stream_json_input) {
    argv.insert(argv.end(), {"", "--input-format", "stream-json"});
  } else {
    argv.push_back(params.text);
  }
  argv.insert(argv.end(), {"--output-format", "stream-json", "--verbose", "--include-partial-messages"});
  if (include_hook_events) argv.push_back("--include-hook-events");
  switch (permission_class_of(params.access_mode)) {
    case PermissionClass::AcceptEdits: argv.insert(argv.end(), {"--permission-mode", "acceptEdits"}); break;
    case PermissionClass::Default: argv.insert(argv.end(), {"--permission-mode", "default"}); break;
    case PermissionClass::Plan: argv.insert(argv.end(), {"--permission-mode", "plan"}); break;
    case PermissionClass::BypassPermissions: argv.push_back("--dangerously-skip-permissions"); break;
  }
  if (params.model) argv.insert(argv.end(), {"--model", *params.model});
  if (auto effort = normalized_effort(params.effort)) argv.insert(argv.end(), {"--effort", *effort});
  argv.insert(argv.end(), {"--disallowedTools", "CronCreate,CronDelete,CronList,ScheduleWakeup"});
  auto fork = normalized_fork_session_id(params);
  if (fork && *fork) {
    argv.insert(argv.end(), {"--resume", **fork, "--fork-session"});
  } else if (fork) {
    if (params.continue_session) {
      if (params.session_id && transcript_missing(*params.session_id))
        argv.insert(argv.end(), {"--session-id", *params.session_id});
      else if (params.session_id)
        argv.insert(argv.end(), {"--resume", *params.session_id});
      else
        argv.push_back("--continue");
    } else if (params.session_id) {
      argv.insert(argv.end(), {"--session-id", *params.session_id});
    }
  }
  if (auto dir = extra_directory(params, workspace_path_)) argv.insert(argv.end(), {"--add-dir", *dir});
  for (auto& word : custom_arg_words(custom_args_)) argv.push_back(std::move(word));
  auto env = env::snapshot();
  for (auto name : {"CLAUDE_NON_INTERACTIVE", "ENABLE_TOOL_SEARCH", "CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC",
                    "DISABLE_TELEMETRY", "DISABLE_ERROR_REPORTING", "DISABLE_AUTOUPDATER"})
    env[name] = "1";
  if (home_dir_) {
    env["CLAUDE_HOME"] = *home_dir_;
    // The CLI reads its home only from CLAUDE_CONFIG_DIR.
    env["CLAUDE_CONFIG_DIR"] = *home_dir_;
  }
  if (params.disable_thinking) env["CLAUDE_CODE_DISABLE_THINKING"] = "1";
  return process::SpawnOptions{.argv = std::move(argv),
                               .env = std::move(env),
                               .cwd = workspace_path_.string(),
                               .stdin_mode = process::Stdio::Pipe,
                               .stdout_mode = process::Stdio::Pipe,
                               .stderr_mode = process::Stdio::Pipe,
                               .new_process_group = true};
}

Result<std::unique_ptr<process::Child>> ClaudeSession::spawn_child(const process::SpawnOptions& options) {
  if (auto hook = before_spawn_.get()) hook(options);
  auto child = TRY(process::Child::spawn(options));
  spawned_->record(child->pid());
  return child;
}

// ---- per-turn clean-up ----

void ClaudeSession::clear_pending_user_inputs_for_turn(const std::string& turn_id) {
  auto erase_values = [&](auto& sync) {
    sync.with([&](auto& m) { std::erase_if(m, [&](const auto& kv) { return kv.second == turn_id; }); });
  };
  erase_values(pending_user_inputs_);
  erase_values(pending_approval_requests_);
  user_input_notifies_.with([&](auto& m) { m.erase(turn_id); });
  user_input_answers_.with([&](auto& m) { m.erase(turn_id); });
  user_input_request_by_turn_.with([&](auto& m) { m.erase(turn_id); });
  pending_question_diagnostics_.with([&](auto& m) { m.erase(turn_id); });
  turn_thread_ids_.with([&](auto& m) { m.erase(turn_id); });
  approval_notifies_.with([&](auto& m) { m.erase(turn_id); });
  approval_resume_messages_.with([&](auto& m) { m.erase(turn_id); });
}

void ClaudeSession::clear_turn_ephemeral_state(const std::string& turn_id) {
  emitted_text_by_turn_.with([&](auto& m) { m.erase(turn_id); });
  synthetic_approval_entries_.with([&](auto& m) { m.erase(turn_id); });
  clear_pending_user_inputs_for_turn(turn_id);
  // The tool calls of an ended turn never complete.
  std::vector<std::string> tools;
  pending_tools_.with([&](auto& v) {
    for (const auto& p : v)
      if (p.turn_id == turn_id) tools.push_back(p.tool_id);
    std::erase_if(v, [&](const PendingTool& p) { return p.turn_id == turn_id; });
  });
  tool_block_ids_.with([&](auto& m) {
    std::erase_if(m, [&](const auto& kv) {
      if (kv.first.first != turn_id) return false;
      tools.push_back(kv.second);
      return true;
    });
  });
  for (const auto& t : tools) {
    tool_names_.with([&](auto& m) { m.erase(t); });
    tool_inputs_.with([&](auto& m) { m.erase(t); });
    tool_input_values_.with([&](auto& m) { m.erase(t); });
  }
}

std::size_t ClaudeSession::per_turn_entry_count() {
  std::size_t n = 0;
  auto add = [&](auto& sync) { n += sync.with([](auto& m) { return m.size(); }); };
  add(tool_names_);
  add(tool_inputs_);
  add(tool_input_values_);
  add(tool_block_ids_);
  add(pending_tools_);
  add(emitted_text_by_turn_);
  add(pending_user_inputs_);
  add(pending_approval_requests_);
  add(resolving_approvals_);
  add(synthetic_approval_entries_);
  add(approval_notifies_);
  add(approval_resume_messages_);
  add(user_input_notifies_);
  add(user_input_answers_);
  add(user_input_request_by_turn_);
  add(turn_thread_ids_);
  add(pending_question_diagnostics_);
  return n + children_.size();
}

}  // namespace tolvex::engine::claude
