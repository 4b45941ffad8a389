#pragma once
// Showing a file or a folder to the user in the desktop's file manager.
#include <filesystem>
#include <string>

#include "core/expected.hpp"
#include "platform/url_launcher.hpp"

namespace dv::platform {

// Opens the folder with the desktop's handler (xdg-open) without waiting for it; a failure to start
// it is ignored.
void reveal_in_file_manager(const std::filesystem::path& folder);

// Asks the file manager on the session bus (org.freedesktop.FileManager1.ShowItems) to show the
// file selected; without one, opens the file's folder through `launcher`. The error text when
// neither worked.
Expected<void> show_in_file_manager(const std::filesystem::path& file, UrlLauncher& launcher);

// "file://" followed by the absolute path, each byte outside the unreserved set percent-encoded.
std::string file_uri(const std::filesystem::path& file);

}  // namespace dv::platform
