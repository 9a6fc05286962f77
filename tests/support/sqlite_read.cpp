/*
 * Runs one query on a database file and copies the whole result out as text, so nothing returned
 * depends on the connection.
 */
#include "support/sqlite_read.h"

#include <sqlite3.h>

#include <memory>

namespace tolvex::testing {

Result<std::vector<std::vector<std::optional<std::string>>>> sqlite_rows(const std::filesystem::path& db,
                                                                         const std::string& sql) {
  sqlite3* raw = nullptr;
  int rc = sqlite3_open_v2(db.c_str(), &raw, SQLITE_OPEN_READONLY, nullptr);
  // SQLite usually hands out a handle even when opening fails, and it must be closed too, so it is
  // owned before the check.
  std::unique_ptr<sqlite3, decltype(&sqlite3_close)> handle(raw, sqlite3_close);
  if (rc != SQLITE_OK) return Err("cannot open " + db.string() + ": " + sqlite3_errstr(rc));
  sqlite3_stmt* stmt_raw = nullptr;
  if (sqlite3_prepare_v2(raw, sql.c_str(), -1, &stmt_raw, nullptr) != SQLITE_OK)
    return Err(std::string("bad query: ") + sqlite3_errmsg(raw));
  // Declared after the connection and so finalized before it: sqlite3_close refuses while a
  // statement is open.
  std::unique_ptr<sqlite3_stmt, decltype(&sqlite3_finalize)> stmt(stmt_raw, sqlite3_finalize);
  std::vector<std::vector<std::optional<std::string>>> rows;
  while ((rc = sqlite3_step(stmt_raw)) == SQLITE_ROW) {
    auto& row = rows.emplace_back();
    for (int i = 0; i < sqlite3_column_count(stmt_raw); ++i) {
      // The pointer lasts only until the next step, hence the copy.
      auto text = sqlite3_column_text(stmt_raw, i);
      if (text) row.emplace_back(reinterpret_cast<const char*>(text));
      else row.emplace_back(std::nullopt);
    }
  }
  // An error midway drops the rows already read.
  if (rc != SQLITE_DONE) return Err(std::string("query failed: ") + sqlite3_errmsg(raw));
  return rows;
}

}  // namespace tolvex::testing
