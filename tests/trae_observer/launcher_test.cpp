// The program started by the monitored desktop link ("--launch-trae-observer"): it only starts
// Trae under observation from the saved settings, shows a failure and ends with 0, opening no window.
#include <gtest/gtest.h>

#include <fstream>

#include "platform/child_process.hpp"
#include "support/expected.hpp"
#include "support/observer_sandbox.hpp"
#include "trae_observer/observer_config.hpp"

using namespace dv;
namespace fs = std::filesystem;

namespace {

const fs::path kStudio = fs::path(DV_BINARY_DIR) / "src" / "dorvalink-studio";

struct Launched {
  int exit_code = -1;
  std::string err;
};

// Without a display the message box goes to standard error.
Launched launch(const test::ObserverSandbox& box, std::vector<std::string> args = {"--launch-trae-observer"}) {
  platform::RunOptions options;
  options.timeout = std::chrono::seconds(90);
  options.environment = {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}, {"APPDATA", box.roaming.string()}};
  auto run = platform::run_process(kStudio, args, options);
  if (!run) ADD_FAILURE() << run.error();
  return run ? Launched{run->exit_code, run->err} : Launched{};
}

bool foreign_trae_runs() { return platform::program_running(platform::list_system_processes, "Trae CN.exe"); }

}  // namespace

TEST(Launcher, WithoutSavedSettingsItSaysSoAndStartsNothing) {
  test::ObserverSandbox box;
  const auto done = launch(box);
  EXPECT_EQ(done.exit_code, 0);
  EXPECT_EQ(done.err, "TRAE（监控版）: TRAE 观察器尚未启用，请先在 Dorvalink 中启用\n");
  EXPECT_TRUE(box.started().empty());
}

TEST(Launcher, WhileTraeRunsItShowsTheRefusal) {
  test::ObserverSandbox box;
  const auto exe = box.install_trae(box.system_programs / "Trae CN");
  ASSERT_TRUE(dv::test::succeeded(trae_observer::save_observer_config({1, exe.string(), 9222, {}, {}})));
  box.run_app_normally(exe);
  const auto done = launch(box);
  EXPECT_EQ(done.exit_code, 0);
  EXPECT_EQ(done.err, "TRAE（监控版）: 请先完全退出 TRAE（包括托盘），再启用观察器；客户端不会强制结束应用\n");
  EXPECT_EQ(box.started().size(), 1u);
}

TEST(Launcher, WithSavedSettingsItStartsTheSavedTraeUnderObservationAndShowsNothing) {
  test::ObserverSandbox box;
  const auto exe = box.install_trae(box.system_programs / "Trae CN");
  ASSERT_TRUE(dv::test::succeeded(
      trae_observer::save_observer_config({1, exe.string(), 9222, "/d/link.desktop", "/opt/studio"})));
  // The launcher looks at every process of the machine: wait out fake apps of other tests, and try
  // again when one started in between.
  Launched done;
  for (int attempt = 0; attempt < 5; ++attempt) {
    for (int i = 0; i < 600 && foreign_trae_runs(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    done = launch(box);
    if (done.err.find("请先完全退出 TRAE") == std::string::npos) break;
  }
  EXPECT_EQ(done.exit_code, 0);
  EXPECT_EQ(done.err, "");
  const auto apps = box.started();
  ASSERT_EQ(apps.size(), 1u);
  const auto config = trae_observer::load_observer_config();
  ASSERT_TRUE(config);
  EXPECT_NE(config->port, 9222);
  EXPECT_EQ(apps[0].second.back(), "--remote-debugging-port=" + std::to_string(config->port));
  EXPECT_EQ(config->shortcut_target, "/opt/studio");
}
