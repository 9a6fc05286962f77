#include "computer_use/broker.h"

#include <algorithm>
#include <system_error>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <nlohmann/json.hpp>

#include "agent_cli/codex_launch.h"
#include "codex/args.h"
#include "codex/home.h"
#include "core/env.h"
#include "core/executor.h"
#include "core/file_io.h"
#include "core/unicode.h"
#include "types/json_io.h"

namespace cu = tolvex::computer_use;

const tolvex::types::RecordSchema& tolvex::types::RecordTraits<cu::ComputerUseBrokerRequest>::schema() {
  using R = cu::ComputerUseBrokerRequest;
  static const RecordSchema schema = make_record_schema<R>(
      "ComputerUseBrokerRequest",
      {field<&R::workspace_id>("workspaceId", Presence::Required),
       field<&R::instruction>("instruction", Presence::Required), field<&R::model>("model"),
       field<&R::effort>("effort")});
  return schema;
}

const tolvex::types::RecordSchema& tolvex::types::RecordTraits<cu::ComputerUseBrokerResult>::schema() {
  using R = cu::ComputerUseBrokerResult;
  static const RecordSchema schema = make_record_schema<R>(
      "ComputerUseBrokerResult",
      {field<&R::outcome>("outcome"), field<&R::failure_kind>("failureKind"),
       field<&R::bridge_status>("bridgeStatus"), field<&R::text>("text"),
       field<&R::diagnostic_message>("diagnosticMessage"), field<&R::duration_ms>("durationMs")});
  return schema;
}

namespace tolvex::computer_use {

namespace fs = std::filesystem;
using BrokerFailure = ComputerUseBrokerFailureKind;
using BrokerOutcome = ComputerUseBrokerOutcome;
using BrokerReason = ComputerUseBlockedReason;

namespace {

// codex prints this on stderr even with stdin from /dev/null; it is never the
// reason a run failed.
constexpr std::string_view kStdinNotice = "Reading additional input from stdin...";

bool text_has(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

const std::string* string_member(const nlohmann::json& object, std::string_view key) {
  auto found = object.find(key);
  if (found == object.end() || !found->is_string()) return nullptr;
  return &found->get_ref<const std::string&>();
}

std::string trimmed_text(std::string_view text) { return std::string(unicode::trim(text)); }

template <class F>
void for_each_output_line(std::string_view text, F&& fn) {
  std::size_t start = 0;
  while (start <= text.size()) {
    auto end = text.find('\n', start);
    auto line = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    fn(line);
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
}

std::string tool_line(const nlohmann::json& item, bool& failed, bool& skip) {
  auto text_or = [&](std::string_view key) {
    const auto* value = string_member(item, key);
    return value ? *value : std::string("unknown");
  };
  auto server = text_or("server");
  auto tool = text_or("tool");
  auto status = text_or("status");
  skip = status == "in_progress";
  std::string detail;
  auto error = item.find("error");
  bool has_error = error != item.end() && !error->is_null();
  if (has_error) {
    detail = types::write_json(*error, types::JsonForm::Answer);
  } else {
    std::vector<std::string> texts;
    if (auto result = item.find("result"); result != item.end() && result->is_object()) {
      if (auto content = result->find("content"); content != result->end() && content->is_array()) {
        for (const auto& element : *content) {
          if (!element.is_object()) continue;
          if (const auto* text = string_member(element, "text")) {
            auto t = trimmed_text(*text);
            if (!t.empty()) texts.push_back(std::move(t));
          }
        }
      }
    }
    detail = texts.empty() ? status : fmt::format("{}", fmt::join(texts, "\n"));
  }
  failed = status == "failed" || has_error;
  return fmt::format("Computer Use tool `{}.{}` {}: {}", server, tool, status, detail);
}

std::string join_lines(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& line : lines) {
    if (!out.empty()) out += '\n';
    out += line;
  }
  return out;
}

ComputerUseBrokerWorkspaceContext workspace_context(const types::WorkspaceEntry& entry,
                                                   const types::WorkspaceEntry* parent,
                                                   const types::AppSettings& settings) {
  ComputerUseBrokerWorkspaceContext context;
  context.workspace_path = entry.path;
  context.codex_bin = entry.codex_bin ? entry.codex_bin : settings.codex_bin;
  context.codex_args = codex::args::resolve_workspace_codex_args(entry, parent, &settings);
  context.codex_home = codex::home::resolve_workspace_codex_home(entry, parent);
  return context;
}

Result<std::string> run_codex_exec_computer_use_broker(const ComputerUseBrokerWorkspaceContext& context,
                                                       const ComputerUseBrokerRequest& request,
                                                       std::string_view instruction) {
  auto launch = agent_cli::resolve_codex_launch_context(context.codex_bin);
  auto args = TRY(build_broker_args(context, request, build_broker_prompt(instruction)));
  std::vector<std::string> argv{launch.resolved_bin};
  argv.insert(argv.end(), args.begin(), args.end());
  auto environment = env::snapshot();
  if (launch.path_env) environment["PATH"] = *launch.path_env;
  if (context.codex_home) environment["CODEX_HOME"] = context.codex_home->native();
  // A session of its own: codex starts MCP helpers, and the time-out ends them all.
  auto ran = process::run(process::RunOptions{.argv = std::move(argv),
                                              .env = std::move(environment),
                                              .cwd = context.workspace_path,
                                              .new_session = true},
                          core::Deadline::after(kBrokerTimeout.get()));
  if (!ran) {
    if (ran.error().kind() == ErrorKind::TimedOut) return Err("Timeout waiting for Codex exec Computer Use broker.");
    auto cause = ran.error().os_errno() != 0 ? core::os_error_text(ran.error().os_errno()) : std::string(ran.error());
    return Err("Failed to start Codex exec Computer Use broker: " + cause);
  }
  return parse_codex_exec_broker_output(*ran);
}

}  // namespace

std::string build_broker_prompt(std::string_view instruction) {
  return fmt::format(
      "You are running inside the official Codex runtime with the official Computer Use plugin available when this "
      "host is authorized.\n"
      "\n"
      "This is an explicit user-requested Computer Use task from tolvex.\n"
      "\n"
      "Task:\n"
      "\"\"\"\n"
      "{}\n"
      "\"\"\"\n"
      "\n"
      "Use the official Computer Use tools only if they are needed to inspect or operate desktop apps. Do not edit "
      "repository files unless the task explicitly asks for file changes. If macOS permissions or app approvals are "
      "missing, report the exact blocker and stop. Finish with a concise summary of what you did and the observed "
      "result.",
      unicode::trim(instruction));
}

Result<std::vector<std::string>> build_broker_args(const ComputerUseBrokerWorkspaceContext& context,
                                                   const ComputerUseBrokerRequest& request, std::string_view prompt) {
  auto args = TRY(codex::args::parse_codex_args(context.codex_args));
  for (std::string_view word : {"exec", "--json", "--skip-git-repo-check", "--sandbox", "read-only", "-C"})
    args.emplace_back(word);
  args.push_back(context.workspace_path);
  if (auto model = unicode::trimmed_or_none(request.model)) {
    args.emplace_back("-m");
    args.push_back(*model);
  }
  // The effort lands inside a config value's quotes: only a plain word may,
  // so no quote or line break can add settings of its own.
  auto effort = unicode::trimmed_or_none(request.effort);
  if (effort && !std::ranges::all_of(*effort, [](char c) { return c >= 'a' && c <= 'z'; })) effort.reset();
  if (effort) {
    args.emplace_back("-c");
    args.push_back("model_reasoning_effort=\"" + *effort + "\"");
  }
  args.emplace_back(prompt);
  return args;
}

std::optional<BrokerRefusal> evaluate_broker_gate(const ComputerUseBridgeStatus& status,
                                                  std::string_view instruction) {
  if (unicode::trim(instruction).empty())
    return BrokerRefusal{BrokerFailure::InvalidInstruction, "Computer Use broker instruction cannot be empty."};
  if (status.platform != "macos" || status.status == ComputerUseAvailabilityStatus::Unsupported)
    return BrokerRefusal{BrokerFailure::UnsupportedPlatform, "Computer Use broker is only available on macOS."};
  if (status.status == ComputerUseAvailabilityStatus::Unavailable || !status.plugin_detected ||
      !status.plugin_enabled || !status.helper_path || !status.helper_descriptor_path)
    return BrokerRefusal{BrokerFailure::BridgeUnavailable, "Computer Use broker prerequisites are unavailable."};
  const std::string kBlocked = "Computer Use broker is blocked until the CLI helper bridge is verified.";
  if (!path_looks_like_codex_cli_computer_use_cache(*status.helper_path) ||
      !path_looks_like_codex_cli_computer_use_cache(*status.helper_descriptor_path))
    return BrokerRefusal{BrokerFailure::BridgeBlocked, kBlocked};
  for (auto reason : status.blocked_reasons)
    if (reason != BrokerReason::PermissionRequired && reason != BrokerReason::ApprovalRequired)
      return BrokerRefusal{BrokerFailure::BridgeBlocked, kBlocked};
  auto kind = status.authorization_continuity.kind;
  if (kind == ComputerUseAuthorizationContinuityKind::HostDriftDetected ||
      kind == ComputerUseAuthorizationContinuityKind::UnsupportedContext)
    return BrokerRefusal{BrokerFailure::AuthorizationContinuityBlocked,
                         "Computer Use broker is blocked until the current authorization host matches a "
                         "continuity-safe host."};
  return std::nullopt;
}

BrokerFailure classify_broker_codex_error(std::string_view error) {
  auto text = ascii_lower(error);
  auto any = [&](std::initializer_list<std::string_view> parts) {
    return std::ranges::any_of(parts, [&](std::string_view p) { return text_has(text, p); });
  };
  if (any({"timeout", "timed out"})) return BrokerFailure::Timeout;
  if (any({"apple event error -1743", "apple event error -10000", "sender process is not authenticated",
           "not authorized", "accessibility", "screen recording", "allowed app", "approval", "permission"}))
    return BrokerFailure::PermissionRequired;
  if ((text_has(text, "workspace") && text_has(text, "not found")) || text_has(text, "not inside a trusted directory") ||
      text_has(text, "skip-git-repo-check"))
    return BrokerFailure::WorkspaceMissing;
  if (any({"codex", "runtime"})) return BrokerFailure::CodexRuntimeUnavailable;
  return BrokerFailure::CodexError;
}

Result<std::string> parse_codex_exec_broker_output(const process::Output& output) {
  auto out = unicode::to_valid_utf8(output.stdout_text);
  auto err = unicode::to_valid_utf8(output.stderr_text);
  std::vector<std::string> reply_lines;
  std::vector<std::string> failure_lines;
  // A failed turn is reported on lines without an item; they count only when
  // the run failed.
  std::vector<std::string> turn_failures;
  auto add_turn_failure = [&](const std::string* message) {
    if (!message) return;
    auto t = trimmed_text(*message);
    if (!t.empty() && std::ranges::find(turn_failures, t) == turn_failures.end()) turn_failures.push_back(t);
  };
  for_each_output_line(out, [&](std::string_view raw) {
    auto line = unicode::trim(raw);
    if (line.empty()) return;
    auto json = types::parse_json_text(line);
    if (!json || !json->is_object()) return;
    auto item = json->find("item");
    if (item == json->end() || !item->is_object()) {
      const auto* type = string_member(*json, "type");
      if (type && *type == "error") add_turn_failure(string_member(*json, "message"));
      if (type && *type == "turn.failed") {
        if (auto error = json->find("error"); error != json->end() && error->is_object())
          add_turn_failure(string_member(*error, "message"));
      }
      return;
    }
    const auto* type = string_member(*item, "type");
    if (!type) return;
    if (*type == "agent_message" || *type == "error") {
      const auto* text = string_member(*item, *type == "agent_message" ? "text" : "message");
      if (!text) return;
      auto t = trimmed_text(*text);
      if (!t.empty()) reply_lines.push_back(std::move(t));
    } else if (*type == "mcp_tool_call") {
      bool failed = false, skip = false;
      auto formed = tool_line(*item, failed, skip);
      if (skip) return;
      (failed ? failure_lines : reply_lines).push_back(std::move(formed));
    }
  });
  if (!output.status.success())
    for (auto& line : turn_failures) failure_lines.push_back(std::move(line));

  auto reply = trimmed_text(join_lines(reply_lines));
  if (!failure_lines.empty()) {
    auto failures = join_lines(failure_lines);
    return Err(reply.empty() ? failures : reply + "\n" + failures);
  }
  if (!output.status.success()) {
    if (!reply.empty()) return Err(reply);
    std::string kept;
    for_each_output_line(err, [&](std::string_view line) {
      if (unicode::trim(line) == kStdinNotice) return;
      kept += line;
      kept += '\n';
    });
    if (auto e = trimmed_text(kept); !e.empty()) return Err(e);
    if (auto o = trimmed_text(out); !o.empty()) return Err(o);
    return Err("Codex exec Computer Use broker exited without output.");
  }
  if (reply.empty()) return Err("Codex exec returned empty Computer Use broker output.");
  return reply;
}

std::optional<std::string> bounded_broker_text(std::string_view text) {
  auto t = unicode::trim(text);
  if (t.empty()) return std::nullopt;
  if (unicode::scalar_count(t) <= kBrokerReplyChars) return std::string(t);
  return std::string(unicode::truncate_scalars(t, kBrokerReplyChars)) + "...";
}

Result<ComputerUseBrokerResult> run_computer_use_codex_broker(const ComputerUseSession& session,
                                                              const BrokerDeps& deps,
                                                              const ComputerUseBrokerRequest& request) {
  auto start = std::chrono::steady_clock::now();
  auto instruction = trimmed_text(request.instruction);
  auto preflight = TRY(session.detect("failed to join computer use broker preflight task"));
  ComputerUseBrokerResult result{.bridge_status = preflight.status};
  auto finish = [&](BrokerOutcome outcome, BrokerFailure kind, std::string message) {
    result.outcome = outcome;
    result.failure_kind = kind;
    result.diagnostic_message = std::move(message);
    result.duration_ms = elapsed_ms(start);
    return result;
  };
  if (auto refusal = evaluate_broker_gate(preflight.status, instruction)) {
    bool blocked = refusal->kind != BrokerFailure::InvalidInstruction;
    return finish(blocked ? BrokerOutcome::Blocked : BrokerOutcome::Failed, refusal->kind, refusal->message);
  }

  auto id = trimmed_text(request.workspace_id);
  auto workspaces = deps.workspaces ? deps.workspaces() : Result<storage::WorkspaceMap>(storage::WorkspaceMap{});
  if (!workspaces) return std::unexpected(workspaces.error());
  auto found = id.empty() ? workspaces->end() : workspaces->find(id);
  if (found == workspaces->end())
    return finish(BrokerOutcome::Failed, BrokerFailure::WorkspaceMissing, "Computer Use broker workspace was not found.");
  const types::WorkspaceEntry entry = found->second;
  std::optional<types::WorkspaceEntry> parent;
  if (entry.parent_id)
    if (auto p = workspaces->find(*entry.parent_id); p != workspaces->end()) parent = p->second;
  types::AppSettings settings;
  if (deps.settings) settings = TRY(deps.settings());
  auto context = workspace_context(entry, parent ? &*parent : nullptr, settings);
  std::error_code ec;
  if (!fs::is_directory(context.workspace_path, ec))
    return finish(BrokerOutcome::Failed, BrokerFailure::WorkspaceMissing,
                  "Computer Use broker workspace path is missing or not a directory.");

  auto permit = session.run_lock->try_take();
  if (!permit)
    return finish(BrokerOutcome::Failed, BrokerFailure::AlreadyRunning,
                  "Another Computer Use investigation or broker run is already running.");

  auto reply = run_codex_exec_computer_use_broker(context, request, instruction);
  if (!reply) return finish(BrokerOutcome::Failed, classify_broker_codex_error(reply.error()), reply.error());

  result.outcome = BrokerOutcome::Completed;
  result.failure_kind = std::nullopt;
  result.text = bounded_broker_text(*reply);
  result.diagnostic_message = "Computer Use task completed through the official Codex runtime.";
  if (const auto& host = preflight.status.authorization_continuity.current_host) {
    auto persisted = core::run_blocking(
        [&] { return persist_last_successful_authorization_host(session.continuity_path, *host); });
    // An unrecorded host would let the next run pass the continuity check
    // unproven: the command ends with the store's error.
    if (!persisted) return Err(std::string(persisted.error()));
    auto refreshed = TRY(session.detect("failed to join computer use authorization continuity refresh task"));
    result.bridge_status = std::move(refreshed.status);
  }
  result.duration_ms = elapsed_ms(start);
  return result;
}

}  // namespace tolvex::computer_use
