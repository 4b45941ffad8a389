/*
 * Turns the observer's settings into JSON and back, and keeps them in one file of the data folder.
 * Loading runs path, bounded read, parse and executable check in turn, and a failure at any of
 * them gives the same empty result; saving reports which step failed as text for the user. The
 * form is checked in parse_observer_config() alone, so that function and observer_config_json()
 * must agree on keys and types.
 */
#include "trae_observer/observer_config.hpp"

#include "core/bounded_read.hpp"
#include "core/files.hpp"
#include "core/json_strict.hpp"
#include "core/os_error.hpp"
#include "monitor_contract/data_folder_files.hpp"
#include "trae_observer/trae_exe.hpp"

namespace dv::trae_observer {
namespace fs = std::filesystem;

namespace {

// A link field: a string, or null or missing (none); anything else makes the record invalid.
bool read_optional_text(const Json& object, const char* key, std::optional<std::string>& out) {
  // True means the field is acceptable, not that it was there: for null or a missing key `out`
  // stays untouched.
  const auto it = object.find(key);
  if (it == object.end() || it->is_null()) return true;
  if (!it->is_string()) return false;
  out = it->get<std::string>();
  return true;
}

Json text_or_null(const std::optional<std::string>& text) { return text ? Json(*text) : Json(nullptr); }

}  // namespace

Expected<fs::path> trae_observer_config_path() {
  const auto files = monitor::data_folder_files();
  if (!files) return unexpected(std::string("无法定位 APPDATA"));
  return files->trae_observer_config();
}

std::optional<ObserverConfig> parse_observer_config(std::string_view text) {
  const auto json = parse_json_strict(text);
  if (!json || !json->is_object()) return std::nullopt;
  const auto version = json->find("version");
  const auto exe = json->find("exePath");
  const auto port = json->find("port");
  // These three keys are required, while the two link fields below may be absent.
  if (version == json->end() || exe == json->end() || port == json->end() || !exe->is_string()) return std::nullopt;
  const auto version_value = unsigned_value<std::uint8_t>(*version);
  const auto port_value = unsigned_value<std::uint16_t>(*port);
  if (!version_value || !port_value) return std::nullopt;
  ObserverConfig config;
  config.version = *version_value;
  config.exe_path = exe->get<std::string>();
  config.port = *port_value;
  if (!read_optional_text(*json, "shortcutPath", config.shortcut_path) ||
      !read_optional_text(*json, "shortcutTarget", config.shortcut_target))
    return std::nullopt;
  // The conversions above only settle type and width. Port 1023 fits 16 bits yet is refused here,
  // 1024 passes; version 2 is refused too.
  if (config.version != 1 || config.port < 1024) return std::nullopt;
  return config;
}

// Null links read back as none, so a valid record survives writing and parsing unchanged.
std::string observer_config_json(const ObserverConfig& config) {
  Json json = Json::object();
  json["version"] = config.version;
  json["exePath"] = config.exe_path;
  json["port"] = config.port;
  json["shortcutPath"] = text_or_null(config.shortcut_path);
  json["shortcutTarget"] = text_or_null(config.shortcut_target);
  return compact_json(json);
}

std::optional<ObserverConfig> load_observer_config() {
  const auto path = trae_observer_config_path();
  if (!path) return std::nullopt;
  const auto text = read_bounded_file(*path, kMostConfigBytes);
  if (!text) return std::nullopt;
  auto config = parse_observer_config(*text);
  // The executable may have been moved or deleted since the save, so a well-formed record alone is
  // not enough.
  if (!config || !validate_trae_exe(config->exe_path)) return std::nullopt;
  return config;
}

Expected<void> save_observer_config(const ObserverConfig& config) {
  const auto path = trae_observer_config_path();
  if (!path) return unexpected(path.error());
  const auto& file = *path;
  std::error_code ec;
  // A folder that already exists leaves `ec` clear, so repeated saves pass.
  fs::create_directories(file.parent_path(), ec);
  if (ec) return unexpected("创建观察器目录失败：" + os_error_text(ec));
  try {
    // Through a temporary file: a failed write leaves the earlier settings whole, and a link at the
    // settings path is replaced, never written through.
    write_file_atomic(file, observer_config_json(config));
  } catch (const std::system_error& e) {
    // Only system errors become text; other exceptions go on to the caller.
    return unexpected("保存观察器配置失败：" + os_error_text(e.code()));
  }
  return {};
}

}  // namespace dv::trae_observer
