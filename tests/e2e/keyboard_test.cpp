// The real desktop program on the simulated keyboard's pty: the main window's connection dialog
// opens the port given with --serial-port through the native serial link, the page completes the
// handshake, shows the device and reads the keymap; a screenshot of the connected window is kept.
#include "keyboard_sim_process.hpp"
#include "studio_process.hpp"

#include <gtest/gtest.h>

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

TEST(StudioOnKeyboard, ConnectsOverTheSerialLinkShowsTheDeviceAndReadsTheKeymap) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X display (ctest runs under xvfb-run)";
  KeyboardSim sim({"--unlocked", "--log"});
  const auto pty_line = sim.wait_for([](const std::string& l) { return l.starts_with("pty "); });
  ASSERT_TRUE(pty_line) << "the simulator printed no pty";
  const std::string port = pty_line->substr(4);

  Profile p;
  auto env = p.environment();
  env.push_back("DV_TEST_SCRIPT=" + (std::filesystem::path(DV_SOURCE_DIR) / "tests/e2e/connect_flow.js").string());
  const auto stderr_file = p.dir.path / "stderr.txt";
  Child studio({studio_binary().string(), "--serial-port", port}, env, stderr_file);
  ASSERT_GT(studio.pid(), 0);
  const auto failed = [&] { return "probe: " + probe_dump(p) + "\nstderr: " + stderr_file.string(); };

  // The dialog lists the port from the command line; the script chooses it.
  const auto row = p.wait_for([](const Json& j) { return step(j, "device-row") || step(j, "failed"); }, 90s);
  ASSERT_TRUE(row) << failed();
  ASSERT_TRUE(step(*row, "device-row")) << failed();
  EXPECT_EQ((*row)["id"], port);

  // The native side opened the pty, and the handshake's answer reached the header.
  const auto connected = p.wait_for([](const Json& j) { return step(j, "connected") || step(j, "failed"); }, 90s);
  ASSERT_TRUE(connected && step(*connected, "connected")) << failed();
  EXPECT_EQ((*connected)["device"], "Dorvalink K60");
  const auto opened = p.wait_for([](const Json& j) { return j.value("cmd", "") == "serial_connect"; }, 1s);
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
  const auto shot = test_output() / "main-window-connected.png";
  std::filesystem::remove(shot);
  run_tool({"/usr/bin/import", "-window", id, shot.string()});
  EXPECT_TRUE(std::filesystem::exists(shot));
}

}  // namespace
