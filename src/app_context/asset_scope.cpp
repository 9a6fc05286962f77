#include "app_context/asset_scope.h"

#include <algorithm>
#include <optional>

#include "core/log.h"

namespace tolvex::app_context {
namespace fs = std::filesystem;
namespace {

fs::path canonical_or_given(const fs::path& p) {
  std::error_code ec;
  auto c = fs::weakly_canonical(p, ec);
  return ec ? p.lexically_normal() : c;
}

// The part of path below root, or nothing when path is not below it.
std::optional<fs::path> below(const fs::path& path, const fs::path& root) {
  auto p = path.begin();
  for (auto r = root.begin(); r != root.end(); ++r, ++p) {
    if (r->empty()) continue;  // trailing separator of the root
    if (p == path.end() || *p != *r) return std::nullopt;
  }
  fs::path rest;
  for (; p != path.end(); ++p) rest /= *p;
  return rest;
}

}  // namespace

void AssetScope::allow_root(const fs::path& root) {
  auto c = canonical_or_given(root);
  std::lock_guard lock(mutex_);
  if (std::find(roots_.begin(), roots_.end(), c) == roots_.end()) roots_.push_back(std::move(c));
}

void AssetScope::remove_root(const fs::path& root) {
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
  auto path = fs::canonical(requested, ec);
  if (ec) return refuse();
  for (const auto& root : roots()) {
    auto rest = below(path, root);
    if (!rest || rest->empty()) continue;
    bool hidden = std::any_of(rest->begin(), rest->end(),
                              [](const fs::path& part) { return part.native().starts_with('.'); });
    if (!hidden) return path;
  }
  return refuse();
}

}  // namespace tolvex::app_context
