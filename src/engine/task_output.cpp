/*
 * Reads the end of a task's output file, provided that file lies in the workspace or a temporary
 * folder. The path is resolved and held against the allowed roots before anything is said about
 * the file, again once it is known to exist, and a last time on the opened descriptor. Size and
 * content are then taken from that descriptor and not from the name. The record schema at the end
 * gives the response its field names.
 */
#include "engine/task_output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "core/fd.h"
#include "core/unicode.h"
#include "text_encoding/text_encoding.h"

namespace tolvex::engine::task_output {
namespace {

namespace fs = std::filesystem;

std::string os_error(int error) { return std::strerror(error); }

// Whole components: /tmpfoo is not inside /tmp.
bool is_inside(const fs::path& path, const fs::path& root) {
  // Compares component by component and does not resolve "..", so both paths must be canonical
  // already. The root itself counts as inside.
  auto p = path.begin();
  for (auto r = root.begin(); r != root.end(); ++r, ++p) {
    if (r->empty()) continue;  // a trailing separator
    if (p == path.end() || *p != *r) return false;
  }
  return true;
}

}  // namespace

std::vector<fs::path> canonical_allowed_roots(const std::string& workspace_path) {
  std::vector<fs::path> candidates{fs::path(workspace_path)};
  std::error_code ec;
  fs::path temp = fs::temp_directory_path(ec);
  if (!ec) candidates.push_back(temp);
  candidates.emplace_back("/tmp");
  // On macOS /tmp is a link to this folder; where it does not exist, the loop below leaves it out.
  candidates.emplace_back("/private/tmp");
  std::vector<fs::path> roots;
  for (const auto& candidate : candidates) {
    std::error_code resolve_error;
    fs::path canonical = fs::canonical(candidate, resolve_error);
    // A candidate that cannot be resolved, such as a missing folder, is no root.
    if (resolve_error) continue;
    // Different candidates often lead to one folder: with the temporary directory at /tmp it would
    // be listed twice.
    if (std::ranges::find(roots, canonical) == roots.end()) roots.push_back(std::move(canonical));
  }
  return roots;
}

Result<EngineTaskOutputArtifactTailResponse> read_task_output_artifact_tail_inner(const std::string& workspace_path,
                                                                                  const std::string& path) {
  std::string_view requested = unicode::trim(path);
  if (requested.empty()) return Err("Task output artifact path is required.");
  const fs::path target{std::string(requested)};
  if (!target.is_absolute()) return Err("Task output artifact path must be absolute.");

  // Resolved and checked against the roots before anything is said about
  // the file: outside the roots, a missing file and an existing one get the
  // same refusal, so this is no probe for other folders.
  std::error_code ec;
  // The weak form also resolves a path whose last parts do not exist yet. Links and ".." are
  // worked out first, so /tmp/../etc/hosts is judged as /etc/hosts and not as something in /tmp.
  fs::path canonical = fs::weakly_canonical(target, ec);
  const auto roots = canonical_allowed_roots(workspace_path);
  const bool allowed =
      !ec && std::ranges::any_of(roots, [&](const fs::path& root) { return is_inside(canonical, root); });
  if (!allowed) return Err("Task output artifact is outside allowed directories.");

  struct stat followed {};
  // An allowed path that cannot be looked up is a normal answer with the response's default
  // values, not an error.
  if (::stat(target.c_str(), &followed) != 0) return EngineTaskOutputArtifactTailResponse{};
  canonical = fs::canonical(target, ec);
  if (ec) return Err("Failed to resolve task output artifact: " + ec.message());
  struct stat info {};
  if (::stat(canonical.c_str(), &info) != 0) return Err("Failed to read task output artifact metadata: " + os_error(errno));
  if (!S_ISREG(info.st_mode)) return Err("Task output artifact is not a file.");
  // Checked again on the resolved file: a link may have changed in between.
  if (std::ranges::none_of(roots, [&](const fs::path& root) { return is_inside(canonical, root); })) {
    return Err("Task output artifact is outside allowed directories.");
  }

  // Non-blocking: a pipe swapped in for the file must not hold the open.
  core::UniqueFd fd(::open(canonical.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!fd) return Err("Failed to open task output artifact: " + os_error(errno));
  struct stat opened {};
  if (::fstat(fd.get(), &opened) != 0) return Err("Failed to read task output artifact metadata: " + os_error(errno));
  // What was opened is checked too: the name may lead elsewhere by now.
  if (!S_ISREG(opened.st_mode)) return Err("Task output artifact is not a file.");
  // On Linux this link names the file the descriptor really holds, wherever the requested name
  // leads by now. If it cannot be read, the request is refused.
  fs::path opened_path = fs::read_symlink("/proc/self/fd/" + std::to_string(fd.get()), ec);
  if (ec || std::ranges::none_of(roots, [&](const fs::path& root) { return is_inside(opened_path, root); }))
    return Err("Task output artifact is outside allowed directories.");
  const std::uint64_t size = static_cast<std::uint64_t>(opened.st_size);
  // A file of exactly kTailBytes is returned whole. Were the limit 100, a file of 250 bytes would
  // be read from offset 150.
  const bool truncated = size > kTailBytes;
  if (truncated && ::lseek(fd.get(), static_cast<off_t>(size - kTailBytes), SEEK_SET) < 0) {
    return Err("Failed to seek task output artifact: " + os_error(errno));
  }
  std::string bytes(kTailBytes + 1, '\0');
  std::size_t got = 0;
  // One read may return less than asked for, so it repeats until the buffer is full or the file
  // ends; a signal only causes another try.
  while (got < bytes.size()) {
    ssize_t n = ::read(fd.get(), bytes.data() + got, bytes.size() - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Err("Failed to read task output artifact: " + os_error(errno));
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  // A file still being written may have grown since fstat. Bytes beyond the limit are dropped,
  // while size and truncated keep describing the file as fstat saw it.
  bytes.resize(std::min<std::size_t>(got, kTailBytes));
  fd.reset();
  // The decoder is told about the cut because a start at a byte offset can fall in the middle of a
  // character.
  auto text = TRY(text_encoding::decode_text_tail(bytes, truncated, "Task output artifact"));
  // The length is that of the whole file, not of the returned text.
  return EngineTaskOutputArtifactTailResponse{true, std::move(text), truncated, size};
}

}  // namespace tolvex::engine::task_output

using tolvex::engine::task_output::EngineTaskOutputArtifactTailResponse;

const tolvex::types::RecordSchema& tolvex::types::RecordTraits<EngineTaskOutputArtifactTailResponse>::schema() {
  using R = EngineTaskOutputArtifactTailResponse;
  // Built once, on the first call, and kept, so the returned reference stays valid. The quoted
  // names are separate from the members': byte_length goes by byteLength.
  static const RecordSchema schema = make_record_schema<R>(
      "EngineTaskOutputArtifactTailResponse", {
                                                  field<&R::exists>("exists", Presence::Required),
                                                  field<&R::content>("content", Presence::Required),
                                                  field<&R::truncated>("truncated", Presence::Required),
                                                  field<&R::byte_length>("byteLength", Presence::Required),
                                              });
  return schema;
}
