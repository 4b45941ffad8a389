/*
 * Runs one query per call on a connection of its own: open, prepare, bind, step, copy the columns,
 * then finalize and close. Failures are not reported as such; the caller just gets fewer rows or
 * none.
 */
#include "sources/sqlite_read.hpp"

#include <sqlite3.h>

namespace dv::monitor {

std::vector<SqlRow> read_sqlite_rows(const std::filesystem::path& db, const std::string& sql,
                                     const std::vector<SqlParam>& params, std::size_t max_rows) {
  std::vector<SqlRow> rows;
  std::error_code ec;
  if (db.empty() || !std::filesystem::is_regular_file(db, ec)) return rows;
  sqlite3* conn = nullptr;
  if (sqlite3_open_v2(db.c_str(), &conn, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    // SQLite usually hands out a connection even when opening fails, and it has to be closed; a
    // null one is accepted.
    sqlite3_close(conn);
    return rows;
  }
  // Waits up to 200 ms for a lock held by another connection before a step gives up.
  sqlite3_busy_timeout(conn, 200);
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(conn, sql.c_str(), -1, &stmt, nullptr) == SQLITE_OK && stmt) {
    bool bound = true;
    for (size_t i = 0; i < params.size() && bound; ++i) {
      // SQLite numbers parameters from 1, so params[0] binds to ?1.
      const int at = static_cast<int>(i + 1);
      if (const auto* n = std::get_if<std::int64_t>(&params[i]))
        bound = sqlite3_bind_int64(stmt, at, *n) == SQLITE_OK;
      else {
        const auto& s = std::get<std::string>(params[i]);
        bound = sqlite3_bind_text(stmt, at, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT) == SQLITE_OK;
      }
    }
    // The row limit is tested before stepping, so no row is fetched only to be thrown away. A
    // failed bind skips the loop entirely.
    while (bound && rows.size() < max_rows && sqlite3_step(stmt) == SQLITE_ROW) {
      SqlRow row;
      const int n = sqlite3_column_count(stmt);
      for (int c = 0; c < n; ++c) {
        switch (sqlite3_column_type(stmt, c)) {
          case SQLITE_NULL:
            row.emplace_back(std::monostate{});
            break;
          case SQLITE_INTEGER:
            row.emplace_back(static_cast<std::int64_t>(sqlite3_column_int64(stmt, c)));
            break;
          default: {
            const auto* text = sqlite3_column_text(stmt, c);
            // Asked for after the text, since that call may convert the value and change its
            // length. The explicit length also keeps embedded zero bytes.
            const int bytes = sqlite3_column_bytes(stmt, c);
            row.emplace_back(text ? std::string(reinterpret_cast<const char*>(text), static_cast<size_t>(bytes))
                                  : std::string());
          }
        }
      }
      rows.push_back(std::move(row));
    }
  }
  // The statement must go first: sqlite3_close refuses a connection that still has one.
  sqlite3_finalize(stmt);
  sqlite3_close(conn);
  return rows;
}

std::optional<SqlValue> read_sqlite_scalar(const std::filesystem::path& db, const std::string& sql,
                                           const std::vector<SqlParam>& params) {
  auto rows = read_sqlite_rows(db, sql, params, 1);
  // A stored NULL is returned as a monostate value, which differs from nullopt for no row.
  if (rows.empty() || rows.front().empty()) return std::nullopt;
  return rows.front().front();
}

}  // namespace dv::monitor
