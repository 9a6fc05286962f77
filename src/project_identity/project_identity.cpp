/*
 * Derives a storage folder name for a workspace and pairs it with a base folder for global or
 * per-project storage. The key joins a readable slug of the name to a hash of path and id, so
 * workspaces with the same name normally get separate folders. A change to the name, path or id
 * can change the key, and data stored under the old one is then no longer found.
 */
#include "project_identity/project_identity.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cstdint>

#include <fmt/format.h>

#include "app_paths/app_paths.h"
#include "core/strings.h"
#include "core/unicode.h"
#include "types/workspace.h"

namespace tolvex::project_identity {

namespace {

// Tested after a character is appended, so characters stay whole and a slug can reach 63 bytes: 59
// plus a 4-byte character.
inline constexpr std::size_t kSlugStopBytes = 60;

bool is_slug_character(UChar32 c) {
  if (c == '-' || c == '.' || c == '_') return true;
  if (u_hasBinaryProperty(c, UCHAR_ALPHABETIC)) return true;
  auto type = u_charType(c);
  return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

std::string slug_of(std::string_view name) {
  std::string text = unicode::to_valid_utf8(unicode::trim(name));
  std::string slug;
  std::int32_t i = 0;
  const auto length = static_cast<std::int32_t>(text.size());
  while (i < length) {
    std::int32_t start = i;
    UChar32 c = 0;
    U8_NEXT(text.data(), i, length, c);
    // A run of other characters becomes one "-": "My App (2)" gives "My-App-2-", then "My-App-2"
    // after the ends are trimmed.
    if (is_slug_character(c))
      slug.append(text, static_cast<std::size_t>(start), static_cast<std::size_t>(i - start));
    else if (slug.empty() || slug.back() != '-')
      slug.push_back('-');
    if (slug.size() >= kSlugStopBytes) break;
  }
  std::size_t first = slug.find_first_not_of('-');
  // An empty name or one made only of such characters, like "!!!", ends here.
  if (first == std::string::npos) return "project";
  std::size_t last = slug.find_last_not_of('-');
  return slug.substr(first, last - first + 1);
}

std::uint32_t fnv1a32(std::string_view bytes) {
  std::uint32_t hash = 2166136261u;
  // Bytes are taken as unsigned so that values above 0x7F are not sign-extended, and the
  // multiplication relies on 32-bit wraparound.
  for (unsigned char b : bytes) {
    hash ^= b;
    hash *= 16777619u;
  }
  return hash;
}

}  // namespace

std::string project_storage_key(const types::WorkspaceEntry& entry) {
  // Slashes and case are evened out before hashing, so "C:\Work" and "c:/work" with the same id
  // hash alike.
  std::string hash_text = entry.path + "#" + entry.id;
  for (char& c : hash_text)
    if (c == '\\') c = '/';
  return fmt::format("{}-{:08x}", slug_of(entry.name), fnv1a32(unicode::to_lower(hash_text)));
}

Result<StorageRoot> storage_root_for_mode(const types::WorkspaceEntry& entry, const std::optional<std::string>& mode,
                                          std::string_view folder, std::string_view invalid_mode_text) {
  std::string key = project_storage_key(entry);
  std::string lowered = mode ? core::ascii_lower(*mode) : "global";
  if (lowered == "global") {
    auto home = TRY(app_paths::app_home_dir());
    return StorageRoot{key, std::move(home), std::filesystem::path(folder) / key};
  }
  if (lowered == "project")
    return StorageRoot{key, std::filesystem::path(entry.path), std::filesystem::path(".tolvex") / folder / key};
  // mode holds a value here, because an absent one became "global" and returned above.
  return Errf("{}{}", invalid_mode_text, *mode);
}

}  // namespace tolvex::project_identity
