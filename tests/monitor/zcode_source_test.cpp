// The Z Code source against databases made by the test with the app's tables: pinned tasks from
// the desktop's index, their states and today's tokens from the agent database, ids never spliced
// into SQL.
#include "sources/zcode_source.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "fake_processes.hpp"
#include "monitor_test_support.hpp"

namespace dv::monitor {
namespace {

namespace fs = std::filesystem;
using testing::FakeProcesses;
using testing::FakeProcessView;

// Runs one or more SQL statements against the database file, which is created when missing. SQLite
// creates the file but not its folders, so those are made first. A failed ASSERT here leaves only
// this helper, and the calling test goes on.
void exec(const fs::path& db, const std::string& sql) {
  fs::create_directories(db.parent_path());
  sqlite3* h = nullptr;
  ASSERT_EQ(sqlite3_open(db.c_str(), &h), SQLITE_OK);
  char* error = nullptr;
  // EXPECT rather than ASSERT, so that the error text and the handle are still released after bad
  // SQL. The error pointer stays null on success, hence the test before printing it.
  EXPECT_EQ(sqlite3_exec(h, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "");
  sqlite3_free(error);
  sqlite3_close(h);
}

std::int64_t now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// The member order matters: the process table is built on the clock and the view on the process
// table, so each must be declared after what it refers to.
struct Zcode : ::testing::Test {
  testing::TempDir home;
  ManualClock clock{std::chrono::system_clock::now()};
  FakeProcesses procs{clock};
  FakeProcessView view{procs};
  fs::path index() const { return home.path / ".zcode/v2/tasks-index.sqlite"; }
  fs::path agent() const { return home.path / ".zcode/cli/db/db.sqlite"; }

  // Creates both databases with empty tables. Each test then adds its own rows before it builds a
  // source.
  void SetUp() override {
    exec(index(),
         "CREATE TABLE tasks(task_id TEXT, pinned INTEGER, archived INTEGER, deleted INTEGER, updated_at INTEGER);");
    exec(agent(),
         "CREATE TABLE session(id TEXT, title TEXT, directory TEXT, time_created INTEGER, time_updated INTEGER, "
         "time_archived INTEGER);"
         "CREATE TABLE tool_usage(session_id TEXT, tool_name TEXT, status TEXT, started_at INTEGER, completed_at "
         "INTEGER);"
         "CREATE TABLE model_usage(session_id TEXT, started_at INTEGER, completed_at INTEGER);"
         "CREATE TABLE turn_usage(session_id TEXT, started_at INTEGER, completed_at INTEGER, computed_total_tokens "
         "INTEGER);"
         "CREATE TABLE message(session_id TEXT, data TEXT, time_created INTEGER);");
  }
};

TEST_F(Zcode, PinnedTasksFillTheSlotsWithStatesAndTodaysTokens) {
  const std::string t = std::to_string(now_ms());
  const std::string old = std::to_string(now_ms() - 3'600'000);
  // 'plain' has the newest time but is not pinned, and 'gone' is pinned but archived, so neither
  // gets a slot. NULL in the archived and deleted columns of 'idle' counts as not set.
  exec(index(),
       "INSERT INTO tasks VALUES('busy',1,0,0,3),('done',1,0,0,2),('idle',1,NULL,NULL,1),('plain',0,0,0,9),"
       "('gone',1,1,0,9);");
  // The rows give one case per state: a tool still running for 'busy', an update one minute ago
  // for 'done', one an hour ago for 'idle'. Tokens do not depend on the pin: 1200 of 'busy' plus
  // 34 of the unpinned 'plain' make 1234, while the turn of 'done' at time 0 is not from today.
  exec(agent(), "INSERT INTO session VALUES('busy','Refactor parser','/w/engine',1," + t +
                    ",NULL),"
                    "('done','Write docs','/w/docs',1," +
                    std::to_string(now_ms() - 60'000) +
                    ",0),"
                    "('idle','Old idea','/w/misc',1," +
                    old + ",NULL),('plain','Unpinned','/w/p',1," + t +
                    ",NULL);"
                    "INSERT INTO tool_usage VALUES('busy','edit_file','running'," +
                    t +
                    ",NULL);"
                    "INSERT INTO turn_usage VALUES('busy'," +
                    t + "," + t + ",1200),('plain'," + t + "," + t +
                    ",34),"
                    "('done',0,0,999999);");
  procs.add("ZCode", clock.wall());
  ZcodeSource source(home.path, view, clock);
  const HarnessSnapshot s = source.snapshot(clock.wall());
  ASSERT_TRUE(s.health);
  EXPECT_TRUE(s.health->ok) << s.health->error;
  EXPECT_EQ(s.win, 3);
  // Slots follow updated_at downwards, 3, 2, 1: 'busy' gives 1, 'done' 2 and 'idle' 0. The fourth
  // slot has no task and shows 3.
  EXPECT_EQ(s.states, (std::array<int, 4>{1, 2, 0, 3}));
  ASSERT_EQ(s.tasks.size(), 3u);
  EXPECT_EQ(s.tasks[0]["title"], "Refactor parser");
  // The project is the last part of the session's directory, so "/w/engine" becomes "engine".
  EXPECT_EQ(s.tasks[0]["project"], "engine");
  EXPECT_NE(s.tasks[0]["activity"].get<std::string>().find("edit_file"), std::string::npos);
  EXPECT_EQ(s.daily, 1234);  // today's turns of the visible tasks; the archived one and old turns left out
}

TEST_F(Zcode, IdsAreBoundNotSplicedAndAClosedAppShowsNoSlots) {
  // An id that would change the SQL if it were written into it is not a task id at all; the
  // others still work, and the databases are untouched.
  exec(index(), "INSERT INTO tasks VALUES('x'') OR 1=1; DROP TABLE session; --',1,0,0,5),('ok',1,0,0,1);");
  // The title "Fine" can only be read back if the session table survived the id above.
  exec(agent(), "INSERT INTO session VALUES('ok','Fine','/w/ok',1," + std::to_string(now_ms()) + ",NULL);");
  // A process of this name also counts as the running app, as "ZCode" does in the test before.
  procs.add("CodeGeeX", clock.wall());
  {
    ZcodeSource source(home.path, view, clock);
    const HarnessSnapshot s = source.snapshot(clock.wall());
    ASSERT_EQ(s.tasks.size(), 1u);
    EXPECT_EQ(s.tasks[0]["title"], "Fine");
  }
  // With no process left, the same rows that just gave a task must give empty slots. A new source
  // is used so that nothing held by the first one plays a part.
  procs.table.clear();
  ZcodeSource closed(home.path, view, clock);
  const HarnessSnapshot s = closed.snapshot(clock.wall());
  EXPECT_EQ(s.win, 0);
  EXPECT_EQ(s.states, (std::array<int, 4>{3, 3, 3, 3}));
  EXPECT_TRUE(s.tasks.empty());
}

// No process is added here, so the health has to report database faults even while the app is not
// running.
TEST_F(Zcode, MissingDatabasesOrPinColumnAreReportedInTheHealth) {
  exec(index(),
       "DROP TABLE tasks; CREATE TABLE tasks(task_id TEXT, archived INTEGER, deleted INTEGER, updated_at INTEGER);");
  ZcodeSource source(home.path, view, clock);
  const HarnessSnapshot s = source.snapshot(clock.wall());
  ASSERT_TRUE(s.health);
  EXPECT_EQ(s.health->error, kZcodeNoPinColumn);
  // The index still lacks its pin column at this point, yet the expected error changes: a missing
  // database file is reported ahead of the missing column.
  fs::remove(agent());
  ZcodeSource missing(home.path, view, clock);
  EXPECT_EQ(missing.snapshot(clock.wall()).health->error, kZcodeIndexMissing);
}

}  // namespace
}  // namespace dv::monitor
