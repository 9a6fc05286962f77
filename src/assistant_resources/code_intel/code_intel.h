#pragma once
// Go-to-definition and find-references without a language server: the symbol
// under the cursor (a dotted key in YAML), searched with patterns over every
// file of the same language in the workspace, most relevant places first.
//
//   auto lang = LanguageKind::from_path("src/Main.java");
//   auto files = collect_language_files(root, *lang);
//   auto found = find_class_like_definitions(root, *lang, "Main", files);

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/result.h"
#include "types/json_codec.h"

namespace tolvex::assistant_resources::code_intel {

inline constexpr std::uint64_t kMaxFileBytes = 2'000'000;
inline constexpr std::size_t kMaxLocations = 500;

class LanguageKind {
 public:
  enum Kind : std::uint8_t { Java, Python, TsJs, Go, Yaml };
  constexpr LanguageKind(Kind kind) : kind_(kind) {}  // NOLINT: a kind is a language
  static std::optional<LanguageKind> from_path(const std::filesystem::path& path);
  std::string_view display_name() const;
  bool has_extension(std::string_view lowered_extension) const;  // "java", without the dot
  Kind kind() const { return kind_; }
  bool operator==(const LanguageKind&) const = default;

 private:
  Kind kind_;
};

struct FileSnapshot {
  std::filesystem::path path;
  std::string text;
};

struct CodeIntelPosition {
  std::uint32_t line = 0;
  std::uint32_t character = 0;
};
struct CodeIntelRange {
  CodeIntelPosition start;
  CodeIntelPosition end;
};
struct CodeIntelLocation {
  std::string uri;
  std::string path;
  CodeIntelRange range;
};

struct YamlPropertyEntry {
  std::string key;
  std::uint32_t line = 0;
  std::size_t start_column = 0;
  std::size_t end_column = 0;
};

struct CursorSymbol {
  std::string symbol;
  bool looks_like_call = false;
};

// `root` is the canonical workspace root.
Result<FileSnapshot> read_file_snapshot(const std::filesystem::path& root, const std::string& file_path);
std::optional<FileSnapshot> load_file_snapshot(const std::filesystem::path& root, const std::filesystem::path& path);

std::optional<CursorSymbol> symbol_at_cursor(std::string_view text, std::uint32_t line, std::uint32_t character);
std::vector<YamlPropertyEntry> yaml_property_entries(std::string_view text);
std::optional<std::string> yaml_key_at_cursor(std::string_view text, std::uint32_t line, std::uint32_t character);
std::optional<CursorSymbol> symbol_at_cursor_for_language(std::string_view text, std::uint32_t line,
                                                          std::uint32_t character, LanguageKind language);

bool should_skip_dir(std::string_view name);
// Files of the language (Java files for YAML), in walk order.
std::vector<std::filesystem::path> collect_language_files(const std::filesystem::path& root, LanguageKind language);

std::vector<CodeIntelLocation> find_callable_definitions(const std::filesystem::path& root, LanguageKind language,
                                                         std::string_view symbol,
                                                         const std::vector<std::filesystem::path>& files);
std::vector<CodeIntelLocation> find_class_like_definitions(const std::filesystem::path& root, LanguageKind language,
                                                           std::string_view symbol,
                                                           const std::vector<std::filesystem::path>& files);
// Class-like first unless the symbol looks like a call; the other set when
// the first finds nothing.
std::vector<CodeIntelLocation> find_definitions(const std::filesystem::path& root, LanguageKind language,
                                                const CursorSymbol& symbol,
                                                const std::vector<std::filesystem::path>& files);
std::vector<CodeIntelLocation> find_references(const std::filesystem::path& root, LanguageKind language,
                                               const CursorSymbol& symbol,
                                               const std::vector<std::filesystem::path>& files);

// A configuration key's Java definitions (binding classes, their prefix and
// fields) and references (@Value, property look-ups, binding classes), each
// Java file read once.
struct YamlJavaMatches {
  std::vector<CodeIntelLocation> definitions;
  std::vector<CodeIntelLocation> references;
};
YamlJavaMatches find_yaml_to_java(const std::filesystem::path& root, std::string_view key,
                                  const std::vector<std::filesystem::path>& java_files);
std::vector<std::string> segment_candidates(std::string_view segment);

std::optional<CodeIntelLocation> build_location(const std::filesystem::path& root, const std::filesystem::path& file,
                                                std::string_view text, std::size_t byte_offset, std::size_t length);
std::string location_key(const CodeIntelLocation& location);
std::vector<CodeIntelLocation> dedupe_locations(std::vector<CodeIntelLocation> locations);
void sort_locations_by_relevance(std::vector<CodeIntelLocation>& locations, std::string_view requested_file,
                                 LanguageKind language, std::string_view symbol, bool looks_like_call);

struct CodeIntelRequest {
  std::string workspace_id;
  std::string file_path;
  std::uint32_t line = 0;
  std::uint32_t character = 0;
  std::optional<bool> include_declaration;
};

struct CodeIntelDefinitionResponse {
  std::string file_path;
  std::uint32_t line = 0;
  std::uint32_t character = 0;
  std::string language;
  std::vector<CodeIntelLocation> result;
};

struct CodeIntelReferencesResponse {
  std::string file_path;
  std::uint32_t line = 0;
  std::uint32_t character = 0;
  bool include_declaration = false;
  std::string language;
  std::vector<CodeIntelLocation> result;
};

// `workspace_root` answers the workspace's folder as stored, or "Workspace not found".
using WorkspaceRootLookup = std::function<Result<std::string>(const std::string& workspace_id)>;
Result<CodeIntelDefinitionResponse> code_intel_definition(const CodeIntelRequest& request,
                                                          const WorkspaceRootLookup& workspace_root);
Result<CodeIntelReferencesResponse> code_intel_references(const CodeIntelRequest& request,
                                                          const WorkspaceRootLookup& workspace_root);

}  // namespace tolvex::assistant_resources::code_intel

TOLVEX_DECLARE_RECORD(tolvex::assistant_resources::code_intel::CodeIntelPosition);
TOLVEX_DECLARE_RECORD(tolvex::assistant_resources::code_intel::CodeIntelRange);
TOLVEX_DECLARE_RECORD(tolvex::assistant_resources::code_intel::CodeIntelLocation);
TOLVEX_DECLARE_RECORD(tolvex::assistant_resources::code_intel::CodeIntelRequest);
TOLVEX_DECLARE_RECORD(tolvex::assistant_resources::code_intel::CodeIntelDefinitionResponse);
TOLVEX_DECLARE_RECORD(tolvex::assistant_resources::code_intel::CodeIntelReferencesResponse);
