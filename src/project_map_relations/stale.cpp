/*
 * Judges whether the latest relationship scan still matches the workspace and passes the verdict
 * on to a context pack. The summary compares the recorded commit with HEAD, then takes the files
 * git reports as changed and fingerprints again those that the scan recorded. Differences and
 * failed reads make the scan stale, while changed files without a record give warnings that do
 * not. The context pack step works from the finished summary and relies on its flag and on the
 * order of its reasons.
 */
#include "project_map_relations/stale.h"

#include <sys/stat.h>

#include <chrono>
#include <map>

#include <nlohmann/json.hpp>

#include "core/file_io.h"
#include "core/time.h"
#include "project_map_api_contracts/types.h"
#include "project_map_relations/scan.h"
#include "types/json_io.h"

namespace tolvex::project_map_relations {

namespace fs = std::filesystem;
using project_map_api_contracts::ScannedFile;

namespace {

// Limits the listed reasons and not the counting: the stale file count in the summary still covers
// files beyond it. A changed commit uses up one of the 40 places.
constexpr std::size_t kMaxReasons = 40;
constexpr std::size_t kMaxWarnings = 20;
constexpr std::size_t kMaxSuggested = 80;

// The file's fingerprint now, by the rule that made the recorded one, read
// as the scan reads it: capped, a FIFO or other special file put in its place
// is an error rather than a hang, and a link counts only when it stays inside
// the workspace.
Result<std::string> current_fingerprint(const fs::path& resolved_root, const fs::path& file,
                                        const ScannedFile& record) {
  // An unknown language was fingerprinted by path and size without opening the file, so the same
  // is done here; hashing the content would make every such file look changed.
  if (record.language == "unknown") {
    struct stat st{};
    if (::stat(file.c_str(), &st) != 0) return Err(core::last_os_error());
    return stable_hash(record.path + ":" + std::to_string(st.st_size));
  }
  std::error_code ec;
  // Following is allowed just for a path seen to be a link whose target passed the check;
  // otherwise the reader refuses links.
  const bool link = fs::is_symlink(file, ec);
  if (link && !link_leads_inside(resolved_root, file)) return Err("link leads outside the workspace");
  auto text = TRY(read_scan_text(file, link));
  return content_hash(text);
}

// A missing list, one that is no array, or one that does not convert gives no records at all, and
// every changed file then counts as outside the scan.
std::vector<ScannedFile> scanned_files(const std::optional<nlohmann::json>& files) {
  if (!files || !files->is_array()) return {};
  auto records = types::record_from_json_value<std::vector<ScannedFile>>(*files);
  return records ? std::move(*records) : std::vector<ScannedFile>{};
}

}  // namespace

// Keeps the key present with a null value, so the reasons all have the same five keys.
nlohmann::json text_or_null(const std::optional<std::string>& text) {
  return text ? nlohmann::json(*text) : nlohmann::json();
}

nlohmann::json relationship_stale_reason(const std::string& kind, const std::string& message,
                                         const std::optional<std::string>& path,
                                         const std::optional<std::string>& previous,
                                         const std::optional<std::string>& current) {
  return nlohmann::json{{"kind", kind},
                        {"message", message},
                        {"path", text_or_null(path)},
                        {"previous", text_or_null(previous)},
                        {"current", text_or_null(current)}};
}

nlohmann::json summarize_relationship_stale_state(const fs::path& workspace, const std::optional<fs::path>& git_root,
                                                  const std::optional<nlohmann::json>& manifest,
                                                  const std::optional<nlohmann::json>& files) {
  const std::string generated_at = now_rfc3339_utc();
  std::optional<std::string> recorded;
  if (manifest && manifest->is_object()) {
    // A commit hash that is absent or not a string leaves `recorded` empty, which turns the commit
    // comparison off.
    auto it = manifest->find("gitCommitHash");
    if (it != manifest->end() && it->is_string()) recorded = it->get_ref<const std::string&>();
  }
  auto current = git_metadata(git_root).commit_hash;

  auto reasons = nlohmann::json::array();
  auto warnings = nlohmann::json::array();
  // Counts the reasons found, including those past the limit that are not listed; freshness
  // depends on this count and not on the length of the array.
  std::size_t reason_count = 0;
  // Both hashes must be known: a workspace without a repository or on an unborn branch is not
  // stale for that alone.
  if (recorded && current && *recorded != *current) {
    reasons.push_back(relationship_stale_reason("git-commit-changed",
                                                "Workspace git HEAD differs from the latest relationship scan.",
                                                std::nullopt, recorded, current));
    ++reason_count;
  }

  auto records = scanned_files(files);
  // The map points into `records`, which must not change while it is used. Of two records with the
  // same path, the first is kept.
  std::map<std::string, const ScannedFile*> by_path;
  for (const auto& r : records) by_path.emplace(r.path, &r);

  // Git narrows the work, so unchanged files are not read again. Changes committed since the scan
  // no longer show up here; the commit comparison covers them.
  auto changed = git_status_changed_paths(git_root, workspace);
  std::error_code ec;
  const fs::path resolved_root = fs::canonical(workspace, ec);
  std::vector<std::string> stale_files;
  std::vector<std::string> outside;
  for (const auto& path : changed) {
    auto it = by_path.find(path);
    // A warning leaves `reason_count` alone: with three such files and nothing else the scan stays
    // fresh, lists three warnings and suggests no refresh.
    if (it == by_path.end()) {
      outside.push_back(path);
      if (warnings.size() < kMaxWarnings)
        warnings.push_back(relationship_stale_reason(
            "scan-scope-warning", "Changed file is outside the latest relationship scan scope: " + path, path,
            std::nullopt, std::nullopt));
      continue;
    }
    const ScannedFile& record = *it->second;
    // Differing from git is not enough to be stale. A file already edited when it was scanned
    // matches its recorded fingerprint and gives no reason.
    auto now = current_fingerprint(resolved_root, workspace / path, record);
    // A deleted file also ends up here, as git reports it changed and opening it fails.
    if (!now) {
      stale_files.push_back(path);
      if (reason_count++ < kMaxReasons)
        reasons.push_back(relationship_stale_reason(
            "file-read-failed",
            "Changed file could not be read for stale detection: " + path + ": " + std::string(now.error()), path,
            record.content_hash, std::nullopt));
    } else if (*now != record.content_hash) {
      stale_files.push_back(path);
      if (reason_count++ < kMaxReasons)
        reasons.push_back(relationship_stale_reason(
            "fingerprint-changed", "Scanned file fingerprint changed after latest relationship scan: " + path, path,
            record.content_hash, *now));
    }
  }
  const bool fresh = reason_count == 0;
  // Stays null while the scan is fresh.
  nlohmann::json suggestion;
  if (!fresh) {
    auto suggested = nlohmann::json::array();
    // Stale files take the places first: 70 of them and 20 outside files give 70 and then 10
    // suggestions.
    for (const auto* list : {&stale_files, &outside})
      for (const auto& p : *list)
        if (suggested.size() < kMaxSuggested) suggested.push_back(p);
    // A partial refresh is suggested when the changes lie in recorded files alone. Any changed
    // file outside the records, or a changed commit with no changed files, asks for a full one.
    suggestion = {{"mode", !outside.empty() ? "full" : !stale_files.empty() ? "partial" : "full"},
                  {"changedFiles", std::move(suggested)},
                  {"reason", "Latest relationship snapshot is older than current workspace facts."}};
  }
  // Warnings come last, so in a stale summary the first reason is one that made it stale; the
  // context pack shows that one's message.
  for (auto& w : warnings) reasons.push_back(std::move(w));
  return nlohmann::json{{"schemaVersion", 1},
                        {"generatedAt", generated_at},
                        {"isFresh", fresh},
                        {"reasons", std::move(reasons)},
                        {"staleFileCount", stale_files.size()},
                        {"changedFiles", changed},
                        {"refreshSuggestion", std::move(suggestion)}};
}

std::optional<nlohmann::json> enrich_context_pack_with_stale_state(std::optional<nlohmann::json> context_pack,
                                                                   const std::optional<nlohmann::json>& summary) {
  if (!context_pack || !summary || !summary->is_object() || !context_pack->is_object()) return context_pack;
  auto fresh = summary->find("isFresh");
  // Only an explicit false marks the pack; a missing flag, null or the text "false" returns it
  // unchanged.
  if (fresh == summary->end() || *fresh != nlohmann::json(false)) return context_pack;
  std::string reason = "Project Map relationship context is stale. Refresh before broad agent work.";
  auto reasons = summary->find("reasons");
  if (reasons != summary->end() && reasons->is_array() && !reasons->empty()) {
    // The first reason's message replaces the general sentence, which remains when there is no
    // usable message.
    const auto& first = reasons->front();
    if (first.is_object()) {
      auto message = first.find("message");
      if (message != first.end() && message->is_string()) reason = message->get_ref<const std::string&>();
    }
  }
  (*context_pack)["staleReason"] = reason;
  (*context_pack)["staleReasons"] =
      reasons != summary->end() && reasons->is_array() ? *reasons : nlohmann::json::array();
  return context_pack;
}

}  // namespace tolvex::project_map_relations
