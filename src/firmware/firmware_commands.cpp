/*
 * Runs the firmware commands by packing each one's settings and arguments into a job for the
 * blocking pool, while the drive lookup reads the mount table directly. Fetching the manifest
 * records its image digests, which a later write depends on. A process-wide flag keeps the
 * lookup's background mounting to one pass.
 */
#include "firmware/firmware_commands.hpp"

#include <atomic>

#include "downloads/download_settings.hpp"
#include "downloads/signed_manifest.hpp"
#include "firmware/firmware_assets.hpp"
#include "firmware/uf2_drive.hpp"
#include "firmware/verified_firmware.hpp"

namespace dv::firmware {
namespace {

std::string_view as_text(const shell::Bytes& bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// One pass at a time: a disk service that is slow to answer holds one blocking thread, not one per
// probe of the pages.
std::atomic<bool> mount_pass_running{false};

Task<void> mount_pass(Runtime& runtime, std::shared_ptr<platform::DriveMounter> mounter) {
  // The job shares ownership of the mounter, so replacing the settings meanwhile does not destroy
  // it.
  auto job = [mounter] { mount_uf2_drives(*mounter); };
  co_await runtime.blocking(std::move(job));
  mount_pass_running = false;
}

// The lookup answers at once from the mount table; a drive this pass mounts is found by the pages'
// next probe.
void start_mount_pass(Runtime& runtime, std::shared_ptr<platform::DriveMounter> mounter) {
  // The exchange reads and sets the flag in one step, so two callers cannot both start a pass.
  if (mount_pass_running.exchange(true)) return;
  runtime.spawn(mount_pass(runtime, std::move(mounter)));
}

}  // namespace

Task<std::string> fetch_firmware_manifest(Runtime& runtime) {
  // The settings are copied when the command starts; a later replacement does not affect this job.
  auto job = [settings = downloads::download_settings()] {
    auto text = downloads::fetch_signed_manifest(settings, downloads::kFirmwareManifestKey);
    // Reached only once the signature has been verified, since the fetch throws otherwise.
    remember_verified_firmware(text);
    return text;
  };
  co_return co_await runtime.blocking(std::move(job));
}

Task<Json> download_firmware_asset(Runtime& runtime, std::string name, std::string sha256) {
  auto job = [settings = downloads::download_settings(), name = std::move(name), sha256 = std::move(sha256)] {
    const std::string image = read_firmware_asset(settings, name, sha256);
    Json bytes = Json::array();
    auto& list = bytes.get_ref<Json::array_t&>();
    list.reserve(image.size());
    // The cast keeps bytes in 0 to 255: 0xFF is listed as 255, not -1.
    for (const char c : image) list.emplace_back(static_cast<unsigned char>(c));
    return bytes;
  };
  co_return co_await runtime.blocking(std::move(job));
}

Json find_uf2_drive(Runtime& runtime) {
  const auto settings = downloads::download_settings();
  const auto drive = first_uf2_drive(settings.mount_table);
  // This call still answers null even when it starts a pass.
  if (!drive && settings.drive_mounter) start_mount_pass(runtime, settings.drive_mounter);
  return drive ? Json(drive->string()) : Json(nullptr);
}

Task<void> write_uf2_to_drive(Runtime& runtime, std::string drive, shell::Bytes data, std::string sha256) {
  // The job owns the image bytes, because as_text gives only a view of them.
  auto job = [table = downloads::download_settings().mount_table, drive = std::move(drive), data = std::move(data),
              sha256 = std::move(sha256)] { write_uf2_firmware(table, drive, as_text(data), sha256); };
  co_await runtime.blocking(std::move(job));
}

}  // namespace dv::firmware
