#pragma once
// The client installer download: streamed from the download host into the user's Downloads folder
// under a temporary name, hashed on the way, and moved to its own name only when its digest matches
// the one from the signed client manifest.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.hpp"
#include "downloads/download_settings.hpp"

namespace dv::downloads {

inline constexpr std::uint64_t kInstallerLimit = 512ull * 1024 * 1024;

// Throws CommandFailure "Unsupported platform" unless the platform is "windows", "macos" or "linux".
void check_installer_platform(std::string_view platform);

// The Downloads folder, created when missing; the system's temporary folder when there is none.
std::filesystem::path user_downloads_dir();

// The payload of "client_download_progress".
Json download_progress(std::uint64_t downloaded, std::uint64_t total, std::string_view filename);

struct InstallerRequest {
  std::string platform;
  std::string filename;  // as the manifest lists it, possibly with "/" sub-folders
  std::string sha256;
};

// Blocking: validates, downloads, verifies and saves into `downloads_dir` (none: the user's, found
// only once the arguments have passed); the saved path. `progress` receives each event payload. Throws CommandFailure
// with the text the page shows; on any failure after the temporary file was made it is gone, and a file already saved
// under the name stays untouched.
std::filesystem::path download_installer(const DownloadSettings& settings, const InstallerRequest& request,
                                         const std::optional<std::filesystem::path>& downloads_dir,
                                         const std::function<void(const Json&)>& progress);

}  // namespace dv::downloads
