// The floating capsule in the real desktop program, on an X server of its own: opened from the
// main window, placed by its page, dragged to a screen edge by the pointer, and back at that place
// after a restart.
#include "core/files.hpp"
#include "studio_process.hpp"
#include "support/private_xvfb.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <regex>

namespace {

using namespace dv::test;
using dv::Json;
using namespace std::chrono_literals;

// Replies in the probe file tell when a page's call has succeeded, xdotool tells where the X
// window really is, and floating.json tells what was stored; the test compares the last two after
// waiting on the first. Two program runs follow one another on the same X server and Profile, so
// the second finds the first's stored placement, and its replies are counted together with the
// earlier ones.
bool settled(const Json& j, const char* window, const char* cmd) {
  return j.value("probe", "") == "reply" && j.value("window", "") == window && j.value("cmd", "") == cmd &&
         j.value("ok", false);
}

int count(const Profile& p, const char* window, const char* cmd) {
  int n = 0;
  for (const auto& j : p.probe_lines()) n += settled(j, window, cmd);
  return n;
}

// Equality compares all four numbers, so a window at the right place with the wrong size doesn't
// match.
struct Geometry {
  int x = 0, y = 0, width = 0, height = 0;
  bool operator==(const Geometry&) const = default;
};

// The anchored title keeps out the main window, whose title is "Dorvalink Studio". The search is
// repeated up to 300 times with 100 ms pauses, about 30 seconds plus the tool's own time, and
// gives an empty id if nothing shows.
std::string capsule_window(pid_t pid) {
  for (int i = 0; i < 300; ++i) {
    std::istringstream lines(run_tool({"/usr/bin/xdotool", "search", "--all", "--onlyvisible", "--pid",
                                       std::to_string(pid), "--name", "^Dorvalink$"}));
    std::string id;
    std::getline(lines, id);
    if (!id.empty()) return id;
    std::this_thread::sleep_for(100ms);
  }
  return "";
}

Geometry geometry(const std::string& id) {
  const auto text = run_tool({"/usr/bin/xdotool", "getwindowgeometry", id});
  std::smatch m;
  Geometry g;
  // The dot doesn't match a line break, so the pattern names the one between the two lines.
  // "Position: 1452,24" followed by "Geometry: 124x42" gives {1452, 24, 124, 42}; text that
  // doesn't match leaves all zeros.
  if (std::regex_search(text, m, std::regex(R"(Position: (-?\d+),(-?\d+).*\n.*Geometry: (\d+)x(\d+))")))
    g = {std::stoi(m[1]), std::stoi(m[2]), std::stoi(m[3]), std::stoi(m[4])};
  return g;
}

// Polls because the X window may move or resize only after the page's call has been answered.
bool geometry_becomes(const std::string& id, const Geometry& expected) {
  for (int i = 0; i < 300; ++i) {
    if (geometry(id) == expected) return true;
    std::this_thread::sleep_for(100ms);
  }
  return false;
}

std::vector<std::string> studio_environment(const Profile& p, const PrivateXvfb& x) {
  auto env = p.environment(true, x.display());
  env.push_back("DV_TEST_SCRIPT=" + (std::filesystem::path(DV_SOURCE_DIR) / "tests/e2e/floating_flow.js").string());
  return env;
}

TEST(StudioFloating, TheCapsuleOpensFromTheMainWindowDocksWhereItIsDraggedAndComesBackThereAfterARestart) {
  PrivateXvfb x;
  if (!x.running()) GTEST_SKIP() << "no Xvfb";
  Profile p;
  const auto file = p.dir.path / "roaming" / "com.dorvalink.studio" / "floating.json";
  Geometry docked;
  {
    // The Child's destructor ends the program and waits for it at the close of this block, so the
    // two runs don't overlap.
    Child studio({studio_binary().string()}, studio_environment(p, x), p.dir.path / "stderr.txt");
    ASSERT_TRUE(p.wait_for([](const Json& j) { return settled(j, "main", "floating_toggle"); }))
        << "probe: " << Json(p.probe_lines()).dump();
    ASSERT_TRUE(p.wait_for([](const Json& j) { return settled(j, "floating", "floating_save_placement"); }))
        << "the capsule page did not place itself; probe: " << Json(p.probe_lines()).dump();
    const auto id = capsule_window(studio.pid());
    ASSERT_FALSE(id.empty());
    // The default spot: 148 pixels left of the work area's right edge, 24 below its top.
    EXPECT_TRUE(geometry_becomes(id, {1452, 24, 124, 42})) << run_tool({"/usr/bin/xdotool", "getwindowgeometry", id});
    run_tool({"/usr/bin/import", "-window", "root", (test_output() / "floating-capsule-desktop.png").string()});

    // A user's drag to the left edge of the screen.
    run_tool({"/usr/bin/xdotool", "mousemove", "1500", "45"});
    run_tool({"/usr/bin/xdotool", "mousedown", "1"});
    // Twelve moves of 120 left and 35 down take the pointer from (1500, 45) to (60, 465), so the
    // program sees a drag rather than one jump.
    for (int step = 1; step <= 12; ++step)
      run_tool({"/usr/bin/xdotool", "mousemove", std::to_string(1500 - step * 120), std::to_string(45 + step * 35)});
    run_tool({"/usr/bin/xdotool", "mouseup", "1"});
    // The first save was the opening placement; the second shows that the drop was stored, so the
    // file is read only after it.
    ASSERT_TRUE(p.wait_for([&](const Json&) { return count(p, "floating", "floating_save_placement") >= 2; }))
        << "probe: " << Json(p.probe_lines()).dump();
    const Json stored = Json::parse(dv::read_file(file));
    EXPECT_EQ(stored["placement"]["edge"], "left") << stored.dump();
    EXPECT_EQ(stored["placement"]["x"], 8.0);
    // Turned upright at the left edge: 42 wide, 124 high (one more when its corner is not on a whole pixel).
    const double y = stored["placement"]["y"].get<double>();
    // The window reaches 4 pixels beyond the stored place on each side, rounded outward to whole
    // pixels. A y of 400 gives 396 to 520, 124 high; 400.5 gives 396 to 521, 125 high.
    const int top = static_cast<int>(std::floor(y - 4)), bottom = static_cast<int>(std::ceil(y + 116 + 4));
    docked = {4, top, 42, bottom - top};
    EXPECT_TRUE(geometry_becomes(id, docked)) << run_tool({"/usr/bin/xdotool", "getwindowgeometry", id});
    run_tool({"/usr/bin/import", "-window", "root", (test_output() / "floating-capsule-docked.png").string()});
  }
  {
    Child studio({studio_binary().string()}, studio_environment(p, x), p.dir.path / "stderr-2.txt");
    // Two saves were already counted in the first run, so a third is awaited here.
    ASSERT_TRUE(p.wait_for([&](const Json&) { return count(p, "floating", "floating_save_placement") >= 3; }))
        << "probe: " << Json(p.probe_lines()).dump();
    const auto id = capsule_window(studio.pid());
    ASSERT_FALSE(id.empty());
    // The expected rectangle is the one worked out before the restart; a capsule back at its
    // default spot would fail.
    EXPECT_TRUE(geometry_becomes(id, docked)) << run_tool({"/usr/bin/xdotool", "getwindowgeometry", id});
  }
}

}  // namespace
