/*
 * Answers whether the profile names the observer, whether that entry points at our plug-in folder,
 * and whether the files there match the carried ones. The checks build on one lookup in the
 * manifest, which is read again for each question, so an answer reflects the disk at that moment.
 * The process check stands apart and reports an error, because a caller must not take an unknown
 * state for a closed app.
 */
#include "deepseek_observer/profile_state.hpp"

#include "core/bounded_read.hpp"
#include "core/json.hpp"
#include "core/json_input.hpp"
#include "deepseek_observer/deepseek_discovery.hpp"
#include "deepseek_observer/plugin_files.hpp"

#include <algorithm>

namespace dv::deepseek_observer {
namespace fs = std::filesystem;

namespace {

// Large enough for any profile; a file beyond it is not the app's manifest.
constexpr std::uintmax_t kMostManifestBytes = 16 << 20;

// The value the profile manifest holds for the observer's package, if any.
std::optional<Json> registration() {
  const auto path = deepseek_profile_manifest_path();
  if (!path) return std::nullopt;
  const auto text = read_bounded_file(*path, kMostManifestBytes);
  if (!text) return std::nullopt;
  const Json manifest = parse_bounded_json(*text);
  if (manifest.is_discarded()) return std::nullopt;
  // The value at "/dependencies/<package name>".
  if (!manifest.is_object()) return std::nullopt;
  const auto dependencies = manifest.find("dependencies");
  if (dependencies == manifest.end() || !dependencies->is_object()) return std::nullopt;
  const auto value = dependencies->find(std::string(kPackageName));
  if (value == dependencies->end()) return std::nullopt;
  // A null value still counts as registered, because the optional then holds a JSON null.
  return *value;
}

}  // namespace

// For example, "C:\dv\plugin\" becomes "C:/dv/plugin". Letter case is left alone.
std::string normalized_link_target(std::string_view path) {
  std::string text(path);
  std::replace(text.begin(), text.end(), '\\', '/');
  while (!text.empty() && text.back() == '/') text.pop_back();
  return text;
}

bool deepseek_observer_registered() { return registration().has_value(); }

bool deepseek_observer_from_managed_dir() {
  const auto dir = deepseek_integration_dir();
  const auto value = registration();
  if (!value || !value->is_string() || !dir.has_value()) return false;
  const auto& text = value->get_ref<const std::string&>();
  if (!text.starts_with("link:")) return false;
  return normalized_link_target(std::string_view(text).substr(5)) == normalized_link_target((*dir).string());
}

bool deepseek_observer_needs_update() {
  if (!deepseek_observer_registered()) return false;
  const auto dir = deepseek_integration_dir();
  // A registration that points elsewhere needs an update whatever its files hold, so they are not
  // compared.
  if (!dir.has_value() || !deepseek_observer_from_managed_dir()) return true;
  for (const auto& file : deepseek_plugin_files()) {
    // The carried size is the read limit: a longer file fails the read and counts as different
    // without being loaded whole.
    const auto written = read_bounded_file((*dir) / file.name, file.bytes.size());
    if (!written || *written != file.bytes) return true;
  }
  return false;
}

Expected<bool> deepseek_desktop_running(const platform::ProcessLister& processes) {
  try {
    return platform::program_running(processes, kExeName);
  } catch (const std::exception&) {
    return unexpected(std::string("无法检查 DeepSeek 是否仍在运行"));
  }
}

}  // namespace dv::deepseek_observer
