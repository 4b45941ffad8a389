// The diagnostics archive: what it holds (read back with libarchive's zip reader), what it leaves out, and that two
// exports in one second each get their own archive.
#include "monitor_control/diagnostics_export.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>

#include "core/files.hpp"
#include "core/json.hpp"
#include "support/temp_dir.hpp"

namespace fs = std::filesystem;
using dv::Json;

namespace {

struct RecordingLauncher : dv::platform::UrlLauncher {
  std::vector<std::string> opened;
  dv::Expected<void> open(std::string_view url) override {
    opened.emplace_back(url);
    return {};
  }
};

// Read through the zip's central directory (as zip readers do), each entry checked against its CRC.
std::map<std::string, std::string> zip_entries(const fs::path& file) {
  std::map<std::string, std::string> out;
  struct archive* zip = archive_read_new();
  archive_read_support_format_zip_seekable(zip);
  if (archive_read_open_filename(zip, file.c_str(), 1 << 16) == ARCHIVE_OK) {
    struct archive_entry* entry = nullptr;
    while (archive_read_next_header(zip, &entry) == ARCHIVE_OK) {
      std::string bytes, chunk(1 << 16, '\0');
      la_ssize_t n = 0;
      while ((n = archive_read_data(zip, chunk.data(), chunk.size())) > 0) bytes.append(chunk.data(), n);
      out[archive_entry_pathname_utf8(entry)] = n == 0 ? bytes : "(unreadable)";
    }
  }
  archive_read_free(zip);
  return out;
}

class DiagnosticsExport : public ::testing::Test {
 protected:
  // No session bus: the file manager is reached through the launcher.
  void SetUp() override { ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus", 1); }
  fs::path export_at(std::int64_t epoch) {
    auto result = dv::monitor_control::export_monitor_diagnostics(dir.path, epoch, launcher);
    if (auto* error = std::get_if<std::string>(&result)) ADD_FAILURE() << *error;
    return std::get_if<fs::path>(&result) ? std::get<fs::path>(result) : fs::path();
  }
  dv::test::TempDir dir;
  RecordingLauncher launcher;
};

TEST_F(DiagnosticsExport, ArchivesTheFilesWithoutTaskIdsAndTitles) {
  const std::string id = "019b1c2d-0000-7000-8000-000000000001";
  dv::write_file_atomic(dir.path / "monitor.log", "[09:00:00] 已用 codex:// 打开任务页 #1（" + id + "）\n");
  dv::write_file_atomic(dir.path / "harness_mode.txt", "auto");
  dv::write_file_atomic(dir.path / "daily.json", R"({"daily":5,"threads":[")" + id +
                                                     R"("],"wb_threads":["w1"],"tasks":[{"id":")" + id +
                                                     R"(","title":"Secret plan","project":"engine"}]})");
  dv::write_file_atomic(dir.path / "ble_commands.txt", "K:1\n");

  const fs::path archive = export_at(1765900000);
  EXPECT_EQ(archive, dir.path / "diagnostics" / "dorvalink-monitor-diag-1765900000.zip");
  const auto entries = zip_entries(archive);
  std::vector<std::string> names;
  for (const auto& [name, bytes] : entries) names.push_back(name);
  EXPECT_EQ(names, (std::vector<std::string>{"ble_commands.txt", "daily.json", "harness_mode.txt", "monitor.log",
                                             "system-info.txt"}));
  EXPECT_EQ(entries.at("monitor.log"), "[09:00:00] 已用 codex:// 打开任务页 #1（019b1c2d）\n");
  EXPECT_EQ(entries.at("harness_mode.txt"), "auto");
  const Json daily = Json::parse(entries.at("daily.json"));
  EXPECT_EQ(daily.dump(), R"({"daily":5,"tasks":[{"project":"engine"}]})");
  EXPECT_NE(entries.at("daily.json").find("\n  \"daily\": 5"), std::string::npos);  // two spaces a level
  EXPECT_EQ(
      entries.at("system-info.txt")
          .rfind("Dorvalink monitor diagnostics\ngenerated_epoch: 1765900000\nmonitor_dir: " + dir.path.string() + "\n",
                 0),
      0u);
  EXPECT_EQ(launcher.opened, std::vector<std::string>{(dir.path / "diagnostics").string()});
  EXPECT_FALSE(fs::exists(dir.path / "diagnostics" / "stage-1765900000"));
}

TEST_F(DiagnosticsExport, BrokenDailyJsonIsLeftOutAndTwoExportsInOneSecondDoNotCollide) {
  dv::write_file_atomic(dir.path / "daily.json", "{\"threads\": [");
  const fs::path first = export_at(7);
  const fs::path second = export_at(7);
  EXPECT_EQ(first.filename(), "dorvalink-monitor-diag-7.zip");
  EXPECT_EQ(second.filename(), "dorvalink-monitor-diag-7-2.zip");
  for (const auto& archive : {first, second}) {
    const auto entries = zip_entries(archive);
    ASSERT_EQ(entries.size(), 1u) << archive;
    EXPECT_TRUE(entries.count("system-info.txt"));
  }
}

TEST_F(DiagnosticsExport, ListDailyJsonIsKeptAndDeepOrNonJsonInputIsNeverDumped) {
  EXPECT_EQ(dv::monitor_control::archived_daily_json(R"([1,{"threads":2}])"),
            "[\n  1,\n  {\n    \"threads\": 2\n  }\n]");
  EXPECT_EQ(dv::monitor_control::archived_daily_json(std::string(50000, '[') + std::string(50000, ']')), std::nullopt);
  EXPECT_EQ(dv::monitor_control::archived_daily_json("not json"), std::nullopt);
}

TEST_F(DiagnosticsExport, AnUncreatableFolderFailsWithTheSystemText) {
  dv::write_file_atomic(dir.path / "diagnostics", "a file in the way");
  auto result = dv::monitor_control::export_monitor_diagnostics(dir.path, 1, launcher);
  ASSERT_TRUE(std::holds_alternative<std::string>(result));
  EXPECT_FALSE(std::get<std::string>(result).empty());
  EXPECT_TRUE(launcher.opened.empty());
}

}  // namespace
