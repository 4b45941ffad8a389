// The manifest, the identity rule, start and stop of the family, and the supervisor, over a fake
// process table and clock; one test against the real process table for zombies.
#include "family/lifecycle.hpp"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <thread>
#include <utility>

#include "core/files.hpp"
#include "core/iso_time.hpp"
#include "fake_processes.hpp"
#include "family/supervisor.hpp"
#include "platform/file_lock.hpp"
#include "temp_home.hpp"

namespace dv::monitor {
namespace {

using namespace std::chrono_literals;
using testing::FakeProcesses;
using testing::TempDir;

// This is 2025-05-01T10:00:00Z, the moment that the texts in the tests below are written against.
const WallTime kT0 = std::chrono::system_clock::from_time_t(1746093600);

// Base of the tests with a fake family. The order of the members matters: the process table takes
// the clock, and the lifecycle takes the paths, the table and the clock, so it comes last and is
// destroyed first.
struct Family : ::testing::Test {
  TempDir dir;
  ManualClock clock{kT0};
  FakeProcesses procs{clock};
  MonitorPaths paths{dir.path};
  // The members found by what they hold, for when the manifest cannot tell.
  std::vector<platform::ProcessInfo> holders;
  // The callback reads holders when it is called, so a test can set them after the lifecycle was
  // built.
  Lifecycle lifecycle{paths, procs, clock, [this](const MonitorPaths&) { return holders; }};

  void SetUp() override { write_file_atomic(dir.path / kMonitorExecutable, "#!/bin/true\n"); }
  std::string log() { return std::filesystem::exists(paths.log()) ? read_file(paths.log()) : ""; }
};

TEST(Identity, MatchesSamePidWithinTwoSeconds) {
  const platform::ProcessInfo live{42, "x", kT0};
  // A pid can go to a new process once the old one has ended, so pid and start time must both fit.
  // The text with an offset is 10:00:00.5 UTC, half a second from kT0, and matches. The one
  // without a zone has the digits of kT0 but names no definite moment, so it is refused, as is an
  // entry with no start time.
  struct Case {
    const char* what;
    ManifestEntry entry;
    bool match;
  } cases[] = {
      {"ticks", make_entry("child", "run", 42, kT0 + 1500ms), true},
      {"ticks 2.5 s away", make_entry("child", "run", 42, kT0 + 2500ms), false},
      {"ticks 2.5 s before", make_entry("child", "run", 42, kT0 - 2500ms), false},
      {"other pid", make_entry("child", "run", 43, kT0), false},
      {"text only", ManifestEntry{"child", "run", 42, to_utc_text(kT0 - 1s), std::nullopt}, true},
      {"text with offset", ManifestEntry{"child", "run", 42, "2025-05-01T12:00:00.5+02:00", std::nullopt}, true},
      {"text without zone", ManifestEntry{"child", "run", 42, "2025-05-01T10:00:00", std::nullopt}, false},
      {"garbage text", ManifestEntry{"child", "run", 42, "yesterday", std::nullopt}, false},
      {"both null", ManifestEntry{"child", "run", 42, std::nullopt, std::nullopt}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(process_matches(c.entry, live), c.match) << c.what;
  EXPECT_FALSE(process_matches(make_entry("child", "run", 42, kT0), platform::ProcessInfo{42, "x", std::nullopt}));
}

TEST(Identity, TicksAndTextAgree) {
  // A tick is 100 ns, so 123,456,700 ns are 1,234,567 ticks and fill the seven decimals of the
  // text with nothing rounded.
  const WallTime t = kT0 + 123456700ns;
  EXPECT_EQ(to_utc_text(t), "2025-05-01T10:00:00.1234567Z");
  // The count begins at year 1: 621355968000000000 ticks up to 1970, plus 1746093600 times
  // 10,000,000, plus 1234567.
  EXPECT_EQ(to_ticks(t), 638816904001234567LL);
  EXPECT_EQ(parse_utc_ticks(to_utc_text(t)), to_ticks(t));
}

TEST_F(Family, ManifestRoundTripsAndRejectsGarbage) {
  // A missing file and one of white space alone both give no value, while broken JSON, further
  // down, throws. The difference lets a caller tell nothing recorded from a record that is
  // damaged.
  EXPECT_FALSE(read_manifest(paths).has_value());
  write_file_atomic(paths.manifest(), "  \n");
  EXPECT_FALSE(read_manifest(paths).has_value());
  const auto m = make_manifest(paths, "id-1", make_entry("supervisor", "supervise", 7, kT0),
                               {make_entry("child", "run", 8, std::nullopt)}, kT0);
  write_manifest(paths, m);
  const auto back = read_manifest(paths);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(back->instance_id, "id-1");
  EXPECT_EQ(back->supervisor->start_time_ticks, to_ticks(kT0));
  ASSERT_EQ(back->children.size(), 1u);
  EXPECT_FALSE(back->children[0].start_time.has_value());
  write_file_atomic(paths.manifest(), "{not json");
  EXPECT_THROW(read_manifest(paths), LifecycleError);
  // The caller hands over the bytes it judged bad, and the file is moved only while it still holds
  // just those. A good manifest written in between would otherwise be lost.
  EXPECT_FALSE(set_aside_manifest(paths, "other bytes"));  // written meanwhile: stays
  EXPECT_TRUE(set_aside_manifest(paths, "{not json"));
  EXPECT_FALSE(std::filesystem::exists(paths.manifest()));
}

// The launcher and a starting supervisor may write the manifest at the same moment.
TEST_F(Family, ConcurrentManifestWritesAllSucceed) {
  std::atomic<int> failures{0};
  const auto writer = [&](const char* id) {
    for (int i = 0; i < 300; ++i) {
      // An exception that leaves a thread's function ends the whole program, so each failure is
      // caught and counted. The counter is atomic as both threads raise it.
      try {
        write_manifest(paths, make_manifest(paths, id, make_entry("supervisor", "supervise", 7, kT0), {}, kT0));
      } catch (const std::exception&) {
        ++failures;
      }
    }
  };
  std::thread a(writer, "launcher"), b(writer, "supervisor");
  a.join();
  b.join();
  EXPECT_EQ(failures, 0);
  EXPECT_TRUE(read_manifest(paths).has_value());
}

TEST_F(Family, StartWritesManifestAndClearsStaleState) {
  // A marker left by an earlier stop must not hold back a start: the new supervisor would see it
  // and exit without starting anything.
  write_stop_marker(paths);
  const auto r = lifecycle.start();
  EXPECT_TRUE(r.success);
  EXPECT_EQ(r.reason, "started");
  EXPECT_EQ(r.message, "Monitor started.");
  EXPECT_FALSE(std::filesystem::exists(paths.stop_marker()));
  const auto m = read_manifest(paths);
  ASSERT_TRUE(m && m->supervisor);
  EXPECT_EQ(m->supervisor->pid, r.supervisor_pid);
  EXPECT_EQ(m->instance_id, r.instance_id);
  EXPECT_EQ(r.instance_id.size(), 36u);

  const auto again = lifecycle.start();
  EXPECT_EQ(again.reason, "already-running");
  EXPECT_EQ(again.instance_id, r.instance_id);
  EXPECT_EQ(procs.started.size(), 1u);
}

TEST_F(Family, StartOutcomes) {
  // A UTF-8 byte order mark, spaces, capitals and a line end around the word still read as off.
  write_file_atomic(paths.mode_file(), "\xEF\xBB\xBF OFF \n");
  EXPECT_EQ(lifecycle.start().reason, "mode-off");
  EXPECT_EQ(lifecycle.start().message, "Monitor mode is off, launcher exits.");
  // The mode file has to go first, or the next start could answer mode-off instead of missing the
  // executable.
  std::filesystem::remove(paths.mode_file());

  std::filesystem::remove(dir.path / kMonitorExecutable);
  const auto missing = lifecycle.start();
  EXPECT_FALSE(missing.success);
  EXPECT_EQ(missing.exit_code, 1);
  EXPECT_EQ(missing.message, "Monitor supervisor not found: " + (dir.path / kMonitorExecutable).string());
  EXPECT_TRUE(procs.started.empty());
}

TEST_F(Family, SupervisorWithoutStartTimeIsKilledAndNeverRecorded) {
  // Without a start time no later stop could match the process to its manifest entry, so it is
  // killed at once and no manifest is written.
  procs.unreadable_start = true;
  const auto r = lifecycle.start();
  EXPECT_EQ(r.reason, "error");
  EXPECT_EQ(r.message,
            "Monitor start failed: monitor supervisor started without a readable StartTime and was cleaned up");
  EXPECT_EQ(procs.killed.size(), 1u);
  EXPECT_FALSE(std::filesystem::exists(paths.manifest()));
}

// Random bytes, a JSON value that is no manifest, an emptied file, a value nested past any manifest.
const std::string kUnreadable[] = {std::string("\x8f\0\xff GARBAGE \x01", 13), "[]", "",
                                   R"({"children":)" + std::string(5000, '[')};

TEST_F(Family, AnUnreadableManifestIsSetAsideAndTheFamilyFoundByWhatItHolds) {
  for (const auto& bad : kUnreadable) {
    // All three share a name, but only the first two are holders. The stranger shows that a
    // process's name alone does not make it a member.
    const int sup = procs.add("dorvalink-monitor", clock.wall());
    const int run = procs.add("dorvalink-monitor", clock.wall());
    const int stranger = procs.add("dorvalink-monitor", clock.wall());
    holders = {{sup, "supervise", clock.wall()}, {run, "run", clock.wall()}};
    write_file_atomic(paths.manifest(), bad);

    // The supervisor holds its lock: a start finds it running, and writes down whom it found.
    const auto again = lifecycle.start();
    EXPECT_EQ(again.reason, "already-running") << again.message;
    EXPECT_TRUE(procs.started.empty());
    EXPECT_EQ(read_file(paths.corrupt_manifest()), bad);  // kept for diagnosis
    const auto m = read_manifest(paths);
    ASSERT_TRUE(m && m->supervisor);
    EXPECT_EQ(m->supervisor->pid, sup);
    ASSERT_EQ(m->children.size(), 1u);
    EXPECT_EQ(m->children[0].pid, run);
    EXPECT_EQ(m->instance_id, again.instance_id);

    // A stop ends what was found, and only that.
    write_file_atomic(paths.manifest(), bad);
    const auto r = lifecycle.stop(1);
    EXPECT_TRUE(r.success) << r.message;
    EXPECT_EQ(r.reason, "stopped");
    EXPECT_EQ(r.killed.size(), 2u);
    EXPECT_FALSE(procs.table[sup].alive || procs.table[run].alive);
    EXPECT_TRUE(procs.table[stranger].alive);
    EXPECT_FALSE(std::filesystem::exists(paths.manifest()));
    remove_stop_marker(paths);
  }
}

TEST_F(Family, WithNothingRunningAnUnreadableManifestGivesACleanStopAndStart) {
  for (const auto& bad : kUnreadable) {
    write_file_atomic(paths.manifest(), bad);
    const auto stopped = lifecycle.stop(6);
    EXPECT_TRUE(stopped.success);
    EXPECT_EQ(stopped.reason, "not-running");
    EXPECT_FALSE(std::filesystem::exists(paths.manifest()));
    write_file_atomic(paths.manifest(), bad);
    const auto started = lifecycle.start();
    EXPECT_EQ(started.reason, "started") << started.message;
    const auto m = read_manifest(paths);
    ASSERT_TRUE(m && m->supervisor);
    EXPECT_EQ(m->supervisor->pid, started.supervisor_pid);
    // Empties the table, so that the supervisor just started is gone before the next round expects
    // nothing to run.
    procs.table.clear();
  }
  EXPECT_EQ(procs.started.size(), std::size(kUnreadable));
}

TEST_F(Family, AStartFirstStopsChildrenLeftWithoutTheirSupervisor) {
  const int run = procs.add("dorvalink-monitor", kT0);
  // No process 99 is in the table, so the manifest names a supervisor that is gone and a child
  // that still runs. The child has to go before a new supervisor starts its own, or two of the
  // same kind would run.
  write_manifest(paths, make_manifest(paths, "i", make_entry("supervisor", "supervise", 99, kT0),
                                      {make_entry("child", "run", run, kT0)}, kT0));
  const auto r = lifecycle.start();
  EXPECT_EQ(r.reason, "started");
  EXPECT_EQ(procs.killed, std::vector<int>{run});
  EXPECT_EQ(procs.started, std::vector<std::string>{"supervise"});
}

TEST_F(Family, FailingEnumerationIsAnErrorNeverNotRunning) {
  write_manifest(paths, make_manifest(paths, "i", make_entry("supervisor", "supervise", 5, kT0), {}, kT0));
  // A failed listing tells nothing about what runs. Taken for an empty table, it would let a stop
  // report not-running over a living family. Stop and status pass the exception on, while start
  // turns it into the reason error.
  procs.fail_enumeration = true;
  EXPECT_THROW(lifecycle.stop(6), std::runtime_error);
  EXPECT_THROW(lifecycle.status(), std::runtime_error);
  EXPECT_EQ(lifecycle.start().reason, "error");
}

TEST_F(Family, StopWithNothingRunningLeavesTheMarker) {
  const auto r = lifecycle.stop(6);
  EXPECT_TRUE(r.success);
  EXPECT_EQ(r.reason, "not-running");
  EXPECT_EQ(r.message, "Monitor stopped.");
  // The marker stays although nothing was found, so that a supervisor just starting sees it and
  // exits.
  EXPECT_TRUE(std::filesystem::exists(paths.stop_marker()));
}

TEST_F(Family, StopKillsASupervisorThatNeverExits) {
  const int sup = procs.add("dorvalink-monitor", kT0);
  const int child = procs.add("dorvalink-monitor", kT0 + 1s);
  const int stranger = procs.add("dorvalink-monitor", kT0 + 10s);  // same id as an old entry? no: other pid
  write_manifest(paths, make_manifest(paths, "i", make_entry("supervisor", "supervise", sup, kT0),
                                      {make_entry("child", "run", child, kT0 + 1s)}, kT0));
  // The six seconds pass on the manual clock, not in real time. The supervisor gets that long to
  // leave on its own before it is killed.
  const SteadyTime begin = clock.steady();
  const auto r = lifecycle.stop(6);
  EXPECT_TRUE(r.success);
  EXPECT_EQ(r.reason, "stopped");
  EXPECT_GE(clock.steady() - begin, 6s);
  ASSERT_EQ(r.killed.size(), 2u);
  // The supervisor goes first: while it lives it could start the killed child again.
  EXPECT_EQ(r.killed[0].role, "supervisor");
  EXPECT_FALSE(std::filesystem::exists(paths.manifest()));
  EXPECT_TRUE(std::filesystem::exists(paths.stop_marker()));
  EXPECT_TRUE(procs.table[stranger].alive);
}

// Stopped means that no member runs: not only those of the manifest the stop read first, but a
// child recorded after that read, and one that no manifest names but that holds a member's name
// or port (as a child hidden by a manifest written over its record does).
TEST_F(Family, StopSaysStoppedOnlyWhenNoMemberRuns) {
  const int sup = procs.add("dorvalink-monitor", kT0);
  const int run = procs.add("dorvalink-monitor", kT0);
  const int unnamed = procs.add("dorvalink-monitor", kT0);
  const int later = procs.add("dorvalink-monitor", kT0);
  const int stranger = procs.add("dorvalink-monitor", kT0);
  holders = {{unnamed, "run", kT0}};
  const auto supervisor = make_entry("supervisor", "supervise", sup, kT0);
  write_manifest(paths, make_manifest(paths, "i", supervisor, {make_entry("child", "run", run, kT0)}, kT0));
  bool recorded = false;
  // The hook runs inside the stop and writes on its first call alone, as exchange gives back the
  // old value. From then on the manifest also names the process in later, which is not among the
  // holders and so can be found only by reading the manifest again.
  procs.on_reap = [&] {
    if (std::exchange(recorded, true)) return;
    write_manifest(
        paths, make_manifest(paths, "i", supervisor,
                             {make_entry("child", "run", run, kT0), make_entry("child", "ble-push", later, kT0)}, kT0));
  };
  const auto r = lifecycle.stop(1);
  EXPECT_TRUE(r.success) << r.message;
  EXPECT_EQ(r.reason, "stopped");
  for (const int pid : {sup, run, unnamed, later}) EXPECT_FALSE(procs.table[pid].alive) << pid;
  EXPECT_EQ(r.killed.size(), 4u);
  EXPECT_TRUE(procs.table[stranger].alive);
}

TEST_F(Family, StopThatCannotKillKeepsTheManifest) {
  const int sup = procs.add("dorvalink-monitor", kT0);
  write_manifest(paths, make_manifest(paths, "i", make_entry("supervisor", "supervise", sup, kT0), {}, kT0));
  procs.fail_kill = true;
  const auto r = lifecycle.stop(1);
  EXPECT_FALSE(r.success);
  EXPECT_EQ(r.reason, "stop-failed");
  EXPECT_EQ(r.message, "Monitor stop failed: 1 owned process(es) are still running.");
  EXPECT_EQ(r.remaining.size(), 1u);
  // The manifest is kept so that a later stop can still find the process that survived.
  EXPECT_TRUE(std::filesystem::exists(paths.manifest()));
}

TEST_F(Family, AProcessTwoAndAHalfSecondsAwayIsNotOwned) {
  // The manifest's pid is in use, but by a process that started 2.5 s off, past the two seconds
  // allowed. The stop still ends as stopped, and the process is left alone.
  const int pid = procs.add("dorvalink-monitor", kT0 + 2500ms);
  write_manifest(paths, make_manifest(paths, "i", make_entry("supervisor", "supervise", pid, kT0), {}, kT0));
  EXPECT_FALSE(lifecycle.status().running);
  EXPECT_EQ(lifecycle.stop(1).reason, "stopped");
  EXPECT_TRUE(procs.table[pid].alive);
}

struct Supervision : Family {
  MonitorLog watch{paths.log(), "WATCH: ", clock};
  void SetUp() override {
    Family::SetUp();
    // run_supervisor is called in the test itself, so the table needs an entry for the calling
    // process, which the manifest records as the supervisor.
    procs.self_pid = procs.add("dorvalink-monitor", kT0);
  }
};

TEST_F(Supervision, AChildThatDiesAtOnceEndsSupervisionOnTheFourthPass) {
  procs.dies_at_once = [](const std::string& name) { return name == "run"; };
  run_supervisor(lifecycle, procs, clock, watch, {{"run", "ble-push"}, 3000ms});
  // One first start and three restarts make four, and the third restart within 60 s reaches the
  // limit. ble-push stays up and is started once.
  EXPECT_EQ(std::count(procs.started.begin(), procs.started.end(), "run"), 4);
  EXPECT_EQ(std::count(procs.started.begin(), procs.started.end(), "ble-push"), 1);
  const std::string text = log();
  EXPECT_NE(text.find("WATCH: supervisor started, instance "), std::string::npos);
  EXPECT_NE(text.find("WATCH: run restarted >=3 times within 60s, supervisor exits\r\n"), std::string::npos);
  // The other child is left running.
  const auto m = read_manifest(paths);
  ASSERT_TRUE(m);
  ASSERT_EQ(m->children.size(), 2u);
  EXPECT_TRUE(procs.table[static_cast<int>(m->children[1].pid)].alive);
}

TEST_F(Supervision, ModeOffStopsTheChildrenAndEmptiesTheList) {
  int passes = 0;
  // The hook is asked at each start of a child and serves here to act in the middle of one: its
  // second call writes the mode file. It answers false, so neither child dies by itself and both
  // kills come from the supervisor.
  procs.dies_at_once = [&](const std::string&) {
    if (++passes == 2) write_file_atomic(paths.mode_file(), "off");
    return false;
  };
  run_supervisor(lifecycle, procs, clock, watch, {{"run", "ble-push"}, 3000ms});
  EXPECT_EQ(procs.killed.size(), 2u);
  const auto m = read_manifest(paths);
  ASSERT_TRUE(m);
  EXPECT_TRUE(m->children.empty());
  EXPECT_NE(log().find("WATCH: stop requested, terminating owned children"), std::string::npos);
}

// A stop that comes while the supervisor starts a child writes its marker and then reads the
// manifest. Whenever the stop can take that step, the child it would miss must not run: the
// supervisor either saw the marker and started nothing, or recorded the child first.
TEST_F(Supervision, AStopDuringAChildStartFindsTheChildRecorded) {
  write_manifest(paths, make_manifest(paths, "i", make_entry("supervisor", "supervise", procs.self_pid, kT0), {}, kT0));
  std::optional<MonitorManifest> seen_by_stop;
  // Plays the two steps of a stop in their order, marker first. The other way round, a child
  // started between the two would be missed by both sides.
  const auto stop_reads = [&] {
    write_stop_marker(paths);
    seen_by_stop = read_manifest(paths);
  };
  bool stop_waited = false;
  procs.dies_at_once = [&](const std::string& name) {
    if (name != "ble-push") return false;
    // The lock is tried as a probe and let go at the end of the condition. If it was free, a real
    // stop could come in at this point, so the test's does. If it was held, a real stop would have
    // to wait, so the test's runs after update_children has returned.
    if (platform::try_lock_file(paths.manifest_lock()))
      stop_reads();  // nothing holds the stop back: it steps in here
    else
      stop_waited = true;
    return false;
  };
  lifecycle.update_children({"run", "ble-push"});
  if (stop_waited) stop_reads();
  ASSERT_TRUE(seen_by_stop);
  for (const auto& [pid, p] : procs.table) {
    if (!p.alive || pid == procs.self_pid) continue;
    bool named = false;
    for (const auto& c : seen_by_stop->children) named = named || c.pid == pid;
    EXPECT_TRUE(named) << p.name << " runs, but the stop's manifest does not name it";
  }
  // From the marker on, nothing is started.
  procs.started.clear();
  EXPECT_FALSE(lifecycle.update_children({"run", "ble-push"}));
  EXPECT_TRUE(procs.started.empty());
}

// The supervisor ends after its children, so a stop that sees the supervisor gone sees them gone.
TEST_F(Supervision, StoppingTheChildrenWaitsUntilTheyAreGone) {
  write_manifest(paths, make_manifest(paths, "i", make_entry("supervisor", "supervise", procs.self_pid, kT0), {}, kT0));
  const auto m = lifecycle.update_children({"run", "ble-push"});
  ASSERT_TRUE(m && m->children.size() == 2);
  // Set after the children have started. From here a killed process lives on for a while, so a
  // stop_children that returned right after the kill would leave them alive in the table.
  procs.slow_death = true;
  write_stop_marker(paths);
  lifecycle.stop_children();
  for (const auto& c : m->children) EXPECT_FALSE(procs.table[static_cast<int>(c.pid)].alive) << c.name;
  EXPECT_TRUE(procs.table[procs.self_pid].alive);
}

TEST_F(Supervision, AStopMarkerAtStartTouchesNothing) {
  write_stop_marker(paths);
  run_supervisor(lifecycle, procs, clock, watch);
  EXPECT_FALSE(std::filesystem::exists(paths.manifest()));
  EXPECT_EQ(
      log().find("stop marker or mode off present, supervisor exits without starting anything") != std::string::npos,
      true);
}

TEST_F(Supervision, ASecondSupervisorExitsUntouched) {
  // The lock is held as long as this variable lives, so it needs a name: a temporary would give it
  // back before the supervisor runs.
  const auto held = platform::try_lock_file(paths.supervisor_lock());
  run_supervisor(lifecycle, procs, clock, watch);
  EXPECT_NE(log().find("another supervisor already holds the mutex, exiting"), std::string::npos);
  EXPECT_TRUE(procs.started.empty());
}

TEST(RealProcesses, AnExitedChildIsNoLongerAlive) {
  platform::ProcessTable& ops = platform::system_process_table();
  TempDir dir;
  const auto p = ops.start("/bin/true", {}, dir.path / "err.log");
  ASSERT_TRUE(p && p->start_time);
  // Wait for the exit without reaping: the child is a zombie.
  siginfo_t info{};
  ASSERT_EQ(::waitid(P_PID, static_cast<id_t>(p->pid), &info, WEXITED | WNOWAIT), 0);
  const auto entry = make_entry("child", "run", p->pid, p->start_time);
  for (const auto& live : ops.processes()) EXPECT_FALSE(process_matches(entry, live)) << "zombie counted as alive";
  // Collects the zombie. If it did not, the waitpid below would return the child's pid.
  ops.reap();
  EXPECT_NE(::waitpid(p->pid, nullptr, WNOHANG), p->pid);  // already collected
}

TEST(RealProcesses, TheCallerSeesItsOwnStartTime) {
  const platform::ProcessInfo me = platform::system_process_table().self();
  ASSERT_TRUE(me.start_time.has_value());
  EXPECT_LE(*me.start_time, std::chrono::system_clock::now());
  // The test process is young, so an hour is ample and still catches a start time worked out from
  // a wrong base, such as the boot of a machine long up.
  EXPECT_GT(*me.start_time, std::chrono::system_clock::now() - std::chrono::hours(1));
}

}  // namespace
}  // namespace dv::monitor
