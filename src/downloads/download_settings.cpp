#include "downloads/download_settings.hpp"

#include <cstdlib>
#include <mutex>
#include <optional>

#include "core/files.hpp"
#include "downloads/build_settings.hpp"
#include "platform/file_manager.hpp"

namespace dv::downloads {
namespace {

std::string env_text(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string(v) : std::string();
}

// Mounting a drive is quick; a service that takes longer than this is not waited for.
constexpr std::chrono::milliseconds kDiskServiceLimit{10'000};

std::mutex settings_mutex;
std::optional<DownloadSettings> current;

}  // namespace

DownloadSettings build_download_settings() {
  DownloadSettings s;
  s.host = build::kDownloadHost;
  s.manifest_key = build::kManifestPublicKey;
  s.reveal_folder = [](const std::filesystem::path& folder) { platform::reveal_in_file_manager(folder); };
  s.drive_mounter = platform::system_drive_mounter(kDiskServiceLimit);
  if constexpr (build::kTestSettings) {
    s.ca_file = env_text("DV_TEST_DOWNLOAD_CA");
    s.connect_to = env_text("DV_TEST_DOWNLOAD_CONNECT_TO");
    if (auto key = env_text("DV_TEST_MANIFEST_KEY"); !key.empty()) s.manifest_key = key;
    if (auto table = env_text("DV_TEST_MOUNT_TABLE"); !table.empty()) {
      // Fake drives in a table of their own: a real drive mounted now would not be in it.
      s.mount_table = table;
      s.drive_mounter = nullptr;
    }
    if (auto log = env_text("DV_TEST_REVEAL_LOG"); !log.empty()) {
      s.reveal_folder = [log](const std::filesystem::path& folder) {
        try {
          append_line(log, folder.string());
        } catch (const std::exception&) {
          // A test's record of the reveal: its failure is the test's to notice, not the download's.
        }
      };
    }
  }
  return s;
}

DownloadSettings download_settings() {
  std::lock_guard lock(settings_mutex);
  if (!current) current = build_download_settings();
  return *current;
}

void use_download_settings(DownloadSettings settings) {
  std::lock_guard lock(settings_mutex);
  current = std::move(settings);
}

}  // namespace dv::downloads
