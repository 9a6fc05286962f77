#pragma once
// Java and Kotlin source indexes (declared class, collaborator fields, method
// bodies) and the static call chains resolved from a handler through them.

#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "project_map_api_contracts/types.h"

namespace tolvex::project_map_api_contracts {

using FileContents = std::map<std::string, std::string_view>;

// One (path, index) pair per Java or Kotlin file, in scan order.
std::vector<std::pair<std::string, JavaSourceIndex>> build_java_source_indexes(
    std::span<const ScannedFileText> files);
JavaSourceIndex build_java_source_index(const ScannedFile& file, std::string_view content);

// The indexes by file path, and every indexed method by name in the order a
// search over the files in byte order of their paths (methods in file order)
// meets them, so a call site finds its first match without scanning them all.
struct JavaSourceIndexes {
  std::map<std::string, JavaSourceIndex> by_path;
  std::unordered_map<std::string, std::vector<const JavaIndexedMethod*>> by_method_name;

  JavaSourceIndexes() = default;
  JavaSourceIndexes(const JavaSourceIndexes&) = delete;
  JavaSourceIndexes& operator=(const JavaSourceIndexes&) = delete;
  JavaSourceIndexes(JavaSourceIndexes&&) = default;
  JavaSourceIndexes& operator=(JavaSourceIndexes&&) = default;
};
JavaSourceIndexes index_java_sources(std::vector<std::pair<std::string, JavaSourceIndex>> pairs);

std::optional<ApiCallChain> extract_java_resolved_api_call_chain(const std::string& endpoint_id,
                                                                 const ApiRouteCandidate& route,
                                                                 const FileContents& contents,
                                                                 const JavaSourceIndexes& indexes,
                                                                 std::string_view observed_at);

}  // namespace tolvex::project_map_api_contracts
