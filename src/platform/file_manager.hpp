#pragma once
// Showing a folder to the user in the desktop's file manager.
#include <filesystem>

namespace dv::platform {

// Opens the folder with the desktop's handler (xdg-open) without waiting for it; a failure to start
// it is ignored.
void reveal_in_file_manager(const std::filesystem::path& folder);

}  // namespace dv::platform
