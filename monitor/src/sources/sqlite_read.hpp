#pragma once
// Read-only SQLite queries over the agents' databases: opened with SQLITE_OPEN_READONLY, every
// outside value bound as a parameter, never written into the SQL text.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace dv::monitor {

// A column value: null, a 64-bit integer, or the column's text form (real, text, blob).
using SqlValue = std::variant<std::monostate, std::int64_t, std::string>;
using SqlRow = std::vector<SqlValue>;  // c0, c1, ...
using SqlParam = std::variant<std::int64_t, std::string>;

// At most max_rows rows; no rows when the database is missing or cannot be opened or prepared;
// the rows read so far when a step fails.
std::vector<SqlRow> read_sqlite_rows(const std::filesystem::path& db, const std::string& sql,
                                     const std::vector<SqlParam>& params = {}, std::size_t max_rows = 16);
// First column of the first row, or nullopt.
std::optional<SqlValue> read_sqlite_scalar(const std::filesystem::path& db, const std::string& sql,
                                           const std::vector<SqlParam>& params = {});

}  // namespace dv::monitor
