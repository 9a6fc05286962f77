#pragma once
// What the user typed into the composer: fragments in order of last use and
// how often each was used, in "inputHistory.json" of the application home.
// Changes are read-modify-write under the file's lock with an atomic replace;
// a file that does not parse is kept aside as "inputHistory.json.corrupt-<ms>"
// and the history starts over.

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/result.h"
#include "types/json_codec.h"

namespace tolvex::input_history {

inline constexpr size_t kMaxItems = 200;
inline constexpr size_t kMaxCounts = 200;

// The shape of the history document, for the commands' answers (which pass
// the document on as it is read or written).
struct InputHistoryDocument {
  std::map<std::string, std::int64_t> counts;
  std::vector<std::string> items;
};

// Commands.
Result<nlohmann::json> input_history_read();
Result<nlohmann::json> input_history_record(const std::vector<std::string>& fragments);
Result<nlohmann::json> input_history_delete(std::string_view item);
Status input_history_clear();

// The history document: the empty one is {"counts": {}, "items": []}.
nlohmann::json empty_history();
// The pure change of record, for a document as read.
nlohmann::json record_into(const nlohmann::json& document, const std::vector<std::string>& fragments);
nlohmann::json delete_from(const nlohmann::json& document, std::string_view item);

}  // namespace tolvex::input_history

TOLVEX_DECLARE_RECORD(tolvex::input_history::InputHistoryDocument);
