#include "family/autostart.hpp"

#include "core/files.hpp"

namespace dv::monitor {

std::string autostart_entry(const std::filesystem::path& executable) {
  return "[Desktop Entry]\nType=Application\nName=Dorvalink Monitor\nExec=" +
         desktop_exec_argument(executable.string()) +
         " supervise\nTerminal=false\nNoDisplay=true\nX-GNOME-Autostart-enabled=true\n";
}

std::filesystem::path write_autostart_entry(const std::filesystem::path& folder,
                                            const std::filesystem::path& executable) {
  std::filesystem::create_directories(folder);
  const auto entry = folder / kAutostartEntryName;
  write_file_atomic(entry, autostart_entry(executable));
  return entry;
}

}  // namespace dv::monitor
