/*
 * Carries out the pages' monitor commands as jobs that the coroutines hand to the runtime and wait
 * for. Install, start, mode change and uninstall read the status again at the end, so their answer
 * shows the state reached and not the one asked for. The helpers turn an error value into a thrown
 * CommandFailure, which ends a job before its next step. The status and integrity commands answer
 * with a fallback value instead when a std::exception reaches them.
 */
#include "monitor_control/monitor_commands.hpp"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <system_error>

#include "commands/command_failure.hpp"
#include "core/files.hpp"
#include "monitor_contract/harness_files.hpp"
#include "monitor_contract/monitor_paths.hpp"
#include "monitor_control/control_files.hpp"
#include "monitor_control/diagnostics_export.hpp"
#include "monitor_control/monitor_files.hpp"
#include "monitor_control/monitor_liveness.hpp"
#include "monitor_control/monitor_process.hpp"
#include "platform/known_folders.hpp"
#include "platform/url_launcher.hpp"

namespace dv::monitor_control {
namespace fs = std::filesystem;

namespace {

void fail_on(const Expected<void>& done) {
  if (!done) throw CommandFailure(done.error());
}

// Returns the status only after a successful stop; otherwise it throws, so a caller's later steps,
// such as replacing or deleting files, do not run.
MonitorStatus stop_or_fail() {
  auto stopped = stop_monitor();
  if (!stopped) throw CommandFailure(stopped.error());
  return std::move(stopped).value();
}

fs::path require_monitor_dir() {
  auto dir = monitor_dir();
  if (!dir) throw CommandFailure(std::string(kNoMonitorFolder));
  return *dir;
}

}  // namespace

Task<Json> monitor_install(CommandContext& ctx) {
  auto job = [&app = ctx.app] {
    // The path is not needed here; the call makes a missing folder fail before the monitor is
    // stopped.
    require_monitor_dir();
    if (monitor_alive()) stop_or_fail();
    fail_on(send_progress(app, "replacing"));
    fail_on(install_builtin_files());
    append_install_log("INFO", "built-in monitor files installed");
    return to_json(read_monitor_status());
  };
  co_return co_await ctx.runtime.blocking(std::move(job));
}

Task<Json> monitor_status(Runtime& runtime) {
  try {
    auto job = [] { return to_json(read_monitor_status()); };
    co_return co_await runtime.blocking(std::move(job));
  } catch (const std::exception&) {
    // The status never fails the call: what could not be read answers as "not installed".
  }
  const MonitorStatus fallback;
  co_return to_json(fallback);
}

Task<Json> monitor_start(CommandContext& ctx) {
  auto job = [&app = ctx.app] {
    // A live monitor is left alone only if its files are current too; one running from outdated
    // files still goes through ensure_monitor_started.
    if (!(monitor_alive() && monitor_files_current())) {
      fail_on(send_progress(app, "checking"));
      fail_on(ensure_monitor_started(app));
    }
    return to_json(read_monitor_status());
  };
  co_return co_await ctx.runtime.blocking(std::move(job));
}

Task<Json> monitor_stop(Runtime& runtime) {
  try {
    auto job = [] { return to_json(stop_or_fail()); };
    co_return co_await runtime.blocking(std::move(job));
  } catch (const CommandFailure&) {
    throw;
  } catch (const std::exception& e) {
    throw CommandFailure(std::string("停止监控失败：") + e.what());
  }
}

Task<Json> monitor_set_mode(CommandContext& ctx, std::string requested) {
  auto job = [&app = ctx.app, requested] {
    const auto [mode, known] = monitor::normalise_mode(requested);
    // Refuses an unknown mode before the mode file or the monitor is touched.
    if (!known) throw CommandFailure(invalid_mode_text());
    const auto dir = require_monitor_dir();
    try {
      // Written before any start, because monitor_should_run is false while the mode is "off".
      write_mode(dir, mode);
    } catch (const std::exception& e) {
      throw CommandFailure(std::string(e.what()));
    }
    append_install_log("INFO", "mode set to " + mode);
    // Changing between two running modes, with a live and current monitor, ends with the file
    // written: no stop and no start.
    if (mode == "off") {
      if (monitor_alive()) stop_or_fail();
    } else if (!(monitor_alive() && monitor_files_current())) {
      fail_on(send_progress(app, "checking"));
      fail_on(ensure_monitor_started(app));
    }
    return to_json(read_monitor_status());
  };
  co_return co_await ctx.runtime.blocking(std::move(job));
}

Task<void> monitor_push_mapping(Runtime& runtime, TextMap mapping) {
  auto job = [mapping = std::move(mapping)] {
    // Built before the folder is touched, so a mapping that is refused leaves the previous harness
    // map in place.
    const auto text = build_harness_map_json(mapping);
    try {
      const auto dir = require_monitor_dir();
      fs::create_directories(dir);
      write_file_atomic(monitor::MonitorPaths{dir}.harness_map(), text);
    } catch (const std::exception& e) {
      throw CommandFailure(std::string(e.what()));
    }
  };
  co_await runtime.blocking(std::move(job));
}

Task<Json> monitor_check_integrity(Runtime& runtime) {
  try {
    auto job = [] { return to_json(check_monitor_integrity()); };
    co_return co_await runtime.blocking(std::move(job));
  } catch (const std::exception&) {
    // A check that could not run answers as one missing entry that says so, below.
  }
  MonitorIntegrity failed;
  failed.missing = {"完整性检查执行失败"};
  co_return to_json(failed);
}

Task<Json> monitor_export_diagnostics(Runtime& runtime) {
  auto job = [] {
    const auto dir = require_monitor_dir();
    const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
    // A clock set before 1970 counts as 0, so -5 seconds gives an archive named with epoch 0.
    const std::int64_t epoch =
        std::max<std::int64_t>(0, std::chrono::duration_cast<std::chrono::seconds>(since_epoch).count());
    auto exported = export_monitor_diagnostics(dir, epoch, platform::system_url_launcher());
    if (!exported) throw CommandFailure(exported.error());
    return Json(exported->string());
  };
  try {
    co_return co_await runtime.blocking(std::move(job));
  } catch (const CommandFailure&) {
    throw;
  } catch (const std::exception& e) {
    throw CommandFailure(std::string("导出诊断失败：") + e.what());
  }
}

Task<Json> monitor_uninstall(Runtime& runtime) {
  auto job = [] {
    const auto dir = require_monitor_dir();
    // The monitor must be down before its folder goes; a failed stop leaves both the autostart
    // entry and the folder.
    if (monitor_alive()) stop_or_fail();
    append_install_log("INFO", "monitor uninstall requested");
    if (const auto folder = platform::startup_folder()) {
      // An entry that is missing or cannot be removed does not hold up the uninstall.
      std::error_code ignored;
      fs::remove(*folder / monitor::kAutostartEntryName, ignored);
    }
    // remove_all removes links themselves and never follows them out of the folder.
    std::error_code ec;
    // symlink_status looks at the path itself, so a monitor folder that is a link is not deleted,
    // and a missing one is no error.
    if (fs::is_directory(fs::symlink_status(dir, ec))) {
      fs::remove_all(dir, ec);
      if (ec) throw CommandFailure("删除监控目录失败：" + ec.message());
    }
    return to_json(read_monitor_status());
  };
  co_return co_await runtime.blocking(std::move(job));
}

Task<void> activate_slot(Runtime& runtime, std::uint8_t slot) {
  // Checked before the job is queued: 3 is the last slot, and 4 is refused without any file
  // access.
  if (slot > 3) throw CommandFailure(std::string("slot out of range"));
  auto job = [slot] {
    try {
      // A missing folder already throws CommandFailure and passes the handler below, which gives
      // file errors that same type.
      append_slot_activation(require_monitor_dir(), slot);
    } catch (const std::system_error& e) {
      throw CommandFailure(std::string(e.what()));
    }
  };
  co_await runtime.blocking(std::move(job));
}

}  // namespace dv::monitor_control
