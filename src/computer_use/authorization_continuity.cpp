#include "computer_use/authorization_continuity.h"

#include <cerrno>
#include <system_error>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "computer_use/host_tools.h"
#include "core/file_io.h"
#include "core/unicode.h"
#include "storage/json_store.h"
#include "types/json_io.h"

namespace cu = tolvex::computer_use;

const tolvex::types::RecordSchema& tolvex::types::RecordTraits<cu::ComputerUseAuthorizationHostSnapshot>::schema() {
  using R = cu::ComputerUseAuthorizationHostSnapshot;
  static const RecordSchema schema = make_record_schema<R>(
      "ComputerUseAuthorizationHostSnapshot",
      {field<&R::display_name>("displayName", Presence::Required),
       field<&R::executable_path>("executablePath", Presence::Required), field<&R::identifier>("identifier"),
       field<&R::team_identifier>("teamIdentifier"), field<&R::backend_mode>("backendMode", Presence::Required),
       field<&R::host_role>("hostRole", Presence::Required), field<&R::launch_mode>("launchMode", Presence::Required),
       field<&R::signing_summary>("signingSummary")});
  return schema;
}

const tolvex::types::RecordSchema& tolvex::types::RecordTraits<cu::ComputerUseAuthorizationContinuityStatus>::schema() {
  using R = cu::ComputerUseAuthorizationContinuityStatus;
  static const RecordSchema schema = make_record_schema<R>(
      "ComputerUseAuthorizationContinuityStatus",
      {field<&R::kind>("kind"), field<&R::diagnostic_message>("diagnosticMessage"),
       field<&R::current_host>("currentHost"), field<&R::last_successful_host>("lastSuccessfulHost"),
       field<&R::drift_fields>("driftFields")});
  return schema;
}

const tolvex::types::RecordSchema& tolvex::types::RecordTraits<cu::ComputerUseAuthorizationContinuityStore>::schema() {
  using R = cu::ComputerUseAuthorizationContinuityStore;
  static const RecordSchema schema = make_record_schema<R>(
      "ComputerUseAuthorizationContinuityStore", {field<&R::last_successful_host>("lastSuccessfulHost")});
  return schema;
}

namespace tolvex::computer_use {

namespace fs = std::filesystem;
using ContinuityKind = ComputerUseAuthorizationContinuityKind;
using HostRole = ComputerUseAuthorizationHostRole;
using LaunchMode = ComputerUseAuthorizationLaunchMode;

namespace {

std::string slashed_lower(std::string_view text) {
  std::string out = ascii_lower(text);
  for (char& c : out)
    if (c == '\\') c = '/';
  return out;
}

std::string normalize_host_path_text(std::string_view text) {
  std::string out(unicode::trim(text));
  for (char& c : out)
    if (c == '\\') c = '/';
  while (out.size() > 1 && out.back() == '/') out.pop_back();
  return out;
}

bool same_executable(const std::string& current, const std::string& stored) {
  if (normalize_host_path_text(current) == normalize_host_path_text(stored)) return true;
  auto a = canonicalize_authorization_host_path(current);
  auto b = canonicalize_authorization_host_path(stored);
  return a && b && *a == *b;
}

std::optional<ComputerUseAuthorizationHostSnapshot> read_last_successful_host(const fs::path& store) {
  auto text = core::read_file_bytes(store);
  if (!text) return std::nullopt;
  auto parsed = types::record_from_json_text<ComputerUseAuthorizationContinuityStore>(*text);
  if (!parsed) return std::nullopt;
  return parsed->last_successful_host;
}

std::vector<std::string> drift_between(const ComputerUseAuthorizationHostSnapshot& current,
                                       const ComputerUseAuthorizationHostSnapshot& last) {
  std::vector<std::string> drift;
  if (current.identifier != last.identifier) drift.emplace_back("identifier");
  if (current.team_identifier != last.team_identifier) drift.emplace_back("team_identifier");
  if (last.backend_mode != types::BackendMode::Local) drift.emplace_back("backend_mode");
  if (current.host_role != last.host_role) drift.emplace_back("host_role");
  if (current.launch_mode != last.launch_mode) drift.emplace_back("launch_mode");
  if (current.signing_summary != last.signing_summary) drift.emplace_back("signing_summary");
  if (!same_executable(current.executable_path, last.executable_path)) drift.emplace_back("executable_path");
  return drift;
}

bool unstable_signature(const ComputerUseAuthorizationHostSnapshot& host) {
  if (!host.team_identifier) return true;
  auto summary = ascii_lower(host.signing_summary.value_or(""));
  return summary.find("adhoc") != std::string::npos || summary.find("linker-signed") != std::string::npos ||
         summary.find("teamidentifier=not set") != std::string::npos;
}

}  // namespace

fs::path computer_use_authorization_continuity_path(const fs::path& storage_file) {
  auto parent = storage_file.parent_path();
  if (parent.empty()) parent = ".";
  return parent / kContinuityFileName;
}

std::optional<std::string> parse_codesign_field(std::string_view text, std::string_view prefix) {
  std::size_t start = 0;
  while (start <= text.size()) {
    auto end = text.find('\n', start);
    auto line = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    line = unicode::trim(line);
    if (line.starts_with(prefix)) {
      auto value = unicode::trim(line.substr(prefix.size()));
      if (value.empty() || value == "not set") return std::nullopt;
      return std::string(value);
    }
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return std::nullopt;
}

HostClassification authorization_host_role_for_path(const fs::path& executable) {
  auto path = slashed_lower(unicode::to_valid_utf8(executable.native()));
  std::string name;
  if (auto file = path_to_string(executable.filename())) name = ascii_lower(*file);
  if (path.find("/target/debug/") != std::string::npos || path.find("/target/release/") != std::string::npos)
    return {HostRole::DebugBinary, LaunchMode::Debug};
  if (name.find("daemon") != std::string::npos) return {HostRole::Daemon, LaunchMode::Daemon};
  if (path.find(".app/contents/macos/") != std::string::npos) return {HostRole::ForegroundApp, LaunchMode::PackagedApp};
  return {HostRole::Unknown, LaunchMode::Unknown};
}

std::optional<std::string> canonicalize_authorization_host_path(std::string_view path) {
  auto trimmed = unicode::trim(path);
  if (trimmed.empty()) return std::nullopt;
  std::error_code ec;
  auto canonical = fs::canonical(fs::path(std::string(trimmed)), ec);
  if (ec) return std::nullopt;
  auto text = path_to_string(canonical);
  if (!text) return std::nullopt;
  return normalize_host_path_text(*text);
}

std::optional<ComputerUseAuthorizationHostSnapshot> describe_current_host(const HostPlatform& platform,
                                                                          types::BackendMode backend_mode) {
  auto executable = platform.executable_path();
  if (!executable) return std::nullopt;
  auto text = path_to_string(*executable);
  if (!text) return std::nullopt;
  auto classified = authorization_host_role_for_path(*executable);
  ComputerUseAuthorizationHostSnapshot host{.executable_path = *text,
                                            .backend_mode = backend_mode,
                                            .host_role = classified.role,
                                            .launch_mode = classified.launch_mode};
  auto name = path_to_string(executable->filename());
  host.display_name = name && !name->empty() ? *name : "unknown-host";
  if (classified.role == HostRole::DebugBinary) host.display_name += " (debug)";

  // codesign exists only on macOS; elsewhere the host is described as when it
  // cannot be started, without a spawn per status call.
  if (!platform.is_macos()) {
    host.signing_summary = "codesign unavailable: " + core::os_error_text(ENOENT);
    return host;
  }
  auto run = run_host_tool({"codesign", "-dv", "--verbose=4", *text});
  if (run.state == HostToolRun::NotStarted) {
    host.signing_summary = "codesign unavailable: " + run.error;
    return host;
  }
  if (run.state != HostToolRun::Exited) return host;  // described like a program that gave no output
  auto err = unicode::to_valid_utf8(run.output.stderr_text);
  auto out = unicode::to_valid_utf8(run.output.stdout_text);
  const std::string& read = unicode::trim(err).empty() ? out : err;
  host.identifier = parse_codesign_field(read, "Identifier=");
  host.team_identifier = parse_codesign_field(read, "TeamIdentifier=");
  host.signing_summary = output_snippet(read);
  return host;
}

ComputerUseAuthorizationContinuityStatus build_authorization_continuity_status(const HostPlatform& platform,
                                                                              types::BackendMode backend_mode,
                                                                              const fs::path& store) {
  ComputerUseAuthorizationContinuityStatus status;
  status.last_successful_host = read_last_successful_host(store);
  auto current = describe_current_host(platform, backend_mode);
  if (!current) {
    status.kind = ContinuityKind::Unknown;
    status.diagnostic_message = "Current Computer Use authorization host could not be resolved from this process.";
    return status;
  }
  status.current_host = current;
  auto unsupported = [&](std::string message) {
    status.kind = ContinuityKind::UnsupportedContext;
    status.diagnostic_message = std::move(message);
    return status;
  };
  if (backend_mode == types::BackendMode::Remote)
    return unsupported(
        "Computer Use authorization continuity is blocked in remote backend mode until the broker is explicitly "
        "routed through a verifiable remote host.");
  if (current->launch_mode == LaunchMode::Debug)
    return unsupported(
        "Computer Use authorization continuity is blocked while running from a debug binary. Re-authorize the "
        "packaged app host or switch back to the packaged app before retrying.");
  if (current->launch_mode == LaunchMode::Daemon)
    return unsupported(
        "Computer Use authorization continuity is blocked while the local daemon is the active sender. Route broker "
        "execution through the packaged app host before retrying.");
  if (current->launch_mode == LaunchMode::PackagedApp && unstable_signature(*current))
    return unsupported(
        "Computer Use authorization continuity is blocked because the current packaged app sender is not signed with "
        "a stable Developer ID identity. Rebuild and relaunch a signed packaged app before retrying.");
  if (!status.last_successful_host) {
    status.kind = ContinuityKind::NoSuccessfulHost;
    status.diagnostic_message = "No successful Computer Use authorization host has been recorded for this app data "
                                "directory yet.";
    return status;
  }
  auto drift = drift_between(*current, *status.last_successful_host);
  if (drift.empty()) {
    status.kind = ContinuityKind::MatchingHost;
    status.diagnostic_message = "Current Computer Use authorization host matches the last successful host.";
    return status;
  }
  status.kind = ContinuityKind::HostDriftDetected;
  status.diagnostic_message = fmt::format(
      "Current Computer Use authorization host drifted from the last successful host. Drift fields: {}.",
      fmt::join(drift, ", "));
  status.drift_fields = std::move(drift);
  return status;
}

Status persist_last_successful_authorization_host(const fs::path& store,
                                                  const ComputerUseAuthorizationHostSnapshot& host) {
  auto lock = storage::acquire_storage_lock(store);
  if (!lock) return std::unexpected(std::move(lock).error());
  ComputerUseAuthorizationContinuityStore content{.last_successful_host = host};
  return core::write_string_atomically(store, types::to_file_form(content));
}

}  // namespace tolvex::computer_use
