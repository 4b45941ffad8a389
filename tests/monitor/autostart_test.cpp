// The logon entry: Exec quoting by the Desktop Entry rules, rewritten in place.
#include "family/autostart.hpp"

#include <gtest/gtest.h>

#include "core/files.hpp"
#include "temp_home.hpp"

namespace dv::monitor {
namespace {

// Two escapes apply in turn. Inside the quotes a backslash goes before a quote, backtick, dollar
// sign or backslash; then each backslash is doubled for the string value. So $ becomes \\$ and one
// backslash becomes four. A percent sign is doubled because a single one would start a field code.
TEST(Autostart, QuotesExecByTheDesktopEntryRules) {
  struct Case {
    const char* path;
    const char* exec;
  } cases[] = {
      {"/home/a/mon/dorvalink-monitor", R"("/home/a/mon/dorvalink-monitor")"},
      {"/home/a b/m", R"("/home/a b/m")"},
      {"/x/100%/m", R"("/x/100%%/m")"},
      {"/x/\"q\"/m", R"("/x/\\"q\\"/m")"},
      {"/x/$HOME/`id`/m", R"("/x/\\$HOME/\\`id\\`/m")"},
      {"/x/back\\slash", R"("/x/back\\\\slash")"},
  };
  for (const auto& c : cases) EXPECT_EQ(desktop_exec_argument(c.path), c.exec) << c.path;
  // An entry's value ends with its line, so a path with a newline is refused rather than escaped.
  EXPECT_THROW(desktop_exec_argument("/x/new\nline"), std::invalid_argument);
}

TEST(Autostart, WritingTwiceLeavesOneEntry) {
  testing::TempDir dir;
  const auto folder = dir.path / "autostart";
  // The folder does not exist yet; the first write has to create it.
  write_autostart_entry(folder, "/opt/a b/dorvalink-monitor");
  const auto entry = write_autostart_entry(folder, "/opt/a b/dorvalink-monitor");
  EXPECT_EQ(entry.filename(), "VelkaroMonitor.desktop");
  // Counting everything in the folder also shows that no temporary file stays behind.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), std::filesystem::directory_iterator{}), 1);
  EXPECT_NE(read_file(entry).find("\nExec=\"/opt/a b/dorvalink-monitor\" supervise\n"), std::string::npos);
}

// TryExec appears only when a program is given. It is a plain string, so it gets no quotes and its
// backslashes are doubled just once.
TEST(Autostart, NamesTheInstallingProgramAsTryExec) {
  EXPECT_EQ(autostart_entry("/m/dorvalink-monitor").find("TryExec="), std::string::npos);
  const auto entry = autostart_entry("/m/dorvalink-monitor", "/usr/bin/dorvalink-studio");
  EXPECT_NE(entry.find("\nTryExec=/usr/bin/dorvalink-studio\nExec=\"/m/dorvalink-monitor\" supervise\n"),
            std::string::npos);
  EXPECT_NE(autostart_entry("/m/x", "/opt/a\\b/p").find("\nTryExec=/opt/a\\\\b/p\n"), std::string::npos);
  EXPECT_THROW(autostart_entry("/m/x", "/opt/new\nline"), std::invalid_argument);
}

}  // namespace
}  // namespace dv::monitor
