#pragma once
// File writes that never leave a half-written file behind, and whole-line log appends.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace dv {

// Writes bytes to a new temporary file of its own beside the target ("<name>.XXXXXX.tmp", so that
// parallel writes never share one), flushes it to disk and renames it over target. Writes of one
// file from this process take turns; readers see the old file or the new one, never a part.
// Temporaries of the target that a writer left behind (killed before its rename) are removed by a
// later writer once they are 10 minutes old, an age no writer in progress reaches.
// Throws std::system_error (the target is untouched, the temporary removed) on failure; a folder
// in the target's place stays there.
void write_file_atomic(const std::filesystem::path& target, std::string_view bytes,
                       std::filesystem::perms mode = std::filesystem::perms::owner_read |
                                                     std::filesystem::perms::owner_write |
                                                     std::filesystem::perms::group_read |
                                                     std::filesystem::perms::others_read);

// A new file at `target` made from bytes written piece by piece: `fill` writes them to the
// descriptor of a temporary file beside it, which is flushed and moved into place only once whole.
// An existing target is never replaced (EEXIST). Throws std::system_error, or what `fill` throws,
// with nothing left at the target and the temporary removed.
void write_new_file(const std::filesystem::path& target, const std::function<void(int fd)>& fill,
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

// "[<seconds since the epoch>] <message>", the program's log line form.
std::string log_line(std::int64_t epoch_seconds, std::string_view message);

// Reads a whole regular file of any size (links followed); throws std::system_error when it cannot
// be read. Only for files this program alone writes: anything another program can touch is read
// through read_bounded_file (core/bounded_read.hpp) with a cap.
std::string read_file(const std::filesystem::path& file);

}  // namespace dv
