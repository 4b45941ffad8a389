#pragma once
// Lines about how keyboard links ended, appended to files in the data folder for diagnosis.
#include <chrono>
#include <filesystem>
#include <optional>
#include <string_view>

namespace dv::transport {

// Appends "[<seconds since the epoch>] <message>" as one whole line to <folder>/<file>, creating
// the folder when needed. No folder known: nothing is written. Never fails towards the caller.
void append_data_log(const std::optional<std::filesystem::path>& folder, std::string_view file,
                     std::string_view message,
                     std::chrono::system_clock::time_point now = std::chrono::system_clock::now());

// "connection.log" in the data folder.
void append_connection_log(std::string_view message);

}  // namespace dv::transport
