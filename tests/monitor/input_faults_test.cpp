// Hostile input in the files the monitor reads and writes: a value nested 50,000 levels deep (each
// reader refuses the document instead of copying or writing it out, which recurses once a level),
// numbers out of range, a link planted where the monitor writes, and a device, FIFO, folder or
// huge file where it reads.
#include <gtest/gtest.h>

#include <functional>

#include "common/agent_state_files.hpp"
#include "common/monitor_log.hpp"
#include "core/files.hpp"
#include "core/json_input.hpp"
#include "monitor_contract/harness_files.hpp"
#include "monitor_contract/manifest.hpp"
#include "monitor_test_support.hpp"
#include "service/http_service.hpp"
#include "sources/codex_source.hpp"
#include "sources/task_index.hpp"
#include "sources/workbuddy_source.hpp"
#include "state/daily_history.hpp"
#include "state/harness_modes.hpp"
#include "state/state_worker.hpp"
#include "support/hostile_files.hpp"
#include "transcripts/record_fields.hpp"
#include "transcripts/transcript_reader.hpp"

namespace dv::monitor {
namespace {

// The brackets balance, so these 100,000 bytes are well-formed JSON: a reader that refuses them
// does so for the depth, not for the syntax.
const std::string kDeep = std::string(50'000, '[') + std::string(50'000, ']');

// Puts the deep value under the key that the reader in question looks for. The member behind it
// keeps the document going past the deep part.
std::string deep_object(std::string_view key) { return "{\"" + std::string(key) + "\":" + kDeep + ",\"after\":1}"; }

TEST(InputFaults, EveryReaderRefusesADeeplyNestedDocument) {
  EXPECT_TRUE(parse_bounded_json(deep_object("a")).is_discarded());
  EXPECT_TRUE(parse_input_json(deep_object("a")).is_discarded());
  // Three levels pass, so the refusals above come from a depth limit and not from a dislike of
  // nested arrays.
  EXPECT_FALSE(parse_bounded_json("{\"a\":[[[1]]],\"b\":2}").is_discarded());

  DailyHistory history;
  // The answer has to be corrupt and not an empty history, so that a caller can tell a damaged
  // file from one with nothing in it.
  EXPECT_EQ(parse_daily_history(deep_object("2026-12-16"), history), HistoryRead::corrupt);
  EXPECT_TRUE(parse_codex_index(R"({"id":"t1","thread_name":)" + kDeep + "}\n").empty());
  EXPECT_TRUE(parse_workbuddy_index(deep_object("sessions")).empty());

  testing::TempDir home;
  test::write_text(home.path / ".codex/.codex-global-state.json", deep_object("pinned-thread-ids"));
  EXPECT_TRUE(CodexSource(home.path / ".codex", home.path / ".codex/sessions").pinned_thread_ids().empty());

  const MonitorPaths paths{home.path / "monitor"};
  // Within the manifest's size cap, so that it is read and refused for its depth.
  test::write_text(paths.manifest(), "{\"children\":" + std::string(20'000, '[') + std::string(20'000, ']') + "}");
  // A manifest too deep to parse throws, while a missing one gives no value, as does the device or
  // folder planted in its place further down. A caller has to handle both outcomes.
  EXPECT_THROW(read_manifest(paths), std::exception);

  const auto seen = observe_transcript_bytes(R"({"type":"event_msg","payload":)" + kDeep + "}\n", Provider::codex,
                                             test::tp("2026-12-16T09:00:00Z"));
  // Skipped without recursion: the payload is no object, so nothing counts.
  EXPECT_EQ(seen.total, 0);
  EXPECT_EQ(seen.marker, Marker::none);
}

// Converting a double that does not fit the integer type is undefined behaviour in C++, so the
// check has to come before the cast and cannot be made on its result.
TEST(InputFaults, NumbersOutOfRangeCountAsZeroBeforeAnyCast) {
  EXPECT_EQ(number_from_double(1e300), 0);
  EXPECT_EQ(number_from_double(-1e300), 0);
  // 9.3e18 lies just above the largest signed 64-bit value, about 9.22e18, so it tests the edge
  // where 1e300 tests the far end.
  EXPECT_EQ(number_from_double(9.3e18), 0);
  EXPECT_EQ(number_from_double(42.0), 42);
  // A fraction is not cut down to 4: a number that is not whole counts as zero too.
  EXPECT_EQ(number_from_double(4.5), 0);
  // This is 2 to the 64th minus 1, which a plain cast to a signed 64-bit number would turn into
  // -1. The text below is one higher and fits no 64-bit integer, while 9223372036854775807, the
  // largest signed one, is still taken as it stands.
  EXPECT_EQ(number_from_unsigned(18446744073709551615ull), 0);
  EXPECT_EQ(number_from_text("18446744073709551616"), 0);
  EXPECT_EQ(number_from_text("9223372036854775807"), 9223372036854775807);
  // A time out of range gives no value instead of zero, since zero could be read as a real moment.
  EXPECT_EQ(time_from_number(1e300), std::nullopt);
}

TEST(InputFaults, ALinkPlantedAsTheLogIsNotFollowed) {
  testing::TempDir dir;
  test::write_text(dir.path / "elsewhere.txt", "mine");
  std::filesystem::create_symlink(dir.path / "elsewhere.txt", dir.path / "monitor.log");
  ManualClock clock{test::tp("2026-12-16T09:00:00Z")};
  // The log's own write must not throw on the planted link, as an exception here would fail the
  // test. append_line, called directly on the same path, does report the refusal.
  MonitorLog(dir.path / "monitor.log", "", clock).write("hello");
  EXPECT_THROW(append_line(dir.path / "monitor.log", "x"), std::system_error);
  EXPECT_EQ(test::read_text(dir.path / "elsewhere.txt"), "mine");
}

// Codex's session index only grows: past the cap its newest entries are read (a later line still
// replaces an earlier one, the line cut at the start of what is read is not taken for an entry),
// and the log says so once for the file, not every cycle.
TEST(InputFaults, AnIndexOverTheCapKeepsItsNewestEntriesAndIsSaidOnce) {
  testing::TempDir home;
  const auto index_file = home.path / ".codex/session_index.jsonl";
  std::string text = R"({"id":"t1","thread_name":"Oldest title"})"
                     "\n";
  for (int i = 0; text.size() <= kMostAgentStateBytes; ++i)
    text += R"({"id":"old-)" + std::to_string(i) +
            R"(","thread_name":"An old task with a long enough name"})"
            "\n";
  // These two lines add 76 bytes and the loop stops at least one byte over the cap, so the newest
  // 8 MiB begin at least 77 bytes in. The first line takes 41 bytes and old-0 follows it, so the
  // oldest title is left out whole and old-0 loses at least its start.
  text += R"({"id":"t1","thread_name":"Newest title"})"
          "\n"
          R"({"id":"t2","thread_name":"Second"})"
          "\n";
  test::write_text(index_file, text);
  TaskIndexCache cache;
  std::vector<std::string> logged;
  cache.set_log([&](std::string_view m) { logged.emplace_back(m); });
  const TaskIndex& index = cache.get(index_file, Provider::codex);
  ASSERT_TRUE(index.contains("t1"));
  EXPECT_EQ(index.at("t1").title, "Newest title");
  EXPECT_EQ(index.at("t2").title, "Second");
  EXPECT_FALSE(index.contains("old-0"));  // before the newest 8 MiB
  for (const auto& [id, entry] : index) EXPECT_TRUE(id.starts_with("old-") || id == "t1" || id == "t2") << id;
  // The file has grown since the first get, so the cache has to read it again. It is still over
  // the cap, yet the log stays at one line.
  test::append_text(index_file, R"({"id":"t3","thread_name":"Third"})"
                                "\n");
  EXPECT_TRUE(cache.get(index_file, Provider::codex).contains("t3"));
  EXPECT_EQ(logged,
            std::vector<std::string>{"agent file over 8 MiB, only its newest entries read: " + index_file.string()});
}

// An agent's state document over the cap reads as unreadable, as before, and is now said in the
// log: once for the file, again only after it was read within the cap in between.
TEST(InputFaults, AnAgentDocumentOverTheCapIsSaidOnce) {
  using Log = std::function<void(std::string_view)>;
  const struct {
    const char* name;
    const char* file;
    // How many of two reads of one reader gave anything.
    std::function<int(const std::filesystem::path& home, const Log& log)> read_twice;
  } documents[] = {
      {"Codex global state", ".codex/.codex-global-state.json",
       [](const auto& home, const Log& log) {
         // One source object serves both reads, so a message given on the first can be held back
         // on the second. A new object for each read would have nothing to remember it by.
         CodexSource codex(home / ".codex", home / ".codex/sessions");
         codex.set_log(log);
         return int(!codex.pinned_thread_ids().empty()) + int(!codex.pinned_thread_ids().empty());
       }},
      {"WorkBuddy sidebar snapshot", ".workbuddy/ws/sidebar-list-snapshot.json",
       [](const auto& home, const Log& log) {
         WorkBuddySource wb(home / ".workbuddy");
         wb.set_log(log);
         return int(wb.read_sidebar_snapshot().has_value()) + int(wb.read_sidebar_snapshot().has_value());
       }},
      {"WorkBuddy sessions", ".workbuddy/app/sessions.json",
       [](const auto& home, const Log& log) {
         TaskIndexCache cache;
         cache.set_log(log);
         const auto file = home / ".workbuddy/app/sessions.json";
         return int(!cache.get(file, Provider::workbuddy).empty()) + int(!cache.get(file, Provider::workbuddy).empty());
       }},
  };
  const std::string pad(kMostAgentStateBytes, 'x');
  // One document carries valid data for all three readers: a pinned thread, a pinned item and a
  // session. The padding alone fills the cap, so a read that gives nothing is down to the size.
  const std::string doc = R"({"pinned-thread-ids":["t1"],"items":[{"id":"w1","isPinned":true}],)"
                          R"("sessions":[{"conversationId":"w1","title":"T"}],"pad":")" +
                          pad + "\"}";
  for (const auto& d : documents) {
    SCOPED_TRACE(d.name);
    testing::TempDir home;
    test::write_text(home.path / d.file, doc);
    std::vector<std::string> logged;
    EXPECT_EQ(d.read_twice(home.path, [&](std::string_view m) { logged.emplace_back(m); }), 0);
    EXPECT_EQ(logged,
              std::vector<std::string>{"agent file over 8 MiB, read as unreadable: " + (home.path / d.file).string()});
  }
  // Said again only after the file was read within the cap in between.
  testing::TempDir home;
  const auto file = home.path / "state.json";
  AgentStateFiles files;
  int said = 0;
  files.set_log([&](std::string_view) { ++said; });
  // The count goes 1, 1, 1, 2: the first read over the cap is told, the second is not, the read of
  // {} clears that, and the last is told again.
  for (const bool over : {true, true, false, true}) {
    test::write_text(file, over ? doc : std::string("{}"));
    EXPECT_EQ(files.read(file).has_value(), !over);
  }
  EXPECT_EQ(said, 2);
}

// Each reader of a file another program can replace, and what it answers for an unreadable file.
struct HostileReader {
  const char* name;
  // Where to plant the hostile file. Both callbacks get the home and the monitor's paths, since
  // the agents' files lie below the home and the monitor's own below its root.
  std::function<std::filesystem::path(const std::filesystem::path& home, const MonitorPaths& paths)> file;
  // Runs the real reader and gives true when its answer is the one for an unreadable file, so
  // false means that it took something from the file or answered otherwise.
  std::function<bool(const std::filesystem::path& home, const MonitorPaths& paths)> answers_unreadable;
};

const HostileReader kReaders[] = {
    {"Codex global state", [](const auto& home, const auto&) { return home / ".codex/.codex-global-state.json"; },
     [](const auto& home, const auto&) {
       return CodexSource(home / ".codex", home / ".codex/sessions").pinned_thread_ids().empty();
     }},
    {"Codex session index", [](const auto& home, const auto&) { return home / ".codex/session_index.jsonl"; },
     [](const auto& home, const auto&) {
       TaskIndexCache cache;
       return cache.get(home / ".codex/session_index.jsonl", Provider::codex).empty();
     }},
    {"WorkBuddy sidebar snapshot",
     [](const auto& home, const auto&) { return home / ".workbuddy/ws/sidebar-list-snapshot.json"; },
     [](const auto& home, const auto&) { return !WorkBuddySource(home / ".workbuddy").read_sidebar_snapshot(); }},
    {"harness_mode.txt", [](const auto&, const auto& paths) { return paths.mode_file(); },
     [](const auto&, const auto& paths) { return read_harness_mode(paths) == "codex" && monitor_mode(paths).empty(); }},
    {"harness_mode.txt in the state worker", [](const auto&, const auto& paths) { return paths.mode_file(); },
     [](const auto& home, const auto& paths) {
       // The worker gets a pointer to this clock, so the clock is declared first and outlives it.
       // Time, running processes and log are all replaced to keep the machine out of the answer.
       ManualClock clock{test::tp("2026-12-16T09:00:00Z")};
       StateWorkerConfig c = default_state_worker_paths(home, paths.root);
       c.clock = &clock;
       c.process_running = [](std::string_view) { return false; };
       c.log = [](std::string_view) {};
       const auto state = StateWorker(std::move(c)).run_cycle();
       return state && state->mode == "codex";
     }},
    {"harness_map.json", [](const auto&, const auto& paths) { return paths.harness_map(); },
     [](const auto&, const auto& paths) {
       ManualClock clock{test::tp("2026-12-16T09:00:00Z")};
       const MonitorLog log(paths.root / "monitor.log", "", clock);
       return HarnessModes(paths, clock, log).harness_map().empty();
     }},
    {"harness_auto_last.txt", [](const auto&, const auto& paths) { return paths.harness_auto_last(); },
     [](const auto&, const auto& paths) {
       ManualClock clock{test::tp("2026-12-16T09:00:00Z")};
       const MonitorLog log(paths.root / "monitor.log", "", clock);
       HarnessModes modes(paths, clock, log);
       modes.restore_followed();
       return modes.followed().empty();
     }},
    {"monitor-manifest.json", [](const auto&, const auto& paths) { return paths.manifest(); },
     [](const auto&, const auto& paths) { return !read_manifest(paths); }},
    {"daily_history.json", [](const auto&, const auto& paths) { return paths.daily_history(); },
     [](const auto&, const auto& paths) {
       DailyHistoryFile file(paths.daily_history(), nullptr, system_clock());
       return file.load(0).empty() && !file.save();  // unreadable now: nothing written over it
     }},
    {"live.json served", [](const auto&, const auto& paths) { return paths.live(); },
     [](const auto&, const auto& paths) { return route_body(paths, Route::live) == "{}"; }},
    {"daily.json served", [](const auto&, const auto& paths) { return paths.daily(); },
     [](const auto&, const auto& paths) { return route_body(paths, Route::daily) == "{}"; }},
};

// No timer is needed for "at once": opening a FIFO that nobody writes to blocks by default, so a
// reader that waited would keep the test from ending.
TEST(InputFaults, EveryReaderAnswersADeviceFifoFolderOrHugeFileAtOnceAsUnreadable) {
  for (const auto& reader : kReaders)
    for (const auto hostile : dv::test::kHostileFiles) {
      SCOPED_TRACE(std::string(reader.name) + ", " + dv::test::hostile_name(hostile));
      testing::TempDir home;
      const MonitorPaths paths{home.path / "monitor"};
      std::filesystem::create_directories(paths.root);
      dv::test::plant_hostile(hostile, reader.file(home.path, paths));
      // Measured just before the read, so that memory taken by earlier pairs is not charged to
      // this reader. The limit catches one that loads the huge file before refusing it.
      const long peak_before = dv::test::peak_memory_kib();
      EXPECT_TRUE(reader.answers_unreadable(home.path, paths));
      EXPECT_LT(dv::test::peak_memory_kib() - peak_before, dv::test::kHostilePeakGrowthKib);
    }
}

}  // namespace
}  // namespace dv::monitor
