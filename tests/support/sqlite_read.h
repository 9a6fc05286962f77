#pragma once
// Reads an SQLite database that a program under test wrote (opencode's store).

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/result.h"

namespace tolvex::testing {

// The rows of a query, each column as text (nullopt for NULL). The database
// is opened read-only.
Result<std::vector<std::vector<std::optional<std::string>>>> sqlite_rows(const std::filesystem::path& db,
                                                                         const std::string& sql);

}  // namespace tolvex::testing
