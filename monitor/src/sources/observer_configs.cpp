/*
 * Turns a small JSON settings file into a port and an executable path, or into the first fault
 * found on the way: presence, then size and readability, then syntax, then values, then the
 * executable's name.
 */
#include "sources/observer_configs.hpp"

#include "common/input_fields.hpp"
#include "core/bounded_read.hpp"
#include "core/json_input.hpp"

namespace dv::monitor {

std::string_view path_file_name(std::string_view path) {
  const size_t cut = path.find_last_of("/\\");
  return cut == std::string_view::npos ? path : path.substr(cut + 1);
}

DebugTargetRead read_debug_target_config(const std::filesystem::path& file, std::string_view exe_name) {
  DebugTargetRead r;
  std::error_code ec;
  const auto status = std::filesystem::symlink_status(file, ec);
  if (ec || !std::filesystem::exists(status)) {
    r.fault = ConfigFault::missing;
    return r;
  }
  // A link passes this test, so if the bounded read below fails on it the result is invalid, not
  // missing.
  if (!std::filesystem::is_regular_file(status) && !std::filesystem::is_symlink(status)) {
    r.fault = ConfigFault::missing;
    return r;
  }
  const auto text = read_bounded_file(file, 4096);
  if (!text) {
    r.fault = ConfigFault::invalid;
    return r;
  }
  const InputJson doc = parse_input_json(*text, &r.parse_error);
  if (doc.is_discarded()) {
    r.fault = ConfigFault::unparsable;
    return r;
  }
  const auto port = input_integer(doc, "port");
  if (input_integer(doc, "version") != 1 || !port || *port < 1024 || *port > 65535) {
    r.fault = ConfigFault::invalid;
    return r;
  }
  r.config.port = static_cast<int>(*port);
  r.config.exe_path = input_text(doc, "exePath").value_or("");
  // The port and path are already filled in when this fault is set. "C:\Apps\Trae CN.exe" is
  // compared as "Trae CN.exe"; an absent exePath is compared as "".
  if (path_file_name(r.config.exe_path) != exe_name) r.fault = ConfigFault::wrong_executable;
  return r;
}

}  // namespace dv::monitor
