// Hostile input in the files the monitor reads and writes: a value nested 50,000 levels deep (each
// reader refuses the document instead of copying or writing it out, which recurses once a level),
// numbers out of range, and a link planted where the monitor writes.
#include <gtest/gtest.h>

#include "common/monitor_log.hpp"
#include "core/files.hpp"
#include "core/json_input.hpp"
#include "monitor_contract/manifest.hpp"
#include "monitor_test_support.hpp"
#include "sources/codex_source.hpp"
#include "sources/task_index.hpp"
#include "state/daily_history.hpp"
#include "transcripts/record_fields.hpp"
#include "transcripts/transcript_reader.hpp"

namespace dv::monitor {
namespace {

const std::string kDeep = std::string(50'000, '[') + std::string(50'000, ']');

std::string deep_object(std::string_view key) { return "{\"" + std::string(key) + "\":" + kDeep + ",\"after\":1}"; }

TEST(InputFaults, EveryReaderRefusesADeeplyNestedDocument) {
  EXPECT_TRUE(parse_bounded_json(deep_object("a")).is_discarded());
  EXPECT_TRUE(parse_input_json(deep_object("a")).is_discarded());
  EXPECT_FALSE(parse_bounded_json("{\"a\":[[[1]]],\"b\":2}").is_discarded());

  DailyHistory history;
  EXPECT_EQ(parse_daily_history(deep_object("2026-12-16"), history), HistoryRead::corrupt);
  EXPECT_TRUE(parse_codex_index(R"({"id":"t1","thread_name":)" + kDeep + "}\n").empty());
  EXPECT_TRUE(parse_workbuddy_index(deep_object("sessions")).empty());

  testing::TempDir home;
  test::write_text(home.path / ".codex/.codex-global-state.json", deep_object("pinned-thread-ids"));
  EXPECT_TRUE(CodexSource(home.path / ".codex", home.path / ".codex/sessions").pinned_thread_ids().empty());

  const MonitorPaths paths{home.path / "monitor"};
  test::write_text(paths.manifest(), deep_object("children"));
  EXPECT_THROW(read_manifest(paths), std::exception);

  const auto seen = observe_transcript_bytes(R"({"type":"event_msg","payload":)" + kDeep + "}\n", Provider::codex,
                                             test::tp("2026-12-16T09:00:00Z"));
  // Skipped without recursion: the payload is no object, so nothing counts.
  EXPECT_EQ(seen.total, 0);
  EXPECT_EQ(seen.marker, Marker::none);
}

TEST(InputFaults, NumbersOutOfRangeCountAsZeroBeforeAnyCast) {
  EXPECT_EQ(number_from_double(1e300), 0);
  EXPECT_EQ(number_from_double(-1e300), 0);
  EXPECT_EQ(number_from_double(9.3e18), 0);
  EXPECT_EQ(number_from_double(42.0), 42);
  EXPECT_EQ(number_from_double(4.5), 0);
  EXPECT_EQ(number_from_unsigned(18446744073709551615ull), 0);
  EXPECT_EQ(number_from_text("18446744073709551616"), 0);
  EXPECT_EQ(number_from_text("9223372036854775807"), 9223372036854775807);
  EXPECT_EQ(time_from_number(1e300), std::nullopt);
}

TEST(InputFaults, ALinkPlantedAsTheLogIsNotFollowed) {
  testing::TempDir dir;
  test::write_text(dir.path / "elsewhere.txt", "mine");
  std::filesystem::create_symlink(dir.path / "elsewhere.txt", dir.path / "monitor.log");
  ManualClock clock{test::tp("2026-12-16T09:00:00Z")};
  MonitorLog(dir.path / "monitor.log", "", clock).write("hello");
  EXPECT_THROW(append_line(dir.path / "monitor.log", "x"), std::system_error);
  EXPECT_EQ(test::read_text(dir.path / "elsewhere.txt"), "mine");
}

}  // namespace
}  // namespace dv::monitor
