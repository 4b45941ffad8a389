/*
 * Each command packs its work into a job, sends it to the runtime's blocking pool and awaits the
 * result, so slow transfers do not hold up the calling thread. The settings are copied into the
 * job before it is handed over, so one download keeps the same settings throughout.
 */
#include "downloads/download_commands.hpp"

#include "downloads/download_settings.hpp"
#include "downloads/installer_download.hpp"
#include "downloads/layer_presets.hpp"
#include "downloads/signed_manifest.hpp"

namespace dv::downloads {

Task<std::string> fetch_app_manifest(Runtime& runtime) {
  auto job = [settings = download_settings()] { return fetch_signed_manifest(settings, kAppManifestKey); };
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

Task<std::string> client_download_installer(CommandContext& ctx, std::string platform, std::string filename,
                                            std::string sha256) {
  // The request owns its strings, but the app is captured by reference and has to outlive the job.
  // Progress may be emitted from a pool thread.
  auto job = [&app = ctx.app, settings = download_settings(),
              request = InstallerRequest{std::move(platform), std::move(filename), std::move(sha256)}] {
    const auto emit = [&app](const Json& payload) { app.emit("client_download_progress", payload); };
    return download_installer(settings, request, std::nullopt, emit).string();
  };
  co_return co_await ctx.runtime.blocking(std::move(job));
}

}  // namespace dv::downloads
