// The state worker's cycles on a manual clock: daily.json, daily_history.json and the day change.
#include <gtest/gtest.h>

#include "core/local_time.hpp"
#include "monitor_test_support.hpp"
#include "sources/sqlite_read.hpp"
#include "state/daily_history.hpp"
#include "state/state_worker.hpp"

#include <sqlite3.h>

namespace dv::monitor {
namespace {

namespace fs = std::filesystem;
using test::tp;

// Runs the state worker over a copy of a fixture home folder and checks the files it leaves in a
// separate monitor folder. make() ties a worker to the fixture's clock, process flag and log list,
// run_cycle() does the work, and daily_json() and history() read the results back from disk. A
// second make() stands for a restart, since the new worker knows earlier cycles only through those
// files. A worker holds pointers into the fixture and must not outlive it. The last test checks
// the SQLite reader by itself.
class Worker : public ::testing::Test {
 protected:
  test::ScopedTz tz;
  test::TempDir dir;
  fs::path home = dir.path / "home", folder = dir.path / "monitor";
  // 09:35 UTC is 10:35 in Berlin in winter, the local time that daily.json must show as updated.
  ManualClock clock{tp("2026-12-14T09:35:00Z")};
  std::vector<std::string> logged;
  bool apps_running = true;

  Worker() {
    fs::copy(test::fixture("home"), home, fs::copy_options::recursive);
    fs::create_directories(folder);
    // The three hours count back from the real file clock; the ManualClock has no say over write
    // times on disk.
    fs::last_write_time(home / ".workbuddy/projects/old/c5abc.jsonl",
                        fs::file_time_type::clock::now() - std::chrono::hours(3));
  }
  std::unique_ptr<StateWorker> make() {
    StateWorkerConfig c = default_state_worker_paths(home, folder);
    c.clock = &clock;
    // One flag answers for whatever process name is asked. It is read at each call, so a test may
    // also change it after make().
    c.process_running = [this](std::string_view) { return apps_running; };
    c.log = [this](std::string_view m) { logged.emplace_back(m); };
    return std::make_unique<StateWorker>(std::move(c));
  }
  dv::Json daily_json() { return dv::Json::parse(test::read_text(folder / "daily.json")); }
  // EXPECT_EQ is needed here: ASSERT_EQ returns without a value and does not compile in a function
  // that returns one. After a failed read the test goes on with whatever h holds.
  DailyHistory history() {
    DailyHistory h;
    EXPECT_EQ(parse_daily_history(test::read_text(folder / "daily_history.json"), h), HistoryRead::ok);
    return h;
  }
};

TEST_F(Worker, WritesDailyStateAndTodaysHistory) {
  auto w = make();
  const auto s = w->run_cycle();
  ASSERT_TRUE(s);
  const dv::Json d = daily_json();
  EXPECT_EQ(d["daily"], 27200);
  EXPECT_EQ(d["daily_new"], 6300);
  EXPECT_EQ(d["wb_daily"], 760);
  EXPECT_EQ(d["mode"], "codex");
  EXPECT_EQ(d["disp_states"], d["states"]);
  EXPECT_EQ(d["threads"].size(), 4u);
  EXPECT_EQ(d["updated"], "2026-12-14 10:35:00");
  // 27200 + 760 = 27960 with this fixture.
  EXPECT_EQ(d["total_daily"], d["daily"].get<std::int64_t>() + d["wb_daily"].get<std::int64_t>());
  EXPECT_EQ(history().at("2026-12-14"), (DayTotals{27200, 760}));
  const std::string raw = test::read_text(folder / "daily_history.json");
  // The history file starts with a UTF-8 byte order mark and is indented by two spaces, while
  // daily.json must have no mark.
  EXPECT_TRUE(raw.starts_with("\xEF\xBB\xBF{\n  \"2026-12-14\": {"));
  EXPECT_FALSE(test::read_text(folder / "daily.json").starts_with("\xEF\xBB\xBF"));
}

TEST_F(Worker, ModeOffHidesTheSlotsButKeepsTheRealStates) {
  // The mark, the blanks and the capitals must all be ignored for this to read as "off".
  test::write_text(folder / "harness_mode.txt", "\xEF\xBB\xBF OFF \n");
  auto w = make();
  w->run_cycle();
  const dv::Json d = daily_json();
  EXPECT_EQ(d["mode"], "off");
  EXPECT_EQ(d["disp_states"], dv::Json::parse("[3,3,3,3]"));
  EXPECT_EQ(d["disp_win"], 4);
  EXPECT_EQ(d["states"], dv::Json::parse("[0,0,1,1]"));
  // The same worker serves all three modes, so the mode file has to be read again in each cycle.
  // "claude" and "auto" both come out as "codex".
  for (const char* mode : {"claude", "auto", "workbuddy"}) {
    test::write_text(folder / "harness_mode.txt", mode);
    w->run_cycle();
    EXPECT_EQ(daily_json()["mode"], std::string(mode) == "workbuddy" ? "workbuddy" : "codex") << mode;
  }
}

TEST_F(Worker, DayChangeKeepsYesterdaysLastTotalsAndStartsFromTodaysRecords) {
  auto w = make();
  w->run_cycle();
  const auto before = history().at("2026-12-14");
  // UTC is then 23:35, still the 14th, so only a day taken from local time gives the 15th.
  clock.advance(std::chrono::hours(14));  // 2026-12-15 00:35 in Berlin
  w->run_cycle();
  const DailyHistory h = history();
  EXPECT_EQ(h.at("2026-12-14"), before);
  EXPECT_EQ(h.at("2026-12-15"), (DayTotals{0, 0}));
  EXPECT_NE(std::find(logged.begin(), logged.end(), "New day: daily token consumption reset"), logged.end());
  EXPECT_EQ(daily_json()["daily"], 0);
}

TEST_F(Worker, ARestartFindsTheSameTotalsAndOldFormsAreReadBack) {
  // Two older forms: a bare number is the codex total with 0 for the other part, and an object
  // without "wb" also gets 0 there.
  test::write_text(folder / "daily_history.json", "\xEF\xBB\xBF{\"2026-12-01\": 1234, \"2026-12-02\": {\"codex\": 5}}");
  make()->run_cycle();
  const auto first = history();
  EXPECT_EQ(first.at("2026-12-01"), (DayTotals{1234, 0}));
  EXPECT_EQ(first.at("2026-12-02"), (DayTotals{5, 0}));
  // The text "total" was not in the input, so finding it shows that the cycle rewrote the old
  // entry in the full form.
  EXPECT_NE(test::read_text(folder / "daily_history.json").find("\"total\": 1234"), std::string::npos);
  clock.advance(std::chrono::minutes(1));
  // A worker that added its count to the stored one, instead of replacing it, would double today's
  // totals here.
  make()->run_cycle();
  EXPECT_EQ(history(), first);
}

TEST_F(Worker, ACorruptHistoryIsSetAsideNotOverwritten) {
  const std::string broken = "{\"2026-12-01\": {\"codex\": 9, \"wb\": 1}, \"2026-12-02\": [1], ";
  // Three kinds of damage: text that breaks off after a comma, a day named twice, and valid JSON
  // whose top level is not an object.
  const std::string cases[] = {broken, "{\"2026-12-01\": 1, \"2026-12-01\": 2}", "[1,2]"};
  for (const auto& text : cases) {
    // The folder is emptied so that the one set-aside file counted below belongs to this case.
    for (const auto& e : fs::directory_iterator(folder)) fs::remove(e.path());
    test::write_text(folder / "daily_history.json", text);
    logged.clear();
    make()->run_cycle();
    std::vector<fs::path> aside;
    for (const auto& e : fs::directory_iterator(folder))
      if (e.path().filename().string().starts_with("daily_history.json.corrupt-")) aside.push_back(e.path());
    ASSERT_EQ(aside.size(), 1u) << text;
    // The set-aside copy must hold the damaged text byte for byte.
    EXPECT_EQ(test::read_text(aside[0]), text);
    EXPECT_TRUE(history().contains("2026-12-14")) << text;
    EXPECT_NE(logged.front().find("daily_history.json is damaged"), std::string::npos) << logged.front();
  }
}

TEST_F(Worker, ClosedWorkBuddyCountsNothingAndNoPinsGiveEmptySlots) {
  apps_running = false;
  // Without this file there are no pinned threads, so the lists must be empty arrays and the four
  // slots must all read 3.
  fs::remove(home / ".codex/.codex-global-state.json");
  make()->run_cycle();
  const dv::Json d = daily_json();
  EXPECT_EQ(d["threads"], dv::Json::array());
  EXPECT_EQ(d["tasks"], dv::Json::array());
  EXPECT_EQ(d["states"], dv::Json::parse("[3,3,3,3]"));
  EXPECT_EQ(d["win"], 0);
  EXPECT_EQ(d["daily"], 0);
  EXPECT_EQ(d["wb_states"], dv::Json::parse("[3,3,3,3]"));
  EXPECT_EQ(d["wb_win"], 2);
  EXPECT_EQ(d["wb_daily"], 0);
  EXPECT_EQ(d["codex_running"], false);
}

TEST(SqliteRead, ReadOnlyWithBoundValues) {
  test::TempDir dir;
  const fs::path db = dir.path / "tasks.sqlite";
  sqlite3* conn = nullptr;
  ASSERT_EQ(sqlite3_open(db.c_str(), &conn), SQLITE_OK);
  // The connection stays open until the end, so the rows may still be in the WAL file alone and
  // the reader has to find them there.
  ASSERT_EQ(sqlite3_exec(conn,
                         "PRAGMA journal_mode=WAL; CREATE TABLE tasks(task_id TEXT, pinned INTEGER, score REAL);"
                         "INSERT INTO tasks VALUES('a''b', 1, 1.5), ('c', NULL, 2);",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  // The ids travel as one bound JSON array that json_each unpacks, so the quote in a'b needs no
  // escaping in the SQL text.
  const auto rows = read_sqlite_rows(
      db,
      "SELECT task_id, pinned, score FROM tasks WHERE task_id IN (SELECT value FROM json_each(?1)) ORDER BY task_id",
      {std::string(R"(["a'b","c"])")});
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(std::get<std::string>(rows[0][0]), "a'b");
  EXPECT_EQ(std::get<std::int64_t>(rows[0][1]), 1);
  // A REAL column comes back as text, an INTEGER as a 64-bit number and NULL as monostate.
  EXPECT_EQ(std::get<std::string>(rows[0][2]), "1.5");
  EXPECT_TRUE(std::holds_alternative<std::monostate>(rows[1][1]));
  EXPECT_EQ(read_sqlite_rows(db, "DELETE FROM tasks").size(), 0u);  // read-only: refused
  // Both rows are still there, so the DELETE had no effect and did not merely return no rows.
  EXPECT_EQ(std::get<std::int64_t>(*read_sqlite_scalar(db, "SELECT count(*) FROM tasks")), 2);
  EXPECT_FALSE(read_sqlite_scalar(dir.path / "missing.sqlite", "SELECT 1"));
  // SQLite's plain open creates a missing file; a reader must not leave an empty database behind.
  EXPECT_FALSE(fs::exists(dir.path / "missing.sqlite"));
  sqlite3_close(conn);
}

}  // namespace
}  // namespace dv::monitor
