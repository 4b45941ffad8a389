// The desktop program's reads of files another program can replace: a link to /dev/zero, a FIFO,
// a folder or a 1 GiB file in their place is answered at once, as an unreadable file is, without
// reading it into memory.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <variant>

#include "floating/floating_config.hpp"
#include "monitor_contract/monitor_paths.hpp"
#include "monitor_control/control_files.hpp"
#include "monitor_control/monitor_files.hpp"
#include "platform/desktop_link.hpp"
#include "support/expected.hpp"
#include "support/hostile_files.hpp"
#include "support/temp_dir.hpp"
#include "trae_observer/observer_config.hpp"

namespace fs = std::filesystem;
using namespace dv::monitor_control;

namespace {

fs::path monitor_folder(const fs::path& home) { return home / "DorvalinkStudio" / "monitor"; }

// One file the desktop program reads, and how its reader says "unreadable". The readers report
// that in their own ways (a list entry, a fallback value, an empty result, a state), so
// answers_unreadable reduces each to a bool.
struct Reader {
  const char* name;
  bool installed;  // the monitor files are installed first
  std::function<fs::path(const fs::path& home)> file;
  std::function<bool(const fs::path& home)> answers_unreadable;
};

// Where a reader falls back to a default, the row expects exactly that default: "codex" for the
// mode, a default-constructed FloatingConfig for floating.json.
const Reader kReaders[] = {
    {"installed monitor executable", true,
     [](const fs::path& home) { return monitor_folder(home) / dv::monitor::kMonitorExecutable; },
     [](const fs::path&) {
       // Something does exist at the path, so the executable is expected in the modified list.
       const auto modified = modified_monitor_files();
       return std::find(modified.begin(), modified.end(), dv::monitor::kMonitorExecutable) != modified.end();
     }},
    {"version.txt", true, [](const fs::path& home) { return monitor_folder(home) / "version.txt"; },
     [](const fs::path&) { return !monitor_files_current(); }},
    {"harness_mode.txt", false, [](const fs::path& home) { return monitor_folder(home) / "harness_mode.txt"; },
     [](const fs::path& home) { return read_mode(monitor_folder(home)) == "codex"; }},
    {"floating.json", false, [](const fs::path&) { return *dv::floating::floating_config_path(); },
     [](const fs::path&) { return dv::floating::load_floating_config_locked() == dv::floating::FloatingConfig{}; }},
    {"observer.json", false, [](const fs::path&) { return dv::trae_observer::trae_observer_config_path().value(); },
     [](const fs::path&) { return !dv::trae_observer::load_observer_config(); }},
    {"autostart entry", false, [](const fs::path& home) { return home / ".config/autostart/VelkaroMonitor.desktop"; },
     [](const fs::path& home) {
       // An entry that cannot be read counts as somebody else's (foreign), not as absent.
       return dv::platform::read_desktop_link(home / ".config/autostart/VelkaroMonitor.desktop").presence ==
              dv::platform::LinkPresence::foreign;
     }},
};

TEST(HostileReads, EveryReaderAnswersADeviceFifoFolderOrHugeFileAtOnceAsUnreadable) {
  for (const auto& reader : kReaders)
    for (const auto hostile : dv::test::kHostileFiles) {
      SCOPED_TRACE(std::string(reader.name) + ", " + dv::test::hostile_name(hostile));
      // A fresh home for each pair, so nothing planted for one reader is seen by the next.
      dv::test::TempDir home;
      ::setenv("APPDATA", home.path.c_str(), 1);
      ::setenv("HOME", home.path.c_str(), 1);
      if (reader.installed) {
        ASSERT_TRUE(dv::test::succeeded(install_builtin_files()));
      }
      // Planted after the install, which writes to the same folder and would otherwise meet the
      // hostile file itself.
      dv::test::plant_hostile(hostile, reader.file(home.path));
      // Peak memory is a high-water mark that does not fall again, so it is sampled right before
      // the read and only the growth is judged. That leaves out what the install and the planting
      // used.
      const long peak_before = dv::test::peak_memory_kib();
      EXPECT_TRUE(reader.answers_unreadable(home.path));
      EXPECT_LT(dv::test::peak_memory_kib() - peak_before, dv::test::kHostilePeakGrowthKib);
    }
}

}  // namespace
