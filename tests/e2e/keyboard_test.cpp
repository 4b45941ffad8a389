// The real desktop program on the simulated keyboard: the main window's connection dialog opens the
// port given with --serial-port through the native serial link, or the keyboard on Bluetooth LE
// through the native Bluetooth link; the page completes the handshake, shows the device and reads
// the keymap; a screenshot of the connected window is kept.
#include "keyboard_sim_process.hpp"
#include "studio_process.hpp"
#include "support/private_bus.hpp"

#include <gtest/gtest.h>

#include <fstream>

namespace {

using namespace dv::test;
using dv::Json;
using namespace std::chrono_literals;

bool step(const Json& j, const char* name) { return j.value("step", "") == name; }

std::string probe_dump(const Profile& p) { return Json(p.probe_lines()).dump(); }

int count_requests(KeyboardSim& sim, const std::string& member) {
  int n = 0;
  for (const auto& l : sim.lines()) n += l.starts_with("req ") && l.find("\"" + member + "\"") != std::string::npos;
  return n;
}

// Starts the real program with `args`, lets the connection dialog script connect over `channel`
// ("serial" or "bluetooth") and checks what the page and the keyboard saw up to the keymap; a
// screenshot of the connected window is kept under `shot`.
void connect_and_read_keymap(KeyboardSim& sim, const std::vector<std::string>& args, const std::string& channel,
                             const std::string& expected_id, const char* open_command, const std::string& shot) {
  Profile p;
  // The flow script learns its channel from a line put in front of it.
  const auto script = p.dir.path / "connect_flow.js";
  {
    std::ifstream in(std::filesystem::path(DV_SOURCE_DIR) / "tests/e2e/connect_flow.js");
    std::ofstream out(script);
    out << "window.__dvFlowChannel = " << Json(channel).dump() << ";\n" << in.rdbuf();
  }
  auto env = p.environment();
  env.push_back("DV_TEST_SCRIPT=" + script.string());
  const auto stderr_file = p.dir.path / "stderr.txt";
  std::vector<std::string> argv{studio_binary().string()};
  argv.insert(argv.end(), args.begin(), args.end());
  Child studio(argv, env, stderr_file);
  ASSERT_GT(studio.pid(), 0);
  const auto failed = [&] { return "probe: " + probe_dump(p) + "\nstderr: " + stderr_file.string(); };

  // The dialog lists the keyboard; the script chooses it.
  const auto row = p.wait_for([](const Json& j) { return step(j, "device-row") || step(j, "failed"); }, 90s);
  ASSERT_TRUE(row) << failed();
  ASSERT_TRUE(step(*row, "device-row")) << failed();
  EXPECT_EQ((*row)["id"], expected_id);

  // The native side opened the link, and the handshake's answer reached the header.
  const auto connected = p.wait_for([](const Json& j) { return step(j, "connected") || step(j, "failed"); }, 90s);
  ASSERT_TRUE(connected && step(*connected, "connected")) << failed();
  EXPECT_EQ((*connected)["device"], "Dorvalink K60");
  const auto opened = p.wait_for([&](const Json& j) { return j.value("cmd", "") == open_command; }, 1s);
  ASSERT_TRUE(opened) << failed();
  EXPECT_EQ((*opened)["ok"], true) << opened->dump();
  EXPECT_GE(count_requests(sim, "getDeviceInfo"), 1);

  // The editor shows the keyboard's layers, read with the keymap over the same link.
  const auto keymap = p.wait_for([](const Json& j) { return step(j, "keymap") || step(j, "failed"); }, 90s);
  ASSERT_TRUE(keymap && step(*keymap, "keymap")) << failed();
  EXPECT_EQ((*keymap)["layers"].size(), 5u) << keymap->dump();
  for (const char* name : {"Base", "Codex", "WorkBuddy", "Fn", "Media"})
    EXPECT_NE((*keymap)["layers"].dump().find(name), std::string::npos) << name << " in " << keymap->dump();
  EXPECT_EQ((*keymap)["keys"], 59) << keymap->dump();  // the standard layout's 58 keys and the knob
  EXPECT_GE(count_requests(sim, "getKeymap"), 1);

  const auto id = main_window_id(studio.pid());
  ASSERT_FALSE(id.empty());
  const auto file = test_output() / shot;
  std::filesystem::remove(file);
  run_tool({"/usr/bin/import", "-window", id, file.string()});
  EXPECT_TRUE(std::filesystem::exists(file));
}

TEST(StudioOnKeyboard, ConnectsOverTheSerialLinkShowsTheDeviceAndReadsTheKeymap) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X display (ctest runs under xvfb-run)";
  KeyboardSim sim({"--unlocked", "--log"});
  const auto pty_line = sim.wait_for([](const std::string& l) { return l.starts_with("pty "); });
  ASSERT_TRUE(pty_line) << "the simulator printed no pty";
  const std::string port = pty_line->substr(4);
  connect_and_read_keymap(sim, {"--serial-port", port}, "serial", port, "serial_connect", "main-window-connected.png");
}

// The same over Bluetooth LE: the simulator serves the keyboard on a fake BlueZ on a private bus,
// which the program takes as the system's.
TEST(StudioOnKeyboard, ConnectsOverBluetoothShowsTheDeviceAndReadsTheKeymap) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X display (ctest runs under xvfb-run)";
  PrivateBus bus;
  KeyboardSim sim({"--unlocked", "--log", "--ble", "--bus", bus.address()});
  ASSERT_TRUE(sim.wait_for([](const std::string& l) { return l.starts_with("ble "); }))
      << "the simulator is not on the bus";
  connect_and_read_keymap(sim, {}, "bluetooth", "蓝牙", "gatt_connect", "main-window-connected-bluetooth.png");
}

}  // namespace
