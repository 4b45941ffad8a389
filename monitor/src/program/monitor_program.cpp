/*
 * Sets up the monitor on the calling thread and stays in the main loop. The steps go from the
 * single-instance lock and the mode check to the logs and sources, then the HTTP thread, the state
 * worker and the loop. The process scan, clock and logs are shared by reference, so they are
 * declared before what uses them and must outlive it.
 */
#include "program/monitor_program.hpp"

#include <thread>

#include "common/monitor_log.hpp"
#include "core/text_file.hpp"
#include "family/family_members.hpp"
#include "keyboard/key_handling.hpp"
#include "keyboard/status_port.hpp"
#include "keyboard/task_opener.hpp"
#include "monitor_contract/data_folder_files.hpp"
#include "platform/desktop_windows.hpp"
#include "platform/file_lock.hpp"
#include "platform/url_launcher.hpp"
#include "program/self_test.hpp"
#include "service/http_service.hpp"
#include "sources/agent_sources.hpp"
#include "sources/process_view.hpp"
#include "state/main_loop.hpp"
#include "state/state_worker.hpp"

namespace dv::monitor {

namespace {

// Where the four sources the main loop samples find their apps' files.
AgentSourcePaths agent_source_paths(const RunOptions& o) {
  AgentSourcePaths p;
  p.home = o.home;
  p.claude_app_root = o.local_app_data / "Claude-3p";
  const DataFolderFiles data{o.data_folder};
  p.trae_observer = data.trae_observer_config();
  p.deepseek_navigation = data.deepseek_navigation_config();
  p.deepseek_heartbeat = MonitorPaths{o.root}.deepseek_heartbeat();
  return p;
}

}  // namespace

int run_monitor(const RunOptions& o) {
  // Held until the function ends. The name depends on the port, so monitors on different ports do
  // not exclude each other; a self-test goes on without the lock.
  const auto lock = platform::try_lock_name(monitor_lock_name(o.port));
  if (!lock && !o.self_test) return 0;

  Clock& clock = system_clock();
  const MonitorPaths paths{o.root};
  const MonitorLog log(paths.log(), "", clock, true);
  // Applies to a self-test as well: in mode "off" it ends here without a report.
  if (const auto mode = read_text_file(paths.mode_file(), kMostWordFileBytes);
      mode && normalized_word(*mode) == "off") {
    log.write("监控模式为 off，退出（未选择任何监控模式）");
    return 0;
  }

  const MonitorLog state_log(paths.log(), "STATE: ", clock);
  // One scan of the processes a second serves both threads.
  ScannedProcesses processes(clock);
  StateWorkerConfig worker_config = default_state_worker_paths(o.home, o.root);
  worker_config.clock = &clock;
  // The callbacks keep references to state_log and processes, so neither may be moved below the
  // worker.
  worker_config.log = [&state_log](std::string_view m) { state_log.write(m); };
  worker_config.process_running = [&processes](std::string_view name) { return processes.running(name); };

  AgentSources sources(agent_source_paths(o), processes, clock, log);
  sources.claude().set_log([&log](std::string_view m) { log.write(m); });
  // Leaves before the HTTP service is created, so a self-test can run beside a live monitor. This
  // worker is not started; the test only uses its readers.
  if (o.self_test) {
    StateWorker worker(worker_config);
    run_self_test({paths, o.home, clock, log, processes, sources, worker});
    return 0;
  }

  // Built before any thread starts, so a failure can simply be logged and returned as 1.
  std::unique_ptr<HttpService> http;
  try {
    http = std::make_unique<HttpService>(HttpServiceConfig{paths, o.port, o.scheme, o.allow_dev_origins});
  } catch (const std::exception& e) {
    log.write("HTTP 端口 " + std::to_string(o.port) + " 启动失败：" + e.what() + "（可能有残留进程占用）");
    return 1;
  }
  // The detached thread uses the local http by reference, which holds only because the main loop
  // below does not return.
  std::thread([&http] { http->run(); }).detach();
  log.write("Local HTTP service ready: http://127.0.0.1:" + std::to_string(o.port) + "/daily");

  StateWorker worker(worker_config);
  worker.start();

  log.write("Codex + WorkBuddy keyboard monitor started (state-engine v2: content-scan)");
  log.write("Sessions dir: " + worker_config.codex_sessions.string());
  log.write("WorkBuddy dir: " + worker_config.workbuddy_root.string());

  const auto ports = system_status_ports(device_roots_from_environment());
  const auto windows = platform::system_desktop_windows();
  if (!windows->available()) log.write("No X11 display: agents' windows cannot be brought to the front");
  // The opener keeps company with the same source objects that the loop samples, so both work on
  // one state.
  AgentTaskOpener opener({clock, log, platform::system_url_launcher(), *windows, processes, sources.claude(),
                          sources.trae(), sources.deepseek()});
  MainLoop loop(MainLoopDeps{paths, clock, log, *ports, processes, sources, opener});
  // No return statement follows: the function relies on run() not coming back.
  loop.run();
}

}  // namespace dv::monitor
