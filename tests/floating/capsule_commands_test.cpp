/*
 * Runs the capsule's commands against a recording shell and a private settings file, then checks
 * three results: the ordered log of window calls, the events emitted, and what the file holds
 * afterwards. A toggle merges its config argument into the stored settings, creates or reuses the
 * window and places it; closing writes the position back and clears the card. Since the log
 * accumulates, a test calls take_log() to drop the setup calls before it compares the ones it
 * cares about.
 */
#include "commands/command_failure.hpp"
#include "fake_windows.hpp"
#include "floating/floating_commands.hpp"
#include "floating_fixture.hpp"

namespace dv::floating {
namespace {

class Capsule : public test::FloatingTest {
 protected:
  // The base SetUp runs first because it points APPDATA at the test's folder and empties the card
  // store. The scale is set twice on purpose: the monitor's scale feeds the default spot, while
  // app.scale converts between logical and physical units in the fake windows.
  void SetUp() override {
    FloatingTest::SetUp();
    shell::MonitorInfo primary;
    primary.work_size = {1920, 1040};
    primary.scale = 1.5;
    primary.primary = true;
    app.screens = {primary};
    app.scale = 1.5;
  }
  // An x or y left out is sent as null, which the merge treats as "keep the stored value", so
  // config() never erases a remembered position.
  Json config(std::optional<double> x = std::nullopt, std::optional<double> y = std::nullopt, bool click = false) {
    FloatingConfig c;
    c.click_through = click;
    c.x = x;
    c.y = y;
    return to_json(c);
  }
  test::FakeWindows app;
};

TEST_F(Capsule, OpensAtTheDefaultSpotInThisOrder) {
  EXPECT_TRUE(toggle(app, true, config()));
  // The default spot is 24 logical pixels in from the right and top of the work area, scaled to
  // physical pixels: 1920 - 124 * 1.5 - 24 * 1.5 = 1698 and 24 * 1.5 = 36.
  EXPECT_EQ(app.take_log(),
            (std::vector<std::string>{"create floating", "on_top floating true", "ignore_cursor floating false",
                                      "physical_position floating 1698,36", "ignore_cursor floating false"}));
  const auto& w = app.window("floating").options;
  EXPECT_EQ(w.url, "index.html?window=floating");
  EXPECT_EQ(w.title, "Dorvalink");
  EXPECT_EQ(w.size.width, 124);
  EXPECT_FALSE(w.resizable || w.decorations);
  EXPECT_TRUE(w.transparent && w.skip_taskbar && w.visible && w.focus);
  // Opening at the default spot stores no position, so a later opening computes it afresh from the
  // monitor.
  EXPECT_EQ(stored(), FloatingConfig{});
}

// The order of precedence is a stored placement, then a complete x and y pair, then the default
// spot. An x without a y counts as no position.
TEST_F(Capsule, PlacesANewCapsuleByPrecedence) {
  struct Row {
    const char* file;
    std::optional<double> x, y;
    double scale, work_x, work_width;
    const char* expected;
  };
  // In the second row 100 - 186 - 36 is negative, so x stops at the work area's left edge, 0. On a
  // monitor starting at -1920 the result -148 is valid and stays. Placements are cut toward zero
  // (-5.7 gives -5) and held within the 32-bit integer range.
  const std::vector<Row> rows = {
      {"{}", std::nullopt, std::nullopt, 1.0, 0, 1920, "physical_position floating 1772,24"},
      {"{}", std::nullopt, std::nullopt, 1.5, 0, 100, "physical_position floating 0,36"},
      {"{}", std::nullopt, std::nullopt, 1.0, -1920, 1920, "physical_position floating -148,24"},
      {"{}", 300.0, 200.0, 1.0, 0, 1920, "position floating 300,200"},
      {"{}", 300.0, std::nullopt, 1.0, 0, 1920, "physical_position floating 1772,24"},
      {R"({"placement":[1700.9,-5.7,null],"x":1,"y":2})", 5.0, 6.0, 1.0, 0, 1920, "physical_position floating 1700,-5"},
      {R"({"placement":[1e12,-1e12,"left"]})", std::nullopt, std::nullopt, 1.0, 0, 1920,
       "physical_position floating 2147483647,-2147483648"},
  };
  for (const auto& row : rows) {
    write(row.file);
    // Forgetting the window makes the next toggle create one; an open capsule would be shown where
    // it is and not placed.
    app.windows.clear();
    app.screens[0].scale = row.scale;
    app.screens[0].work_position.x = row.work_x;
    app.screens[0].work_size.width = row.work_width;
    toggle(app, true, config(row.x, row.y));
    // Entry 3 is the placing call, after create, on_top and the first ignore_cursor.
    EXPECT_EQ(app.take_log()[3], row.expected) << row.file;
  }
  write("{}");
  app.windows.clear();
  app.screens[0].primary = false;
  toggle(app, true, config());
  EXPECT_EQ(app.take_log().size(), 4u) << "no primary monitor: the system's place stays";
}

// Reopening applies the settings again, then shows and focuses the window. No position call may
// appear, or the capsule would jump away from where the user left it.
TEST_F(Capsule, ReopeningAnOpenCapsuleShowsItWhereItIs) {
  toggle(app, true, config());
  app.window("floating").visible = false;
  app.take_log();
  EXPECT_TRUE(toggle(app, true, config(std::nullopt, std::nullopt, true)));
  EXPECT_EQ(app.take_log(), (std::vector<std::string>{"on_top floating true", "ignore_cursor floating true",
                                                      "show floating", "focus floating"}));
  EXPECT_TRUE(is_open(app));
}

TEST_F(Capsule, ClosingRemembersTheLogicalPositionTakesTheCardAndTellsThePages) {
  toggle(app, true, config());
  app.create_window({.label = "floating-detail"});
  floating_detail_store().exchange(FloatingDetailRequest{1, {}, nullptr});
  EXPECT_FALSE(toggle(app, false, config()));
  // The window sits at the physical spot 1698,36, and the file keeps logical units: 1698 / 1.5 =
  // 1132 and 36 / 1.5 = 24.
  EXPECT_EQ(stored().x, 1132.0);
  EXPECT_EQ(stored().y, 24.0);
  EXPECT_FALSE(app.window_exists("floating") || app.window_exists("floating-detail"));
  EXPECT_FALSE(floating_detail_store().get());
  ASSERT_EQ(app.emitted.size(), 1u);
  EXPECT_EQ(app.emitted[0].first, "floating_closed");

  // Reopened at once: a new window at the remembered place.
  EXPECT_TRUE(toggle(app, true, config()));
  // The three creations are the first capsule, the card and the second capsule.
  EXPECT_EQ(app.created, 3);
  EXPECT_EQ(app.take_log().back(), "ignore_cursor floating false");
  EXPECT_EQ(app.window("floating").x, 1132.0 * 1.5);
}

// A stored placement outranks x and y, so closing does not overwrite them. Closing with no capsule
// open returns false and leaves the text as it was, and a close that the shell refuses surfaces as
// a CommandFailure.
TEST_F(Capsule, ClosingWithAPlacementOrWithoutACapsuleLeavesTheFile) {
  write(R"({"x":5,"y":6,"placement":[10,20,"top"]})");
  toggle(app, true, config());
  toggle(app, false, config());
  EXPECT_EQ(stored().x, 5.0);
  const auto before = text();
  EXPECT_FALSE(toggle(app, false, Json::parse("[]")));
  EXPECT_EQ(text(), before);
  app.failing = {"close"};
  toggle(app, true, config());
  EXPECT_THROW(toggle(app, false, config()), CommandFailure);
}

TEST_F(Capsule, SettingsReachBothWindowsAndTheReplyIsWhatWasStored) {
  write(R"({"placement":[10,20,"top"]})");
  toggle(app, true, config());
  app.create_window({.label = "floating-detail", .visible = true});
  app.take_log();
  FloatingConfig c;
  c.always_on_top = false;
  c.click_through = true;
  c.placement = CapsulePlacement{1, 1, "left"};
  const Json reply = set_config(app, to_json(c));
  // The placement in the request is ignored: the reply carries the stored one, so a page cannot
  // overwrite it through the settings.
  EXPECT_EQ(reply["placement"], to_json(CapsulePlacement{10, 20, "top"}));
  // The always-on-top setting goes to both windows. Click-through also hides the card.
  EXPECT_EQ(app.take_log(), (std::vector<std::string>{"on_top floating false", "ignore_cursor floating true",
                                                      "on_top floating-detail false", "hide floating-detail"}));
}

TEST_F(Capsule, ResettingMovesAnOpenCapsuleAndAsksThePageToLayOutAgain) {
  write(R"({"x":5,"y":6,"placement":[10,20,"top"],"collapsed":true})");
  // With no capsule open only the file changes: the placement goes, the collapsed flag stays, and
  // no event is sent.
  reset_position(app);
  EXPECT_TRUE(app.emitted.empty());
  EXPECT_TRUE(stored().collapsed);
  EXPECT_FALSE(stored().placement);
  toggle(app, true, config());
  app.take_log();
  reset_position(app);
  EXPECT_EQ(app.take_log(),
            (std::vector<std::string>{"physical_position floating 1698,36", "emit floating-layout-reset"}));
  EXPECT_EQ(get_config(), to_json(stored()));
}

TEST_F(Capsule, ArgumentsThatDoNotReadAreRejectedBeforeAnythingHappens) {
  try {
    toggle(app, true, Json::parse(R"({"clickThrough":null})"));
    ADD_FAILURE();
  } catch (const CommandFailure& f) {
    // rfind with position 0 is a prefix test; the reader's own explanation follows the prefix and
    // is not pinned down.
    EXPECT_EQ(f.value().get<std::string>().rfind("invalid args `config` for command `floating_toggle`: ", 0), 0u)
        << f.value();
  }
  // The argument is read before a window is touched or the file is written, so a rejected toggle
  // leaves no trace.
  EXPECT_TRUE(app.log.empty());
  EXPECT_FALSE(std::filesystem::exists(file()));
}

}  // namespace
}  // namespace dv::floating
