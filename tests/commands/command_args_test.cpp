// Reading one argument of each kind: what is accepted, what it becomes, and what is refused.
#include "commands/command_args.hpp"

#include <gtest/gtest.h>

namespace dv {
namespace {

// Reads one argument at a time through CommandArgs and compares what comes back, or the exact
// rejection, with a table. Each row's value is wrapped in a body under the key "v", read by the
// method for its kind and turned into JSON, so values of all kinds and rejections can be compared
// alike. This text stands for a key that is absent. Two further tests cover the spelling of keys
// and bodies made of raw bytes.
constexpr const char* kMissing = "<missing>";

// Reads "v" of the given kind from {"v": value} (or {} for kMissing) as JSON, or the rejection.
Json read_as_json(ArgKind kind, const Json& value) {
  // Only the marker leaves the key out. A null value still gives {"v": null}, which keeps absent
  // and null apart for the rows that treat them differently.
  shell::Body body = value == Json(kMissing) ? Json::object() : Json{{"v", value}};
  CommandArgs args("cmd", body);
  // An empty optional becomes a text of its own, so it cannot be confused with a null that was
  // passed through.
  auto opt = [](const auto& o) { return o ? Json(*o) : Json("<none>"); };
  try {
    switch (kind) {
      case ArgKind::text:
        return args.text("v");
      case ArgKind::optional_text:
        return opt(args.optional_text("v"));
      case ArgKind::optional_id:
        return opt(args.optional_id("v"));
      case ArgKind::flag:
        return args.flag("v");
      case ArgKind::number:
        return args.number("v");
      case ArgKind::small_integer:
        return args.small_integer("v");
      case ArgKind::byte_list:
        return args.byte_list("v");
      case ArgKind::text_map:
        return args.text_map("v");
      case ArgKind::record:
        return args.record("v");
      case ArgKind::optional_record:
        return opt(args.optional_record("v"));
      case ArgKind::raw_body:
        break;
    }
  } catch (const CommandFailure& f) {
    // Wrapping the failure in an object keeps a rejection from matching a text that was accepted.
    return Json{{"rejected", f.value()}};
  }
  // Only raw_body gets here, by its break; the other kinds have returned or thrown.
  return nullptr;
}

// The names `v` and `cmd` must stay the same as the key and command that read_as_json uses.
Json rejected(const std::string& problem) {
  return Json{{"rejected", "invalid args `v` for command `cmd`: " + problem}};
}
// An absent key has a sentence of its own, without the "invalid args" beginning that rejected()
// adds.
const Json kMissingKey = Json{{"rejected", "command cmd missing required key v"}};

struct Case {
  ArgKind kind;
  Json value;
  Json expected;
};

TEST(CommandArgs, EachKindAcceptsItsValuesAndRefusesTheRest) {
  // The largest id has to come back digit for digit, which a double could not do. One more,
  // 18446744073709551616, fits no 64-bit integer, so the parser yields a floating-point number and
  // the row expects it to be refused as that type.
  const auto max_u64 = std::numeric_limits<std::uint64_t>::max();
  // For required kinds an absent key and a null fail with different texts; for optional kinds both
  // mean no value. Integer kinds refuse 1.0 although it is whole, while number takes 7 as 7.0. A
  // bad element is reported with its index or key. A long text is shortened in messages only, and
  // between characters: after 62 letters the next character takes three bytes in UTF-8, so it is
  // left out whole, whereas the text_map row returns its long text uncut.
  const Case cases[] = {
      {ArgKind::text, "端口", "端口"},
      {ArgKind::text, "", ""},
      {ArgKind::text, kMissing, kMissingKey},
      {ArgKind::text, nullptr, rejected("invalid type: null, expected a string")},
      {ArgKind::optional_text, kMissing, "<none>"},
      {ArgKind::optional_text, nullptr, "<none>"},
      {ArgKind::optional_text, "C:/x", "C:/x"},
      {ArgKind::optional_text, false, rejected("invalid type: boolean `false`, expected a string")},
      {ArgKind::optional_id, kMissing, "<none>"},
      {ArgKind::optional_id, nullptr, "<none>"},
      {ArgKind::optional_id, 0, 0},
      {ArgKind::optional_id, max_u64, max_u64},
      {ArgKind::optional_id, Json::parse("18446744073709551616"),
       rejected("invalid type: floating point `1.8446744073709552e+19`, expected an integer from 0 to "
                "18446744073709551615")},
      {ArgKind::optional_id, -1,
       rejected("invalid value: integer `-1`, expected an integer from 0 to 18446744073709551615")},
      {ArgKind::optional_id, 1.0,
       rejected("invalid type: floating point `1.0`, expected an integer from 0 to 18446744073709551615")},
      {ArgKind::text_map, {{"0", std::string(60, 'a') + "中文字"}}, {{"0", std::string(60, 'a') + "中文字"}}},
      {ArgKind::byte_list, std::string(62, 'a') + "中文",
       rejected("invalid type: string \"" + std::string(62, 'a') +
                "\"…, expected an array of integers "
                "from 0 to 255")},
      {ArgKind::flag, true, true},
      {ArgKind::flag, kMissing, kMissingKey},
      {ArgKind::flag, "true", rejected("invalid type: string \"true\", expected a boolean")},
      {ArgKind::flag, 0, rejected("invalid type: integer `0`, expected a boolean")},
      {ArgKind::number, -12.25, -12.25},
      {ArgKind::number, 7, 7.0},
      {ArgKind::number, nullptr, rejected("invalid type: null, expected a number")},
      {ArgKind::number, "1", rejected("invalid type: string \"1\", expected a number")},
      {ArgKind::small_integer, 0, 0},
      {ArgKind::small_integer, 255, 255},
      {ArgKind::small_integer, 256, rejected("invalid value: integer `256`, expected an integer from 0 to 255")},
      {ArgKind::small_integer, -1, rejected("invalid value: integer `-1`, expected an integer from 0 to 255")},
      {ArgKind::small_integer, 2.5, rejected("invalid type: floating point `2.5`, expected an integer from 0 to 255")},
      {ArgKind::small_integer, nullptr, rejected("invalid type: null, expected an integer from 0 to 255")},
      {ArgKind::byte_list, Json::array(), Json::array()},
      {ArgKind::byte_list, {0, 127, 255}, {0, 127, 255}},
      {ArgKind::byte_list,
       {1, 256},
       rejected("invalid value: integer `256`, expected an integer from 0 to 255 at index 1")},
      {ArgKind::byte_list, {-1}, rejected("invalid value: integer `-1`, expected an integer from 0 to 255 at index 0")},
      {ArgKind::byte_list, {"1"}, rejected("invalid type: string \"1\", expected an integer from 0 to 255 at index 0")},
      {ArgKind::byte_list, Json::object(),
       rejected("invalid type: an object, expected an array of integers from 0 to 255")},
      {ArgKind::text_map, Json::object(), Json::object()},
      {ArgKind::text_map, {{"1", "codex"}, {"0", "claude"}}, {{"0", "claude"}, {"1", "codex"}}},
      {ArgKind::text_map, {{"0", nullptr}}, rejected("invalid type: null, expected a string at key \"0\"")},
      {ArgKind::text_map, nullptr, rejected("invalid type: null, expected an object of strings")},
      {ArgKind::record, {{"x", 1}}, {{"x", 1}}},
      {ArgKind::record, Json::object(), Json::object()},
      {ArgKind::record, kMissing, kMissingKey},
      {ArgKind::record, {1, 2}, {1, 2}},
      {ArgKind::record, "{}", rejected("invalid type: string \"{}\", expected an object or an array")},
      {ArgKind::optional_record, kMissing, "<none>"},
      {ArgKind::optional_record, nullptr, "<none>"},
      {ArgKind::optional_record, {{"revision", 1}}, {{"revision", 1}}},
      {ArgKind::optional_record, Json::array(), Json::array()},
      {ArgKind::optional_record, 7, rejected("invalid type: integer `7`, expected an object or an array")},
  };
  // All rows fail on this same line, so the kind's number and the value are printed to tell which
  // one it was.
  for (const auto& c : cases)
    EXPECT_EQ(read_as_json(c.kind, c.value), c.expected) << static_cast<int>(c.kind) << " " << c.value;
}

TEST(CommandArgs, KeysMatchExactly) {
  // Both keys differ from the one asked for only in letter case. As the argument is optional, a
  // miss shows up as no value, not as a rejection.
  shell::Body body = Json{{"connectionid", 1}, {"ConnectionId", 2}};
  CommandArgs args("transport_close", body);
  EXPECT_EQ(args.optional_id("connectionId"), std::nullopt);
}

TEST(CommandArgs, ARawBodyAnswersNoNamedArgumentButCanBeTaken) {
  shell::Body body = shell::Bytes{1, 2, 3};
  CommandArgs args("cmd", body);
  // The optional readers must give this text too: a raw body is an error for them, not the same as
  // an absent key.
  const Json bytes_text = "command cmd expected a value for key v but the IPC call used a bytes payload";
  // The plus sign turns each lambda into a plain function pointer; without it the four would have
  // different types and could not share one list.
  for (auto read :
       {+[](const CommandArgs& a) { a.text("v"); }, +[](const CommandArgs& a) { a.optional_text("v"); },
        +[](const CommandArgs& a) { a.optional_id("v"); }, +[](const CommandArgs& a) { a.optional_record("v"); }}) {
    try {
      read(args);
      // A read that returned normally would otherwise pass unnoticed, since the comparison sits in
      // the handler.
      ADD_FAILURE() << "read a named argument from a raw body";
    } catch (const CommandFailure& f) {
      EXPECT_EQ(f.value(), bytes_text);
    }
  }
  // The refused reads must have left the body whole, as it is handed over only here.
  EXPECT_EQ(std::get<shell::Bytes>(args.take_body()), (shell::Bytes{1, 2, 3}));
}

}  // namespace
}  // namespace dv
