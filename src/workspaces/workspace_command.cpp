/*
 * Runs one command in a given folder and, separately, works out the folder an openspec command is
 * started from. A program that runs and then fails is still an ok result with success false; Err
 * is kept for bad arguments, a run that could not be carried out and a time-out. The folder step
 * comes first when both are needed, because run_command_with_cwd refuses a folder that does not
 * exist.
 */
#include "workspaces/workspace_command.h"

#include <algorithm>

#include <fmt/format.h>

#include "core/crypto.h"
#include "core/env.h"
#include "core/file_io.h"
#include "core/process.h"
#include "core/strings.h"
#include "core/unicode.h"
#include "utils/git_path.h"

const tolvex::types::RecordSchema& tolvex::types::RecordTraits<tolvex::workspaces::WorkspaceCommandResult>::schema() {
  using R = tolvex::workspaces::WorkspaceCommandResult;
  static const RecordSchema schema = make_record_schema<R>(
      "WorkspaceCommandResult",
      {field<&R::command>("command", Presence::Required), field<&R::exit_code>("exitCode", Presence::Required),
       field<&R::success>("success", Presence::Required), field<&R::stdout_text>("stdout", Presence::Required),
       field<&R::stderr_text>("stderr", Presence::Required)});
  return schema;
}

namespace tolvex::workspaces {

namespace fs = std::filesystem;

std::uint64_t effective_command_timeout_ms(std::optional<std::uint64_t> timeout_ms) {
  return std::min<std::uint64_t>(timeout_ms.value_or(120000), 600000);
}

namespace {

std::string capped_text(const std::string& bytes, bool truncated) {
  auto text = unicode::to_valid_utf8(bytes);
  // The truncated flag covers both streams together, so the size tells which one was cut: with
  // stdout at 8 MiB and stderr at 20 bytes, only stdout gets the note. The raw size is used
  // because repairing the UTF-8 can change the length.
  if (truncated && bytes.size() >= kCommandOutputCap)
    text += fmt::format("\n[output truncated: only the first {} bytes were kept]", kCommandOutputCap);
  return text;
}

bool is_openspec_name(const fs::path& path) { return core::ascii_lower(path.filename().string()) == "openspec"; }

}  // namespace

Result<WorkspaceCommandResult> run_command_with_cwd(const std::vector<std::string>& command, const fs::path& folder,
                                                    std::optional<std::uint64_t> timeout_ms) {
  if (command.empty()) return Err("Command cannot be empty.");
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) return Err("Execution directory is not a directory.");
  auto timeout = effective_command_timeout_ms(timeout_ms);
  auto environment = env::snapshot();
  environment["PATH"] = utils::git_env_path();
  process::RunOptions run;
  run.argv = command;
  run.env = std::move(environment);
  run.cwd = folder.string();
  run.output_cap = kCommandOutputCap;
  auto out = process::run(std::move(run), core::Deadline::after(std::chrono::milliseconds(timeout)));
  if (!out) {
    // Names the limit really applied: a request for 900000 is reported as 600000ms.
    if (out.error().kind() == ErrorKind::TimedOut) return Errf("Command timed out after {}ms.", timeout);
    return Errf("Failed to run command: {}", out.error());
  }
  WorkspaceCommandResult result;
  result.command = command;
  result.exit_code = out->status.code;
  result.success = out->status.success();
  result.stdout_text = capped_text(out->stdout_text, out->truncated);
  result.stderr_text = capped_text(out->stderr_text, out->truncated);
  return result;
}

Result<SpecWorkdir> prepare_spec_command_workdir(const fs::path& workspace, const std::optional<std::string>& custom_root) {
  if (!custom_root) return SpecWorkdir{workspace, std::nullopt};
  std::string trimmed(unicode::trim(*custom_root));
  if (trimmed.empty()) return Err("Custom spec root cannot be empty.");
  if (!fs::path(trimmed).is_absolute()) return Err("Custom spec root must be an absolute path.");
  std::error_code ec;
  // Links are resolved before the name is looked at, so a link called openspec that leads to
  // /data/plans is judged as plans.
  auto root = fs::canonical(trimmed, ec);
  if (ec) return Errf("Failed to resolve custom spec root: {}", core::os_error_text(ec));
  if (!fs::is_directory(root, ec)) return Err("Custom spec root is not a directory.");
  fs::path spec;
  if (is_openspec_name(root)) {
    spec = root;
  } else if (fs::is_directory(root / "openspec", ec)) {
    // The inner folder may itself be a link; if its target has another name, the temporary link
    // below supplies the openspec name.
    spec = fs::canonical(root / "openspec", ec);
    if (ec) return Errf("Failed to resolve custom spec root: {}", core::os_error_text(ec));
  } else if (fs::is_directory(root / "changes", ec) && fs::is_directory(root / "specs", ec)) {
    spec = root;
  } else {
    // No known layout: for /data/new this gives /data/new/openspec, so the command runs in
    // /data/new although no openspec folder is there.
    spec = root / "openspec";
  }
  if (is_openspec_name(spec)) {
    if (!spec.has_parent_path() || spec.parent_path() == spec) return Err("Custom spec root parent is invalid.");
    return SpecWorkdir{spec.parent_path(), std::nullopt};
  }
  // A folder such as /data/plans that holds changes and specs has the content under another name.
  // A new folder with a link called openspec in it gives the command that name, and the UUID keeps
  // two runs from sharing the folder.
  auto temporary = fs::temp_directory_path(ec) / ("spec-hub-" + crypto::uuid_v4());
  fs::create_directories(temporary, ec);
  if (ec) return Errf("Failed to create temporary spec workspace: {}", core::os_error_text(ec));
  fs::create_directory_symlink(spec, temporary / "openspec", ec);
  if (ec) return Errf("Failed to prepare temporary spec symlink workspace: {}", core::os_error_text(ec));
  return SpecWorkdir{temporary, temporary};
}

}  // namespace tolvex::workspaces
