/*
 * Decides whether a recorded path is a workspace's folder or lies below it, and turns a path into
 * a dash-only folder name. For a match, both sides are normalised and given a twin with or without
 * a leading "/private", then each pair is compared as text, without touching the disk.
 */
#include "session_logs/paths.h"

#include <algorithm>

#include "core/unicode.h"

namespace tolvex::session_logs {

std::string normalize_posix_workspace_match_path(std::string_view path) {
  std::string text(unicode::trim(path));
  std::replace(text.begin(), text.end(), '\\', '/');
  // Without this return the loop below would strip the root to an empty string, which yields no
  // variants and so matches nothing.
  if (text == "/") return text;
  while (!text.empty() && text.back() == '/') text.pop_back();
  return text;
}

std::vector<std::string> build_posix_workspace_match_variants(std::string_view path) {
  std::string n = normalize_posix_workspace_match_path(path);
  if (n.empty()) return {};
  std::vector<std::string> out{n};
  constexpr std::string_view kPrivate = "/private/";
  if (n.starts_with(kPrivate)) {
    out.push_back(n.substr(kPrivate.size() - 1));  // keeps the slash after "/private"
  } else if (n.starts_with("/") && n != "/private") {
    out.push_back(std::string("/private").append(n));
  }
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

bool path_matches_workspace(std::string_view path, std::string_view workspace_path) {
  auto workspace = build_posix_workspace_match_variants(unicode::to_valid_utf8(workspace_path));
  if (workspace.empty()) return false;
  auto tested = build_posix_workspace_match_variants(path);
  for (const auto& p : tested) {
    for (const auto& w : workspace) {
      if (w.empty()) continue;
      if (p == w) return true;
      if (w == "/") {
        if (p.starts_with("/")) return true;
        continue;
      }
      // The slash test keeps siblings apart: "/work/app2" starts with "/work/app", but its
      // character at index 9 is "2".
      if (p.size() > w.size() && p.starts_with(w) && p[w.size()] == '/') return true;
    }
  }
  return false;
}

std::string encode_claude_project_path(std::string_view path) {
  std::string out;
  for (std::size_t i = 0; i < path.size(); ++i) {
    auto c = static_cast<unsigned char>(path[i]);
    // A two-byte "é" thus gives one dash, from its lead byte.
    if ((c & 0xC0) == 0x80) continue;  // continuation bytes belong to the scalar already written
    bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    out += keep ? static_cast<char>(c) : '-';
  }
  return out;
}

}  // namespace tolvex::session_logs
