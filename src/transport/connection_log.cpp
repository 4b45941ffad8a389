#include "transport/connection_log.hpp"

#include "core/files.hpp"
#include "platform/known_folders.hpp"

namespace dv::transport {

void append_data_log(const std::optional<std::filesystem::path>& folder, std::string_view file,
                     std::string_view message, std::chrono::system_clock::time_point now) {
  if (!folder) return;  // never the current directory
  try {
    std::filesystem::create_directories(*folder);
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
    append_line(*folder / file, log_line(seconds < 0 ? 0 : seconds, message));
  } catch (const std::exception&) {
    // a diagnostic line is not worth failing the link for
  }
}

void append_connection_log(std::string_view message) {
  append_data_log(platform::data_folder(), "connection.log", message);
}

}  // namespace dv::transport
