/*
 * Follows the detail card through its handshake with the page. A request is stored under a
 * revision, the card window is created hidden or moved, and the request is emitted; the card
 * becomes visible only when the page answers "ready" or "ready-focus" with the stored revision.
 * The tests read the shell's log for the order of calls and get_detail() for what is stored. They
 * also cover refused frames, a missing capsule and a creation that fails.
 */
#include "commands/command_failure.hpp"
#include "fake_windows.hpp"
#include "floating/floating_commands.hpp"
#include "floating_fixture.hpp"

namespace dv::floating {
namespace {

using test::rejection;

class Card : public test::FloatingTest {
 protected:
  // The card needs an open capsule, so one is created directly in the fake. It counts toward
  // app.created, but its log line is dropped.
  void SetUp() override {
    FloatingTest::SetUp();
    app.create_window({.label = "floating"});
    app.take_log();
  }
  // The fractional default frame shows the rounding: the position goes to the nearest pixel (100.5
  // to 101, 200.4 to 200) and the size goes up (276.2 to 277), so the content is not cut off.
  Json request(std::uint64_t revision, FloatingRect frame = {100.5, 200.4, 276, 276.2}) {
    return to_json(FloatingDetailRequest{revision, frame, Json{{"title", "t"}}});
  }
  test::FakeWindows app;
};

TEST_F(Card, ShownOnlyForTheStoredRevisionAndPlacedOnlyWhenItsFrameChanges) {
  update_detail(app, request(1));
  EXPECT_EQ(app.take_log(),
            (std::vector<std::string>{"create floating-detail", "physical_position floating-detail 101,200",
                                      "physical_size floating-detail 276,277", "emit floating-detail-update"}));
  const auto& options = app.window("floating-detail").options;
  EXPECT_EQ(options.url, "index.html?window=floating-detail");
  EXPECT_EQ(options.title, "Dorvalink task details");
  EXPECT_FALSE(options.visible || options.focus || options.resizable || options.decorations);
  EXPECT_TRUE(options.transparent && options.skip_taskbar && options.always_on_top);
  EXPECT_EQ(app.emitted.back().second, request(1));

  detail_action(app, "ready", 1);
  EXPECT_EQ(app.take_log(), (std::vector<std::string>{"focusable floating-detail false", "show floating-detail"}));
  // The frame equals the one already applied, so only the new content is sent, with no move or
  // resize.
  update_detail(app, request(2));
  EXPECT_EQ(app.take_log(), (std::vector<std::string>{"emit floating-detail-update"}));
  // Revision 1 is stale by now, revision 2 finds the card already visible, and an answer without a
  // revision matches nothing.
  detail_action(app, "ready", 1);
  detail_action(app, "ready", 2);
  detail_action(app, "ready", std::nullopt);
  EXPECT_TRUE(app.take_log().empty()) << "a stale answer, or ready on a visible card, does nothing";
  detail_action(app, "ready-focus", 2);
  EXPECT_EQ(app.take_log(), (std::vector<std::string>{"focusable floating-detail true", "focus floating-detail"}));
  EXPECT_EQ(get_detail(), request(2));

  // Withdrawing tells the page first and then hides the window. The window is kept, which is why
  // the next request logs no create.
  update_detail(app, std::nullopt);
  EXPECT_EQ(app.take_log(), (std::vector<std::string>{"emit floating-detail-update", "hide floating-detail"}));
  EXPECT_EQ(get_detail(), Json(nullptr));
  update_detail(app, request(3, {0, 0, 50, 50}));
  detail_action(app, "ready-focus", 3);
  // "ready-focus" on a hidden card first shows it and then focuses it, and each of the two steps
  // sets focusable beforehand.
  EXPECT_EQ(app.take_log(), (std::vector<std::string>{
                                "physical_position floating-detail 0,0", "physical_size floating-detail 50,50",
                                "emit floating-detail-update", "focusable floating-detail true", "show floating-detail",
                                "focusable floating-detail true", "focus floating-detail"}));
}

// Click-through mode and a missing capsule drop the request silently, whereas a bad frame is
// rejected with a message whether or not a card exists.
TEST_F(Card, RequestsThatCannotBeShownAreAnsweredWithoutACard) {
  write(R"({"clickThrough":true})");
  update_detail(app, request(1));
  EXPECT_FALSE(app.window_exists("floating-detail"));
  write("{}");
  // A height of 19.5 is too small even though the width of 50 would do.
  EXPECT_EQ(rejection([&] { update_detail(app, request(2, {0, 0, 50, 19.5})); }), "Invalid floating detail frame");
  update_detail(app, request(3));
  EXPECT_EQ(rejection([&] { update_detail(app, request(4, {0, 0, 50, 19.5})); }), "Invalid floating detail frame");
  EXPECT_EQ(get_detail()["revision"], 3) << "a refused request leaves the stored one";
  // Only the capsule goes and the card window stays, so this shows that the capsule's presence
  // decides whether a request is stored.
  app.windows.erase("floating");
  update_detail(app, request(5));
  EXPECT_EQ(get_detail()["revision"], 3) << "no capsule: nothing stored";
  floating_detail_store().exchange(std::nullopt);
  app.windows.clear();
  app.take_log();
  update_detail(app, std::nullopt);
  EXPECT_TRUE(app.take_log().empty()) << "withdrawing with no card sends nothing";
}

// The request is stored before the window is created, so revision 1 survives the failure. The next
// request finds no window and creates it.
TEST_F(Card, AFailedCreationKeepsTheRequestAndTheNextOneTriesAgain) {
  app.failing = {"create"};
  EXPECT_EQ(rejection([&] { update_detail(app, request(1)); }), "cannot create the window floating-detail");
  EXPECT_EQ(get_detail()["revision"], 1);
  app.failing.clear();
  update_detail(app, request(2));
  EXPECT_TRUE(app.window_exists("floating-detail"));
}

// Relayed actions need no stored request, and their revision is not checked: 9 matches nothing
// here. Names are case-sensitive, so "Enter" is refused.
TEST_F(Card, ActionsAreRelayedToTheCapsuleOrRefused) {
  detail_action(app, "enter", std::nullopt);
  detail_action(app, "open-client", 9);
  EXPECT_EQ(rejection([&] { detail_action(app, "Enter", std::nullopt); }), "Invalid floating detail action");
  ASSERT_EQ(app.emitted.size(), 2u);
  EXPECT_EQ(app.emitted[0], (std::pair<std::string, Json>{"floating-detail-action", "enter"}));
  EXPECT_EQ(app.emitted[1].second, "open-client");
  app.windows.clear();
  detail_action(app, "close", std::nullopt);
  EXPECT_EQ(app.emitted.size(), 2u) << "no capsule: the action is dropped";
}

// Closing the capsule must also empty the store; otherwise get_detail() would still return a
// request whose card is gone.
TEST_F(Card, ClosingTheCapsuleTakesTheCardAndTheNextRequestMakesANewOne) {
  update_detail(app, request(1));
  toggle(app, false, Json::object());
  EXPECT_FALSE(app.window_exists("floating-detail"));
  EXPECT_EQ(get_detail(), Json(nullptr));
  toggle(app, true, Json::object());
  update_detail(app, request(2));
  EXPECT_EQ(app.created, 4);  // capsule, card, capsule again, card again
}

}  // namespace
}  // namespace dv::floating
