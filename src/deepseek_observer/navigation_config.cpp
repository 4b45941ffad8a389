/*
 * Reads, checks and writes the small JSON record that ties the app's executable to a debugging
 * port and a desktop link. Parsing judges the form alone; reading also ties the record to the
 * detected install, so a record left from another install is ignored. Callers see one result for a
 * missing, malformed or outdated record, and react by starting a new one or doing nothing.
 */
#include "deepseek_observer/navigation_config.hpp"

#include "core/bounded_read.hpp"
#include "core/files.hpp"
#include "core/json_strict.hpp"
#include "core/os_error.hpp"

namespace dv::deepseek_observer {
namespace fs = std::filesystem;

namespace {

constexpr std::uintmax_t kMostNavigationBytes = 4096;

template <class T>
std::optional<T> unsigned_member(const Json& object, const char* key) {
  const auto it = object.find(key);
  if (it == object.end()) return std::nullopt;
  return unsigned_value<T>(*it);
}

}  // namespace

std::optional<NavigationConfig> parse_navigation_config(std::string_view text) {
  const auto json = parse_json_strict(text);
  if (!json || !json->is_object()) return std::nullopt;
  const auto version = unsigned_member<std::uint8_t>(*json, "version");
  const auto port = unsigned_member<std::uint16_t>(*json, "port");
  const auto exe = json->find("exePath");
  const auto shortcut = json->find("shortcutPath");
  // Empty strings pass here. An empty shortcut path means no link, while an empty executable path
  // is turned down later, when the record is read.
  if (!version || !port || exe == json->end() || !exe->is_string() || shortcut == json->end() || !shortcut->is_string())
    return std::nullopt;
  if (*version != 1 || *port < 1024) return std::nullopt;
  return NavigationConfig{*version, exe->get<std::string>(), *port, shortcut->get<std::string>()};
}

std::string navigation_config_json(const NavigationConfig& config) {
  Json json = Json::object();
  json["version"] = config.version;
  json["exePath"] = config.exe_path;
  json["port"] = config.port;
  json["shortcutPath"] = config.shortcut_path;
  return compact_json(json);
}

std::optional<NavigationConfig> read_navigation_config(const platform::InstallRoots& roots) {
  const auto path = navigation_config_path();
  if (!path) return std::nullopt;
  const auto text = read_bounded_file(*path, kMostNavigationBytes);
  if (!text) return std::nullopt;
  auto config = parse_navigation_config(*text);
  if (!config) return std::nullopt;
  const auto detected = deepseek_exe_for_cli(roots);
  if (!detected.has_value()) return std::nullopt;
  std::error_code ec;
  // The canonical form lets two spellings of one file compare equal. It needs the file to exist,
  // so a record whose executable is gone sets the error and is dropped.
  const auto recorded = config->exe_path.empty() ? fs::path() : fs::canonical(config->exe_path, ec);
  if (config->exe_path.empty() || ec || recorded != (*detected)) return std::nullopt;
  return config;
}

Expected<void> save_navigation_config(const NavigationConfig& config) {
  const auto path = navigation_config_path();
  if (!path) return unexpected(path.error());
  const auto& file = (*path);
  std::error_code ec;
  // The status is taken without following links, so a symbolic link is seen as one and refused. A
  // missing file passes, which is the normal first save.
  const auto type = fs::symlink_status(file, ec).type();
  if (type == fs::file_type::directory || type == fs::file_type::symlink)
    return unexpected(std::string("DeepSeek 导航配置路径不是普通文件"));
  try {
    write_file_atomic(file, navigation_config_json(config));
  } catch (const std::system_error& e) {
    return unexpected("保存 DeepSeek 导航配置失败：" + os_error_text(e.code()));
  }
  return {};
}

}  // namespace dv::deepseek_observer
