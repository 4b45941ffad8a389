#include "downloads/download_commands.hpp"

#include <atomic>

#include "downloads/download_settings.hpp"
#include "downloads/installer_download.hpp"
#include "downloads/signed_manifest.hpp"
#include "firmware/firmware_assets.hpp"
#include "firmware/uf2_drive.hpp"
#include "firmware/verified_firmware.hpp"

namespace dv::client_update {
namespace {

std::string_view as_text(const shell::Bytes& bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// One pass at a time: a disk service that is slow to answer holds one blocking thread, not one per
// probe of the pages.
std::atomic<bool> mount_pass_running{false};

Task<void> mount_pass(Runtime& runtime, std::shared_ptr<platform::DriveMounter> mounter) {
  auto job = [mounter] { mount_uf2_drives(*mounter); };
  co_await runtime.blocking(std::move(job));
  mount_pass_running = false;
}

// The lookup answers at once from the mount table; a drive this pass mounts is found by the pages'
// next probe.
void start_mount_pass(Runtime& runtime, std::shared_ptr<platform::DriveMounter> mounter) {
  if (mount_pass_running.exchange(true)) return;
  runtime.spawn(mount_pass(runtime, std::move(mounter)));
}

}  // namespace

Task<std::string> fetch_app_manifest(Runtime& runtime) {
  auto job = [settings = download_settings()] { return fetch_signed_manifest(settings, kAppManifestKey); };
  co_return co_await runtime.blocking(std::move(job));
}

Task<std::string> fetch_firmware_manifest(Runtime& runtime) {
  auto job = [settings = download_settings()] {
    auto text = fetch_signed_manifest(settings, kFirmwareManifestKey);
    remember_verified_firmware(text);
    return text;
  };
  co_return co_await runtime.blocking(std::move(job));
}

Task<std::string> fetch_layer_preset_index(Runtime& runtime) {
  auto job = [settings = download_settings()] { return read_layer_preset_index(settings); };
  co_return co_await runtime.blocking(std::move(job));
}

Task<std::string> fetch_layer_preset(Runtime& runtime, std::string file) {
  auto job = [settings = download_settings(), file = std::move(file)] { return read_layer_preset(settings, file); };
  co_return co_await runtime.blocking(std::move(job));
}

Task<Json> download_firmware_asset(Runtime& runtime, std::string name, std::string sha256) {
  auto job = [settings = download_settings(), name = std::move(name), sha256 = std::move(sha256)] {
    const std::string image = read_firmware_asset(settings, name, sha256);
    Json bytes = Json::array();
    auto& list = bytes.get_ref<Json::array_t&>();
    list.reserve(image.size());
    for (const char c : image) list.emplace_back(static_cast<unsigned char>(c));
    return bytes;
  };
  co_return co_await runtime.blocking(std::move(job));
}

Json find_uf2_drive(Runtime& runtime) {
  const auto settings = download_settings();
  const auto drive = first_uf2_drive(settings.mount_table);
  if (!drive && settings.drive_mounter) start_mount_pass(runtime, settings.drive_mounter);
  return drive ? Json(drive->string()) : Json(nullptr);
}

Task<void> write_uf2_to_drive(Runtime& runtime, std::string drive, shell::Bytes data, std::string sha256) {
  auto job = [table = download_settings().mount_table, drive = std::move(drive), data = std::move(data),
              sha256 = std::move(sha256)] { write_uf2_firmware(table, drive, as_text(data), sha256); };
  co_await runtime.blocking(std::move(job));
}

Task<std::string> client_download_installer(CommandContext& ctx, std::string platform, std::string filename,
                                            std::string sha256) {
  auto job = [&app = ctx.app, settings = download_settings(),
              request = InstallerRequest{std::move(platform), std::move(filename), std::move(sha256)}] {
    const auto emit = [&app](const Json& payload) { app.emit("client_download_progress", payload); };
    return download_installer(settings, request, std::nullopt, emit).string();
  };
  co_return co_await ctx.runtime.blocking(std::move(job));
}

}  // namespace dv::client_update
