#pragma once
// File writes that never leave a half-written file behind, and whole-line log appends.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace dv {

// Writes bytes to "<target>.tmp", flushes it to disk and renames it over target.
// Throws std::system_error (the target is untouched) on failure.
void write_file_atomic(const std::filesystem::path& target, std::string_view bytes,
                       std::filesystem::perms mode = std::filesystem::perms::owner_read |
                                                     std::filesystem::perms::owner_write |
                                                     std::filesystem::perms::group_read |
                                                     std::filesystem::perms::others_read);

// As write_file_atomic, without waiting for the bytes to reach the disk: for status files replaced
// every second, where losing the last one in a crash is harmless and a flush a second is not. The
// new file is swapped in where the file system can, so that its bytes need not reach the disk at
// all before the next replace; after a crash the file may then be empty.
void write_file_replace(const std::filesystem::path& target, std::string_view bytes);

// Appends one line with a single O_APPEND write, so concurrent writers never interleave within a
// line. A missing newline is added. A link in the file's place is refused. Throws
// std::system_error on failure.
void append_line(const std::filesystem::path& file, std::string_view line);

// Replaces the file's content in place (a reader may see it empty for a moment); a link in the
// file's place is refused. Throws std::system_error on failure.
void write_file_in_place(const std::filesystem::path& file, std::string_view bytes);

// "[<seconds since the epoch>] <message>", the program's log line form.
std::string log_line(std::int64_t epoch_seconds, std::string_view message);

// Reads a whole file; throws std::system_error when it cannot be read.
std::string read_file(const std::filesystem::path& file);

// The whole content of a regular file of at most `max_bytes` that is not a link; nullopt for a
// missing, unreadable, linked, special or larger file (nothing beyond the limit is read).
std::optional<std::string> read_small_file(const std::filesystem::path& file, std::size_t max_bytes);

}  // namespace dv
