/*
 * Decides whether a local path may be served, by comparing canonical paths with a list of
 * canonical roots. Roots are converted when they are registered and the request when it arrives,
 * so both sides of the comparison have their symbolic links resolved. A path that no root admits
 * gets a second chance as the chosen sound file. One mutex guards the roots and the sound source,
 * and it is held only to copy or change them, not during file-system work.
 */
#include "app_context/asset_scope.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <optional>
#include <string_view>

#include "core/log.h"

namespace tolvex::app_context {
namespace fs = std::filesystem;
namespace {

// Unlike fs::canonical, weakly_canonical accepts a path whose last parts do not exist, so a folder
// can be registered before it is created.
fs::path canonical_or_given(const fs::path& p) {
  std::error_code ec;
  auto c = fs::weakly_canonical(p, ec);
  return ec ? p.lexically_normal() : c;
}

// The part of path below root, or nothing when path is not below it.
std::optional<fs::path> below(const fs::path& path, const fs::path& root) {
  // Compares whole components rather than characters, so "/work/app2" does not count as below
  // "/work/app". Equal paths give an empty rest.
  auto p = path.begin();
  for (auto r = root.begin(); r != root.end(); ++r, ++p) {
    if (r->empty()) continue;  // trailing separator of the root
    if (p == path.end() || *p != *r) return std::nullopt;
  }
  fs::path rest;
  for (; p != path.end(); ++p) rest /= *p;
  return rest;
}

bool has_audio_extension(const fs::path& path) {
  static constexpr std::array<std::string_view, 9> kAudio = {".wav", ".mp3", ".ogg", ".oga", ".opus",
                                                             ".flac", ".m4a", ".aac", ".weba"};
  std::string ext = path.extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return std::find(kAudio.begin(), kAudio.end(), ext) != kAudio.end();
}

}  // namespace

bool is_chosen_sound(const fs::path& requested_canonical, const std::string& chosen) {
  // A relative setting is refused because it would otherwise be resolved against the current
  // directory.
  if (chosen.empty() || !fs::path(chosen).is_absolute()) return false;
  std::error_code ec;
  auto file = fs::canonical(chosen, ec);
  // The extension is taken from the resolved file, so a link named "a.wav" that points to
  // "notes.txt" does not pass.
  if (ec || file != requested_canonical || !has_audio_extension(file)) return false;
  if (!fs::is_regular_file(file, ec)) return false;
  auto size = fs::file_size(file, ec);
  return !ec && size <= kChosenSoundByteLimit;
}

void AssetScope::set_chosen_sound(std::function<std::string()> source) {
  std::lock_guard lock(mutex_);
  chosen_sound_ = std::move(source);
}

void AssetScope::allow_root(const fs::path& root) {
  auto c = canonical_or_given(root);
  std::lock_guard lock(mutex_);
  if (std::find(roots_.begin(), roots_.end(), c) == roots_.end()) roots_.push_back(std::move(c));
}

void AssetScope::remove_root(const fs::path& root) {
  // Converted as in allow_root(), so another spelling of the same folder still matches; an unknown
  // root changes nothing.
  auto c = canonical_or_given(root);
  std::lock_guard lock(mutex_);
  std::erase(roots_, c);
}

void AssetScope::replace_roots(const std::vector<fs::path>& roots) {
  std::vector<fs::path> canonical;
  for (const auto& root : roots) {
    auto c = canonical_or_given(root);
    if (std::find(canonical.begin(), canonical.end(), c) == canonical.end()) canonical.push_back(std::move(c));
  }
  std::lock_guard lock(mutex_);
  roots_ = std::move(canonical);
}

std::vector<fs::path> AssetScope::roots() const {
  std::lock_guard lock(mutex_);
  return roots_;
}

Result<fs::path> AssetScope::resolve(const fs::path& requested) const {
  auto refuse = [&]() -> Result<fs::path> {
    log::warn("asset protocol not configured to allow the path: {}", requested.string());
    return Errf("asset protocol not configured to allow the path: {}", requested.string());
  };
  if (!requested.is_absolute()) return refuse();
  std::error_code ec;
  // Fails for a file that does not exist, which is therefore refused with the same message as a
  // forbidden one.
  auto path = fs::canonical(requested, ec);
  if (ec) return refuse();
  for (const auto& root : roots()) {
    auto rest = below(path, root);
    // An empty rest is the root folder itself, which is not served.
    if (!rest || rest->empty()) continue;
    bool hidden = std::any_of(rest->begin(), rest->end(),
                              [](const fs::path& part) { return part.native().starts_with('.'); });
    // A hidden part rules out this root only. With roots "/u" and "/u/.app", the file "/u/.app/x"
    // is hidden below the first but allowed by the second.
    if (!hidden) return path;
  }
  std::function<std::string()> chosen;
  {
    std::lock_guard lock(mutex_);
    // Copied so that the callback runs without the lock; one that called back into this object
    // would otherwise deadlock on the non-recursive mutex.
    chosen = chosen_sound_;
  }
  if (chosen && is_chosen_sound(path, chosen())) return path;
  return refuse();
}

}  // namespace tolvex::app_context
