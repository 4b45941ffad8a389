#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace dv::platform {

// This process's command line, program path first; empty when it cannot be read.
std::vector<std::string> process_arguments();

// The absolute path of this process's executable; nullopt when the system does not tell it.
std::optional<std::filesystem::path> own_executable();

}  // namespace dv::platform
