/*
 * Installs the monitor files carried in the program into a temporary data folder, then damages or
 * removes them and asks two questions about the result. The integrity check compares the files
 * with the carried ones and sorts differences into missing and modified, while
 * monitor_files_current also demands the right version marker. Both find the folder through
 * APPDATA, which the fixture sets before each test. The last test clears that and the other data
 * folder variables, and expects a refusal with nothing written.
 */
#include "monitor_control/monitor_files.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>

#include "core/files.hpp"
#include "monitor_contract/monitor_paths.hpp"
#include "support/expected.hpp"
#include "support/temp_dir.hpp"

namespace fs = std::filesystem;
using namespace dv::monitor_control;
using dv::monitor::kMonitorExecutable;

namespace {

class MonitorFiles : public ::testing::Test {
 protected:
  void SetUp() override { ::setenv("APPDATA", home.path.c_str(), 1); }
  fs::path folder() const { return home.path / "DorvalinkStudio" / "monitor"; }
  // In the order the integrity check lists missing files: the version marker first, then the
  // carried files.
  std::vector<std::string> all_names() const {
    std::vector<std::string> names{"version.txt"};
    for (const auto& f : builtin_monitor_files()) names.push_back(f.name);
    return names;
  }
  dv::test::TempDir home;
};

TEST_F(MonitorFiles, CarriesTheMonitorExecutable) {
  ASSERT_FALSE(builtin_monitor_files().empty());
  const auto exe = builtin_monitor_files().front();
  EXPECT_EQ(exe.name, kMonitorExecutable);
  EXPECT_TRUE(exe.executable);
  // The ELF signature is split into two literals because E is a hex digit: written as one,
  // "\x7fELF" would read the E as part of the escape.
  EXPECT_EQ(exe.content().substr(0, 4),
            "\x7f"
            "ELF");
}

TEST_F(MonitorFiles, MissingFolderListsEverythingAndIsNotCurrent) {
  const auto integrity = check_monitor_integrity();
  EXPECT_FALSE(integrity.ok);
  EXPECT_EQ(integrity.missing, all_names());
  EXPECT_TRUE(integrity.modified.empty());
  EXPECT_FALSE(monitor_files_current());
}

TEST_F(MonitorFiles, InstallWritesRunnableFilesAndTheVersionLast) {
  ASSERT_TRUE(dv::test::succeeded(install_builtin_files()));
  EXPECT_EQ(dv::read_file(folder() / "version.txt"), "builtin-1.1.5");
  EXPECT_TRUE(check_monitor_integrity().ok);
  EXPECT_TRUE(monitor_files_current());
  struct stat st {};
  ASSERT_EQ(::stat((folder() / "dorvalink-monitor").c_str(), &st), 0);
  EXPECT_TRUE(st.st_mode & S_IXUSR);
  // No temporary file may be left beside the finished one.
  EXPECT_FALSE(fs::exists(folder() / "dorvalink-monitor.tmp"));
}

// Line ends after the version are ignored, but case and number must match. The integrity check
// passes for all three texts, since it does not judge what the marker says.
TEST_F(MonitorFiles, VersionMarkerRules) {
  ASSERT_TRUE(dv::test::succeeded(install_builtin_files()));
  const struct {
    const char* text;
    bool current;
  } cases[] = {{"builtin-1.1.5\r\n", true}, {"Builtin-1.1.5", false}, {"builtin-1.1.4", false}};
  for (const auto& c : cases) {
    dv::write_file_atomic(folder() / "version.txt", c.text);
    EXPECT_EQ(monitor_files_current(), c.current) << c.text;
    EXPECT_TRUE(check_monitor_integrity().ok) << c.text;
  }
}

TEST_F(MonitorFiles, OneChangedByteIsModifiedAndTheNextInstallRepairsIt) {
  ASSERT_TRUE(dv::test::succeeded(install_builtin_files()));
  const auto exe = folder() / "dorvalink-monitor";
  auto bytes = dv::read_file(exe);
  // One flipped bit leaves the size as it was, so the check has to look at the content.
  bytes[bytes.size() / 2] ^= 1;
  dv::write_file_atomic(exe, bytes);
  auto integrity = check_monitor_integrity();
  EXPECT_FALSE(integrity.ok);
  EXPECT_EQ(integrity.modified, std::vector<std::string>{"dorvalink-monitor"});
  EXPECT_TRUE(integrity.missing.empty());
  EXPECT_FALSE(monitor_files_current());
  ASSERT_TRUE(dv::test::succeeded(install_builtin_files()));
  EXPECT_TRUE(check_monitor_integrity().ok);
}

TEST_F(MonitorFiles, DeletedFileIsMissingNotModified) {
  ASSERT_TRUE(dv::test::succeeded(install_builtin_files()));
  fs::remove(folder() / "dorvalink-monitor");
  const auto integrity = check_monitor_integrity();
  EXPECT_EQ(integrity.missing, std::vector<std::string>{"dorvalink-monitor"});
  EXPECT_TRUE(integrity.modified.empty());
}

TEST_F(MonitorFiles, InstallLogLinesCarryTheLevel) {
  append_install_log("INFO", "built-in monitor files installed");
  append_install_log("ERROR", "monitor start timeout");
  const auto log = dv::read_file(folder() / "install.log");
  // Start of the second line. Searching from here skips the first line's level, and comparing
  // through to the end of the text shows that nothing follows the second entry.
  const auto second = log.find('\n') + 1;
  EXPECT_EQ(log.substr(0, 1), "[");
  EXPECT_NE(log.find("] [INFO] built-in monitor files installed\n"), std::string::npos);
  EXPECT_EQ(log.substr(log.find("] [", second)), "] [ERROR] monitor start timeout\n");
}

TEST(MonitorFilesWithoutDataFolder, RefuseToInstallAndNeverUseTheCurrentFolder) {
  dv::test::TempDir cwd;
  const auto previous = fs::current_path();
  // The test moves into an empty folder, so that a fallback to a relative path would leave
  // something there to be seen. The old folder is restored at the end, before the temporary one is
  // removed.
  fs::current_path(cwd.path);
  for (const char* v : {"APPDATA", "XDG_DATA_HOME", "HOME"}) ::unsetenv(v);
  EXPECT_EQ(dv::test::error_of(install_builtin_files()), std::string(kNoMonitorFolder));
  // Without a folder the log line is dropped silently; it neither throws nor lands in the current
  // folder.
  append_install_log("INFO", "x");
  EXPECT_TRUE(fs::is_empty(cwd.path));
  fs::current_path(previous);
}

}  // namespace
