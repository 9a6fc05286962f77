/*
 * Turns a workspace or external spec path into a preview handle, and a local image into a data
 * URL. Both resolvers reduce their path to a canonical file, check that it lies inside its root,
 * and finish in `build_preview_handle_response`, which reads size and extension. For an image,
 * `check_local_image_path` gives the canonical path and `allowed_image_preview_roots` the
 * canonical folders; `inline_image_data_url` compares the two before it reads any bytes. Canonical
 * paths on both sides make these comparisons meaningful, since links and ".." are already
 * resolved.
 */
#include "workspace_files/previews.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

#include "app_paths/app_paths.h"
#include "core/crypto.h"
#include "core/file_io.h"
#include "core/unicode.h"
#include "workspace_files/external_spec.h"
#include "workspace_files/files.h"
#include "workspace_files/workspace_listing.h"

namespace tolvex::workspace_files {

namespace {

struct ImageType {
  std::string_view extension;
  std::string_view mime;
};
// Extensions are lower-case and without the dot, because they are compared with the result of
// `lowered_extension`; a row written otherwise would never match.
constexpr ImageType kImageTypes[] = {
    {"png", "image/png"},  {"jpg", "image/jpeg"},  {"jpeg", "image/jpeg"},   {"gif", "image/gif"},
    {"bmp", "image/bmp"},  {"tif", "image/tiff"},  {"tiff", "image/tiff"},   {"svg", "image/svg+xml"},
    {"ico", "image/x-icon"}, {"webp", "image/webp"}, {"avif", "image/avif"},
};

// The pointer leads into the constant table, so it stays valid and must not be freed; null means
// no extension or one not in the table.
const ImageType* image_type_of(const std::filesystem::path& path) {
  auto ext = lowered_extension(path);
  if (!ext) return nullptr;
  for (const auto& t : kImageTypes)
    if (t.extension == *ext) return &t;
  return nullptr;
}

}  // namespace

std::optional<std::string> lowered_extension(const std::filesystem::path& path) {
  std::string ext = path.extension().string();
  // A name without an extension gives "", and "name." gives just "."; both are too short to hold
  // one.
  if (ext.size() < 2 || !unicode::is_valid_utf8(ext)) return std::nullopt;
  ext.erase(0, 1);
  // Lowers ASCII letters only, so the result does not depend on the locale and other UTF-8 bytes
  // stay as they are: "Photo.PNG" gives "png".
  for (auto& c : ext)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return ext;
}

std::string image_mime_type(const std::filesystem::path& path) {
  const auto* t = image_type_of(path);
  return std::string(t ? t->mime : "application/octet-stream");
}

bool is_supported_image_extension(const std::filesystem::path& path) { return image_type_of(path) != nullptr; }

std::optional<std::string> normalize_image_local_path(std::string_view text) {
  std::string trimmed(unicode::trim(text));
  // A NUL inside would end the path early in system calls taking a C string, so a different file
  // would be looked up than the text names.
  if (trimmed.empty() || trimmed.find('\0') != std::string::npos) return std::nullopt;
  if (trimmed.size() > 16 && trimmed.starts_with("file://localhost/")) return "/" + trimmed.substr(17);
  if (trimmed.starts_with("file://")) {
    std::string rest = trimmed.substr(7);
    if (rest.empty() || rest.front() != '/') rest.insert(0, "/");
    return rest;
  }
  // Text without a file prefix passes unchanged apart from trimming, even when relative;
  // `check_local_image_path` refuses that case.
  return trimmed;
}

Result<WorkspacePreviewHandleResponse> build_preview_handle_response(const std::filesystem::path& path) {
  struct stat st {};
  // `stat` follows links, so type and size are those of the target. Folders and devices are
  // refused on the next line.
  if (::stat(path.c_str(), &st) != 0) return Err("Failed to read file metadata: " + core::os_error_text(errno));
  if (!S_ISREG(st.st_mode)) return Err("Path is not a file");
  return WorkspacePreviewHandleResponse{unicode::to_valid_utf8(path.string()), static_cast<std::uint64_t>(st.st_size),
                                        lowered_extension(path)};
}

Result<WorkspacePreviewHandleResponse> resolve_workspace_preview_handle_inner(const std::filesystem::path& root,
                                                                             std::string_view path) {
  std::error_code ec;
  // The root is resolved first, as a root reached through a link would otherwise not be a prefix
  // of the resolved file.
  auto canonical_root = std::filesystem::canonical(root, ec);
  if (ec) return Err("Failed to resolve workspace root: " + core::os_error_text(ec));
  // The read's rules: a NUL, "..", `.git` as typed or reached through a link,
  // and links out of the workspace are refused before anything is served.
  std::string normalized =
      TRY(normalize_workspace_relative_path(path, "File path cannot be empty.", "Invalid file path."));
  // `canonical` needs the file to exist, so a missing file already fails here.
  auto file = std::filesystem::canonical(canonical_root / normalized_relative_to_pathbuf(normalized), ec);
  if (ec) return Err("Failed to open file: " + core::os_error_text(ec));
  TRY(require_inside(canonical_root, file, "Invalid file path", "Cannot access .git directory."));
  // A hard link has no target to resolve and looks like an ordinary file inside the workspace, so
  // the path check above cannot detect it.
  TRY(core::refuse_git_hard_link_at(canonical_root, file, "Cannot access .git directory."));
  return build_preview_handle_response(file);
}

Result<WorkspacePreviewHandleResponse> resolve_external_spec_preview_handle_inner(std::string_view spec_root,
                                                                                 std::string_view path) {
  auto resolved = TRY(resolve_external_spec_root(spec_root));
  // The root can resolve successfully without existing on disk, so this is asked separately.
  if (!resolved.exists) return Err("External spec root does not exist.");
  auto mapped = TRY(resolve_external_spec_logical_path(resolved.folder, path));
  std::error_code ec;
  auto file = std::filesystem::canonical(mapped, ec);
  if (ec) return Err("Failed to resolve external spec file: " + core::os_error_text(ec));
  // Checked after links are resolved, since the mapped path may lie inside the folder while its
  // target does not.
  TRY(require_inside(resolved.folder, file, "Invalid external spec file path.", "Cannot access .git directory."));
  return build_preview_handle_response(file);
}

Result<std::vector<std::filesystem::path>> allowed_image_preview_roots(const ImagePreviewRoots& roots) {
  std::vector<std::filesystem::path> gathered{roots.workspace};
  if (roots.parent_workspace) gathered.push_back(*roots.parent_workspace);
  // An empty folder would make the next path the relative "workspaces", resolved against the
  // current directory.
  if (roots.data_dir.empty()) return Err("Unable to resolve app data dir.");
  gathered.push_back(roots.data_dir / "workspaces");
  for (auto& candidate : TRY(app_paths::workspace_root_candidates())) gathered.push_back(std::move(candidate));
  gathered.push_back(TRY(app_paths::note_card_dir()));
  std::vector<std::filesystem::path> out;
  for (const auto& folder : gathered) {
    std::error_code ec;
    auto canonical = std::filesystem::canonical(folder, ec);
    // A folder that does not exist is left out instead of failing the whole list.
    if (!ec) out.push_back(std::move(canonical));
  }
  // `unique` removes only neighbouring duplicates, so the sort has to come first.
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

Result<std::filesystem::path> check_local_image_path(std::string_view path) {
  auto normalized = normalize_image_local_path(path);
  if (!normalized) return Err("Invalid image path.");
  std::filesystem::path image(*normalized);
  if (!image.is_absolute()) return Err("Image path must be absolute.");
  struct stat st {};
  if (::stat(image.c_str(), &st) != 0) return Err("Failed to stat image file: " + core::os_error_text(errno));
  if (!S_ISREG(st.st_mode)) return Err("Target image path is not a file.");
  // Judged by the size from `stat`, before any content is read; a file of exactly 20971520 bytes
  // still passes.
  if (static_cast<std::uint64_t>(st.st_size) > kInlineImageLimit)
    return Err("Image file is too large to inline (max " + std::to_string(kInlineImageLimit) + " bytes).");
  if (!is_supported_image_extension(image)) return Err("Unsupported image file extension.");
  std::error_code ec;
  auto canonical = std::filesystem::canonical(image, ec);
  if (ec) return Err("Failed to resolve image path: " + core::os_error_text(ec));
  return canonical;
}

// Expects a path from `check_local_image_path` and folders from `allowed_image_preview_roots`.
// With an empty `allowed`, every image is refused.
Result<std::string> inline_image_data_url(const std::filesystem::path& canonical,
                                          const std::vector<std::filesystem::path>& allowed) {
  bool inside = std::any_of(allowed.begin(), allowed.end(),
                            [&](const std::filesystem::path& root) { return path_starts_with(canonical, root); });
  if (!inside) return Err("Image path is outside allowed preview directories.");
  auto bytes = core::read_file_bytes(canonical);
  if (!bytes) return Err("Failed to read image file: " + bytes.error());
  return "data:" + image_mime_type(canonical) + ";base64," + crypto::base64_encode(*bytes);
}

}  // namespace tolvex::workspace_files

const tolvex::types::RecordSchema&
tolvex::types::RecordTraits<tolvex::workspace_files::WorkspacePreviewHandleResponse>::schema() {
  using R = tolvex::workspace_files::WorkspacePreviewHandleResponse;
  // Built on the first call and shared by later ones, so the returned reference stays valid.
  static const RecordSchema schema = make_record_schema<R>(
      "WorkspacePreviewHandleResponse",
      {field<&R::absolute_path>("absolutePath", Presence::Required),
       field<&R::byte_length>("byteLength", Presence::Required), field<&R::extension>("extension")});
  return schema;
}
