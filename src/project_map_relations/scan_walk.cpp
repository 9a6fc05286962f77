/*
 * Lists the files of a scan root and then reads, hashes and counts them, giving one record per
 * listed file. The listing runs first on the calling thread and fixes the order, the ids and the
 * file limit. The second pass looks at the files in batches side by side, and its merge step puts
 * the results back in listing order. A file that fails in the second pass keeps its record and
 * adds a repair issue, so one bad file does not end the scan. The reader and the link check also
 * serve the stale check, which has to judge a file as the scan did.
 */
#include <fcntl.h>
#include <sys/stat.h>

#include <unistd.h>

#include <cerrno>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/fd.h"
#include "core/file_io.h"
#include "core/strings.h"
#include "core/unicode.h"
#include "ignore_walk/walker.h"
#include "project_map_relations/file_classification/file_classification.h"
#include "project_map_relations/runs.h"
#include "project_map_relations/scan.h"

namespace tolvex::project_map_relations {

namespace fs = std::filesystem;
using project_map_api_contracts::ScannedFile;

namespace {

// Files looked at per batch of the walk's second pass.
constexpr std::uint64_t kLookBatchFiles = 2048;

// Compares whole components, so "/w/app2/x" is not inside "/w/app" as a plain text prefix would
// have it. Nothing is resolved here: both paths must already be canonical.
bool inside(const fs::path& root, const fs::path& path) {
  auto r = root.begin();
  auto p = path.begin();
  for (; r != root.end(); ++r, ++p)
    if (p == path.end() || *r != *p) return false;
  return true;
}

// The extension comes without its dot: "a.tar.GZ" gives "gz", while "README", ".gitignore" and a
// name ending in a dot give an empty one.
std::string extension_of(std::string_view name) {
  auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return {};
  std::string_view ext = name.substr(dot + 1);
  if (!unicode::is_valid_utf8(ext)) return {};
  return core::ascii_lower(ext);
}

// `path` is JSON and not a string so that a walker error, which has no path to show, can pass
// null.
nlohmann::json hint(nlohmann::json path, std::string reason, std::string source) {
  return nlohmann::json{{"path", std::move(path)}, {"reason", std::move(reason)}, {"source", std::move(source)}};
}

}  // namespace

// Resolving follows the whole chain of links and fails on a broken link or a loop, which then
// counts as not inside. A link to a folder or a FIFO is refused too, wherever it leads.
bool link_leads_inside(const fs::path& resolved_root, const fs::path& link) {
  std::error_code ec;
  fs::path target = fs::canonical(link, ec);
  return !ec && fs::is_regular_file(target, ec) && inside(resolved_root, target);
}

// Type and size are asked of the open descriptor and not of the path, so they belong to the very
// file that is read even if the path is replaced meanwhile.
Result<std::string> read_scan_text(const fs::path& file, bool follow_link) {
  int flags = O_RDONLY | O_NONBLOCK | O_CLOEXEC | (follow_link ? 0 : O_NOFOLLOW);
  core::UniqueFd fd(::open(file.c_str(), flags));
  if (!fd) return Err(core::last_os_error());
  struct stat st{};
  if (::fstat(fd.get(), &st) != 0) return Err(core::last_os_error());
  if (!S_ISREG(st.st_mode)) return Err("not a regular file");
  if (static_cast<std::uint64_t>(st.st_size) > kScanReadCapBytes)
    return Errf("file is larger than {} bytes", kScanReadCapBytes);
  // Read straight into a string of the file's size, so the text costs its
  // own bytes and one copy; a file that grew since is read to its end.
  std::string bytes;
  // Sized without zero-filling: read() fills it right away.
  bytes.resize_and_overwrite(static_cast<std::size_t>(st.st_size), [](char*, std::size_t n) { return n; });
  // Bytes below `filled` hold file content; those above it are not yet meaningful and are cut off
  // after the loop.
  std::size_t filled = 0;
  for (;;) {
    // A full buffer must grow before the next read, because a read of zero bytes answers 0 and
    // would look like the end of the file. A 100-byte file is thus filled, grown, read once more
    // for the 0, and cut back to 100.
    if (filled == bytes.size()) {
      if (bytes.size() > kScanReadCapBytes) return Errf("file is larger than {} bytes", kScanReadCapBytes);
      bytes.resize(bytes.size() + 65536);
    }
    ssize_t n = ::read(fd.get(), bytes.data() + filled, bytes.size() - filled);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Err(core::last_os_error());
    }
    if (n == 0) break;
    filled += static_cast<std::size_t>(n);
  }
  // Gives back the unused growth: the scan holds many texts at once, and up to 64 KiB of slack on
  // each would add up.
  if (filled != bytes.size()) {
    bytes.resize(filled);
    bytes.shrink_to_fit();
  }
  // Checked over the whole text, since a single read may end in the middle of a character.
  if (!unicode::is_valid_utf8(bytes)) return Err("stream did not contain valid UTF-8");
  return bytes;
}

// "a\nb" and "a\nb\n" both count 2, "\n" counts 1 and an empty text 0.
std::uint64_t count_lines(std::string_view text) {
  std::uint64_t lines = 0;
  for (char c : text)
    if (c == '\n') ++lines;
  if (!text.empty() && text.back() != '\n') ++lines;
  return lines;
}

Result<ScanWalk> walk_scan_files(const fs::path& root, const ScanWalkOptions& options) {
  std::error_code ec;
  if (!fs::is_directory(root, ec))
    return Errf("Project map relationship scan root is not a directory: {}", root.string());
  // Link targets are compared in canonical form, so the root has to be in that form as well.
  const fs::path resolved_root = fs::canonical(root, ec);
  ScanWalk out;
  // Once the hint limit is reached, further hints are dropped without a trace.
  auto add_hint = [&](nlohmann::json h) {
    if (options.include_ignored_hints && out.ignored_hints.size() < kMaxIgnoredHints)
      out.ignored_hints.push_back(std::move(h));
  };

  ignore_walk::WalkOptions walk{.root = root, .hidden = true, .follow_links = false, .sorted = true};
  walk.sources.require_git = true;
  // Only the components below the root: a workspace kept under a folder named
  // "build" is still scanned.
  walk.keep = [](const ignore_walk::WalkEntry& e) { return !file_classification::is_builtin_ignored_path(e.relative); };
  walk.on_error = [&](std::string_view, int error_number) {
    add_hint(hint(nullptr, core::os_error_text(error_number), "walker-error"));
    return ignore_walk::WalkStep::Continue;
  };
  // The listing comes first, in walk order; what the files hold is looked
  // at afterwards.
  struct Listed {
    ScannedFile file;
    std::string full;
    // Handed to the reader as its permission to follow a link, so a plain file replaced by a link
    // after listing fails to open.
    bool via_link = false;
  };
  std::vector<Listed> listed;
  ignore_walk::walk(walk, [&](const ignore_walk::WalkEntry& e) {
    using ignore_walk::EntryKind;
    using ignore_walk::WalkStep;
    bool via_link = false;
    if (e.kind == EntryKind::Symlink) {
      // A link counts only when it leads to a file inside the scan root.
      if (!link_leads_inside(resolved_root, fs::path(e.full))) return WalkStep::Continue;
      via_link = true;
    } else if (e.kind != EntryKind::File) {
      return WalkStep::Continue;
    }
    std::string rel = normalize_path(e.relative);
    if (!options.paths.empty()) {
      bool wanted = false;
      // The "/" test keeps "src" from matching "src2/a.ts", while "src/a.ts" matches; equality
      // covers a request that names a single file.
      for (const auto& p : options.paths)
        if (rel == p || (rel.size() > p.size() && rel.starts_with(p) && rel[p.size()] == '/')) wanted = true;
      if (!wanted) return WalkStep::Continue;
    }
    std::string extension = extension_of(e.name);
    // Tested after the path filter, so unwanted files do not use up the limit. The hint appears
    // when one more wanted file turns up: a tree with exactly `max_files` of them gets none.
    if (listed.size() >= options.max_files) {
      add_hint(hint(rel, fmt::format("maxFiles limit reached: {}", options.max_files), "scanner-limit"));
      return WalkStep::Stop;
    }
    if (options.after_listing) options.after_listing(rel);
    ScannedFile file;
    file.id = stable_file_id(rel);
    file.path = rel;
    file.basename = unicode::is_valid_utf8(e.name) ? std::string(e.name) : std::string();
    file.extension = extension;
    file.language = std::string(file_classification::language_for_project_file(rel, extension));
    file.layer = std::string(file_classification::classify_layer(rel, extension));
    file.role = std::string(file_classification::classify_role(rel, extension));
    listed.push_back({std::move(file), std::string(e.full), via_link});
    return WalkStep::Continue;
  });

  // Metadata, reads and hashes side by side, taken in listing order.
  struct Looked {
    // With neither text nor error set, the file's language is unknown and it was not opened.
    ScannedFile file;
    std::optional<std::string> text;
    std::optional<std::string> error;  // the read failed: "parse-failed"
  };
  // Moves the record out of its entry, so an entry can be looked at once. Runs cover separate
  // entries and therefore need no lock.
  auto look = [](Listed& entry) {
    Looked out{.file = std::move(entry.file)};
    ScannedFile& file = out.file;
    struct stat st{};
    // Gone or unreadable since it was listed: recorded, and the scan goes on.
    if (::stat(entry.full.c_str(), &st) != 0) {
      out.error = core::os_error_text(errno);
      return out;
    }
    file.size_bytes = static_cast<std::uint64_t>(st.st_size);
    if (file.language == "unknown") {
      // Path and size stand in for the content, as in "x.bin:120". The stale check builds the same
      // string, so the two must change together.
      file.content_hash = stable_hash(file.path + ":" + std::to_string(file.size_bytes));
      file.parse_status = "skipped";
      return out;
    }
    auto text = read_scan_text(entry.full, entry.via_link);
    if (!text) {
      out.error = text.error();
      return out;
    }
    file.line_count = count_lines(*text);
    file.content_hash = content_hash(*text);
    file.parse_status = "parsed";
    out.text = std::move(*text);
    return out;
  };
  // With a weight of 1 per file the batch limit counts files: 5000 files go as 2048, 2048 and 904.
  std::vector<std::uint64_t> weights(listed.size(), 1);
  in_batches<std::vector<Looked>>(
      weights, kLookBatchFiles,
      [&](std::size_t begin, std::size_t end) {
        std::vector<Looked> run;
        run.reserve(end - begin);
        for (std::size_t k = begin; k < end; ++k) run.push_back(look(listed[k]));
        return run;
      },
      [&](std::vector<Looked> run) {
        // Merging happens on the calling thread, so `out` needs no lock.
        for (auto& looked : run) {
          ScannedFile& file = looked.file;
          if (looked.error) {
            const std::string& rel = file.path;
            out.repair_issues.push_back(nlohmann::json{{"id", "repair-" + stable_hash("parse-failed:" + rel)},
                                                       {"kind", "parse-failed"},
                                                       {"severity", "warning"},
                                                       {"message", "Failed to read scan file: " + *looked.error},
                                                       {"fileId", file.id},
                                                       {"relationId", nullptr},
                                                       {"path", rel},
                                                       {"action", "quarantined"}});
            file.parse_status = "parse-failed";
          } else if (looked.text) {
            // The source entry is built while `file` still holds its values; the move into the
            // file list must stay last.
            out.sources.emplace_back(file, std::move(*looked.text));
          }
          out.files.push_back(std::move(file));
        }
      });
  return out;
}

}  // namespace tolvex::project_map_relations
