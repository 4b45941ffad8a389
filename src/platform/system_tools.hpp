#pragma once
// System tools are started by absolute path from the system's own program folders, never found
// through the search path, so a program planted in a folder on PATH is never run in their place.
#include <filesystem>
#include <optional>
#include <span>
#include <string_view>

namespace dv::platform {

// `name` as an executable regular file in the first of `folders` that holds one; none for a name
// that is empty or holds a path separator or "..".
std::optional<std::filesystem::path> find_executable_in(std::span<const std::filesystem::path> folders,
                                                        std::string_view name);

// The folders searched, in order.
std::span<const std::filesystem::path> system_tool_folders();

// The executable regular file `name` in the first system folder that holds one; none for a
// missing tool or a name that is empty or holds a path separator or "..".
std::optional<std::filesystem::path> find_system_tool(std::string_view name);

// As find_system_tool, but a missing tool throws std::runtime_error with a text for the user.
std::filesystem::path require_system_tool(std::string_view name);

}  // namespace dv::platform
