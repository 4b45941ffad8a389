// Local time texts, the small text files of the monitor folder and the shared log.
#include <gtest/gtest.h>

#include <fstream>

#include "common/monitor_log.hpp"
#include "core/files.hpp"
#include "core/local_time.hpp"
#include "core/text_file.hpp"
#include "temp_home.hpp"

namespace dv::monitor {
namespace {

using testing::TempDir;

// Checks small helpers against fixed inputs: time texts, text file reading and the shared log.
// Local times depend on the TZ of the process, so the fixture sets UTC before each test that uses
// it; `LocalTime` and `Log` are aliases of it, which gives both suites the same texts on every
// machine.
struct UtcZone : ::testing::Test {
  void SetUp() override {
    setenv("TZ", "UTC", 1);
    tzset();
  }
};

using LocalTime = UtcZone;

TEST_F(LocalTime, FormatsAndParsesTheFileForms) {
  // The 42 ms must vanish from the texts in whole seconds and appear padded as .042 in the last
  // one.
  const WallTime t = std::chrono::system_clock::from_time_t(1746093600) + Millis(42);  // 2025-05-01 10:00:00 UTC
  EXPECT_EQ(local_date_time(t), "2025-05-01 10:00:00");
  EXPECT_EQ(local_date(t), "2025-05-01");
  EXPECT_EQ(local_clock_time(t), "10:00:00");
  EXPECT_EQ(local_clock_time_millis(t), "10:00:00.042");
  EXPECT_EQ(parse_local_date_time("2025-05-01 10:00:00"), std::chrono::system_clock::from_time_t(1746093600));
}

TEST_F(LocalTime, RejectsEverythingButTheExactForm) {
  // Some of these have the right 19 characters, so length alone does not settle it. February 30
  // must be refused, not carried over into March.
  for (const char* bad : {"", "2025-05-01", "2025-05-01T10:00:00", "2025-05-01 10:00:00Z", "2025-13-01 10:00:00",
                          "2025-02-30 10:00:00", "2025-05-01 24:00:00", "2025-05-01 1a:00:00", " 2025-05-01 10:00:0"}) {
    EXPECT_FALSE(parse_local_date_time(bad).has_value()) << bad;
  }
}

TEST(TextFile, DropsBomAndNormalizesWords) {
  TempDir dir;
  const auto f = dir.path / "harness_mode.txt";
  write_file_atomic(f, "\xEF\xBB\xBF  OFF \r\n");
  ASSERT_TRUE(read_text_file(f, 64).has_value());
  // Only the three BOM bytes go; the blanks and the line end stay until `normalized_word` trims
  // them.
  EXPECT_EQ(*read_text_file(f, 64), "  OFF \r\n");
  EXPECT_EQ(normalized_word(*read_text_file(f, 64)), "off");
  EXPECT_EQ(normalized_word("\xEF\xBB\xBF auto"), "auto");
  EXPECT_FALSE(read_text_file(dir.path / "missing", 64).has_value());
  EXPECT_TRUE(istarts_with("/LIVE?t=1", "/live"));
  EXPECT_FALSE(istarts_with("/li", "/live"));
}

using Log = UtcZone;

TEST_F(Log, AppendsPrefixedCrLfLines) {
  TempDir dir;
  ManualClock clock(std::chrono::system_clock::from_time_t(1746093600));
  MonitorLog watch(dir.path / "monitor.log", "WATCH: ", clock);
  MonitorLog main_loop(dir.path / "monitor.log", "", clock);
  watch.write("supervisor started, instance x");
  // Both logs read this clock and append to one file, so 10:00:00 plus 61 s gives the 10:01:01 of
  // the second line.
  clock.advance(std::chrono::seconds(61));
  main_loop.write("键盘当前层 L:2");
  EXPECT_EQ(read_file(dir.path / "monitor.log"),
            "[10:00:00] WATCH: supervisor started, instance x\r\n[10:01:01] 键盘当前层 L:2\r\n");
}

TEST_F(Log, AFailedAppendIsDropped) {
  TempDir dir;
  ManualClock clock(std::chrono::system_clock::from_time_t(0));
  // The parent folder is never made, so the append cannot succeed, and the caller must not notice.
  MonitorLog log(dir.path / "no-such-folder" / "monitor.log", "", clock);
  EXPECT_NO_THROW(log.write("lost"));
}

}  // namespace
}  // namespace dv::monitor
