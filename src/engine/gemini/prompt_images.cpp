/*
 * Turns the images of one turn into the "@path" texts that a gemini prompt can carry.
 * collect_image_references drives it: each trimmed entry is sorted by its prefix into inline data,
 * a web address or a file, then resolved to a path, escaped and added if it is new. Inline bytes
 * and copies of outside files both end in write_workspace_inline_image_file. Failures travel as an
 * empty optional, which makes the collector move on to the next entry. The one piece of shared
 * state is an atomic counter used in the names of written files.
 */
#include "engine/gemini/prompt_images.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <system_error>

#include "core/crypto.h"
#include "core/fd.h"
#include "core/file_io.h"
#include "core/log.h"
#include "core/strings.h"
#include "core/time.h"
#include "core/unicode.h"

namespace tolvex::engine::gemini {

namespace fs = std::filesystem;

namespace {

// Shared by the whole process, so two images written in the same millisecond still get different
// file names.
std::atomic<std::uint64_t> g_inline_image_counter{0};

// Returns -1 for a non-digit, which lets the percent decoder test both characters before it
// combines them.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// ASCII only and independent of the locale, unlike std::isalpha.
bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Each Unicode white-space character of the text, by its byte range.
template <class F>
void for_each_scalar(std::string_view text, F&& fn) {
  for (std::size_t i = 0; i < text.size();) {
    // Bytes of the form 10xxxxxx continue a UTF-8 character, so a slice runs from a lead byte to
    // just before the next one. The three bytes E3 80 80 of an ideographic space arrive as one
    // slice, which lets callers test it for white space as a whole. Starting at i + 1 guarantees
    // progress even on a stray continuation byte.
    std::size_t next = i + 1;
    while (next < text.size() && (static_cast<unsigned char>(text[next]) & 0xC0) == 0x80) ++next;
    fn(text.substr(i, next - i));
    i = next;
  }
}

// fs::canonical needs an existing path; on failure the path is used as given, so the comparison in
// inside is then purely textual.
fs::path canonical_or_self(const fs::path& path) {
  std::error_code ec;
  auto canonical = fs::canonical(path, ec);
  return ec ? path : canonical;
}

// Compares whole path components rather than characters, so /work/app2 does not count as inside
// /work/app. A folder counts as inside itself.
bool inside(const fs::path& child, const fs::path& folder) {
  auto c = child.begin();
  for (auto f = folder.begin(); f != folder.end(); ++f, ++c) {
    if (f->empty() && std::next(f) == folder.end()) break;  // a trailing separator
    if (c == child.end() || *c != *f) return false;
  }
  return true;
}

// The first bytes of a file and its size; none when it cannot be read.
std::optional<std::pair<std::string, std::uint64_t>> file_head(const fs::path& path) {
  core::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return std::nullopt;
  std::error_code ec;
  auto size = fs::file_size(path, ec);
  if (ec) return std::nullopt;
  std::string head(4096, '\0');
  // A single read may return fewer bytes than asked for, so the buffer is cut to what arrived; an
  // empty file gives an empty head, which looks_like_image rejects.
  auto n = ::read(fd.get(), head.data(), head.size());
  if (n < 0) return std::nullopt;
  head.resize(static_cast<std::size_t>(n));
  return std::make_pair(std::move(head), static_cast<std::uint64_t>(size));
}

// A file reference is kept only when the file holds a bounded image.
std::optional<std::string> checked_image_file(std::string path, const fs::path& workspace) {
  // A relative path is resolved against the workspace only for this check; the caller gets back
  // the text it passed in.
  fs::path file = fs::path(path).is_absolute() ? fs::path(path) : workspace / path;
  auto head = file_head(file);
  if (!head || head->second > kMaxImageFileBytes || !looks_like_image(head->first)) {
    log::warn("Gemini image attachment is not a readable image of at most {} bytes, skipping: {}", kMaxImageFileBytes,
              path);
    return std::nullopt;
  }
  return path;
}

}  // namespace

bool looks_like_image(std::string_view head) {
  // The two TIFF marks contain a zero byte, so their length is given explicitly; built from the
  // bare literal, the view would stop at that byte.
  if (head.starts_with("\x89PNG\r\n\x1a\n") || head.starts_with("\xFF\xD8\xFF") || head.starts_with("GIF87a") ||
      head.starts_with("GIF89a") || head.starts_with("BM") || head.starts_with(std::string_view("II*\0", 4)) ||
      head.starts_with(std::string_view("MM\0*", 4)))
    return true;
  // In a RIFF container bytes 4 to 7 hold a size, so the format name is looked for at offset 8.
  if (head.size() >= 12 && head.starts_with("RIFF") && head.substr(8, 4) == "WEBP") return true;
  // SVG has no fixed signature: after an optional byte order mark and white space the text must
  // open with "<" and contain "<svg" somewhere in the given head. For files that head is at most
  // 4096 bytes, so a longer preamble hides the tag.
  auto text = unicode::trim(head.starts_with("\xEF\xBB\xBF") ? head.substr(3) : head);
  return text.starts_with("<") && core::ascii_lower(text).find("<svg") != std::string::npos;
}

std::string image_reference(std::string_view path) {
  std::string out = "@";
  for_each_scalar(path, [&](std::string_view scalar) {
    if (unicode::trim(scalar).empty()) out.push_back('\\');
    out.append(scalar);
  });
  return out;
}

std::string_view image_extension_for_mime(std::string_view mime) {
  auto lower = core::ascii_lower(mime);
  if (lower == "image/png") return "png";
  if (lower == "image/jpeg" || lower == "image/jpg") return "jpg";
  if (lower == "image/gif") return "gif";
  if (lower == "image/bmp") return "bmp";
  if (lower == "image/webp") return "webp";
  if (lower == "image/tiff") return "tiff";
  if (lower == "image/svg+xml") return "svg";
  // Other image types still get an extension, since the written file needs one.
  return "png";
}

std::optional<std::string> write_workspace_inline_image_file(const fs::path& workspace, std::string_view extension,
                                                             std::string_view bytes) {
  fs::path folder = workspace / kInlineImageFolder;
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) {
    log::warn("Gemini image attachment failed to ensure workspace inline dir {}: {}", folder.string(), ec.message());
    return std::nullopt;
  }
  // Relaxed order is enough: only the uniqueness of the number matters, and no other data is
  // published through it.
  auto counter = g_inline_image_counter.fetch_add(1, std::memory_order_relaxed);
  auto now = std::max<std::int64_t>(now_ms(), 0);
  fs::path file = folder / ("gemini-inline-" + std::to_string(::getpid()) + "-" + std::to_string(now) + "-" +
                            std::to_string(counter) + "." + std::string(extension));
  if (auto written = core::replace_file_atomically(file, bytes); !written) {
    log::warn("Gemini image attachment failed to write workspace inline file {}: {}", file.string(), written.error());
    return std::nullopt;
  }
  return unicode::to_valid_utf8(file.native());
}

std::optional<std::string> normalize_file_uri_path(std::string_view text) {
  if (!text.starts_with("file://")) return std::nullopt;
  std::string_view rest = text.substr(7);
  std::string_view host;
  std::string raw_path;
  if (rest.starts_with("/")) {
    // With three slashes the host is empty and the path starts at once; otherwise the text up to
    // the next slash is the host.
    raw_path = std::string(rest);
  } else if (auto slash = rest.find('/'); slash != std::string_view::npos) {
    host = rest.substr(0, slash);
    raw_path = "/" + std::string(rest.substr(slash + 1));
  } else {
    host = rest;
    raw_path = "/";
  }
  std::string bytes;
  for (std::size_t i = 0; i < raw_path.size(); ++i) {
    // Decodes "%20" as 2 * 16 + 0 = 32, a space; i += 2 plus the loop's own step passes all three
    // characters. An incomplete or non-hex escape such as "%zz" is kept literally.
    if (raw_path[i] == '%' && i + 2 < raw_path.size() && hex_value(raw_path[i + 1]) >= 0 && hex_value(raw_path[i + 2]) >= 0) {
      bytes.push_back(static_cast<char>(hex_value(raw_path[i + 1]) * 16 + hex_value(raw_path[i + 2])));
      i += 2;
    } else {
      bytes.push_back(raw_path[i]);
    }
  }
  // UTF-8 is checked only after decoding, because one character may be spread over several
  // escapes.
  std::string path = unicode::to_valid_utf8(bytes);
  if (host.empty()) return path;
  if (host.size() == 2 && is_ascii_letter(host[0]) && host[1] == ':') return "/" + std::string(host) + path;
  if (core::ascii_lower(host) == "localhost") return path;
  return "//" + std::string(host) + path;
}

std::optional<std::string> materialize_external_image_path(const fs::path& source, const fs::path& workspace) {
  auto bytes = core::read_file_bytes(source);
  if (!bytes) {
    log::warn("Gemini image attachment failed to read source file {}: {}", source.string(), bytes.error());
    return std::nullopt;
  }
  if (bytes->empty()) {
    log::warn("Gemini image attachment source file is empty, skipping workspace copy: {}", source.string());
    return std::nullopt;
  }
  std::string extension;
  std::string raw = source.extension().native();
  // A non-empty extension includes its dot, so substr(1) is valid; ".JPG" becomes "jpg".
  if (!raw.empty() && unicode::is_valid_utf8(raw)) extension = core::ascii_lower(unicode::trim(raw.substr(1)));
  // Leaves only ASCII letters and digits, so the extension adds no separator or space to the new
  // file name.
  std::erase_if(extension, [](char c) { return !(is_ascii_letter(c) || (c >= '0' && c <= '9')); });
  if (extension.empty()) extension = "png";
  return write_workspace_inline_image_file(workspace, extension, *bytes);
}

std::optional<std::string> normalize_local_image_path_for_workspace(std::string_view path, const fs::path& workspace) {
  std::string trimmed(unicode::trim(path));
  if (trimmed.empty()) return std::nullopt;
  fs::path image(trimmed);
  if (!image.is_absolute()) return trimmed;
  // Both sides are resolved first, so a link in the workspace that points outside it is treated as
  // outside and copied.
  if (inside(canonical_or_self(image), canonical_or_self(workspace))) return trimmed;
  if (auto copy = materialize_external_image_path(image, workspace)) return copy;
  log::warn("Gemini image attachment path is outside workspace and could not be copied, forwarding original path: {}",
            trimmed);
  return trimmed;
}

std::optional<std::string> materialize_data_url_image(std::string_view entry, const fs::path& workspace) {
  auto comma = entry.find(',');
  if (comma != std::string_view::npos) {
    auto payload = unicode::trim(entry.substr(comma + 1));
    // A payload that names a file returns before the type and base64 checks; the collector then
    // checks that file itself.
    if (payload.starts_with("file://")) return normalize_file_uri_path(payload);
  } else {
    log::warn("Gemini image attachment data-url is malformed (missing comma), skipping");
    return std::nullopt;
  }
  // Skips the five characters of "data:", so callers must pass an entry with that prefix.
  // "data:image/png;base64,..." gives the parts "image/png" and "base64".
  std::string_view header = entry.substr(5, comma - 5);
  std::vector<std::string_view> parts;
  for (std::size_t start = 0;;) {
    auto semi = header.find(';', start);
    parts.push_back(header.substr(start, semi == std::string_view::npos ? std::string_view::npos : semi - start));
    if (semi == std::string_view::npos) break;
    start = semi + 1;
  }
  std::string mime(unicode::trim(parts[0]));
  if (mime.empty()) mime = "image/png";
  if (!core::ascii_lower(mime).starts_with("image/")) {
    log::warn("Gemini image attachment data-url mime is not image/* ({}), skipping", mime);
    return std::nullopt;
  }
  // The loop above pushes at least one part, so parts[0] and begin() + 1 are valid even for an
  // empty header.
  bool base64 = std::any_of(parts.begin() + 1, parts.end(), [](std::string_view p) { return core::ascii_lower(p) == "base64"; });
  if (!base64) {
    log::warn("Gemini image attachment data-url is not base64 encoded, skipping");
    return std::nullopt;
  }
  std::string payload;
  // Drops white space anywhere in the payload, so base64 wrapped over several lines still decodes.
  for_each_scalar(entry.substr(comma + 1), [&](std::string_view scalar) {
    if (!unicode::trim(scalar).empty()) payload.append(scalar);
  });
  if (payload.empty()) {
    log::warn("Gemini image attachment data-url payload is empty, skipping");
    return std::nullopt;
  }
  auto decoded = crypto::base64_decode(payload);
  if (!decoded) {
    log::warn("Gemini image attachment data-url base64 decode failed, skipping: invalid Base64 data");
    return std::nullopt;
  }
  if (decoded->empty()) {
    log::warn("Gemini image attachment data-url decoded to empty bytes, skipping");
    return std::nullopt;
  }
  // The limit applies to the decoded bytes, not to the longer base64 text.
  if (decoded->size() > kMaxDataUrlBytes) {
    log::warn("Gemini image attachment data-url exceeds {} bytes (actual={}), skipping", kMaxDataUrlBytes, decoded->size());
    return std::nullopt;
  }
  return write_workspace_inline_image_file(workspace, image_extension_for_mime(mime), *decoded);
}

std::vector<std::string> collect_image_references(const std::vector<std::string>& images, const fs::path& workspace) {
  std::vector<std::string> out;
  for (const auto& raw : images) {
    std::string entry(unicode::trim(raw));
    if (entry.empty()) continue;
    std::optional<std::string> path;
    if (entry.starts_with("data:")) {
      path = materialize_data_url_image(entry, workspace);
      // A data URL that names a file is a file like any other.
      auto comma = entry.find(',');
      // Paths written from inline bytes skip the file check; only a path taken from the payload
      // goes through it.
      bool names_file = comma != std::string::npos && unicode::trim(entry.substr(comma + 1)).starts_with("file://");
      if (path && names_file) path = checked_image_file(*path, workspace);
    } else if (entry.starts_with("http://") || entry.starts_with("https://")) {
      log::warn("Gemini image attachment is remote-url based; Gemini CLI needs local file paths, skipping: {}", entry);
      continue;
    } else {
      auto local = entry.starts_with("file://") ? normalize_file_uri_path(entry) : std::optional<std::string>(entry);
      // Checked before normalizing, so a file that is too large or not an image is never copied
      // into the workspace.
      if (local) local = checked_image_file(*local, workspace);
      if (local) path = normalize_local_image_path_for_workspace(*local, workspace);
    }
    if (!path) continue;
    auto reference = image_reference(*path);
    // Duplicates are compared as finished references, and the first one keeps its place.
    if (std::find(out.begin(), out.end(), reference) == out.end()) out.push_back(std::move(reference));
  }
  return out;
}

}  // namespace tolvex::engine::gemini
