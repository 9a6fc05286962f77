#pragma once
// Listing a workspace's memories: filters, search text, newest first, pages.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "project_memory/model.h"

namespace tolvex::project_memory {

struct MemoryFilters {
  std::optional<std::string> query;
  std::optional<std::string> kind;
  std::optional<std::string> importance;
  std::optional<std::string> tag;
};

// A record with the lower-cased forms the filters compare.
struct MemorySearchEntry {
  std::string kind;
  std::string importance;
  std::vector<std::string> tags;
  std::string text;  // title, summary and clean text

  explicit MemorySearchEntry(const ProjectMemoryItem& item);
};

// The pieces between "," and "，", trimmed and lower-cased; empty ones dropped.
std::vector<std::string> parse_tag_filters(const std::optional<std::string>& tag);

// The live records of the workspace that pass every filter, in given order.
std::vector<ProjectMemoryItem> filter_project_memory_items(std::vector<ProjectMemoryItem> items,
                                                           std::string_view workspace_id, const MemoryFilters& filters);

// Sorted newest first (stable), then cut to the page: size 50 when absent,
// at least 1, at most 200; page is zero-based.
ProjectMemoryListResult page_project_memory_items(std::vector<ProjectMemoryItem> items,
                                                  std::optional<std::uint64_t> page,
                                                  std::optional<std::uint64_t> page_size);

}  // namespace tolvex::project_memory
