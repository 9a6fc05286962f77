#include "engine/claude/session.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <limits>

#include "core/crypto.h"
#include "core/env.h"
#include "core/log.h"
#include "core/strings.h"
#include "core/time.h"
#include "core/unicode.h"
#include "types/json_io.h"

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
                                                     std::shared_ptr<SpawnedChildren> spawned) {
  return std::shared_ptr<ClaudeSession>(
      new ClaudeSession(std::move(workspace_id), std::move(workspace_path), std::move(config), std::move(spawned)));
}

ClaudeSession::ClaudeSession(std::string workspace_id, fs::path workspace_path, std::optional<EngineConfig> config,
                             std::shared_ptr<SpawnedChildren> spawned)
    : workspace_id_(std::move(workspace_id)),
      workspace_path_(std::move(workspace_path)),
      bin_path_(config ? config->bin_path : std::nullopt),
      home_dir_(config ? config->home_dir : std::nullopt),
      custom_args_(config ? config->custom_args : std::nullopt),
      spawned_(spawned ? std::move(spawned) : std::make_shared<SpawnedChildren>()) {}

ClaudeSession::~ClaudeSession() {
  std::unique_lock lock(active_mutex_, std::try_to_lock);
  if (!lock.owns_lock()) {
    log::warn("[claude] dropping session workspace={} while active_processes is locked; child cleanup fallback skipped",
              workspace_id_);
    return;
  }
  // A dropped child is killed and reaped by its handle.
  for (auto& [turn, child] : active_processes_) {
    log::info("[claude] drop fallback started child kill workspace={} turn={} pid=Some({})", workspace_id_, turn,
              child->pid());
    child.reset();
  }
  active_processes_.clear();
}

void ClaudeSession::emit(const std::string& turn_id, EngineEvent event, std::optional<StreamTiming> timing) {
  events_.send(ClaudeTurnEvent{turn_id, std::move(event), std::move(timing)});
}

std::vector<pid_t> ClaudeSession::active_process_ids() {
  std::lock_guard lock(active_mutex_);
  std::vector<pid_t> out;
  for (auto& [turn, child] : active_processes_)
    if (child && !child->exited()) out.push_back(child->pid());
  return out;
}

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

void ClaudeSession::kill_quietly(std::unique_ptr<process::Child> child) {
  if (child) child->kill();
}

void ClaudeSession::mark_disposed() {
  disposed_.store(true);
  std::unique_ptr<process::Child> warm;
  {
    std::lock_guard lock(prewarm_mutex_);
    if (prewarmed_) warm = std::move(prewarmed_->child);
    prewarmed_.reset();
  }
  kill_quietly(std::move(warm));
}

std::string ClaudeSession::resolve_cli_binary() const {
  if (bin_path_) return *bin_path_;
  auto env = env::snapshot();
  if (auto found = process::find_executable("claude", env)) return *found;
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
      if (params.session_id) argv.insert(argv.end(), {"--resume", *params.session_id});
      else argv.push_back("--continue");
    } else if (params.session_id) {
      argv.insert(argv.end(), {"--session-id", *params.session_id});
    }
  }
  if (auto dir = extra_directory(params, workspace_path_)) argv.insert(argv.end(), {"--add-dir", *dir});
  if (custom_args_) {
    std::string_view rest = *custom_args_;
    while (!rest.empty()) {
      auto start = rest.find_first_not_of(" \t\r\n\f\v");
      if (start == std::string_view::npos) break;
      rest.remove_prefix(start);
      auto end = rest.find_first_of(" \t\r\n\f\v");
      argv.emplace_back(rest.substr(0, end));
      if (end == std::string_view::npos) break;
      rest.remove_prefix(end);
    }
  }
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
  auto child = TRY(process::Child::spawn(options));
  spawned_->record(child->pid());
  return child;
}

void ClaudeSession::register_child(const std::string& turn_id, std::unique_ptr<process::Child> child) {
  std::unique_ptr<process::Child> old;
  {
    std::lock_guard lock(active_mutex_);
    auto& slot = active_processes_[turn_id];
    old = std::move(slot);
    slot = std::move(child);
  }
}

std::unique_ptr<process::Child> ClaudeSession::take_child(const std::string& turn_id) {
  std::lock_guard lock(active_mutex_);
  auto it = active_processes_.find(turn_id);
  if (it == active_processes_.end()) return nullptr;
  auto child = std::move(it->second);
  active_processes_.erase(it);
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
  add(synthetic_approval_entries_);
  add(approval_notifies_);
  add(approval_resume_messages_);
  add(user_input_notifies_);
  add(user_input_answers_);
  add(user_input_request_by_turn_);
  add(turn_thread_ids_);
  add(pending_question_diagnostics_);
  add(interrupted_turns_);
  std::lock_guard lock(active_mutex_);
  return n + active_processes_.size();
}

// ---- emitted text ----

void ClaudeSession::reset_emitted_text(const std::string& turn_id) {
  emitted_text_by_turn_.with([&](auto& m) { m.erase(turn_id); });
}

void ClaudeSession::track_emitted_text_delta(const std::string& turn_id, std::string_view delta) {
  if (delta.empty()) return;
  // Deltas are appended as they arrive: a chunk that repeats earlier text is
  // still new text.
  emitted_text_by_turn_.with([&](auto& m) { m[turn_id] += delta; });
}

std::string ClaudeSession::compute_text_delta(const std::string& turn_id, const std::string& full) {
  return emitted_text_by_turn_.with([&](auto& m) -> std::string {
    auto& entry = m[turn_id];
    if (full.starts_with(entry)) {
      std::string rest = full.substr(entry.size());
      entry = full;
      return rest;
    }
    if (entry.starts_with(full)) return "";
    // A complete message is compared with its own block: the tracked text is
    // the text since the block started, so a later block starts afresh.
    entry = full;
    return full;
  });
}

// ---- tool caches ----

void ClaudeSession::cache_tool_name(const std::string& tool_id, const std::string& name) {
  if (tool_id.empty() || name.empty()) return;
  tool_names_.with([&](auto& m) { m[tool_id] = name; });
}

std::optional<std::string> ClaudeSession::peek_tool_name(const std::string& tool_id) {
  if (tool_id.empty()) return std::nullopt;
  return tool_names_.with([&](auto& m) -> std::optional<std::string> {
    auto it = m.find(tool_id);
    if (it == m.end()) return std::nullopt;
    return it->second;
  });
}

std::optional<json> ClaudeSession::append_tool_input(const std::string& tool_id, std::string_view chunk) {
  if (tool_id.empty() || chunk.empty()) return std::nullopt;
  auto text = tool_inputs_.with([&](auto& m) {
    auto& buf = m[tool_id];
    buf.append(chunk);
    return buf;
  });
  auto parsed = types::parse_json_text(text);
  if (!parsed) return std::nullopt;
  return *parsed;
}

void ClaudeSession::clear_tool_input(const std::string& tool_id) {
  if (tool_id.empty()) return;
  tool_inputs_.with([&](auto& m) { m.erase(tool_id); });
  tool_input_values_.with([&](auto& m) { m.erase(tool_id); });
}

std::optional<json> ClaudeSession::peek_tool_input_value(const std::string& tool_id) {
  if (tool_id.empty()) return std::nullopt;
  return tool_input_values_.with([&](auto& m) -> std::optional<json> {
    auto it = m.find(tool_id);
    if (it == m.end()) return std::nullopt;
    return it->second;
  });
}

void ClaudeSession::cache_tool_block_index(const std::string& turn_id, std::int64_t index, const std::string& tool_id) {
  if (tool_id.empty()) return;
  tool_block_ids_.with([&](auto& m) { m[{turn_id, index}] = tool_id; });
}

std::optional<std::string> ClaudeSession::tool_id_for_block_index(const std::string& turn_id,
                                                                  std::optional<std::int64_t> index) {
  if (!index) return std::nullopt;
  return tool_block_ids_.with([&](auto& m) -> std::optional<std::string> {
    auto it = m.find({turn_id, *index});
    if (it == m.end()) return std::nullopt;
    return it->second;
  });
}

void ClaudeSession::clear_tool_block_tracking(const std::string& turn_id, const std::string& tool_id,
                                              std::optional<std::int64_t> index) {
  tool_block_ids_.with([&](auto& m) {
    if (index) m.erase({turn_id, *index});
    if (!tool_id.empty())
      std::erase_if(m, [&](const auto& kv) { return kv.first.first == turn_id && kv.second == tool_id; });
  });
}

void ClaudeSession::register_pending_tool(const std::string& turn_id, const std::string& tool_id,
                                          const std::string& name, const std::optional<json>& input) {
  if (tool_id.empty() || name.empty()) return;
  std::optional<std::string> signature;
  if (input) signature = tool_input_signature(*input);
  pending_tools_.with([&](auto& v) {
    std::erase_if(v, [&](const PendingTool& p) { return p.tool_id == tool_id; });
    v.push_back({turn_id, tool_id, name, signature});
  });
}

void ClaudeSession::clear_pending_tool(const std::string& tool_id) {
  if (tool_id.empty()) return;
  pending_tools_.with([&](auto& v) { std::erase_if(v, [&](const PendingTool& p) { return p.tool_id == tool_id; }); });
}

std::optional<std::string> ClaudeSession::resolve_tool_result_id(const std::string& turn_id, const json& block,
                                                                 std::optional<std::int64_t> index) {
  if (auto id = extract_string_field(block, {"tool_use_id", "toolUseId", "tool_useId", "toolUseID"})) return id;
  if (auto id = tool_id_for_block_index(turn_id, index)) return id;
  if (auto id = extract_string_field(block, {"tool_id", "toolId", "id"})) return id;
  auto pending = pending_tools_.get();
  if (auto name = extract_claude_tool_name(block)) {
    std::optional<std::string> signature;
    if (auto input = extract_claude_tool_input(block)) signature = tool_input_signature(*input);
    for (auto it = pending.rbegin(); it != pending.rend(); ++it) {
      if (it->turn_id != turn_id || it->tool_name != *name) continue;
      if (signature && it->signature != signature) continue;
      return it->tool_id;
    }
  }
  for (auto it = pending.rbegin(); it != pending.rend(); ++it)
    if (it->turn_id == turn_id) return it->tool_id;
  return std::nullopt;
}

std::optional<EngineEvent> ClaudeSession::build_tool_completed(const std::string& tool_id,
                                                               std::optional<std::string> output,
                                                               std::optional<std::string> error) {
  if (tool_id.empty()) return std::nullopt;
  auto name = tool_names_.with([&](auto& m) -> std::optional<std::string> {
    auto it = m.find(tool_id);
    if (it == m.end()) return std::nullopt;
    auto v = std::move(it->second);
    m.erase(it);
    return v;
  });
  auto input = tool_input_values_.with([&](auto& m) -> std::optional<json> {
    auto it = m.find(tool_id);
    if (it == m.end()) return std::nullopt;
    auto v = std::move(it->second);
    m.erase(it);
    return v;
  });
  clear_pending_tool(tool_id);
  clear_tool_input(tool_id);
  std::optional<json> out;
  if (output) {
    if (input) {
      json o = json::object();
      o["_input"] = *input;
      o["_output"] = *output;
      out = std::move(o);
    } else {
      out = json(*output);
    }
  }
  return EngineEvent(ev::ToolCompleted{workspace_id_, tool_id, std::move(name), std::move(out), std::move(error)});
}

void ClaudeSession::emit_tool_completion(const std::string& turn_id, const std::string& tool_id,
                                         std::optional<std::string> output, std::optional<std::string> error) {
  if (auto e = build_tool_completed(tool_id, std::move(output), std::move(error))) emit(turn_id, std::move(*e));
}

// ---- conversion ----

void ClaudeSession::usage_step(const std::string& turn_id, const json& value) {
  UsageTotals totals;
  std::optional<std::int64_t> used, window;
  std::optional<double> used_pct, remaining_pct;
  std::optional<std::string> source, freshness;
  auto number_of = [](const json* v) -> std::optional<double> {
    if (!v) return std::nullopt;
    if (v->is_number()) return v->get<double>();
    if (v->is_string()) {
      const auto& s = v->get_ref<const std::string&>();
      char* end = nullptr;
      double d = std::strtod(s.c_str(), &end);
      if (!s.empty() && end == s.c_str() + s.size() && std::isfinite(d)) return d;
    }
    return std::nullopt;
  };
  auto nonneg_int = [](const json* v) -> std::optional<std::int64_t> {
    if (!v) return std::nullopt;
    if (v->is_number_unsigned()) {
      auto u = v->get<std::uint64_t>();
      if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
      return static_cast<std::int64_t>(u);
    }
    if (v->is_number_integer()) {
      auto i = v->get<std::int64_t>();
      return i >= 0 ? std::optional(i) : std::nullopt;
    }
    if (v->is_string()) {
      const auto& s = v->get_ref<const std::string&>();
      if (s.empty() || !std::ranges::all_of(s, [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
      char* end = nullptr;
      errno = 0;
      auto n = std::strtoll(s.c_str(), &end, 10);
      if (errno) return std::nullopt;
      return n;
    }
    return std::nullopt;
  };
  auto input_plus_cached = [](const UsageTotals& t) -> std::optional<std::int64_t> {
    if (t.input && t.cached) {
      std::int64_t s = 0;
      if (__builtin_add_overflow(*t.input, *t.cached, &s)) return std::nullopt;
      return s;
    }
    if (t.input) return t.input;
    return t.cached;
  };
  bool known = false;
  if (const json* cw = find_context_window(value)) {
    auto* size = member(*cw, "context_window_size");
    if (!size) size = member(*cw, "contextWindowSize");
    if (auto w = nonneg_int(size); w && *w > 0) window = w;
    auto* up = member(*cw, "used_percentage");
    if (!up) up = member(*cw, "usedPercentage");
    used_pct = number_of(up);
    auto* rp = member(*cw, "remaining_percentage");
    if (!rp) rp = member(*cw, "remainingPercentage");
    remaining_pct = number_of(rp);
    const json* current = member(*cw, "current_usage");
    if (!current) current = member(*cw, "currentUsage");
    if (current) {
      if (current->is_object()) totals = read_usage_totals(*current);
      else if (auto* mu = message_usage(value)) totals = read_usage_totals(*mu);
      else if (auto* fu = find_usage(value)) totals = read_usage_totals(*fu);
      if (current->is_object()) used = input_plus_cached(read_usage_totals(*current));
      else used = nonneg_int(current);
      known = true;
    } else if (window || used_pct || remaining_pct) {
      if (auto* mu = message_usage(value)) totals = read_usage_totals(*mu);
      else if (auto* fu = find_usage(value)) totals = read_usage_totals(*fu);
      known = true;
    }
    if (known) source = "context_window", freshness = "live";
  }
  if (!known) {
    if (const json* mu = message_usage(value)) {
      totals = read_usage_totals(*mu);
      used = input_plus_cached(totals);
      source = "message_usage", freshness = "estimated";
    } else if (const json* fu = find_usage(value)) {
      totals = read_usage_totals(*fu);
      used = input_plus_cached(totals);
      source = "top_level_usage", freshness = "estimated";
    } else {
      return;
    }
  }
  if (used) record_context_used_tokens(*used);
  if (!used && !window && !totals.input && !totals.output && !totals.cached && !used_pct && !remaining_pct) return;
  ev::UsageUpdate u;
  u.workspace_id = workspace_id_;
  u.input_tokens = totals.input;
  u.output_tokens = totals.output;
  u.cached_input_tokens = totals.cached;
  u.model_context_window = window;
  u.context_used_tokens = used;
  u.context_used_percent = used_pct;
  u.context_remaining_percent = remaining_pct;
  u.context_usage_source = source;
  u.context_usage_freshness = freshness;
  emit(turn_id, EngineEvent(std::move(u)));
}

std::optional<EngineEvent> ClaudeSession::convert_event(const std::string& turn_id, const json& value) {
  if (log::enabled(log::Level::Debug))
    log::debug("[claude] Received event: {}", types::write_json(value, types::JsonForm::File));
  usage_step(turn_id, value);
  auto* type_member = member(value, "type");
  if (!type_member || !type_member->is_string()) return std::nullopt;
  const std::string& type = type_member->get_ref<const std::string&>();
  auto raw = [&] { return EngineEvent(ev::Raw{workspace_id_, value, EngineType::Claude}); };

  if (type == "user") {
    auto* message = member(value, "message");
    auto* content = message ? member(*message, "content") : nullptr;
    if (!content || !content->is_array() || content->empty()) return raw();
    // Every tool result of the line completes its own call; the first
    // outcome is the result, the others are emitted at once.
    std::optional<EngineEvent> first;
    bool any = false;
    for (const auto& element : *content) {
      if (string_of(member(element, "type")) != "tool_result") continue;
      auto index = integer_index(element);
      auto tool_id = resolve_tool_result_id(turn_id, element, index);
      if (!tool_id || tool_id->empty()) continue;
      bool is_error = tool_result_is_error(element, value);
      auto output = extract_tool_result_output(element, value);
      auto outcome = complete_tool(turn_id, *tool_id, index, is_error, std::move(output));
      if (!any) {
        first = std::move(outcome);
        any = true;
      } else if (outcome) {
        emit(turn_id, std::move(*outcome));
      }
    }
    if (!any) return raw();
    return first;
  }
  if (type == "assistant") {
    auto* message = member(value, "message");
    auto* content = message ? member(*message, "content") : nullptr;
    if (!content || !content->is_array()) return std::nullopt;
    auto reasoning = concat_reasoning_blocks(*content);
    auto text = concat_text_blocks(*content);
    if (text) {
      auto delta = compute_text_delta(turn_id, *text);
      if (!delta.empty()) {
        if (reasoning) emit(turn_id, EngineEvent(ev::ReasoningDelta{workspace_id_, *reasoning}));
        return EngineEvent(ev::TextDelta{workspace_id_, delta});
      }
    }
    for (const auto& element : *content) {
      auto t = string_of(member(element, "type"));
      if (t == "tool_result") return direct_tool_result(turn_id, element, integer_index(element), value, false);
      if (t == "tool_use") return tool_use_block(turn_id, element, integer_index(element), true);
    }
    if (reasoning) return EngineEvent(ev::ReasoningDelta{workspace_id_, *reasoning});
    return std::nullopt;
  }
  if (type == "stream_event") return convert_stream_event(turn_id, value);
  if (type == "tool_use") return tool_use_block(turn_id, value, integer_index(value), true);
  if (type == "tool_result") return direct_tool_result(turn_id, value, integer_index(value), value, false);
  if (type == "system") {
    auto subtype = string_of(member(value, "subtype"));
    if ((subtype && core::ascii_lower(*subtype) == "init") || member(value, "tools") || member(value, "mcp_servers") ||
        member(value, "mcpServers"))
      return raw();
    auto sid = string_of(member(value, "session_id"));
    if (!sid) sid = string_of(member(value, "sessionId"));
    if (sid && !sid->empty() && *sid != "pending" && is_safe_session_id(*sid))
      return EngineEvent(ev::SessionStarted{workspace_id_, *sid, turn_id, EngineType::Claude});
    if (has_compaction_system_signal(value)) return raw();
    return std::nullopt;
  }
  if (type == "error") {
    std::optional<std::string> message;
    auto* error = member(value, "error");
    if (error && member(*error, "message")) message = string_of(member(*error, "message"));
    else if (error && error->is_string()) message = error->get<std::string>();
    if (!message) message = string_of(member(value, "message"));
    std::string text = message.value_or("Unknown error");
    if (auto signal = build_mode_blocked_signal_from_error(turn_id, text)) return signal;
    std::optional<std::string> code;
    if (error) code = string_of(member(*error, "code"));
    return EngineEvent(ev::TurnError{workspace_id_, text, code});
  }
  if (type == "result") return raw();
  if (type == "message" || type == "assistant_message") {
    std::string role;
    if (auto* m = member(value, "message"); m && member(*m, "role")) role = string_of(member(*m, "role")).value_or("");
    else role = string_of(member(value, "role")).value_or("");
    if (core::ascii_lower(role) == "user") return std::nullopt;
    auto text = extract_result_text(value);
    if (!text) return std::nullopt;
    auto delta = compute_text_delta(turn_id, *text);
    if (delta.empty()) return std::nullopt;
    return EngineEvent(ev::TextDelta{workspace_id_, delta});
  }
  if (type == "text_delta" || type == "message_delta" || type == "output_text_delta" ||
      type == "assistant_message_delta") {
    auto text = extract_delta_text_from_event(value);
    if (!text) text = extract_result_text(value);
    if (!text || text->empty()) return std::nullopt;
    track_emitted_text_delta(turn_id, *text);
    return EngineEvent(ev::TextDelta{workspace_id_, *text});
  }
  if (type == "thinking_delta" || type == "reasoning_delta") {
    std::optional<std::string> text;
    for (auto k : {"thinking", "reasoning", "text"})
      if ((text = string_of(member(value, k)))) break;
    if (!text) text = extract_delta_text_from_event(value);
    if (!text) return std::nullopt;
    return EngineEvent(ev::ReasoningDelta{workspace_id_, *text});
  }
  return raw();
}

std::optional<EngineEvent> ClaudeSession::tool_use_block(const std::string& turn_id, const json& block,
                                                         std::optional<std::int64_t> index, bool allow_question) {
  auto name = extract_claude_tool_name(block).value_or("unknown");
  std::string tool_id = extract_string_field(block, {"id", "tool_use_id", "toolUseId", "tool_useId", "toolId", "tool_id"})
                            .value_or(index ? fmt::format("tool-block-{}", *index) : std::string("unknown"));
  auto input = extract_claude_tool_input(block);
  if (index) cache_tool_block_index(turn_id, *index, tool_id);
  cache_tool_name(tool_id, name);
  if (input) tool_input_values_.with([&](auto& m) { m[tool_id] = *input; });
  register_pending_tool(turn_id, tool_id, name, input);
  if (allow_question && name == "AskUserQuestion" && input)
    return convert_ask_user_question_to_request(tool_id, *input, turn_id);
  return EngineEvent(ev::ToolStarted{workspace_id_, tool_id, name, input});
}

std::optional<EngineEvent> ClaudeSession::direct_tool_result(const std::string& turn_id, const json& block,
                                                             std::optional<std::int64_t> index, const json& line,
                                                             bool missing_source_completes) {
  auto tool_id = resolve_tool_result_id(turn_id, block, index);
  if (!tool_id || tool_id->empty()) return std::nullopt;
  const json* source = member(block, "content");
  if (!source) source = member(block, "tool_output");
  (void)missing_source_completes;
  bool is_error = false;
  if (auto* m = member(block, "is_error")) is_error = m->is_boolean() && m->get<bool>();
  else if (auto* m2 = member(block, "isError")) is_error = m2->is_boolean() && m2->get<bool>();
  (void)line;
  std::optional<std::string> output;
  if (source) output = extract_tool_result_text(*source);
  return complete_tool(turn_id, *tool_id, index, is_error, std::move(output));
}

std::optional<EngineEvent> ClaudeSession::complete_tool(const std::string& turn_id, const std::string& tool_id,
                                                        std::optional<std::int64_t> index, bool is_error,
                                                        std::optional<std::string> output) {
  if (is_error && output) {
    if (auto event = maybe_handle_claude_permission_block(turn_id, tool_id, *output)) {
      clear_tool_block_tracking(turn_id, tool_id, index);
      return event;
    }
    if (has_pending_approval_request(json(tool_id))) {
      clear_tool_block_tracking(turn_id, tool_id, index);
      return std::nullopt;
    }
  }
  std::optional<EngineEvent> event;
  if (!is_error) {
    event = build_tool_completed(tool_id, std::move(output), std::nullopt);
  } else {
    std::optional<std::string> error;
    if (output && !core::trim(*output).empty()) error = std::move(output);
    event = build_tool_completed(tool_id, std::nullopt, std::move(error));
  }
  clear_tool_block_tracking(turn_id, tool_id, index);
  return event;
}

std::optional<EngineEvent> ClaudeSession::convert_stream_event(const std::string& turn_id, const json& value) {
  auto* inner = member(value, "event");
  if (!inner) return std::nullopt;
  auto type = string_of(member(*inner, "type"));
  auto index = integer_index(*inner);
  if (type == "content_block_start") {
    auto* block = member(*inner, "content_block");
    auto block_type = block ? string_of(member(*block, "type")) : std::nullopt;
    if (block_type == "tool_result") {
      auto tool_id = resolve_tool_result_id(turn_id, *block, index);
      if (!tool_id || tool_id->empty()) return std::nullopt;
      if (index) cache_tool_block_index(turn_id, *index, *tool_id);
      if (!member(*block, "content") && !member(*block, "tool_output")) return std::nullopt;
      return direct_tool_result(turn_id, *block, index, value, false);
    }
    if (block_type == "tool_use") return tool_use_block(turn_id, *block, index, false);
    if (block_type == "text") {
      // Tracking restarts at each text block, so the complete message that
      // follows is compared with this block alone.
      reset_emitted_text(turn_id);
    }
    return std::nullopt;
  }
  auto* delta = member(*inner, "delta");
  if (type == "content_block_delta" && delta && string_of(member(*delta, "type")) == "input_json_delta") {
    auto chunk = string_of(member(*delta, "partial_json")).value_or("");
    if (auto tool_id = tool_id_for_block_index(turn_id, index)) {
      if (auto parsed = append_tool_input(*tool_id, chunk)) {
        tool_input_values_.with([&](auto& m) { m[*tool_id] = *parsed; });
        return EngineEvent(ev::ToolInputUpdated{workspace_id_, *tool_id, peek_tool_name(*tool_id), *parsed});
      }
    }
  }
  if (!delta) return std::nullopt;
  auto dtype = string_of(member(*delta, "type"));
  if (!dtype) return std::nullopt;
  if (*dtype == "tool_use") {
    auto name = string_of(member(*delta, "name"));
    if (!name) name = string_of(member(*inner, "name"));
    std::string tool_name = name.value_or("unknown");
    std::string tool_id =
        extract_string_field(*delta, {"id", "tool_use_id", "toolUseId", "tool_useId", "toolId", "tool_id"})
            .value_or(index ? fmt::format("tool-block-{}", *index) : std::string("unknown"));
    std::optional<json> input;
    if (auto* i = member(*delta, "input")) input = *i;
    else if (auto* i2 = member(*inner, "input")) input = *i2;
    if (index) cache_tool_block_index(turn_id, *index, tool_id);
    cache_tool_name(tool_id, tool_name);
    if (input) tool_input_values_.with([&](auto& m) { m[tool_id] = *input; });
    register_pending_tool(turn_id, tool_id, tool_name, input);
    return EngineEvent(ev::ToolStarted{workspace_id_, tool_id, tool_name, input});
  }
  if (*dtype == "text_delta") {
    auto text = string_of(member(*delta, "text"));
    if (!text) return std::nullopt;
    if (auto tool_id = tool_id_for_block_index(turn_id, index)) {
      std::string trimmed(unicode::trim_end(*text));
      if (!trimmed.empty())
        return EngineEvent(ev::ToolOutputDelta{workspace_id_, *tool_id, trimmed, peek_tool_name(*tool_id)});
    }
    track_emitted_text_delta(turn_id, *text);
    return EngineEvent(ev::TextDelta{workspace_id_, *text});
  }
  if (*dtype == "tool_result") {
    auto tool_id = resolve_tool_result_id(turn_id, *delta, index);
    if (!tool_id || tool_id->empty()) return std::nullopt;
    const json* source = member(*delta, "content");
    if (!source) source = member(*delta, "tool_output");
    bool is_error = false;
    if (auto* m = member(*delta, "is_error")) is_error = m->is_boolean() && m->get<bool>();
    std::optional<std::string> output;
    if (source) output = extract_tool_result_text(*source);
    return complete_tool(turn_id, *tool_id, index, is_error, std::move(output));
  }
  if (*dtype == "thinking_delta" || *dtype == "reasoning_delta") {
    for (auto k : {"thinking", "reasoning", "text"})
      if (auto t = string_of(member(*delta, k))) return EngineEvent(ev::ReasoningDelta{workspace_id_, *t});
    return std::nullopt;
  }
  return std::nullopt;
}

// ---- permission blocks ----

EngineEvent ClaudeSession::approval_request_event(const std::string& tool_id, const std::string& tool_name,
                                                  const std::optional<json>& input) {
  return EngineEvent(ev::ApprovalRequest{
      workspace_id_, tool_name,
      std::string("Approve to let the GUI apply this file change locally. Preview currently supports structured file "
                  "tools plus safe single-path file commands."),
      json(tool_id), input});
}

std::optional<EngineEvent> ClaudeSession::maybe_handle_claude_permission_block(const std::string& turn_id,
                                                                               const std::string& tool_id,
                                                                               const std::string& text) {
  auto name = peek_tool_name(tool_id);
  if (!name) return std::nullopt;
  auto input = peek_tool_input_value(tool_id);
  auto kind = detect_claude_synthetic_approval_kind(input ? &*input : nullptr, *name, text);
  if (!kind) return std::nullopt;
  if (*kind == SyntheticApprovalKind::FileChange) {
    pending_approval_requests_.with([&](auto& m) { m[tool_id] = turn_id; });
    // The waiter exists from now on, so an answer that comes before the turn
    // starts waiting still resumes it.
    approval_notify(turn_id);
    emit(turn_id, approval_request_event(tool_id, *name, input));
    return std::nullopt;
  }
  clear_pending_tool(tool_id);
  clear_tool_input(tool_id);
  tool_names_.with([&](auto& m) { m.erase(tool_id); });
  return EngineEvent(ev::Raw{workspace_id_, command_blocked_signal(tool_id, *name, text, turn_id), EngineType::Claude});
}

std::optional<EngineEvent> ClaudeSession::build_mode_blocked_signal_from_error(const std::string& turn_id,
                                                                               const std::string& text,
                                                                               bool from_failed_run) {
  if (!looks_like_claude_permission_denial_message(text)) return std::nullopt;
  auto pending = pending_tools_.with([&](auto& v) -> std::optional<PendingTool> {
    // A refusal that names its call goes to that call; otherwise the newest.
    for (auto it = v.rbegin(); it != v.rend(); ++it)
      if (it->turn_id == turn_id && text.find(it->tool_id) != std::string::npos) return *it;
    for (auto it = v.rbegin(); it != v.rend(); ++it)
      if (it->turn_id == turn_id) return *it;
    return std::nullopt;
  });
  if (!pending) return std::nullopt;
  auto input = peek_tool_input_value(pending->tool_id);
  auto cls = classify_claude_mode_blocked_tool(pending->tool_name);
  if (!cls) return std::nullopt;
  if (*cls == ToolClass::CommandExecution) {
    std::optional<std::string> command;
    if (input) command = extract_string_field(*input, {"command", "cmd", "shell_command", "shellCommand", "script"});
    if (!command || !command_can_apply_as_local_file_action(*command))
      return EngineEvent(ev::Raw{workspace_id_, command_blocked_signal(pending->tool_id, pending->tool_name, text, std::nullopt),
                                 EngineType::Claude});
    cls = ToolClass::FileChange;
  }
  if (*cls == ToolClass::FileChange) {
    if (from_failed_run) return std::nullopt;
    pending_approval_requests_.with([&](auto& m) { m[pending->tool_id] = turn_id; });
    approval_notify(turn_id);
    return approval_request_event(pending->tool_id, pending->tool_name, input);
  }
  return EngineEvent(ev::Raw{workspace_id_, question_blocked_signal(pending->tool_id, pending->tool_name, text),
                             EngineType::Claude});
}

// ---- questions ----

std::optional<EngineEvent> ClaudeSession::convert_ask_user_question_to_request(const std::string& tool_id,
                                                                               const json& input,
                                                                               const std::string& turn_id) {
  auto* questions = member(input, "questions");
  if (!questions || !questions->is_array() || questions->empty()) return std::nullopt;
  json list = json::array();
  std::size_t i = 0;
  for (const auto& q : *questions) {
    json entry = json::object();
    entry["header"] = string_of(member(q, "header")).value_or("");
    entry["id"] = fmt::format("q-{}", i++);
    entry["isOther"] = true;
    entry["isSecret"] = false;
    bool multi = false;
    if (auto* m = member(q, "multiSelect")) multi = m->is_boolean() && m->get<bool>();
    else if (auto* m2 = member(q, "multi_select")) multi = m2->is_boolean() && m2->get<bool>();
    entry["multiSelect"] = multi;
    json options = filter_question_options(member(q, "options") ? *member(q, "options") : json());
    entry["options"] = options.empty() ? json(nullptr) : options;
    entry["question"] = string_of(member(q, "question")).value_or("");
    list.push_back(std::move(entry));
  }
  auto request_id = ask_user_question_request_id(tool_id);
  pending_user_inputs_.with([&](auto& m) { m[request_id] = turn_id; });
  return EngineEvent(ev::RequestUserInput{workspace_id_, json(request_id), std::move(list)});
}

}  // namespace tolvex::engine::claude
