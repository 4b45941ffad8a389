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
  const std::vector<DevToolsTarget> expected = {
      {"page", "Agent", "app://x/solo-lite.html", "ws://127.0.0.1:9222/devtools/page/A"},
      {"service_worker", "", "", ""},
      {"", "", "", ""},
  };
  EXPECT_EQ(devtools_targets(Json::parse(list)), expected);
  EXPECT_EQ(devtools_targets(parse_input_json(list)), expected);
}

TEST(DevToolsTargets, AnythingButAnArrayHoldsNone) {
  for (const char* text : {R"({"type": "page"})", R"("page")", "null", "not json"})
    EXPECT_TRUE(devtools_targets(parse_input_json(text)).empty()) << text;
}

}  // namespace
}  // namespace dv
