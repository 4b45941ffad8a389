/*
 * Checks how TRAE is found, started with a debugging port and accepted once its agent page is
 * listed there, and what the status reports before and after. The first test feeds page lists
 * straight to the matcher; the others share a fixture made of a sandbox, a host pointing into it
 * and one installed executable. Launches go through two helpers that unwrap the outcome into a
 * status or an error text. The settings file in the sandbox carries the chosen port and path from
 * a launch to later status calls, so a test that launches again first stops the app and deletes
 * that file.
 */
#include "trae_observer/trae_launch.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "core/json_strict.hpp"
#include "support/expected.hpp"
#include "support/observer_sandbox.hpp"
#include "trae_observer/observer_config.hpp"

using namespace dv::trae_observer;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

struct TraeLaunchTest : ::testing::Test {
  dv::test::ObserverSandbox box;
  // Members initialise in declaration order, so box must stay above host and exe, which both read
  // it.
  TraeHost host = [this] {
    TraeHost h;
    h.processes = dv::test::ObserverSandbox::own_children();
    h.install_roots.user_programs = box.user_programs;
    h.install_roots.system_programs = box.system_programs;
    return h;
  }();
  // Installed under one of the host's search roots, which is what lets a launch without a path
  // find it.
  fs::path exe = box.install_trae(box.system_programs / "Trae CN");

  // No path asks the launch to search. An error is recorded as a test failure and a default status
  // comes back, so the calling test runs on.
  TraeObserverStatus launched(const std::optional<std::string>& path) {
    auto outcome = dv::test::outcome_of(launch_trae_observed(path, host));
    if (auto* failure = std::get_if<std::string>(&outcome)) ADD_FAILURE() << *failure;
    return std::get_if<TraeObserverStatus>(&outcome) ? std::get<TraeObserverStatus>(outcome) : TraeObserverStatus{};
  }
  // An unexpected success yields an empty text, so the caller's comparison with the message fails
  // as well.
  std::string refused(const std::optional<std::string>& path) {
    auto outcome = dv::test::outcome_of(launch_trae_observed(path, host));
    EXPECT_TRUE(std::holds_alternative<std::string>(outcome));
    return std::get_if<std::string>(&outcome) ? std::get<std::string>(outcome) : "";
  }
  // A file that does not exist reads as an empty string, because the unopened stream is at its end
  // at once; the tests use that to see that nothing was saved.
  std::string settings() const {
    std::ifstream in(box.data() / "integrations" / "trae-work" / "observer.json");
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
};

}  // namespace

TEST(TraeTargets, OnlyTheAgentPageOnTheSamePortCounts) {
  auto page = [](std::string fields) { return "[" + fields + "]"; };
  const std::string ok =
      R"({"type":"page","title":"Agent","url":"file:///x/solo-lite.html#a","webSocketDebuggerUrl":"ws://127.0.0.1:9222/devtools/page/1"})";
  // The port is compared whole: 92220 begins with 9222 and is still refused. Entries that are not
  // objects, such as 1 and "x", are passed over without spoiling the list, while a bare object or
  // text that is not JSON gives false instead of an error.
  const std::vector<std::pair<std::string, bool>> cases = {
      {page(ok), true},
      {page(R"(1,"x",{"type":"page"},)" + ok), true},
      {page(R"({"type":"page","title":"Agent ","url":"solo-lite.html","webSocketDebuggerUrl":"ws://127.0.0.1:9222/"})"),
       false},
      {page(
           R"({"type":"worker","title":"Agent","url":"solo-lite.html","webSocketDebuggerUrl":"ws://127.0.0.1:9222/"})"),
       false},
      {page(R"({"type":"page","title":"Agent","url":"index.html","webSocketDebuggerUrl":"ws://127.0.0.1:9222/"})"),
       false},
      {page(R"({"type":"page","title":"Agent","url":"solo-lite.html","webSocketDebuggerUrl":"ws://127.0.0.1:92220/"})"),
       false},
      {page(R"({"type":"page","title":"Agent","url":"solo-lite.html","webSocketDebuggerUrl":"ws://127.0.0.1:9223/"})"),
       false},
      {page(R"({"type":"page","title":"Agent","url":"solo-lite.html","webSocketDebuggerUrl":"ws://localhost:9222/"})"),
       false},
      {page(R"({"type":"page","title":"Agent","url":"solo-lite.html"})"), false},
      {R"({"type":"page"})", false},
      {"not json", false},
  };
  for (const auto& [list, yes] : cases) EXPECT_EQ(lists_trae_agent_page(list, 9222), yes) << list;
}

TEST_F(TraeLaunchTest, WithoutSettingsTheStatusShowsWhatALaunchWouldStart) {
  const auto status = trae_observer_status_task(host);
  EXPECT_EQ(to_json(status).dump(),
            R"({"supported":true,"installed":false,"active":false,"shortcutInstalled":false,"exePath":")" +
                exe.string() + "\"}");
  // The disk is looked at on each status call, so the path found a moment ago is not reported once
  // the executable is gone.
  fs::remove(exe);
  EXPECT_EQ(trae_observer_status_task(host).exe_path, std::nullopt);
}

TEST_F(TraeLaunchTest, ALaunchStartsTraeOnAFreePortWaitsForItsAgentPageAndRecordsIt) {
  ::setenv("DV_FAKE_APP_READY_AFTER", "3", 1);  // the page answers on the third probe
  // Settings from an earlier launch: the new one must replace port 9999 but carry over both
  // shortcut fields, or the program would lose track of its desktop link.
  ObserverConfig earlier{1, exe.string(), 9999, "/home/u/Desktop/TRAE Dorvalink Monitor.desktop", "/opt/studio"};
  ASSERT_TRUE(dv::test::succeeded(save_observer_config(earlier)));
  const auto status = launched(std::nullopt);
  EXPECT_TRUE(status.installed);
  EXPECT_TRUE(status.active);
  const auto apps = box.started();
  ASSERT_EQ(apps.size(), 1u);
  const auto config = load_observer_config();
  ASSERT_TRUE(config);
  // The port is picked during the launch, so the expected argument is built from the saved one.
  // Comparing the whole vector also rules out extra arguments.
  EXPECT_EQ(apps[0].second, (std::vector<std::string>{"--remote-debugging-address=127.0.0.1",
                                                      "--remote-debugging-port=" + std::to_string(config->port)}));
  EXPECT_GE(config->port, 1024);
  EXPECT_NE(config->port, 9999);
  EXPECT_EQ(config->exe_path, exe.string());
  EXPECT_EQ(config->shortcut_path, earlier.shortcut_path);
  EXPECT_EQ(config->shortcut_target, earlier.shortcut_target);
}

TEST_F(TraeLaunchTest, AnAppThatNeverShowsTheAgentPageFailsAndChangesNoSettings) {
  // Four probes 20 ms apart keep each failing launch short, and they end long before the hundredth
  // probe that the last fault asks for.
  host.probes = 4;
  host.probe_interval = 20ms;
  const std::vector<std::pair<const char*, const char*>> faults = {
      {"DV_FAKE_APP_TITLE", "Agent 2"}, {"DV_FAKE_APP_WS_PORT", "1"}, {"DV_FAKE_APP_READY_AFTER", "100"}};
  for (const auto& [knob, value] : faults) {
    ::setenv(knob, value, 1);
    EXPECT_EQ(refused(std::nullopt), "TRAE 已启动，但本机观察端口未就绪。请完全退出应用后重试") << knob;
    EXPECT_EQ(settings(), "") << knob;
    ::unsetenv(knob);
    // Without this the next round would find the app still running and be refused with a different
    // message.
    box.stop_started();
  }
}

TEST_F(TraeLaunchTest, ARunningTraeIsNeverTakenOver) {
  box.run_app_normally(exe);
  // Saved settings for the same executable do not entitle a launch to adopt the running app, even
  // though they name a port.
  ASSERT_TRUE(dv::test::succeeded(save_observer_config({1, exe.string(), 9222, {}, {}})));
  const auto before = settings();
  EXPECT_EQ(refused(std::nullopt), "请先完全退出 TRAE（包括托盘），再启用观察器；客户端不会强制结束应用");
  EXPECT_EQ(box.started().size(), 1u);  // only the one the user started
  EXPECT_EQ(settings(), before);
  // A process list that cannot be read is not taken as "not running": the launch stops with its
  // own message.
  host.processes = []() -> std::vector<dv::platform::ProcessInfo> { throw std::runtime_error("no"); };
  EXPECT_EQ(refused(std::nullopt), "无法检查 TRAE 是否仍在运行");
}

TEST_F(TraeLaunchTest, AGivenPathIsUsedAsItIsAndABlankOneMeansSearch) {
  EXPECT_EQ(refused((box.dir.path / "nope" / "Trae CN.exe").string()), "找不到 TRAE 主程序，请选择 Trae CN.exe");
  // The leading space is kept as part of the path, so no such file exists, although exe itself
  // does. Only blanks, as in the launch with three spaces below, count as no path.
  EXPECT_EQ(refused(" " + exe.string()), "找不到 TRAE 主程序，请选择 Trae CN.exe");
  EXPECT_TRUE(box.started().empty());
  const auto other = box.install_trae(box.dir.path / "mine");
  EXPECT_TRUE(launched(other.string()).active);
  EXPECT_EQ(load_observer_config()->exe_path, other.string());
  box.stop_started();
  // The record names the other copy; deleting it makes the next launch depend on the search alone.
  fs::remove(box.data() / "integrations" / "trae-work" / "observer.json");
  EXPECT_TRUE(launched("   ").active);
  EXPECT_EQ(load_observer_config()->exe_path, exe.string());
  box.stop_started();
  fs::remove(box.data() / "integrations" / "trae-work" / "observer.json");
  fs::remove(exe);
  // The copy under "mine" is still installed, but the search does not reach it. The message also
  // differs from the one for a given path that does not exist.
  EXPECT_EQ(refused(std::nullopt), "未找到 TRAE，请选择 Trae CN.exe 的完整路径");
}

TEST_F(TraeLaunchTest, TheStatusIsActiveOnlyWhileTraeAnswersOnTheRecordedPort) {
  // The launch saves the port that the status calls below ask; being installed rests on the
  // settings, being active on an answer from that port.
  launched(std::nullopt);
  EXPECT_TRUE(trae_observer_status_task(host).active);
  box.stop_started();  // the user quits Trae: still installed, no longer active
  const auto status = trae_observer_status_task(host);
  EXPECT_TRUE(status.installed);
  EXPECT_FALSE(status.active);
}
