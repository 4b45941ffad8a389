// Lines parsed with their long string values emptied give what they give parsed whole: the same
// kind of line, the same counts, markers, times and description, whatever the values hold.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/local_time.hpp"
#include "monitor_test_support.hpp"
#include "transcripts/long_strings.hpp"
#include "transcripts/transcript_reader.hpp"

namespace dv::monitor {
namespace {

using test::ScopedTz;
using test::tp;

// A JSON text of about `n` bytes made of `unit` (already escaped as JSON): long enough that its line is emptied.
std::string big(std::string_view unit, std::size_t n = 10000) {
  std::string s;
  while (s.size() < n) s += unit;
  return s;
}

struct Outcome {
  std::vector<LineKind> kinds;
  Marker marker = Marker::none;
  std::optional<TimeMs> last, activity_time;
  std::int64_t total = 0, daily = 0, daily_new = 0;
  TaskDetail detail;
  bool interrupted = false, api_error = false;
  bool operator==(const Outcome&) const = default;
};

Outcome read_lines(const std::vector<std::string>& lines, Provider p, bool empty_long_values) {
  TranscriptCacheEntry e;
  e.day = LocalDay::of(tp("2026-12-14T12:00:00Z"));
  LineParser parser(empty_long_values);
  Outcome o;
  for (const auto& line : lines)
    o.kinds.push_back(parser.parse(line, [&](od::document& doc) { return apply_for(p, e, doc); }));
  o.marker = e.marker, o.last = e.last, o.activity_time = e.activity_time;
  o.total = e.total, o.daily = e.daily, o.daily_new = e.daily_new;
  o.detail = e.detail, o.interrupted = e.interrupted, o.api_error = e.api_error;
  return o;
}

const std::string kHead =
    R"({"isSidechain":false,"cwd":"/home/u/engine","sessionId":"S","timestamp":"2026-12-14T10:00:00.000Z",)";
std::string assistant(std::string_view content, std::string_view id = "msg_1", std::string_view extra = "") {
  return kHead + R"("type":"assistant","requestId":"req_1",)" + std::string(extra) + R"("message":{"id":")" +
         std::string(id) + R"(","role":"assistant","content":)" + std::string(content) +
         R"(,"stop_reason":null,"usage":{"input_tokens":3,"cache_read_input_tokens":100,"output_tokens":7}}})";
}
std::string user(std::string_view content) {
  return kHead + R"("type":"user","message":{"role":"user","content":)" + std::string(content) + "}}";
}

TEST(EmptiedValues, ClaudeLinesGiveWhatTheyGiveWhole) {
  ScopedTz tz;
  const std::string text = big(R"(a line of \"output\" \\ with \n breaks and caf\u00e9 )");
  const std::vector<std::vector<std::string>> cases = {
      // A long tool result and the copy of it Claude Code keeps beside it: never read.
      {user(R"([{"type":"tool_result","tool_use_id":"t","content":")" + text + R"("}])"),
       assistant(R"([{"type":"thinking","thinking":")" + text + R"(","signature":")" + big("AbC0") + R"("}])")},
      // A user's long text gives the title; an assistant's is not read.
      {user("\"" + big("   ") + "Fix the   build " + text + "\""),
       assistant(R"([{"type":"text","text":")" + text + R"("}])", "msg_2")},
      {user(R"([{"type":"text","text":"[Request interrupted by user )" + text + R"("}])")},
      // Escapes the parser refuses, or a pair it reads, in texts read or not.
      {assistant(R"([{"type":"text","text":")" + text + R"(\q"}])"), user("\"" + text + "\\q\"")},
      {assistant(R"([{"type":"text","text":")" + text + R"(\ud83d\ude00"}])"),
       assistant(R"([{"type":"text","text":")" + text + R"(\udc00"}])", "msg_3")},
      {user(R"([{"type":"tool_result","content":")" + text + R"(\q"}])")},
      // A control character in a long value makes the line unparsable.
      {user(R"([{"type":"tool_result","content":")" + text + "\t" + R"("}])"),
       user(R"([{"type":"tool_result","content":")" + text + "\\\t" + R"("}])")},
      // Ill-formed UTF-8 in a long value, or beside it.
      {user(R"([{"type":"tool_result","content":")" + text + "\xFF\xC3" + R"("}])"),
       user(R"([{"type":"text","text":"caf)" + std::string("\xC3") + R"( ok"},{"type":"tool_result","content":")" +
            text + R"("}])")},
      // Backslash runs before the closing quote, and a quote escaped outside a string.
      {user(R"([{"type":"tool_result","content":")" + text + R"(\\\\"}],"x":1)"),
       user(R"([{"type":"tool_result","content":")" + text + R"(\\\"still inside\\"}])"),
       R"({"type":"user","x":\")" + text + R"("})"},
      // Values read as written: a long request id, a long id, a long member name.
      {assistant(R"("short")", "msg_4", R"("requestId":{"k":")" + text + R"("},)"), assistant(R"("short")", text, ""),
       R"({"type":"user",")" + text + R"(":1,"message":{"content":"x"}})"},
      // Long values in a line that is no record, or is broken after them.
      {"\"" + text + "\"", "[\"" + text + "\",1]", R"({"type":"user","x":")" + text + R"(",})",
       R"({"type":"user","x":")" + text + R"("} trailing)"},
      // A long value where a number, a time, a flag or a working folder is read.
      {kHead + R"("type":"user","isMeta":")" + text + R"(","message":{"content":"hi"}})",
       kHead + R"("type":"assistant","timestamp":")" + text +
           R"(","message":{"id":"m","content":"x","usage":{"output_tokens":")" + text + R"("}}})",
       R"({"type":"user","cwd":"/home/)" + text + R"(","message":{"content":"hi"}})"},
  };
  for (const auto& lines : cases) {
    const Outcome whole = read_lines(lines, Provider::claude, false);
    EXPECT_EQ(read_lines(lines, Provider::claude, true), whole) << lines.front().substr(0, 200);
  }
}

TEST(EmptiedValues, CodexAndWorkBuddyLinesGiveWhatTheyGiveWhole) {
  ScopedTz tz;
  const std::string text = big(R"({\"output\":\"ok \\n\",\"metadata\":{\"exit_code\":0}} )");
  const std::string ts = R"({"timestamp":"2026-12-14T10:00:00.000Z",)";
  const std::vector<std::string> codex = {
      ts + R"("type":"session_meta","payload":{"id":"x","cwd":"/home/u/engine","base_instructions":{"text":")" + text +
          R"("}}})",
      ts + R"("type":"event_msg","payload":{"type":"task_started","turn_id":"t1"}})",
      ts + R"("type":"event_msg","payload":{"type":"user_message","message":"  Fix it )" + text + R"("}})",
      ts + R"("type":"response_item","payload":{"type":"reasoning","summary":[{"type":"summary_text","text":")" + text +
          R"("}],"encrypted_content":")" + big("QUJD") + R"("}})",
      ts + R"("type":"event_msg","payload":{"type":"agent_message","message":")" + text + R"("}})",
      ts + R"("type":"response_item","payload":{"type":"function_call_output","call_id":"c","output":")" + text +
          R"("}})",
      ts +
          R"("type":"event_msg","payload":{"type":"token_count","info":{"total_token_usage":{"input_tokens":10,"output_tokens":5,"total_tokens":15},"last_token_usage":{"input_tokens":10,"output_tokens":5,"total_tokens":15}},"rate_limits":")" +
          text + R"("}})",
      ts + R"("type":"event_msg","payload":{"type":"task_complete","turn_id":"t1","last_agent_message":")" + text +
          R"("}})",
  };
  const Outcome whole = read_lines(codex, Provider::codex, false);
  EXPECT_EQ(read_lines(codex, Provider::codex, true), whole);
  EXPECT_TRUE(whole.detail.title.starts_with(R"(Fix it {"output":"ok \n")")) << whole.detail.title;
  EXPECT_EQ(whole.daily, 15);

  const std::vector<std::string> workbuddy = {
      R"({"type":"message","role":"user","timestamp":"2026-12-14T10:00:00Z","content":")" + text + R"("})",
      R"({"type":"function_call_result","timestamp":"2026-12-14T10:00:01Z","output":")" + text + R"("})",
  };
  EXPECT_EQ(read_lines(workbuddy, Provider::workbuddy, true), read_lines(workbuddy, Provider::workbuddy, false));
}

TEST(EmptiedValues, LongValuesAreEmptiedAndNamesAndShortValuesKept) {
  std::string out;
  std::vector<EmptiedValue> emptied;
  const std::string text = big(R"(x \"y\" \\)", 300);
  const std::string line = R"({")" + text + R"(":"short","a":")" + text + R"(","b":[")" + text + R"(\\"]})";
  ASSERT_TRUE(empty_long_strings(line, out, emptied, 256));
  EXPECT_EQ(out, R"({")" + text + R"(":"short","a":"","b":[""]})");
  ASSERT_EQ(emptied.size(), 2u);
  EXPECT_EQ(emptied[0].text, text);
  EXPECT_EQ(emptied[1].text, text + R"(\\)");
  EXPECT_EQ(out[emptied[0].end], '"');
  EXPECT_EQ(out.substr(emptied[1].end - 1, 3), R"(""])");
  // Nothing long, or a control character in a string: no cut line.
  EXPECT_FALSE(empty_long_strings(R"({"a":"short"})", out, emptied, 256));
  EXPECT_FALSE(empty_long_strings(R"({"a":")" + text + "\x01\"}", out, emptied, 256));
  EXPECT_TRUE(escapes_read_as_written(R"(a \" \\ \/ \b \f \n \r \t \u00e9 \uFFFF)"));
  for (const char* odd : {R"(\q)", R"(\u12)", R"(\uZZZZ)", R"(\ud83d\ude00)", R"(\udc00)", R"(\)", R"(\U0041)"})
    EXPECT_FALSE(escapes_read_as_written(odd)) << odd;
}

}  // namespace
}  // namespace dv::monitor
