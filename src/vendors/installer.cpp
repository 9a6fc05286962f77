#include "vendors/installer.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "agent_cli/discovery.h"
#include "agent_cli/doctor.h"
#include "agent_cli/probes.h"
#include "core/file_io.h"
#include "core/process.h"
#include "core/strings.h"
#include "core/sync.h"
#include "core/time.h"
#include "core/unicode.h"
#include "types/app_settings.h"

namespace tolvex::vendors::installer {

namespace cli = agent_cli;

namespace {

constexpr std::size_t kSummaryLimit = 4000;
constexpr std::size_t kProgressLimit = 1000;

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v'; }

std::vector<std::string> split_words(std::string_view line) {
  std::vector<std::string> words;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && is_blank(line[i])) ++i;
    std::size_t start = i;
    while (i < line.size() && !is_blank(line[i])) ++i;
    if (i > start) words.emplace_back(line.substr(start, i - start));
  }
  return words;
}

bool contains_any(std::string_view lower, std::initializer_list<std::string_view> markers) {
  for (auto m : markers)
    if (lower.find(m) != std::string_view::npos) return true;
  return false;
}

// Words after which the next word is the secret itself.
bool introduces_value(std::string_view lower) {
  static constexpr std::string_view kFlags[] = {"--token",  "--auth-token", "--authtoken", "--password",
                                                "--secret", "--api-key",    "--apikey",    "bearer",
                                                "basic"};
  for (auto f : kFlags)
    if (lower == f) return true;
  if (lower.size() > 1 && lower.back() == ':') {
    auto key = lower.substr(0, lower.size() - 1);
    return contains_any(key, {"token", "password", "secret", "apikey", "api_key", "api-key", "authorization"});
  }
  return false;
}

// "https://user:pass@host/..." -> "https://[REDACTED]@host/..."
std::string mask_url_userinfo(const std::string& word) {
  auto scheme = word.find("://");
  if (scheme == std::string::npos) return word;
  auto authority = scheme + 3;
  auto end = word.find_first_of("/?#", authority);
  auto at = word.rfind('@', end == std::string::npos ? std::string::npos : end);
  if (at == std::string::npos || at < authority) return word;
  return word.substr(0, authority) + "[REDACTED]" + word.substr(at);
}

std::string redact_line(std::string_view line) {
  auto words = split_words(line);
  bool mask_next = false;
  std::string out;
  for (auto& word : words) {
    std::string lower = core::ascii_lower(word);
    std::string shown;
    if (mask_next || contains_any(lower, {"token=", "apikey=", "api_key=", "authorization:", "password=", "secret=",
                                          "_authtoken"})) {
      shown = "[REDACTED]";
    } else {
      shown = mask_url_userinfo(word);
    }
    // "Authorization: Bearer X": the scheme word also introduces the value.
    mask_next = introduces_value(lower);
    if (!out.empty()) out += ' ';
    out += shown;
  }
  return out;
}

std::optional<std::string> summarize(std::string_view text, std::size_t limit, std::string_view suffix) {
  std::string masked(unicode::trim(redact_sensitive_output(unicode::trim(text))));
  if (masked.empty()) return std::nullopt;
  if (unicode::scalar_count(masked) <= limit) return masked;
  return std::string(unicode::truncate_scalars(masked, limit)) + std::string(suffix);
}

std::string_view package_of(CliInstallEngine engine) {
  return engine == CliInstallEngine::Codex ? "@openai/codex@latest" : "@anthropic-ai/claude-code@latest";
}

std::optional<std::string> configured_bin(CliInstallEngine engine, const types::AppSettings& settings) {
  const auto& value = engine == CliInstallEngine::Codex ? settings.codex_bin : settings.claude_bin;
  if (!value || unicode::trim(*value).empty()) return std::nullopt;
  return value;
}

env::EnvMap child_env(const std::optional<std::string>& path_env) {
  auto env = env::snapshot();
  if (path_env) env["PATH"] = *path_env;
  return env;
}

std::string program_for(const std::string& name) {
  if (auto found = cli::find_cli_binary(name, std::nullopt)) return unicode::to_valid_utf8(found->string());
  return name;
}

std::string trimmed_output(const std::string& bytes) {
  return std::string(unicode::trim(unicode::to_valid_utf8(bytes)));
}

bool is_not_found(const Error& error) { return error.is_os(ENOENT); }

using Clock = std::chrono::steady_clock;

std::uint64_t since(Clock::time_point start) {
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

struct RunContext {
  std::string run_id;
  CliInstallEngine engine;
  CliInstallAction action;
  CliInstallStrategy strategy;
  CliInstallBackend backend;
  const ProgressSink* sink;

  CliInstallProgressEvent event(CliInstallProgressPhase phase) const {
    return {.run_id = run_id, .engine = engine, .action = action, .strategy = strategy, .backend = backend,
            .phase = phase};
  }
};

// One output pipe: every line kept, each non-blank line sent as progress.
// Lines are decoded lossily, so a byte npm did not mean as UTF-8 never ends a run.
struct StreamReader {
  std::string text;
  std::optional<std::string> error;
  std::thread thread;
  core::Latch done;  // the pipe has reached its end (or failed)

  void start(core::UniqueFd fd, CliInstallOutputStream stream, const RunContext& context, const std::atomic<bool>& abandon) {
    thread = std::thread([this, fd = std::move(fd), stream, &context, &abandon]() mutable {
      struct Done {
        core::Latch& latch;
        ~Done() { latch.notify(); }
      } notify_done{done};
      process::LineReader reader(std::move(fd), /*lossy_utf8=*/true);
      for (;;) {
        auto line = reader.next_line(core::Deadline::after(std::chrono::milliseconds(100)));
        if (!line) {
          if (line.error() == process::LineEnd::Timeout && !abandon.load()) continue;
          if (line.error() == process::LineEnd::Error)
            error = std::string("failed to read CLI installer ") +
                    (stream == CliInstallOutputStream::Stdout ? "Stdout" : "Stderr") + ": " + core::last_os_error();
          return;
        }
        text += *line;
        text += '\n';
        if (auto summary = summarize_progress_chunk(*line)) {
          auto e = context.event(stream == CliInstallOutputStream::Stdout ? CliInstallProgressPhase::Stdout
                                                                          : CliInstallProgressPhase::Stderr);
          e.stream = stream;
          e.message = std::move(summary);
          emit_progress(context.sink, e);
        }
      }
    });
  }
  void join() {
    if (thread.joinable()) thread.join();
  }
};

}  // namespace

void emit_progress(const ProgressSink* sink, const CliInstallProgressEvent& event) {
  if (sink && *sink) (*sink)(event);
}

std::string normalize_run_id(const std::optional<std::string>& run_id, CliInstallEngine engine) {
  if (run_id && !unicode::trim(*run_id).empty()) return std::string(unicode::trim(*run_id));
  return std::string(types::enum_string(engine)) + "-" + std::to_string(std::max<std::int64_t>(now_ms(), 0));
}

std::vector<std::string> command_preview_for(CliInstallEngine engine) {
  return {"npm", "install", "-g", std::string(package_of(engine))};
}

std::string manual_fallback_for(CliInstallEngine engine) {
  std::string out;
  for (const auto& part : command_preview_for(engine)) out += (out.empty() ? "" : " ") + part;
  return out;
}

std::string redact_sensitive_output(std::string_view text) {
  std::string out;
  std::size_t start = 0;
  for (;;) {
    auto end = text.find('\n', start);
    out += redact_line(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (end == std::string_view::npos) break;
    out += '\n';
    start = end + 1;
  }
  return out;
}

std::optional<std::string> summarize_output(std::string_view text) {
  return summarize(text, kSummaryLimit, "\n... output truncated ...");
}

std::optional<std::string> summarize_progress_chunk(std::string_view text) {
  return summarize(text, kProgressLimit, " ...");
}

Result<std::optional<std::string>> run_binary_version(const std::string& name, const std::optional<std::string>& path_env) {
  auto output = process::run({.argv = {program_for(name), "--version"}, .env = child_env(path_env), .output_cap = 1 << 20},
                             core::Deadline::after(kInstallerProbeTimeout.get()));
  if (!output) {
    if (output.error().kind() == ErrorKind::TimedOut) return std::unexpected(name + " check timed out");
    if (is_not_found(output.error())) return std::unexpected(std::string("not_found"));
    return std::unexpected(output.error());
  }
  if (!output->status.success()) {
    auto err = trimmed_output(output->stderr_text);
    return std::unexpected(err.empty() ? name + " failed to start" : err);
  }
  auto text = trimmed_output(output->stdout_text);
  if (text.empty()) return std::optional<std::string>();
  return std::optional(text);
}

Result<std::optional<std::string>> resolve_npm_prefix(const std::optional<std::string>& path_env) {
  auto output = process::run(
      {.argv = {program_for("npm"), "config", "get", "prefix"}, .env = child_env(path_env), .output_cap = 1 << 20},
      core::Deadline::after(cli::kNpmPrefixTimeout.get()));
  if (!output) {
    if (output.error().kind() == ErrorKind::TimedOut) return std::unexpected(std::string("npm prefix check timed out"));
    return std::unexpected(output.error());
  }
  if (!output->status.success()) {
    auto err = trimmed_output(output->stderr_text);
    return std::unexpected(err.empty() ? std::string("failed to resolve npm global prefix") : err);
  }
  auto prefix = trimmed_output(output->stdout_text);
  if (prefix.empty() || prefix == "undefined") return std::optional<std::string>();
  return std::optional(prefix);
}

CliInstallPlan build_cli_install_plan_with_backend(CliInstallEngine engine, CliInstallAction action,
                                                   CliInstallStrategy strategy, CliInstallBackend backend,
                                                   const types::AppSettings& settings) {
  CliInstallPlan plan{.engine = engine, .action = action, .strategy = strategy, .backend = backend};
  if (strategy == CliInstallStrategy::CliSelfUpdate)
    plan.blockers.emplace_back("cliSelfUpdate is reserved for a future release; Phase 1 only supports npmGlobal.");
  auto path_env = cli::build_codex_path_env(configured_bin(engine, settings));
  if (!run_binary_version("node", path_env)) plan.blockers.emplace_back("Node is not available on the installer PATH.");
  if (!run_binary_version("npm", path_env)) plan.blockers.emplace_back("npm is not available on the installer PATH.");
  if (auto prefix = resolve_npm_prefix(path_env); prefix && *prefix) {
    struct stat st {};
    // Whether this user may write there, not whether some write bit is set.
    if (::stat((*prefix)->c_str(), &st) == 0 && ::access((*prefix)->c_str(), W_OK) != 0)
      plan.blockers.push_back("npm global prefix appears read-only: " + **prefix +
                              ". The installer will not use sudo or admin elevation.");
  }
  std::string name(types::enum_string(engine));
  auto present = cli::check_cli_binary(name, path_env);
  if (!present && action == CliInstallAction::UpdateLatest)
    plan.warnings.push_back(name + " is not currently detected; npmGlobal will still install @latest.");
  if (present && action == CliInstallAction::InstallLatest)
    plan.warnings.push_back(name + " already appears to be installed; npmGlobal will reinstall @latest.");
  plan.command_preview = command_preview_for(engine);
  plan.manual_fallback = manual_fallback_for(engine);
  plan.can_run = plan.blockers.empty();
  return plan;
}

Result<CliInstallResult> run_cli_install(CliInstallEngine engine, CliInstallAction action, CliInstallStrategy strategy,
                                         const std::optional<std::string>& run_id, const types::AppSettings& settings,
                                         const ProgressSink* sink, CliInstallBackend backend) {
  auto start = Clock::now();
  auto plan = build_cli_install_plan_with_backend(engine, action, strategy, backend, settings);
  CliInstallResult result{.engine = engine, .action = action, .strategy = strategy, .backend = backend};
  if (!plan.can_run) {
    std::string details;
    for (const auto& b : plan.blockers) details += (details.empty() ? "" : "; ") + b;
    result.details = std::move(details);
    result.duration_ms = since(start);
    return result;
  }

  RunContext context{normalize_run_id(run_id, engine), engine, action, strategy, backend, sink};
  auto started = context.event(CliInstallProgressPhase::Started);
  started.message = manual_fallback_for(engine);
  started.duration_ms = 0;
  emit_progress(sink, started);

  auto fail_with_event = [&](std::string message) -> Result<CliInstallResult> {
    auto e = context.event(CliInstallProgressPhase::Error);
    e.message = message;
    e.duration_ms = since(start);
    emit_progress(sink, e);
    return std::unexpected(std::move(message));
  };

  std::vector<std::string> argv{program_for("npm"), "install", "-g", std::string(package_of(engine))};
  auto child = process::Child::spawn(
      {.argv = std::move(argv), .env = child_env(cli::build_codex_path_env(configured_bin(engine, settings)))});
  if (!child) return fail_with_event("failed to start CLI installer: " + child.error());

  std::atomic<bool> abandon{false};
  StreamReader out;
  StreamReader err;
  out.start((*child)->take_stdout(), CliInstallOutputStream::Stdout, context, abandon);
  err.start((*child)->take_stderr(), CliInstallOutputStream::Stderr, context, abandon);
  auto stop_readers = [&] {
    abandon = true;
    out.join();
    err.join();
  };

  auto status = (*child)->wait(core::Deadline::after(kInstallerTimeout.get()));
  if (!status) {
    (void)process::terminate_tree(**child, core::Duration::zero());
    stop_readers();
    return fail_with_event("CLI installer timed out.");
  }
  // npm has ended; whatever it left running may not hold the pipes open for
  // long. Its run marker finds it though npm's group id is gone with npm.
  auto drain = core::Deadline::after(kInstallerDrainTimeout.get());
  if (!out.done.wait(drain) || !err.done.wait(drain)) (void)process::terminate_tree(**child, core::Duration::zero());
  out.join();
  err.join();
  if (out.error) return std::unexpected(*out.error);
  if (err.error) return std::unexpected(*err.error);

  result.ok = status->success();
  if (status->signal == 0) result.exit_code = status->code;
  if (result.ok) {
    result.doctor_result = engine == CliInstallEngine::Codex
                               ? agent_cli::run_codex_doctor_with_settings(std::nullopt, std::nullopt, settings)
                               : agent_cli::run_claude_doctor_with_settings(std::nullopt, settings);
  } else {
    result.details = "CLI installer exited with a non-zero status.";
  }
  result.stdout_summary = summarize_output(out.text);
  result.stderr_summary = summarize_output(err.text);
  result.duration_ms = since(start);
  auto closing = context.event(result.ok ? CliInstallProgressPhase::Finished : CliInstallProgressPhase::Error);
  closing.message = result.details;
  closing.exit_code = result.exit_code;
  closing.duration_ms = result.duration_ms;
  emit_progress(sink, closing);
  return result;
}

}  // namespace tolvex::vendors::installer

using namespace tolvex::types;
namespace vi = tolvex::vendors::installer;

const RecordSchema& RecordTraits<vi::CliInstallPlan>::schema() {
  using R = vi::CliInstallPlan;
  static const RecordSchema schema = make_record_schema<R>(
      "CliInstallPlan", {field<&R::engine>("engine"), field<&R::action>("action"), field<&R::strategy>("strategy"),
                         field<&R::backend>("backend"), field<&R::platform>("platform"),
                         field<&R::command_preview>("commandPreview"), field<&R::can_run>("canRun"),
                         field<&R::blockers>("blockers"), field<&R::warnings>("warnings"),
                         field<&R::manual_fallback>("manualFallback")});
  return schema;
}

const RecordSchema& RecordTraits<vi::CliInstallResult>::schema() {
  using R = vi::CliInstallResult;
  static const RecordSchema schema = make_record_schema<R>(
      "CliInstallResult",
      {field<&R::ok>("ok"), field<&R::engine>("engine"), field<&R::action>("action"), field<&R::strategy>("strategy"),
       field<&R::backend>("backend"), field<&R::exit_code>("exitCode"), field<&R::stdout_summary>("stdoutSummary"),
       field<&R::stderr_summary>("stderrSummary"), field<&R::details>("details"), field<&R::duration_ms>("durationMs"),
       field<&R::doctor_result>("doctorResult")});
  return schema;
}

const RecordSchema& RecordTraits<vi::CliInstallProgressEvent>::schema() {
  using R = vi::CliInstallProgressEvent;
  static const RecordSchema schema = make_record_schema<R>(
      "CliInstallProgressEvent",
      {field<&R::run_id>("runId"), field<&R::engine>("engine"), field<&R::action>("action"),
       field<&R::strategy>("strategy"), field<&R::backend>("backend"), field<&R::phase>("phase"),
       field<&R::stream>("stream"), field<&R::message>("message"), field<&R::exit_code>("exitCode"),
       field<&R::duration_ms>("durationMs")});
  return schema;
}
