/*
 * Searches the text files of a folder tree and gathers matches with line, column and a short
 * preview. search_workspace_text_inner turns the query and the globs into regexes, walks the tree
 * and hands the text of files that pass the filters to one FileSearch, which adds to the shared
 * response. The regex works in byte offsets while columns and previews count UTF-8 characters, so
 * small helpers convert between them. The match cap and the deadline end the walk early with
 * limit_hit set; what was found until then is still returned.
 */
#include "workspace_files/search.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "core/file_io.h"
#include "core/path_place.h"
#include "core/unicode.h"
#include "workspace_files/workspace_listing.h"

namespace tolvex::workspace_files {

// ---- Globs ----

std::vector<std::string> split_glob_patterns(std::string_view text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start <= text.size()) {
    auto end = text.find_first_of(",\n", start);
    auto piece = unicode::trim(text.substr(start, end == std::string_view::npos ? text.npos : end - start));
    if (!piece.empty()) out.emplace_back(piece);
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return out;
}

std::string glob_regex_text(std::string_view glob) {
  std::string text(glob);
  std::replace(text.begin(), text.end(), '\\', '/');
  std::string_view trimmed = unicode::trim(text);
  while (!trimmed.empty() && trimmed.front() == '/') trimmed.remove_prefix(1);
  while (!trimmed.empty() && trimmed.back() == '/') trimmed.remove_suffix(1);
  if (trimmed.empty()) return {};
  std::string out = "^";
  for (std::size_t i = 0; i < trimmed.size(); ++i) {
    char c = trimmed[i];
    // Must be tested before the single star, or "**" would become two stars that both stop at a
    // slash.
    if (c == '*' && i + 1 < trimmed.size() && trimmed[i + 1] == '*') {
      out += ".*";
      ++i;
    } else if (c == '*') {
      out += "[^/]*";
    } else if (c == '?') {
      // The characters escaped here lose their regex meaning, so brackets and braces in a glob
      // stand for themselves. A backslash needs no case, having become a slash above.
      out += "[^/]";
    } else if (std::string_view("$()+.[]^{}|").find(c) != std::string_view::npos) {
      out.push_back('\\');
      out.push_back(c);
    } else {
      out.push_back(c);
    }
  }
  out += "$";
  return out;
}

Result<regex::CompiledRegex> glob_pattern_to_regex(std::string_view glob) {
  std::string text = glob_regex_text(glob);
  if (text.empty()) return Err("Glob pattern cannot be empty.");
  auto compiled = regex::CompiledRegex::compile(text, false);
  if (!compiled) return Err("Invalid glob pattern `" + std::string(glob) + "`: " + compiled.error());
  return compiled;
}

// No text and text of blank pieces both give an empty list, which the search takes as "no filter".
// The first bad pattern fails the whole list.
Result<std::vector<regex::CompiledRegex>> compile_glob_patterns(const std::optional<std::string>& text) {
  std::vector<regex::CompiledRegex> out;
  if (!text) return out;
  for (const auto& piece : split_glob_patterns(*text)) out.push_back(TRY(glob_pattern_to_regex(piece)));
  return out;
}

bool path_matches_patterns(std::string_view path, const std::vector<regex::CompiledRegex>& patterns) {
  return std::any_of(patterns.begin(), patterns.end(), [&](const regex::CompiledRegex& p) { return p.matches_whole(path); });
}

bool text_search_entry_filter(const ignore_walk::WalkEntry& entry) {
  // The root is kept whatever its name, so a search can start in a folder whose name would be left
  // out further down.
  if (entry.depth == 0) return true;
  if (entry.kind == ignore_walk::EntryKind::Directory) {
    if (entry.name == ".git") return false;
    if (is_special_dependency_dir_name(entry.name) || is_special_build_artifact_dir_name(entry.name)) return false;
  }
  return entry.name != ".DS_Store";
}

// ---- Matching ----

namespace {

// In UTF-8 the bytes after a character's first one have the form 10xxxxxx, so counting the other
// bytes counts characters.
bool is_continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

std::size_t chars_in(std::string_view text) {
  std::size_t n = 0;
  for (char c : text) n += is_continuation(c) ? 0 : 1;
  return n;
}

std::size_t next_char(std::string_view text, std::size_t at) {
  ++at;
  while (at < text.size() && is_continuation(text[at])) ++at;
  return at;
}

// Byte offset of the character index.
std::size_t byte_of_char(std::string_view text, std::size_t index) {
  std::size_t at = 0;
  while (index > 0 && at < text.size()) {
    at = next_char(text, at);
    --index;
  }
  return at;
}

std::string escape_literal(std::string_view query) {
  std::string out;
  for (char c : query) {
    auto u = static_cast<unsigned char>(c);
    // In PCRE2 a backslash before ASCII punctuation makes it literal, but before a letter or digit
    // it can start an escape such as \d. So "a.b1" becomes "a\.b1", and bytes of non-ASCII
    // characters are left alone.
    if (u < 0x80 && !std::isalnum(u) && c != ' ') out.push_back('\\');
    out.push_back(c);
  }
  return out;
}

// Word characters as the search defines them; marks count, unlike in PCRE2's \b.
constexpr std::string_view kWord = "[\\p{L}\\p{M}\\p{Nd}\\p{Pc}]";

// Matches where a word character stands on exactly one side. As "_" is in \p{Pc}, "foo" is not a
// whole word in "foo_bar".
std::string word_boundary() {
  std::string w(kWord);
  return "(?:(?<=" + w + ")(?!" + w + ")|(?<!" + w + ")(?=" + w + "))";
}

// Runs one compiled pattern over file after file and adds to a response it does not own; pattern
// and response must outlive it. file_ holds the file in progress and is set anew by search().
class FileSearch {
 public:
  FileSearch(const regex::CompiledRegex& pattern, bool whole_buffer, WorkspaceTextSearchResponse& out)
      : regex_(pattern), whole_buffer_(whole_buffer), out_(out) {}

  // Answers false when the overall cap stopped the search.
  bool search(std::string relative, std::string_view text) {
    file_ = WorkspaceTextSearchFileResult{.path = std::move(relative)};
    bool go_on = whole_buffer_ ? search_buffer(text) : search_lines(text);
    // Also runs when the cap stopped the search, so the matches of the last file are not lost.
    // Files without a match are not listed.
    if (file_.match_count > 0) {
      out_.files.push_back(std::move(file_));
      ++out_.file_count;
    }
    return go_on;
  }

 private:
  static std::string_view strip_cr(std::string_view line) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return line;
  }

  // Counts one match at bytes [s, e) of the line; false at the overall cap.
  bool record(std::uint64_t line_number, std::string_view line, std::size_t s, std::size_t e) {
    // Past the per-file limit matches are still counted but no longer stored, so match_count can
    // be larger than the list.
    if (file_.matches.size() < kSearchMatchesPerFile) {
      std::size_t cs = chars_in(line.substr(0, s));
      std::size_t ce = cs + chars_in(line.substr(s, e - s));
      // Columns start at 1 and the end column is the one after the match: "ab" at the start of a
      // line gives 1 and 3.
      file_.matches.push_back({line_number, cs + 1, ce + 1, search_preview(line, cs, ce)});
    }
    ++file_.match_count;
    ++out_.match_count;
    if (out_.match_count >= kSearchMatchCap) {
      out_.limit_hit = true;
      return false;
    }
    return true;
  }

  // Used for regex queries, which could otherwise match across line ends. "^" and "$" also refer
  // to the single line this way.
  bool search_lines(std::string_view text) {
    std::uint64_t number = 0;
    std::size_t start = 0;
    while (start < text.size()) {
      auto eol = text.find('\n', start);
      std::string_view line = strip_cr(text.substr(start, eol == std::string_view::npos ? text.npos : eol - start));
      ++number;
      std::size_t pos = 0;
      std::optional<std::size_t> last_end;
      while (pos <= line.size()) {
        auto m = regex_.find(line, pos);
        if (!m) break;
        auto [s, e] = *m;
        // An empty match right where the last one ended is not counted again, and the search moves
        // on by one character. "a*" in "baac" thus gives three matches: empty before "b", "aa",
        // and empty at the end. Without the step, pos would stay the same forever.
        if (s == e && last_end == e) {
          if (e >= line.size()) break;
          pos = next_char(line, e);
          continue;
        }
        if (!record(number, line, s, e)) return false;
        last_end = e;
        pos = e;
      }
      if (eol == std::string_view::npos) break;
      start = eol + 1;
    }
    return true;
  }

  // A literal query never spans a line end: find it in the whole text and
  // count lines only up to each match.
  bool search_buffer(std::string_view text) {
    std::uint64_t number = 1;
    std::size_t line_start = 0;
    std::size_t pos = 0;
    while (pos < text.size()) {
      auto m = regex_.find(text, pos);
      // An empty match would leave pos where it is and repeat without end.
      if (!m || m->second == m->first) break;
      auto [s, e] = *m;
      // Moves line_start to the line that holds the match, counting on from the previous one. In
      // "ab\ncab" the second "ab" is at byte 4: line_start becomes 3, the line number 2 and the
      // columns 2 to 4.
      for (auto nl = text.find('\n', line_start); nl != std::string_view::npos && nl < s; nl = text.find('\n', line_start)) {
        ++number;
        line_start = nl + 1;
      }
      auto eol = text.find('\n', line_start);
      std::string_view line = strip_cr(text.substr(line_start, eol == std::string_view::npos ? text.npos : eol - line_start));
      std::size_t ls = s - line_start;
      std::size_t le = std::min(e - line_start, line.size());
      if (!record(number, line, ls, le)) return false;
      pos = e;
    }
    return true;
  }

  const regex::CompiledRegex& regex_;
  bool whole_buffer_;
  WorkspaceTextSearchResponse& out_;
  WorkspaceTextSearchFileResult file_;
};

// The whole file when it is at most the cap and holds no NUL byte. Read from
// the folder the walk opened (links never followed), not by path; a file of
// `.git` under a second name (a hard link at `file`) is left out.
std::optional<std::string> read_searchable(int dir_fd, const std::string& name, const std::filesystem::path& file,
                                           core::GitFileIdentities& git) {
  // O_NOFOLLOW makes a symlink fail to open, and O_NONBLOCK keeps a named pipe without a writer
  // from blocking before fstat can turn it away.
  int fd = ::openat(dir_fd, name.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || static_cast<std::uint64_t>(st.st_size) > kSearchMaxFileBytes ||
      git.holds(file, st.st_dev, st.st_ino, st.st_nlink)) {
    ::close(fd);
    return std::nullopt;
  }
  auto bytes = core::read_fd_bytes(fd);
  ::close(fd);
  // The size is tested again because the file may have grown since fstat.
  if (!bytes || bytes->size() > kSearchMaxFileBytes) return std::nullopt;
  if (std::memchr(bytes->data(), 0, bytes->size())) return std::nullopt;
  return std::move(*bytes);
}

}  // namespace

// s and e are character indexes. Lines of up to 180 characters are given whole; longer ones are
// cut to 45 characters before the match and 90 after it, with an ellipsis on a side that lost
// text. With 300 characters and a match from 100 to 110, characters 55 to 200 are kept, with an
// ellipsis at both ends.
std::string search_preview(std::string_view line, std::size_t s, std::size_t e) {
  std::size_t length = chars_in(line);
  if (length <= 180) return std::string(unicode::trim(line));
  std::size_t from = s > 45 ? s - 45 : 0;
  std::size_t to = std::min(e + 90, length);
  std::size_t b0 = byte_of_char(line, from);
  std::size_t b1 = b0 + byte_of_char(line.substr(b0), to - from);
  std::string out;
  if (s > 45) out += "\u2026";
  out += line.substr(b0, b1 - b0);
  if (e + 90 < length) out += "\u2026";
  return std::string(unicode::trim(out));
}

Result<WorkspaceTextSearchResponse> search_workspace_text_inner(const std::filesystem::path& root,
                                                                std::string_view query,
                                                                const WorkspaceTextSearchOptions& options,
                                                                core::Deadline deadline) {
  std::string trimmed(unicode::trim(query));
  if (trimmed.empty()) return Err("Search query cannot be empty.");
  std::string pattern = options.is_regex ? trimmed : escape_literal(trimmed);
  // The group keeps the alternatives of a regex together; without it, the boundaries in "a|b"
  // would apply to one side each.
  if (options.whole_word) pattern = word_boundary() + "(?:" + pattern + ")" + word_boundary();
  auto compiled = regex::CompiledRegex::compile(pattern, !options.case_sensitive);
  if (!compiled) return Err("Invalid search pattern: " + compiled.error());
  auto include = TRY(compile_glob_patterns(options.include_pattern));
  auto exclude = TRY(compile_glob_patterns(options.exclude_pattern));
  // A regex, or a query with a line break inside, goes line by line instead.
  bool whole_buffer = !options.is_regex && trimmed.find_first_of("\r\n") == std::string::npos;

  WorkspaceTextSearchResponse out;
  FileSearch search(*compiled, whole_buffer, out);
  std::error_code ec;
  auto canonical_root = std::filesystem::canonical(root, ec);
  if (ec) canonical_root = root;
  core::GitFileIdentities git(canonical_root);
  ignore_walk::WalkOptions walk{.root = root};
  walk.keep = text_search_entry_filter;
  ignore_walk::walk(walk, [&](const ignore_walk::WalkEntry& entry) {
    // Looked at between entries, so a file already being searched is finished first.
    if (deadline.expired()) {
      out.limit_hit = true;
      return ignore_walk::WalkStep::Stop;
    }
    if (entry.kind != ignore_walk::EntryKind::File) return ignore_walk::WalkStep::Continue;
    std::string relative = unicode::to_valid_utf8(entry.relative);
    std::replace(relative.begin(), relative.end(), '\\', '/');
    // With include patterns a path must match at least one of them; an exclude match then still
    // removes it.
    if (!include.empty() && !path_matches_patterns(relative, include)) return ignore_walk::WalkStep::Continue;
    if (!exclude.empty() && path_matches_patterns(relative, exclude)) return ignore_walk::WalkStep::Continue;
    auto bytes = read_searchable(entry.dir_fd, std::string(entry.name), canonical_root / entry.relative, git);
    if (!bytes) return ignore_walk::WalkStep::Continue;
    // Ill-formed bytes are repaired before matching, so columns and previews refer to the repaired
    // text.
    if (!unicode::is_valid_utf8(*bytes)) *bytes = unicode::to_valid_utf8(*bytes);
    return search.search(std::move(relative), *bytes) ? ignore_walk::WalkStep::Continue : ignore_walk::WalkStep::Stop;
  });
  return out;
}

}  // namespace tolvex::workspace_files

namespace tolvex::types {

using workspace_files::WorkspaceTextSearchFileResult;
using workspace_files::WorkspaceTextSearchMatch;
using workspace_files::WorkspaceTextSearchResponse;

// The keys of the search records use snake_case and are all required, so limit_hit is part of the
// answer even when it is false.
const RecordSchema& RecordTraits<WorkspaceTextSearchMatch>::schema() {
  using R = WorkspaceTextSearchMatch;
  static const RecordSchema schema = make_record_schema<R>(
      "WorkspaceTextSearchMatch",
      {field<&R::line>("line", Presence::Required), field<&R::column>("column", Presence::Required),
       field<&R::end_column>("end_column", Presence::Required), field<&R::preview>("preview", Presence::Required)});
  return schema;
}

const RecordSchema& RecordTraits<WorkspaceTextSearchFileResult>::schema() {
  using R = WorkspaceTextSearchFileResult;
  static const RecordSchema schema = make_record_schema<R>(
      "WorkspaceTextSearchFileResult",
      {field<&R::path>("path", Presence::Required), field<&R::match_count>("match_count", Presence::Required),
       field<&R::matches>("matches", Presence::Required)});
  return schema;
}

const RecordSchema& RecordTraits<WorkspaceTextSearchResponse>::schema() {
  using R = WorkspaceTextSearchResponse;
  static const RecordSchema schema = make_record_schema<R>(
      "WorkspaceTextSearchResponse",
      {field<&R::files>("files", Presence::Required), field<&R::file_count>("file_count", Presence::Required),
       field<&R::match_count>("match_count", Presence::Required), field<&R::limit_hit>("limit_hit", Presence::Required)});
  return schema;
}

}  // namespace tolvex::types
