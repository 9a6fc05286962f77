/*
 * Turns text into the record-and-content pairs that the extractors and the graph builder take,
 * either from a literal or from a fixture directory. Both routes go through scanned, which derives
 * every record field it sets from the path and the content, so equal input gives equal records.
 * fixture_project walks a directory, optionally rewrites line endings before the record is made,
 * and sorts the result; expected_rows reads the table that the walk leaves out. Nothing is cached,
 * so each call reads the disk again.
 */
#pragma once
// Scanned files for the extractor's tests: records made the way the
// relationship scan makes them, and the fixture projects of
// tests/support/api_fixtures read from disk.

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "core/crypto.h"
#include "project_map_api_contracts/types.h"
#include "support/build_paths.h"

namespace tolvex::project_map_api_contracts::testing {

using Opt = std::optional<std::string>;
// Lets the test tables write an absent optional as a plain word; it converts to Opt and compares
// equal to an empty one.
inline constexpr std::nullopt_t none = std::nullopt;

// The match is exact and case-sensitive, so callers pass the extension in lower case and without
// its dot. A "h" header counts as C, while "hpp" counts as C++.
inline std::string language_of_extension(const std::string& ext) {
  static const std::pair<const char*, const char*> kLanguages[] = {
      {"java", "java"}, {"kt", "kotlin"},     {"py", "python"},     {"go", "go"},     {"c", "c"},
      {"cpp", "cpp"},   {"cc", "cpp"},        {"h", "c"},           {"hpp", "cpp"},   {"ts", "typescript"},
      {"js", "javascript"}, {"vue", "vue"},   {"svelte", "svelte"}, {"cs", "csharp"}, {"rs", "rust"},
      {"json", "json"}, {"yaml", "yaml"},     {"yml", "yaml"},      {"md", "markdown"}};
  for (const auto& [e, language] : kLanguages)
    if (ext == e) return language;
  return "unknown";
}

// A non-empty language overrides the one derived from the extension. The extension is cut from the
// basename, so a dot in a directory name has no effect: "a.b/Makefile" gets an empty extension and
// the language "unknown".
inline ScannedFileText scanned(const std::string& path, std::string content, std::string language = {}) {
  ScannedFile file;
  file.path = path;
  std::size_t slash = path.rfind('/');
  file.basename = slash == std::string::npos ? path : path.substr(slash + 1);
  std::size_t dot = file.basename.rfind('.');
  file.extension = dot == std::string::npos ? "" : file.basename.substr(dot + 1);
  // Only the lookup uses lower case; the record keeps the extension as written, so "X.JAVA" stores
  // "JAVA" with the language "java".
  std::string lower_ext = file.extension;
  std::transform(lower_ext.begin(), lower_ext.end(), lower_ext.begin(), [](unsigned char c) { return std::tolower(c); });
  file.language = language.empty() ? language_of_extension(lower_ext) : language;
  // The id depends on the path alone and the hash on the content alone, so the LF and CRLF forms
  // of a file share an id but differ in hash.
  file.id = "file-" + crypto::sha256_hex(path).substr(0, 16);
  // Size and hash must be taken before the return statement moves the content away.
  file.size_bytes = content.size();
  file.content_hash = crypto::sha256_hex(content).substr(0, 16);
  file.parse_status = "parsed";
  return {std::move(file), std::move(content)};
}

// Expects LF input: a "\n" that already follows "\r" gets a second one, so "\r\n" becomes
// "\r\r\n".
inline std::string to_crlf(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

inline std::filesystem::path fixtures_root() {
  return std::filesystem::path(TOLVEX_SOURCE_DIR) / "tests/support/api_fixtures";
}

// Every file of a fixture project but its expected table, byte-ordered by path.
inline std::vector<ScannedFileText> fixture_project(const std::string& name, bool crlf = false) {
  std::vector<ScannedFileText> files;
  std::filesystem::path root = fixtures_root() / name;
  // A project name without a directory throws here, which ends the test with an exception instead
  // of an empty list.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    if (!entry.is_regular_file() || entry.path().filename() == "expected.tsv") continue;
    // Binary mode stops the platform from translating line endings, so the crlf flag alone decides
    // how they change.
    std::ifstream in(entry.path(), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    std::string content = crlf ? to_crlf(text.str()) : text.str();
    // The path is relative to the project with forward slashes on every platform, the separator
    // that scanned splits on.
    files.push_back(scanned(std::filesystem::relative(entry.path(), root).generic_string(), std::move(content)));
  }
  // Directory iteration has no specified order; sorting gives the builder the same input order on
  // every machine.
  std::sort(files.begin(), files.end(), [](const auto& a, const auto& b) { return a.first.path < b.first.path; });
  return files;
}

// Rows come back in file order without blank lines. There is no header handling: a heading line
// would count as an expected endpoint.
inline std::vector<std::string> expected_rows(const std::string& name) {
  std::ifstream in(fixtures_root() / name / "expected.tsv");
  std::vector<std::string> rows;
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) rows.push_back(line);
  return rows;
}

}  // namespace tolvex::project_map_api_contracts::testing
