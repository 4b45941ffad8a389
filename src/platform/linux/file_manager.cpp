#include "platform/file_manager.hpp"

#include "platform/process_spawn.hpp"
#include "platform/system_tools.hpp"

namespace dv::platform {

void reveal_in_file_manager(const std::filesystem::path& folder) {
  if (auto opener = find_system_tool("xdg-open")) spawn_detached(*opener, {folder.string()});
}

}  // namespace dv::platform
