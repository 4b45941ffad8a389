/*
 * Builds the logon entry, with a TryExec line when a path for it is given, and writes it
 * atomically. The two paths are escaped differently: TryExec as a plain string value, Exec as a
 * quoted argument.
 */
#include "family/autostart.hpp"

#include <stdexcept>

#include "core/files.hpp"

namespace dv::monitor {

namespace {

// A string value of a desktop entry: a line end or a control character cannot be written.
std::string desktop_string(const std::string& text) {
  std::string out;
  for (const char c : text) {
    // Without the cast, UTF-8 bytes above 0x7f would be negative where char is signed and be
    // refused as control characters.
    if (static_cast<unsigned char>(c) < 0x20) throw std::invalid_argument("a path with a control character: " + text);
    if (c == '\\') out += '\\';
    out += c;
  }
  return out;
}

}  // namespace

std::string autostart_entry(const std::filesystem::path& executable,
                            const std::optional<std::filesystem::path>& try_exec) {
  std::string entry = "[Desktop Entry]\nType=Application\nName=Dorvalink Monitor\n";
  if (try_exec) entry += "TryExec=" + desktop_string(try_exec->string()) + "\n";
  return entry + "Exec=" + desktop_exec_argument(executable.string()) +
         " supervise\nTerminal=false\nNoDisplay=true\nX-GNOME-Autostart-enabled=true\n";
}

std::filesystem::path write_autostart_entry(const std::filesystem::path& folder,
                                            const std::filesystem::path& executable,
                                            const std::optional<std::filesystem::path>& try_exec) {
  std::filesystem::create_directories(folder);
  const auto entry = folder / kAutostartEntryName;
  // The text is built before the write begins, so a path that throws leaves an existing entry as
  // it was.
  write_file_atomic(entry, autostart_entry(executable, try_exec));
  return entry;
}

}  // namespace dv::monitor
