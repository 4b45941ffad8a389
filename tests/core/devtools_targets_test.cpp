/*
 * Checks how a DevTools target list is read and which of its pages may be followed. List text goes
 * through a JSON parser into devtools_targets, and the resulting records are compared as whole
 * values. Separately, hand-built records go to is_loopback_page_target with port 9222. The tests
 * share no state and open no socket.
 */
#include "core/devtools_targets.hpp"

#include <gtest/gtest.h>

#include "core/json.hpp"
#include "core/json_input.hpp"

namespace dv {
namespace {

TEST(DevToolsTargets, ReadsEachObjectOfTheListWithItsTextMembersInEitherJsonFlavour) {
  const std::string list = R"([
    {"type": "page", "title": "Agent", "url": "app://x/solo-lite.html", "webSocketDebuggerUrl": "ws://127.0.0.1:9222/devtools/page/A"},
    "not a target",
    {"type": "service_worker", "title": 7, "url": null},
    {}
  ])";
  // The bare string yields no record, while the empty object yields one with four empty strings.
  // Members of another type, here 7 and null, also read as empty.
  const std::vector<DevToolsTarget> expected = {
      {"page", "Agent", "app://x/solo-lite.html", "ws://127.0.0.1:9222/devtools/page/A"},
      {"service_worker", "", "", ""},
      {"", "", "", ""},
  };
  EXPECT_EQ(devtools_targets(Json::parse(list)), expected);
  EXPECT_EQ(devtools_targets(parse_input_json(list)), expected);
}

// Text that fails to parse must come back from parse_input_json as a value, not an exception, or
// the loop would stop at "not json".
TEST(DevToolsTargets, AnythingButAnArrayHoldsNone) {
  for (const char* text : {R"({"type": "page"})", R"("page")", "null", "not json"})
    EXPECT_TRUE(devtools_targets(parse_input_json(text)).empty()) << text;
}

TEST(DevToolsTargets, APageIsFollowedOnlyOnTheLoopbackAtThePortAskedFor) {
  // Near misses matter here: 92220 begins with 9222 and 127.0.0.1.example begins with the address,
  // so a plain prefix match would let both through.
  const std::vector<std::pair<std::string, bool>> cases = {
      {"ws://127.0.0.1:9222/devtools/page/A1B2", true},
      {"WS://127.0.0.1:9222/devtools/page/A1B2", true},   // the scheme has no case
      {"ws://127.0.0.1:9222/DEVTOOLS/PAGE/A1B2", false},  // the path has
      {"ws://127.0.0.1:9222/devtools/browser/A1B2", false},
      {"ws://127.0.0.1:9222/devtools/page/", false},
      {"ws://127.0.0.1:9222/devtools/page/A/../../browser", false},
      {"ws://127.0.0.1:9222/devtools/page/A?x=1", false},
      {"ws://127.0.0.1:92220/devtools/page/A", false},
      {"ws://127.0.0.1:9223/devtools/page/A", false},
      {"ws://127.0.0.1/devtools/page/A", false},
      {"ws://localhost:9222/devtools/page/A", false},
      {"ws://198.51.100.7:9222/devtools/page/A", false},
      {"ws://127.0.0.1.example:9222/devtools/page/A", false},
      {"ws://user@127.0.0.1:9222/devtools/page/A", false},
      {"wss://127.0.0.1:9222/devtools/page/A", false},
      {"http://127.0.0.1:9222/devtools/page/A", false},
      {"", false},
  };
  for (const auto& [socket, yes] : cases) {
    EXPECT_EQ(is_loopback_page_target({"page", "t", "u", socket}, 9222), yes) << socket;
    // The same sockets under another type must all fail, so a good address alone is not enough.
    EXPECT_FALSE(is_loopback_page_target({"iframe", "t", "u", socket}, 9222)) << socket;
  }
}

}  // namespace
}  // namespace dv
