/*
 * Starts and stops the monitor through its own executable and takes monitor_alive's word for the
 * outcome, not the command's. The fullest path is ensure_monitor_started: it stops a running
 * monitor if its files are stale, replaces them, reports each stage and starts with one retry.
 * Each attempt is one start_once, whose StartFailure also says whether the launcher itself failed,
 * which rules out the retry. The public functions pass on the text alone. No state is kept between
 * calls; folder, files and liveness are looked up again each time.
 */
#include "monitor_control/monitor_process.hpp"

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <system_error>
#include <thread>

#include "core/bounded_read.hpp"
#include "core/files.hpp"
#include "monitor_contract/manifest.hpp"
#include "monitor_contract/monitor_paths.hpp"
#include "monitor_control/control_files.hpp"
#include "monitor_control/monitor_files.hpp"
#include "monitor_control/monitor_liveness.hpp"
#include "platform/child_process.hpp"
#include "platform/known_folders.hpp"
#include "platform/process_arguments.hpp"
#include "platform/process_spawn.hpp"

namespace dv::monitor_control {
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kPrintedLinesKept = 5;

std::optional<fs::path> autostart_entry() {
  const auto folder = platform::startup_folder();
  if (!folder) return std::nullopt;
  return *folder / monitor::kAutostartEntryName;
}

// The marker and an entry that runs the monitor only while this program is installed (an older
// entry without TryExec is written again).
bool autostart_in_place(const fs::path& dir) {
  const auto entry = autostart_entry();
  const auto program = platform::own_executable();
  // Any of these being absent gives false, which makes start_once enable autostart again.
  if (!entry_exists(monitor::MonitorPaths{dir}.startup_done()) || !entry || !program) return false;
  const auto text = read_bounded_file(*entry, monitor::kMostControlFileBytes);
  // The line breaks on both sides make the whole line count: for /opt/dv, an entry with
  // TryExec=/opt/dv-old does not match.
  return text && text->find("\nTryExec=" + program->string() + "\n") != std::string::npos;
}

// Success covers the spawn alone; what the command achieves has to be seen by polling, as
// stop_monitor does.
Expected<void> run_monitor(const fs::path& dir, const std::vector<std::string>& args) {
  return platform::spawn_detached(monitor::MonitorPaths{dir}.executable(), args);
}

// The logon entry runs the monitor only while the program that installed it is there (TryExec).
std::vector<std::string> enable_autostart_args() {
  std::vector<std::string> args{"enable-autostart"};
  // With its own path unknown the program leaves the option out, and autostart_in_place then stays
  // false, so later starts enable autostart again.
  if (const auto program = platform::own_executable()) args.insert(args.end(), {"--try-exec", program->string()});
  return args;
}

// The first lines of what a process printed, on one line.
std::string first_lines(const platform::RunResult& run) {
  // The added line break keeps the last line of `out` from running into the first of `err`:
  // "a\n\nb" and "c" give "a / b / c".
  std::istringstream printed(run.out + "\n" + run.err);
  std::string joined, line;
  int kept = 0;
  while (kept < kPrintedLinesKept && std::getline(printed, line)) {
    // Blank lines are passed over without counting towards the limit.
    if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (kept++) joined += " / ";
    joined += line;
  }
  return joined;
}

struct StartFailure {
  std::string text;
  bool exited = false;  // the launcher ended with a failure: another try ends the same way
};

// The launcher ("start") ends once it has started the family. It runs for at most the start's wait;
// a failure of its own ends the start at once, with what it printed.
Expected<void, StartFailure> run_launcher(const fs::path& dir, std::chrono::milliseconds limit) {
  platform::RunOptions options;
  options.timeout = limit;
  options.max_output = 4096;
  auto ran = platform::run_process(monitor::MonitorPaths{dir}.executable(), {"start"}, options);
  // The launcher could not be run at all; `exited` stays false, so this failure is retried.
  if (!ran) return unexpected(StartFailure{std::move(ran).error()});
  const auto& run = *ran;
  // A timeout is no failure here: start_once still asks whether the monitor answers before it
  // gives up.
  if (run.timed_out || run.exit_code == 0) return {};
  const auto printed = first_lines(run);
  append_install_log("ERROR", "monitor exited during start with status " + std::to_string(run.exit_code) +
                                  (printed.empty() ? "" : ": " + printed));
  std::string text = std::string(kStartExited) + std::to_string(run.exit_code) + "）";
  if (!printed.empty()) text += "：" + printed;
  return unexpected(StartFailure{std::move(text), true});
}

// Without its executable the family cannot be asked to stop; the stop marker it watches ends it.
Expected<void> write_stop_marker(const fs::path& dir) {
  try {
    monitor::write_stop_marker({dir});
  } catch (const std::exception& e) {
    return unexpected(std::string(e.what()));
  }
  return {};
}

// Polls until `done` answers true or the limit passes; the last answer is asked at the deadline.
template <class Pred>
bool wait_until(Pred done, std::chrono::milliseconds limit, std::chrono::milliseconds poll) {
  // The steady clock keeps the wait unaffected by changes to the system time. A wait may overrun
  // by up to one poll plus the time `done` takes: with a limit of 1000 ms, a poll of 300 ms and an
  // instant `done`, it asks at 0, 300, 600, 900 and 1200 ms, then once more before giving up. A
  // limit of 0 still asks.
  const auto deadline = Clock::now() + limit;
  while (!done()) {
    if (Clock::now() >= deadline) return done();
    std::this_thread::sleep_for(poll);
  }
  return true;
}

}  // namespace

OrderedJson to_json(const MonitorStatus& s) {
  return OrderedJson{{"installed", s.installed}, {"running", s.running}, {"version", s.version}, {"mode", s.mode}};
}

namespace {

Expected<void, StartFailure> start_once(const ControlTimings& timings) {
  const auto fail = [](std::string_view text) { return unexpected(StartFailure{std::string(text)}); };
  // A running monitor is success at once, and its autostart entry is not looked at.
  if (monitor_alive()) return {};
  // The port answers but no process of the manifest lives, so another program holds it. The
  // manifest is read directly, past the cache in monitor_alive, whose stored false could predate a
  // monitor that has just come up.
  if (port_accepts(monitor_endpoint(), std::chrono::milliseconds(300)) &&
      !query_monitor_process(platform::monitor_folder()))
    return fail(kPortTaken);
  const auto dir = monitor_dir();
  if (!dir) return fail(kNoMonitorFolder);
  const bool executable_present = entry_exists(monitor::MonitorPaths{*dir}.executable());
  // Enabling is a command of the monitor's executable, hence the presence test. A failed spawn
  // ends the attempt before the launcher runs.
  if (!autostart_in_place(*dir) && executable_present)
    if (auto enabled = run_monitor(*dir, enable_autostart_args()); !enabled) return fail(enabled.error());
  if (!executable_present) {
    append_install_log("ERROR", "dorvalink-monitor missing, monitor cannot start");
    return fail(kComponentsMissing);
  }
  // Taken before the launcher runs, so launcher and polling share one allowance: of 30 s, a
  // launcher that takes 12 s leaves 18 s.
  const auto deadline = Clock::now() + timings.start_wait;
  if (auto launched = run_launcher(*dir, timings.start_wait); !launched) return launched;
  // A launcher that used up the whole wait would leave a negative rest; it becomes 0, and
  // wait_until still asks.
  const auto left = std::max(std::chrono::milliseconds(0),
                             std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()));
  if (!wait_until([] { return monitor_alive(); }, left, timings.poll)) {
    append_install_log("ERROR", "monitor start timeout");
    return fail(kStartTimeout);
  }
  // Reached once the monitor has answered, so a failed start writes no marker here. The marker
  // alone does not satisfy autostart_in_place: without the TryExec line in the entry, the next
  // start enables autostart again.
  if (!autostart_in_place(*dir)) {
    try {
      write_file_atomic(monitor::MonitorPaths{*dir}.startup_done(), "1");
    } catch (const std::exception&) {
      // the marker only saves a later start from enabling autostart again
    }
  }
  return {};
}

}  // namespace

Expected<void> start_monitor(const ControlTimings& timings) {
  auto started = start_once(timings);
  if (!started) return unexpected(std::move(started).error().text);
  return {};
}

Expected<MonitorStatus> stop_monitor(const ControlTimings& timings) {
  // Without a folder nobody is asked to stop, and the wait below ends at once, because
  // monitor_alive finds no manifest to go by.
  if (const auto dir = monitor_dir()) {
    const auto asked =
        entry_exists(monitor::MonitorPaths{*dir}.executable()) ? run_monitor(*dir, {"stop"}) : write_stop_marker(*dir);
    if (!asked) return unexpected(asked.error());
  }
  // Ends as soon as monitor_alive is false, for which a quiet port alone is enough.
  if (!wait_until([] { return !monitor_alive(); }, timings.stop_wait, timings.poll))
    return unexpected(std::string(kStopTimeout));
  return read_monitor_status();
}

Expected<void> start_monitor_with_retry(const ControlTimings& timings) {
  auto first = start_once(timings);
  if (first) return {};
  if (first.error().exited) return unexpected(first.error().text);
  (void)stop_monitor(timings);
  // The stop before this clears away a half-started family. Its result is dropped, since the
  // second attempt judges the state for itself.
  std::this_thread::sleep_for(timings.retry_pause);
  auto second = start_once(timings);
  if (second) return {};
  // Both texts are kept, the first attempt's in front, because the two may fail for different
  // reasons.
  return unexpected(first.error().text + "（重试后仍失败：" + second.error().text + "）");
}

Expected<void> send_progress(shell::App& app, std::string_view stage) {
  try {
    app.emit("monitor_progress", Json(std::string(stage)));
  } catch (const std::exception& e) {
    return unexpected(std::string(kProgressFailed) + e.what());
  }
  return {};
}

Expected<void> ensure_monitor_started(shell::App& app, const ControlTimings& timings) {
  if (!monitor_files_current()) {
    // The stop has to succeed before any file is replaced; if it fails, the old files stay as they
    // are.
    if (monitor_alive())
      if (auto stopped = stop_monitor(timings); !stopped) return unexpected(std::move(stopped).error());
    if (auto sent = send_progress(app, "replacing"); !sent) return sent;
    if (auto installed = install_builtin_files(); !installed) return installed;
    append_install_log("INFO", "built-in monitor files installed before start");
  }
  // A failure to send here leaves the new files installed, so the next call can find them current
  // and go straight to starting.
  if (auto sent = send_progress(app, "starting"); !sent) return sent;
  return start_monitor_with_retry(timings);
}

MonitorStatus read_monitor_status() {
  MonitorStatus status;
  status.installed = missing_monitor_files().empty();
  const auto dir = monitor_dir();
  // The folder is looked up separately from the check above, so it is tested again before use. The
  // version is given as stored, untrimmed, and stays empty while any file is missing.
  if (status.installed && dir) {
    status.version =
        read_bounded_file(monitor::MonitorPaths{*dir}.version_file(), monitor::kMostWordFileBytes, Links::follow)
            .value_or("");
  }
  // Without a folder the mode keeps the record's default.
  if (dir) status.mode = read_mode(*dir);
  status.running = monitor_alive();
  return status;
}

}  // namespace dv::monitor_control
