#pragma once
// Reading a small file that another program may have replaced by something else.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace dv {

// The whole content of `file` when it is a regular file (a symbolic link at that path is not
// followed) of at most `max_bytes`; nullopt otherwise or when it cannot be read.
std::optional<std::string> read_regular_file_at_most(const std::filesystem::path& file, std::uintmax_t max_bytes);

}  // namespace dv
