/*
 * Drives the capsule commands against FakeWindows, which logs the window changes it is asked for
 * and can be told to fail an operation by name. open() creates the window labelled floating and
 * then empties the log, so a test compares just the changes it caused itself. The same fake
 * supplies screens, pointer and scale, while placements go through the stored settings. Rejections
 * are compared by their full text, so rewording one in the commands breaks a test here.
 */
#include "commands/command_failure.hpp"
#include "fake_windows.hpp"
#include "floating/floating_commands.hpp"
#include "floating/floating_limits.hpp"
#include "floating_fixture.hpp"

#include <limits>

namespace dv::floating {
namespace {

using test::rejection;

class Frames : public test::FloatingTest {
 protected:
  void open() {
    app.create_window({.label = "floating", .size = {124, 42}});
    app.take_log();
  }
  test::FakeWindows app;
};

Json rect(double x, double y, double w, double h) { return to_json(FloatingRect{x, y, w, h}); }

TEST_F(Frames, FramesWithinTheLimitsAreRoundedAndShown) {
  open();
  // Positions round half away from zero, so 10.5 gives 11 and -10.5 gives -11, while sizes round
  // up, so 100.2 gives 101. The window is shown last, once it has its place and size.
  apply_frame(app, rect(10.5, -10.5, 100.2, 20));
  EXPECT_EQ(app.take_log(), (std::vector<std::string>{"physical_position floating 11,-11",
                                                      "physical_size floating 101,20", "show floating"}));
  const double inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();
  struct Row {
    FloatingRect frame;
    bool accepted;
  };
  // Both ends of each range are accepted: sides from 20 to 4096, coordinates from -1,000,000 to
  // 1,000,000. NaN needs its own row because it compares false with everything, so a check written
  // as "below or above the range" would let it through.
  for (const Row& row : std::vector<Row>{{{0, 0, 20, 4096}, true},
                                         {{-1'000'000, 1'000'000, 50, 50}, true},
                                         {{0, 0, 19.99, 50}, false},
                                         {{0, 0, 50, 4096.01}, false},
                                         {{-1'000'000.5, 0, 50, 50}, false},
                                         {{inf, 0, 50, 50}, false},
                                         {{0, nan, 50, 50}, false}})
    EXPECT_EQ(frame_within_limits(row.frame), row.accepted) << row.frame.x << " " << row.frame.width;
  // With no window left, the bad frame is still reported as a bad frame, so the limits are checked
  // before the window is looked up.
  app.windows.clear();
  EXPECT_EQ(rejection([&] { apply_frame(app, rect(0, 0, 19, 50)); }), "Invalid floating window frame");
  EXPECT_EQ(rejection([&] { apply_frame(app, rect(0, 0, 50, 50)); }), "Floating window is closed");
  open();
  app.failing = {"physical_size"};
  EXPECT_EQ(rejection([&] { apply_frame(app, rect(0, 0, 50, 50)); }), "cannot resize the window floating");
}

TEST_F(Frames, PlacementsAreStoredOnlyWithAKnownEdgeAndLeaveTheRestOfTheFile) {
  write(R"({"showTokens":false,"x":3,"y":4})");
  // Edge names match exactly: another case, an empty string and a leading space are all refused.
  for (const char* edge : {"\"Top\"", "\"\"", "\" top\""})
    EXPECT_EQ(rejection([&] { save_placement(Json::parse(std::string(R"({"x":100,"y":200,"edge":)") + edge + "}")); }),
              "Invalid floating window placement")
        << edge;
  EXPECT_EQ(rejection([&] { save_placement(Json::parse(R"({"x":1e7,"y":0,"edge":null})")); }),
            "Invalid floating window placement");
  save_placement(Json::parse(R"({"x":100,"y":200,"edge":null})"));
  // Replaces the placement saved just before, whose null edge was accepted as well.
  save_placement(Json::parse(R"({"x":1700,"y":30,"edge":"right"})"));  // the capsule is not even open
  const auto s = stored();
  EXPECT_EQ(s.placement, (CapsulePlacement{1700, 30, "right"}));
  EXPECT_FALSE(s.show_tokens);
  EXPECT_EQ(s.x, 3.0);

  open();
  shell::MonitorInfo left, right;
  left.work_position = {-1920, 0};
  left.work_size = {1920, 1040};
  right.work_size = {1920, 1040};
  right.scale = 1.25;
  // The monitors come back in the order given here, not sorted by position.
  app.screens = {right, left};
  app.pointer = shell::Position{-5, 7};
  app.window("floating").x = 1772;
  const Json e = get_environment(app);
  EXPECT_EQ(e.dump(), R"({"cursor":{"x":-5.0,"y":7.0},"monitors":[)"
                      R"({"area":{"x":0.0,"y":0.0,"width":1920.0,"height":1040.0},"scale":1.25},)"
                      R"({"area":{"x":-1920.0,"y":0.0,"width":1920.0,"height":1040.0},"scale":1.0}],)"
                      R"("placement":{"x":1700.0,"y":30.0,"edge":"right"},)"
                      R"("window":{"x":1772.0,"y":0.0,"width":124.0,"height":42.0},"scale":1.0})");
}

TEST_F(Frames, TheEnvironmentNeedsTheCapsuleAndEveryReading) {
  EXPECT_EQ(rejection([&] { get_environment(app); }), "Floating window is closed");
  open();
  app.pointer.reset();
  EXPECT_EQ(rejection([&] { get_environment(app); }), "cannot read the pointer position for the window floating");
  app.pointer = shell::Position{};
  app.failing = {"scale_factor"};
  EXPECT_EQ(rejection([&] { get_environment(app); }), "cannot read the scale factor of the window floating");
}

TEST_F(Frames, LogicalPositionAndSize) {
  EXPECT_EQ(get_position(app), Json(nullptr));
  move(app, 5, 6);
  set_size(app, 80, 40);
  EXPECT_TRUE(app.log.empty()) << "no capsule: nothing done";
  open();
  // The window's x and y are physical pixels and the command answers in logical ones: 1698 / 1.5 =
  // 1132 and 36 / 1.5 = 24.
  app.scale = 1.5;
  app.window("floating").x = 1698;
  app.window("floating").y = 36;
  EXPECT_EQ(get_position(app), Json::array({1132.0, 24.0}));
  // An unreadable scale does not reject here, unlike in get_environment: the physical numbers come
  // back undivided.
  app.failing = {"scale_factor"};
  EXPECT_EQ(get_position(app), Json::array({1698.0, 36.0}));
  app.failing.clear();
  // Sizes are clamped, not refused: width 10 becomes 42, height 500 becomes 138 and height 40
  // becomes 42. move() passes even 1e300 on unchanged.
  set_size(app, 10, 500);
  set_size(app, 80, 40);
  move(app, 1e300, -3);
  EXPECT_EQ(app.take_log(),
            (std::vector<std::string>{"size floating 42,138", "size floating 80,42", "position floating 1e+300,-3"}));
  EXPECT_TRUE(transparency_supported(app));
  app.transparent_screen = false;
  EXPECT_FALSE(transparency_supported(app));
}

}  // namespace
}  // namespace dv::floating
