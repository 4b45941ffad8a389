/*
 * Pins down the JSON forms of the settings, the environment and the detail request, without
 * touching the disk. Text goes through the strict parser and then a record reader; in the other
 * direction, records are written with a fixed member order and number format. The tables pair
 * accepted input with close variants that must be refused, so a change to the reader shows exactly
 * which rule moved.
 */
#include "floating/floating_records.hpp"

#include <gtest/gtest.h>

namespace dv::floating {
namespace {

// The settings file's text as load_floating_config reads it: nullopt where the defaults result.
std::optional<FloatingConfig> read_file_text(std::string_view text) {
  // A syntax failure arrives as an empty result and a wrong member as a RecordError; both end as
  // nullopt, so the table does not tell which stage refused the text.
  const auto value = parse_strict(text);
  if (!value) return std::nullopt;
  try {
    return read_floating_config(*value);
  } catch (const RecordError&) {
    return std::nullopt;
  }
}

// Starts from the defaults, so a table row names only the members that differ from them.
FloatingConfig with(std::function<void(FloatingConfig&)> change) {
  FloatingConfig c;
  change(c);
  return c;
}

TEST(FloatingRecords, FileTextsReadByTheRules) {
  struct Row {
    const char* text;
    std::optional<FloatingConfig> expected;  // none: the whole file reads as the defaults
  };
  // Objects may omit members and carry unknown ones, but a repeated key is refused at any depth
  // shown here. Arrays list the members in order: the settings may stop early, so "[false,true]"
  // sets the first two, but a ninth element is one too many. A placement array needs all three
  // elements, with null for no edge, though the object form may leave the edge out.
  const std::vector<Row> rows = {
      {"{}", FloatingConfig{}},
      {R"({"alwaysOnTop":false})", with([](auto& c) { c.always_on_top = false; })},
      {R"({"alwaysOnTop":false,"someday":[1,{"x":2}]})", with([](auto& c) { c.always_on_top = false; })},
      {R"({"clickThrough":null,"alwaysOnTop":false})", std::nullopt},
      {"[false,true]", with([](auto& c) { c.always_on_top = false, c.click_through = true; })},
      {"[true,false,true,true,false,null,null,null,1]", std::nullopt},
      {"\xEF\xBB\xBF{}", std::nullopt},
      {"{} x", std::nullopt},
      {"{}{}", std::nullopt},
      {" \t\r\n{}\n ", FloatingConfig{}},
      {R"({"x":1,"x":2})", std::nullopt},
      {R"({"placement":{"x":1,"y":2,"x":3}})", std::nullopt},
      {R"({"x":100})", with([](auto& c) { c.x = 100.0; })},
      {R"({"y":5})", with([](auto& c) { c.y = 5.0; })},
      {R"({"placement":{"x":10,"y":20}})", with([](auto& c) {
         c.placement = CapsulePlacement{10, 20, std::nullopt};
       })},
      {R"({"placement":{"x":10}})", std::nullopt},
      {R"({"placement":[10,20]})", std::nullopt},
      {R"({"placement":[10,20,null]})", with([](auto& c) {
         c.placement = CapsulePlacement{10, 20, std::nullopt};
       })},
      {R"({"placement":[10,20,"Anything"]})", with([](auto& c) {
         c.placement = CapsulePlacement{10, 20, "Anything"};
       })},
      {R"({"x":1e400})", std::nullopt},
      {"\"text\"", std::nullopt},
      {"{\"x\":\"\xFF\"}", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& row : rows) EXPECT_EQ(read_file_text(row.text), row.expected) << row.text;
}

// The input order does not matter: edge, y, x comes out as x, y, edge. Coordinates are doubles, so
// 100 is written as 100.0, and unset ones are written as null instead of being left out.
TEST(FloatingRecords, WrittenInMemberOrderWithWholeNumbersAsDecimals) {
  const auto stored =
      read_floating_config(Json::parse(R"({"placement":{"edge":"right","y":28,"x":1776},"x":100,"collapsed":true})"));
  EXPECT_EQ(config_file_text(stored),
            "{\n"
            "  \"alwaysOnTop\": true,\n"
            "  \"clickThrough\": false,\n"
            "  \"showTokens\": true,\n"
            "  \"showStates\": true,\n"
            "  \"collapsed\": true,\n"
            "  \"x\": 100.0,\n"
            "  \"y\": null,\n"
            "  \"placement\": {\n"
            "    \"x\": 1776.0,\n"
            "    \"y\": 28.0,\n"
            "    \"edge\": \"right\"\n"
            "  }\n"
            "}");
  EXPECT_EQ(
      to_json(FloatingConfig{}).dump(),
      R"({"alwaysOnTop":true,"clickThrough":false,"showTokens":true,"showStates":true,"collapsed":false,"x":null,"y":null,"placement":null})");
  // Only some members are set, to show the defaults: the cursor's y becomes 0.0, the scale 1.0 and
  // the placement null. The flat cursor fields are written as a nested object.
  FloatingEnvironment e;
  e.cursor_x = 900;
  e.monitors = {{{0, 0, 1920, 1040}, 1.5}};
  e.window = {1772, 24, 124, 42};
  EXPECT_EQ(
      to_json(e).dump(),
      R"({"cursor":{"x":900.0,"y":0.0},"monitors":[{"area":{"x":0.0,"y":0.0,"width":1920.0,"height":1040.0},"scale":1.5}],)"
      R"("placement":null,"window":{"x":1772.0,"y":24.0,"width":124.0,"height":42.0},"scale":1.0})");
}

TEST(FloatingRecords, DetailRequestsReadByTheRules) {
  const char* frame = R"({"x":1,"y":2,"width":30,"height":40})";
  // The view argument brings its own leading comma, so passing an empty string removes the member
  // and still leaves valid JSON.
  auto request = [&](std::string revision, std::string view = R"(,"view":{"title":"t"})") {
    return Json::parse(R"({"revision":)" + revision + R"(,"frame":)" + frame + view + "}");
  };
  // The revision is an unsigned 64-bit integer: 2^64 - 1 is accepted and one more is refused, as
  // are negative numbers, text and even 1.0.
  EXPECT_EQ(read_detail_request(request("18446744073709551615")).revision, 18446744073709551615u);
  // A null view is a value and is accepted, whereas a request without the member is refused.
  EXPECT_EQ(read_detail_request(request("3", R"(,"view":null)")).view, Json(nullptr));
  for (const char* bad : {"1.5", "-1", "18446744073709551616", "1.0", "\"1\"", "null"})
    EXPECT_THROW(read_detail_request(request(bad)), RecordError) << bad;
  EXPECT_THROW(read_detail_request(request("1", "")), RecordError) << "no view";
  // The array form also works for the nested frame, which needs all four numbers; three are
  // refused, and null does not stand for a number.
  const auto from_array = read_detail_request(Json::parse(std::string("[7,[1,2,30,40],[1]]")));
  EXPECT_EQ(from_array.frame, (FloatingRect{1, 2, 30, 40}));
  EXPECT_THROW(read_detail_request(Json::parse("[7,[1,2,30],null]")), RecordError);
  EXPECT_THROW(read_floating_rect(Json::parse(R"({"x":1,"y":2,"width":null,"height":4})")), RecordError);
}

}  // namespace
}  // namespace dv::floating
