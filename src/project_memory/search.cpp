/*
 * Narrows a set of loaded records to those that match and then cuts one page out of them. Filters
 * and record fields are both lower-cased before they are compared, so matching ignores case. The
 * filter step keeps the given order; sorting happens in the paging step, which therefore needs the
 * whole filtered list to report a correct total.
 */
#include "project_memory/search.h"

#include <algorithm>

#include "core/unicode.h"
#include "project_memory/classification.h"

namespace tolvex::project_memory {

namespace {

// Absent and blank filters both become an empty string, which the caller takes as "no filter".
std::string filter_text(const std::optional<std::string>& text) {
  return text ? lower(unicode::trim(*text)) : std::string();
}

}  // namespace

MemorySearchEntry::MemorySearchEntry(const ProjectMemoryItem& item)
    : kind(lower(item.kind)), importance(lower(item.importance)) {
  for (const auto& tag : item.tags) tags.push_back(lower(tag));
  text.reserve(item.title.size() + item.summary.size() + item.clean_text.size() + 2);
  text += item.title;
  // The spaces keep words of neighbouring fields apart: title "foo" and summary "bar" match "foo
  // bar" but not "foobar".
  text += ' ';
  text += item.summary;
  text += ' ';
  text += item.clean_text;
  text = lower(text);
}

std::vector<std::string> parse_tag_filters(const std::optional<std::string>& tag) {
  std::vector<std::string> out;
  if (!tag) return out;
  std::string_view rest = *tag;
  static constexpr std::string_view kWideComma = "\xEF\xBC\x8C";  // U+FF0C
  while (true) {
    auto comma = rest.find(',');
    auto wide = rest.find(kWideComma);
    // npos is the largest value, so min picks the nearer separator and gives npos when neither is
    // left.
    auto cut = std::min(comma, wide);
    auto piece = lower(unicode::trim(rest.substr(0, cut)));
    if (!piece.empty()) out.push_back(std::move(piece));
    if (cut == std::string_view::npos) break;
    // The wide comma takes three bytes, the plain one a single byte. "A， b,,c" gives "a", "b" and
    // "c".
    rest.remove_prefix(cut + (cut == wide ? kWideComma.size() : 1));
  }
  return out;
}

std::vector<ProjectMemoryItem> filter_project_memory_items(std::vector<ProjectMemoryItem> items,
                                                           std::string_view workspace_id,
                                                           const MemoryFilters& filters) {
  const std::string query = filter_text(filters.query);
  const std::string kind = filter_text(filters.kind);
  const std::string importance = filter_text(filters.importance);
  const auto tags = parse_tag_filters(filters.tag);
  std::vector<ProjectMemoryItem> out;
  for (auto& item : items) {
    // One folder can hold records of several workspaces, so the full id is compared.
    if (!item.live() || item.workspace_id != workspace_id) continue;
    if (!kind.empty() && lower(item.kind) != kind) continue;
    if (!importance.empty() && lower(item.importance) != importance) continue;
    // The lower-cased entry copies a record's texts, so it is built after the cheaper checks and
    // just for tag or query filters.
    if (!tags.empty() || !query.empty()) {
      MemorySearchEntry entry(item);
      // One shared tag is enough, and it must match as a whole; the query matches any part of the
      // text.
      if (!tags.empty() && std::ranges::none_of(entry.tags, [&](const std::string& t) {
            return std::ranges::find(tags, t) != tags.end();
          }))
        continue;
      if (!query.empty() && entry.text.find(query) == std::string::npos) continue;
    }
    out.push_back(std::move(item));
  }
  return out;
}

ProjectMemoryListResult page_project_memory_items(std::vector<ProjectMemoryItem> items,
                                                  std::optional<std::uint64_t> page,
                                                  std::optional<std::uint64_t> page_size) {
  std::ranges::stable_sort(items, std::greater<>(), &ProjectMemoryItem::updated_at);
  ProjectMemoryListResult result;
  result.total = items.size();
  // A size of 0 becomes 1, and 1000 becomes 200.
  std::uint64_t size = std::clamp<std::uint64_t>(page_size.value_or(50), 1, 200);
  std::uint64_t first = 0;
  // A page number too large to multiply counts as past the end: no items, but the total is already
  // set.
  if (__builtin_mul_overflow(page.value_or(0), size, &first) || first >= result.total) return result;
  auto last = std::min<std::uint64_t>(first + size, result.total);
  result.items.assign(std::make_move_iterator(items.begin() + static_cast<std::ptrdiff_t>(first)),
                      std::make_move_iterator(items.begin() + static_cast<std::ptrdiff_t>(last)));
  return result;
}

}  // namespace tolvex::project_memory
