#pragma once
// gemini takes images only as "@path" references in the prompt. A turn's
// images (data URLs, web URLs, file URIs, local paths) become such references:
// inline data is written to a hidden folder of the workspace, files outside
// the workspace are copied there, web URLs are dropped. A file is used only
// when it holds image bytes of at most kMaxImageFileBytes. Problems drop the
// one image with a warning; nothing fails the turn.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tolvex::engine::gemini {

inline constexpr std::string_view kInlineImageFolder = ".ravik-gemini-inline-images";
inline constexpr std::size_t kMaxDataUrlBytes = 12582912;
inline constexpr std::uint64_t kMaxImageFileBytes = 20ull * 1024 * 1024;

// Distinct "@path" references, in the order of the images.
std::vector<std::string> collect_image_references(const std::vector<std::string>& images,
                                                  const std::filesystem::path& workspace);
// "@" and the path with a backslash before each white-space character.
std::string image_reference(std::string_view path);

std::optional<std::string> materialize_data_url_image(std::string_view entry, const std::filesystem::path& workspace);
std::optional<std::string> normalize_file_uri_path(std::string_view text);
std::optional<std::string> normalize_local_image_path_for_workspace(std::string_view path,
                                                                    const std::filesystem::path& workspace);
std::optional<std::string> materialize_external_image_path(const std::filesystem::path& source,
                                                           const std::filesystem::path& workspace);
std::optional<std::string> write_workspace_inline_image_file(const std::filesystem::path& workspace,
                                                             std::string_view extension, std::string_view bytes);
std::string_view image_extension_for_mime(std::string_view mime);
// Whether the bytes open like an image (PNG, JPEG, GIF, WebP, BMP, TIFF, SVG text).
bool looks_like_image(std::string_view head);

}  // namespace tolvex::engine::gemini
