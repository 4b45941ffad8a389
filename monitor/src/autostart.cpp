/*
 * Builds the desktop entry text that starts the supervisor and writes it atomically into a folder,
 * with the executable's path quoted for the Exec line on the way.
 */
#include "autostart.hpp"

#include <stdexcept>

#include "core/files.hpp"

namespace dv::monitor {

std::string desktop_exec_argument(const std::string& text) {
  std::string quoted = "\"";
  for (char c : text) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) throw std::invalid_argument("path holds a control character");
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    quoted += c;
  }
  quoted += '"';
  // The second pass runs over the escapes the first one added: a `$` in the path is `\$` after the
  // first pass and ends as `\\$`, and one backslash ends as four.
  std::string out;
  for (char c : quoted) {
    if (c == '\\') out += "\\\\";
    else if (c == '%') out += "%%";
    else out += c;
  }
  return out;
}

std::string autostart_entry(const std::filesystem::path& executable) {
  return "[Desktop Entry]\nType=Application\nName=Dorvalink Monitor\nExec=" + desktop_exec_argument(executable.string()) +
         " supervise\nTerminal=false\nNoDisplay=true\nX-GNOME-Autostart-enabled=true\n";
}

std::filesystem::path write_autostart_entry(const std::filesystem::path& folder, const std::filesystem::path& executable) {
  std::filesystem::create_directories(folder);
  const auto entry = folder / kAutostartEntryName;
  write_file_atomic(entry, autostart_entry(executable));
  return entry;
}

}  // namespace dv::monitor
