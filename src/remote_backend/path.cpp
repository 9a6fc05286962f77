/*
 * Turns a WSL share path into the absolute POSIX path inside the distribution; text without such a
 * prefix comes back as given.
 */
#include "remote_backend/path.h"

#include <string_view>
#include <vector>

#include "core/strings.h"

namespace tolvex::remote_backend {

std::string normalize_path_for_remote(std::string path) {
  std::string_view trimmed = core::trim(path);
  if (trimmed.empty()) return path;
  std::string lowered(trimmed);
  for (char& c : lowered)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  // Length of the matched prefix with its closing backslash. Lowering ASCII keeps byte offsets, so
  // it also cuts the text in its original case.
  std::size_t share = 0;
  if (lowered.starts_with("\\\\wsl$\\"))
    share = 7;
  else if (lowered.starts_with("\\\\wsl.localhost\\"))
    share = 16;
  else
    return path;
  std::vector<std::string_view> pieces;
  std::string_view rest = trimmed.substr(share);
  while (!rest.empty()) {
    auto slash = rest.find('\\');
    auto piece = rest.substr(0, slash);
    if (!piece.empty()) pieces.push_back(piece);
    if (slash == std::string_view::npos) break;
    rest.remove_prefix(slash + 1);
  }
  if (pieces.empty()) return path;
  std::string out;
  // Piece 0 names the distribution and is skipped: Ubuntu, home, me gives "/home/me"; Ubuntu alone
  // gives "/".
  for (std::size_t i = 1; i < pieces.size(); ++i) {
    out += '/';
    out += pieces[i];
  }
  return out.empty() ? "/" : out;
}

}  // namespace tolvex::remote_backend
