// The transcript reader over real-format files: counting, markers, descriptions, and files that
// change under it.
#include <gtest/gtest.h>

#include <zstd.h>

#include <filesystem>

#include "monitor_test_support.hpp"
#include "support/hostile_files.hpp"
#include "support/hostile_transcripts.hpp"
#include "transcripts/transcript_reader.hpp"
#include "transcripts/transcript_values.hpp"

namespace dv::monitor {
namespace {

namespace fs = std::filesystem;
using test::at;
using test::fixture;
using test::ScopedTz;
using test::tp;

// Feeds Codex, Claude and WorkBuddy transcripts to the reader and checks token counts, turn
// markers, display states and descriptions. A TranscriptCache remembers each file between
// observations, so the tests observe, change the file and observe again to see that only new
// records are added. Tests that need an independent count make a cache of their own. The time
// passed in decides both which local day counts as today and how old the last record is. Further
// tests take the value parsers alone and compressed files with a limit on the decoding per
// observation.
const fs::path kCodex = "home/.codex/sessions/2026/12/14";
// Builds a fixture's path from the local start time in its name and the last digit of its id. The
// name's 10-00-00 is 09:00 UTC in the records.
fs::path rollout(const char* time, char last_digit) {
  return fixture((kCodex / ("rollout-2026-12-14T" + std::string(time) + "-019b1c2d-0000-7000-8000-00000000000" +
                            last_digit + ".jsonl"))
                     .string());
}
const fs::path kClaudeSession = "home/.claude/projects/-home-u-engine/5b9e8a40-1c2d-4e5f-8a9b-0c1d2e3f4a5b.jsonl";

TEST(TranscriptReader, CountsCodexTokensOfTodayAndFollowsTheTurn) {
  ScopedTz tz;
  TranscriptCache cache;
  // The last record is at 09:00:12.2, about 48 seconds before this time, so the finished turn
  // still shows as state 2.
  const auto o = cache.observe(rollout("10-00-00", '1'), Provider::codex, tp("2026-12-14T09:01:00Z"));
  EXPECT_EQ(o.daily, 25500);  // the rate-limit repeat at 05.900 adds nothing
  EXPECT_EQ(o.daily_new, 5500);
  EXPECT_EQ(o.total, 25500);
  EXPECT_EQ(o.marker, Marker::completed);  // the turn_aborted of turn t-2 is ignored
  EXPECT_EQ(o.last, at("2026-12-14T09:00:12.200Z"));
  EXPECT_EQ(o.state, 2);
  EXPECT_EQ(o.error, "");
  EXPECT_EQ(o.detail.title, "Fix the flaky test");
  EXPECT_EQ(o.detail.project, "engine");
  EXPECT_EQ(o.detail.activity, "任务完成");
  EXPECT_EQ(o.detail.updated, "2026-12-14 10:00:12");
  // At 09:06:00 the end of the turn is over 300 seconds old and the state falls back to 0, with no
  // change in the file.
  EXPECT_EQ(cache.observe(rollout("10-00-00", '1'), Provider::codex, tp("2026-12-14T09:06:00Z")).state, 0);
  // The next day nothing of it is today's.
  EXPECT_EQ(cache.observe(rollout("10-00-00", '1'), Provider::codex, tp("2026-12-15T09:00:00Z")).daily, 0);
}

TEST(TranscriptReader, CodexCountsMendedForForksAndContextFills) {
  ScopedTz tz;
  struct Case {
    const char* name;
    fs::path file;
    std::int64_t daily;
  };
  const Case cases[] = {
      // A spawned child replays its parent's 80 000 tokens; only its own 1 000 are spent.
      {"fork", rollout("10-20-00", '4'), 1000},
      // The running total falls to the window (272 000): the call itself spent 0, not a window.
      {"context fill", rollout("10-40-00", '5'), 301100},
  };
  for (const auto& c : cases) {
    // A new cache for each case keeps the counts of one file from touching the other.
    TranscriptCache cache;
    const auto o = cache.observe(c.file, Provider::codex, tp("2026-12-14T09:50:00Z"));
    EXPECT_EQ(o.daily, c.daily) << c.name;
    // All records in these files are of the current day, so the sum over all days must equal the
    // day's.
    EXPECT_EQ(o.total, c.daily) << c.name;
  }
}

TEST(TranscriptReader, ClaudeSessionCountsEachResponseOnceAndItsSubagents) {
  ScopedTz tz;
  TranscriptCache cache;
  const WallTime now = tp("2026-12-14T09:10:30Z");
  const auto main = cache.observe(fixture(kClaudeSession.string()), Provider::claude, now);
  // Only the session's own file is counted here; the subagents come in through
  // observe_claude_session below.
  EXPECT_EQ(main.daily, 38639);
  EXPECT_EQ(main.marker, Marker::aborted);  // "[Request interrupted by user]" as a one-element list
  EXPECT_EQ(main.state, 0);
  EXPECT_EQ(main.detail.title, "Flaky test");
  EXPECT_EQ(main.detail.activity, "任务中断");
  // A separate cache makes the sum with the subagents independent of the observation above.
  TranscriptCache fresh;
  const auto whole = fresh.observe_claude_session(fixture(kClaudeSession.string()), now);
  EXPECT_EQ(whole.daily, 38639 + 4025);  // the subagent's replay of msg_01B is not counted again
  // 38639 + 4025 = 42664; all of it was spent on the observed day, so the total equals the daily
  // count.
  EXPECT_EQ(whole.total, 42664);
  EXPECT_EQ(whole.marker, Marker::aborted);
  EXPECT_EQ(whole.last, at("2026-12-14T09:10:00Z"));
}

class TranscriptFile : public ::testing::Test {
 protected:
  ScopedTz tz;
  test::TempDir dir;
  fs::path file = dir.path / "t.jsonl";
  // Shared by the observations of one test, so a second call goes on from the state the first one
  // left. A test that wants a full read uses its own cache.
  TranscriptCache cache;
  TranscriptObservation observe(Provider p, const char* now, std::string_view status = {}) {
    return cache.observe(file, p, tp(now), status);
  }
};

// Writes one response that costs 10 input tokens plus the given output, so an output of 90 counts
// 100. Lines with the same id are stages of one response, even though their uuid differs with the
// output. The stop argument is pasted as raw JSON, so a text value must bring its own quotes.
std::string claude_response(const char* id, int output, const char* ts, const char* stop = "null") {
  return std::string(R"({"type":"assistant","requestId":"req_1","uuid":"u-)") + id + std::to_string(output) +
         R"(","timestamp":")" + ts + R"(","message":{"id":")" + id + R"(","role":"assistant","stop_reason":)" + stop +
         R"(,"content":[{"type":"text","text":"x"}],"usage":{"input_tokens":10,"output_tokens":)" +
         std::to_string(output) + "}}}\n";
}

TEST_F(TranscriptFile, PartialLastLineIsReadOnceWhenComplete) {
  const std::string line = claude_response("msg_1", 90, "2026-12-14T09:00:00Z");
  // The first 40 bytes hold no line end. The reader must wait for the rest and not take the piece
  // for a broken record.
  test::write_text(file, line.substr(0, 40));
  EXPECT_EQ(observe(Provider::claude, "2026-12-14T09:00:01Z").daily, 0);
  test::append_text(file, line.substr(40));
  EXPECT_EQ(observe(Provider::claude, "2026-12-14T09:00:02Z").daily, 100);
  // Observing again without a change must not add the same 100 a second time.
  EXPECT_EQ(observe(Provider::claude, "2026-12-14T09:00:03Z").daily, 100);
  EXPECT_EQ(observe(Provider::claude, "2026-12-14T09:00:03Z").error, "");
}

TEST_F(TranscriptFile, ResponseGrowthStaysOnTheDayItWasFirstSeen) {
  // Two stages of one response: 10 + 10 = 20 and then 10 + 50 = 60. The later stage replaces the
  // earlier, so the count is 60 and not 80.
  test::write_text(file, claude_response("msg_1", 10, "2026-12-14T22:59:00Z") +
                             claude_response("msg_1", 50, "2026-12-14T22:59:30Z"));
  EXPECT_EQ(observe(Provider::claude, "2026-12-14T22:59:40Z").daily, 60);
  // Midnight in Berlin is 23:00Z; the new day reads the file again, the growth belongs to the 14th.
  test::append_text(
      file, claude_response("msg_1", 90, "2026-12-14T23:00:10Z") + claude_response("msg_2", 5, "2026-12-14T23:00:20Z"));
  const auto o = observe(Provider::claude, "2026-12-14T23:00:30Z");
  // msg_1 grows from 60 to 100, but those 40 belong to the day it first appeared. The new day has
  // only msg_2, 10 + 5 = 15, and the total is 100 + 15 = 115.
  EXPECT_EQ(o.daily, 15);
  EXPECT_EQ(o.total, 115);
}

TEST_F(TranscriptFile, ClaudeTurnDurationEndsTheTurnWhenNoStopReasonIsWritten) {
  const std::string user = R"({"type":"user","timestamp":"2026-12-14T09:00:00Z","message":{"content":"Go"}})"
                           "\n";
  const std::string duration = R"({"type":"system","subtype":"turn_duration","timestamp":"2026-12-14T09:00:09Z"})"
                               "\n";
  // The response's stop reason is null, so only the turn_duration record can end the turn. At
  // 09:01:00 it is 51 seconds old, which gives state 2.
  test::write_text(file, user + claude_response("msg_1", 5, "2026-12-14T09:00:08Z") + duration);
  auto o = observe(Provider::claude, "2026-12-14T09:01:00Z");
  EXPECT_EQ(o.marker, Marker::completed);
  EXPECT_EQ(o.state, 2);
  const std::string interrupt =
      R"({"type":"user","timestamp":"2026-12-14T09:02:00Z","message":{"content":"[Request interrupted by user for tool use]"}})"
      "\n";
  // The duration record also follows an interrupted turn. It must not turn the abort into a
  // completed turn.
  test::append_text(file, user + interrupt + duration);
  EXPECT_EQ(observe(Provider::claude, "2026-12-14T09:03:00Z").marker, Marker::aborted);
}

TEST_F(TranscriptFile, RewrittenOrTruncatedFilesAreReadAgainWithoutLosingWhatWasCounted) {
  std::vector<std::string> logged;
  cache.set_log([&](std::string_view m) { logged.emplace_back(m); });
  const std::string a = claude_response("msg_a", 90, "2026-12-14T09:00:00Z");
  const std::string b = claude_response("msg_b", 90, "2026-12-14T09:00:01Z");
  // Two responses of 100 tokens each.
  test::write_text(file, a + b);
  EXPECT_EQ(observe(Provider::claude, "2026-12-14T09:00:05Z").daily, 200);
  // Same length, new contents and write time: read from the start.
  const std::string b2 = claude_response("msg_c", 90, "2026-12-14T09:00:01Z");
  // The id changes from msg_b to msg_c, so the size is the same and the file's length alone cannot
  // show the change.
  test::write_text(file, a + b2);
  // Moved on by hand, because two writes in quick succession may carry the same time and the
  // change would then go unseen.
  fs::last_write_time(file, fs::last_write_time(file) + std::chrono::seconds(5));
  auto o = observe(Provider::claude, "2026-12-14T09:00:06Z");
  // The new contents also add up to 200. Adding them to the earlier count would give 300 or more.
  EXPECT_EQ(o.daily, 200);
  // Truncated to its first line: what was counted today stays counted.
  test::write_text(file, a);
  o = observe(Provider::claude, "2026-12-14T09:00:07Z");
  // The file now holds only 100, but the day's count does not fall when records disappear.
  EXPECT_EQ(o.daily, 200);
  // One message for the rewrite and one for the truncation; the first read logs nothing.
  EXPECT_EQ(logged.size(), 2u);
}

TEST_F(TranscriptFile, BadLinesAreSkippedAndReported) {
  // The text is put together from pieces because escapes have no meaning inside raw strings: the
  // byte order mark and the stray byte need ordinary ones.
  std::string text =
      "\xEF\xBB\xBF"
      R"({"type":"user","timestamp":"2026-12-14T09:00:00Z","message":{"content":"Fix caf)"
      "\xE9"
      R"( bug"}})"
      "\n";
  // A broken record followed by an empty line. Reading must go on to the response behind them,
  // while the error stays set.
  text += "{not json\n\n";
  text += claude_response("msg_1", 90, "2026-12-14T09:00:01Z");
  test::write_text(file, text);
  const auto o = observe(Provider::claude, "2026-12-14T09:00:02Z");
  EXPECT_EQ(o.daily, 100);
  EXPECT_EQ(o.detail.title, "Fix caf\xEF\xBF\xBD bug");  // the stray byte reads as U+FFFD
  EXPECT_EQ(o.error, kRecordsUnparsed);
  EXPECT_EQ(o.marker, Marker::started);  // the bad line reset it; the response set it again
}

TEST_F(TranscriptFile, MemberNamesAndCountsAreReadInEveryForm) {
  // Each line one response of its own; the usage as its "usage" member is written.
  struct Case {
    const char* what;
    const char* usage_member;
    std::int64_t want;
  };
  // Names match in any letter case, but an exact match wins over the others. Whole numbers may be
  // written as 1.0e1 or as the text "90"; negative and fractional ones count 0. The last case
  // exceeds the 64-bit range and must stop at 9223372036854775807 instead of wrapping round.
  const Case cases[] = {
      {"plain", R"("usage":{"input_tokens":10,"output_tokens":90})", 100},
      {"escaped names", R"("\u0075sage":{"input_tokens":10,"output_\u0074okens":90})", 100},
      {"letter case", R"("Usage":{"INPUT_TOKENS":10,"Output_Tokens":90})", 100},
      {"the exact name wins", R"("usage":{"Input_Tokens":7,"input_tokens":10,"INPUT_tokens":3})", 10},
      {"integral float, exponent, text", R"("usage":{"input_tokens":1.0e1,"output_tokens":"90"})", 100},
      {"negative, fraction", R"("usage":{"input_tokens":-5,"output_tokens":2.5})", 0},
      {"largest unsigned", R"("usage":{"input_tokens":18446744073709551615,"output_tokens":9223372036854775807})",
       9223372036854775807},
  };
  for (const auto& c : cases) {
    test::write_text(file,
                     std::string(R"({"type":"assistant","timestamp":"2026-12-14T09:00:00Z","message":{"id":"m",)") +
                         c.usage_member + "}}\n");
    // All cases use the same path. The shared cache would keep an earlier, higher count for the
    // day, so a case that wants 0 or 10 could not be told apart.
    TranscriptCache fresh;
    const auto o = fresh.observe(file, Provider::claude, tp("2026-12-14T09:00:01Z"));
    EXPECT_EQ(o.daily, c.want) << c.what;
    EXPECT_EQ(o.error, "") << c.what;
  }
}

TEST(TranscriptReader, TextsAndRepeatedMembersAreReadAsWritten) {
  ScopedTz tz;
  struct Case {
    const char* what;
    Provider provider;
    const char* line;
    std::int64_t daily;
    const char* title;
    const char* activity;
    bool unparsable;
  };
  // 40 + 60 makes 100, so a daily count of 0 shows that this usage was dropped and not read as
  // something smaller.
  const char* kUsage = R"("usage":{"input_tokens":40,"output_tokens":60})";
  const std::string claude_head = R"({"type":"assistant","timestamp":"2026-12-14T09:00:00Z",)";
  const std::string codex_head = R"({"timestamp":"2026-12-14T09:00:00Z","type":"event_msg",)";
  const std::string total_100 = R"("info":{"total_token_usage":{"total_tokens":100}})";
  // The cases below take these lines by index and keep pointers into them, so the order must match
  // and the array must outlive the cases.
  const std::string lines[] = {
      R"({"type":"user","timestamp":"2026-12-14T09:00:00Z","message":{"content":"Fix \"caf\u00e9\"\tbug"}})",
      R"({"type":"assistant","message":{"id":"m","content":[{"type":"text","text":"ok":}}],)" + std::string(kUsage) +
          R"(},"timestamp":"2026-12-14T09:00:00Z"})",
      claude_head + R"("message":{"id":"m",)" + kUsage + R"(},"message":{"id":"m"}})",
      claude_head + R"("message":{"id":"m"},"Message":{"id":"m",)" + kUsage + "}}",
      codex_head + R"("payload":{"type":"token_count",)" + total_100 + R"(},"payload":{"type":"token_count"}})",
      codex_head + R"("payload":{"type":"token_count",)" + total_100 + R"(,"info":{"rate_limits":null}}})",
      R"({"timestamp":"2026-12-14T09:00:00Z","type":"Event_Msg","payload":{"type":"Token_Count",)" + total_100 + "}}",
      R"({"timestamp":"2026-12-14T09:00:00Z","type":"response_item","payload":{"type":"function_call","name":"exec\u005fcommand"}})",
  };
  // Where a name is repeated exactly, the last one counts: the second message or payload has no
  // usage, so the result is 0. In the fourth case the exact "message" wins although "Message"
  // comes later and has the tokens. A line that breaks after its text gives nothing at all, not
  // even the activity it had begun with.
  const Case cases[] = {
      {"a text with escapes", Provider::claude, lines[0].c_str(), 0, "Fix \"caf\xC3\xA9\" bug", "收到新请求", false},
      {"JSON broken after a text", Provider::claude, lines[1].c_str(), 0, "", "", true},
      {"a message named again replaces the first", Provider::claude, lines[2].c_str(), 0, "", "正在回复", false},
      {"the exact name wins over a later one in another case", Provider::claude, lines[3].c_str(), 0, "", "正在回复",
       false},
      {"a payload named again replaces the first", Provider::codex, lines[4].c_str(), 0, "", "", false},
      {"an info named again replaces the first", Provider::codex, lines[5].c_str(), 0, "", "", false},
      {"kinds in another letter case", Provider::codex, lines[6].c_str(), 100, "", "", false},
      {"a tool name with escapes", Provider::codex, lines[7].c_str(), 0, "", "调用工具: exec_command", false},
  };
  for (const auto& c : cases) {
    // Works on bytes in memory, so no file or cache state can affect a case.
    const auto o = observe_transcript_bytes(std::string(c.line) + "\n", c.provider, tp("2026-12-14T09:00:01Z"));
    EXPECT_EQ(o.daily, c.daily) << c.what;
    EXPECT_EQ(o.detail.title, c.title) << c.what;
    EXPECT_EQ(o.detail.activity, c.activity) << c.what;
    EXPECT_EQ(o.error, c.unparsable ? kRecordsUnparsed : "") << c.what;
  }
}

TEST_F(TranscriptFile, LinesLongerThanABlockAreRead) {
  // The 300000 letters make a line that spans several reads. The response behind it must still be
  // found, and the title is cut to 120.
  const std::string big(300000, 'x');
  test::write_text(file, R"({"type":"user","timestamp":"2026-12-14T09:00:00Z","message":{"content":")" + big +
                             "\"}}\n" + claude_response("msg_1", 90, "2026-12-14T09:00:01Z"));
  const auto o = observe(Provider::claude, "2026-12-14T09:00:02Z");
  EXPECT_EQ(o.daily, 100);
  EXPECT_EQ(o.detail.title.size(), 120u);
}

TEST_F(TranscriptFile, MissingFileFailsAndKeepsTheCountedTotals) {
  test::write_text(file, claude_response("msg_1", 90, "2026-12-14T09:00:01Z"));
  EXPECT_EQ(observe(Provider::claude, "2026-12-14T09:00:02Z").daily, 100);
  fs::remove(file);
  const auto o = observe(Provider::claude, "2026-12-14T09:00:03Z");
  // A failed read sets the error and clears the state and the description, but the 100 tokens
  // counted before stay: a file that vanishes does not undo what was spent.
  EXPECT_EQ(o.error, kTranscriptReadFailed);
  EXPECT_EQ(o.state, 0);
  EXPECT_EQ(o.daily, 100);
  EXPECT_EQ(o.detail, TaskDetail{});
}

TEST_F(TranscriptFile, WorkBuddyStatusKeepsAConversationRunning) {
  test::write_text(file,
                   R"({"type":"message","role":"assistant","status":"completed","timestamp":"2026-12-14T09:00:00Z"})"
                   "\n");
  // The message is completed and ten minutes old, which alone would give state 0. The status
  // passed in from outside overrides that while it says "working".
  EXPECT_EQ(observe(Provider::workbuddy, "2026-12-14T09:10:00Z", "working").state, 1);
  EXPECT_EQ(observe(Provider::workbuddy, "2026-12-14T09:10:00Z", "idle").state, 0);
}

TEST(TranscriptState, AgeLimits) {
  const WallTime now = tp("2026-12-14T12:00:00Z");
  const TimeMs n = at("2026-12-14T12:00:00Z");
  struct Case {
    Marker marker;
    TimeMs last;
    int want;
  };
  // A started turn counts as running for two hours (7200 s) and a completed one is shown for five
  // minutes (300 s); each limit is tried one second to either side. A last record in the future
  // gives 0, as do aborted and no marker.
  const Case cases[] = {
      {Marker::started, n - 7199'000, 1},
      {Marker::started, n - 7201'000, 0},
      {Marker::completed, n - 299'000, 2},
      {Marker::completed, n - 301'000, 0},
      {Marker::started, n + 5'000, 0},
      {Marker::aborted, n, 0},
      {Marker::none, n, 0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(transcript_state(c.marker, c.last, now, Provider::codex, "", false), c.want)
        << marker_name(c.marker) << " " << (n - c.last);
  // With the last argument true, even a turn started this very moment gives 0.
  EXPECT_EQ(transcript_state(Marker::started, n, now, Provider::codex, "", true), 0);
}

TEST(TranscriptValues, NumbersAndTimes) {
  const dv::Json o = dv::Json::parse(R"({"a":12,"b":-4,"c":"77","d":3.0,"e":3.5,"f":true,"g":null,"h":"1e3","I":9})");
  struct Case {
    const char* name;
    std::int64_t want;
  };
  // Whole values pass as number, as 3.0 or as the text "77". Negative, fractional, boolean, null
  // and absent ones give 0, and so does the text "1e3". "i" finds the member "I".
  const Case cases[] = {{"a", 12}, {"b", 0}, {"c", 77}, {"d", 3}, {"e", 0},
                        {"f", 0},  {"g", 0}, {"h", 0},  {"i", 9}, {"zz", 0}};
  for (const auto& c : cases) EXPECT_EQ(transcript_number(o, {c.name}), c.want) << c.name;
  const dv::Json t = dv::Json::parse(R"([1797238800, 1797238800000, "2026-12-14T09:00:00Z", "garbage", null])");
  // The same instant in seconds, in milliseconds and as text. The first two are told apart by
  // size, and all give milliseconds.
  EXPECT_EQ(transcript_time(&t[0]), 1797238800000);
  EXPECT_EQ(transcript_time(&t[1]), 1797238800000);
  EXPECT_EQ(transcript_time(&t[2]), 1797238800000);
  EXPECT_EQ(transcript_time(&t[3]), std::nullopt);
  EXPECT_EQ(transcript_time(&t[4]), std::nullopt);
  EXPECT_EQ(transcript_time(nullptr), std::nullopt);
}

// Stamps read one after another, each as parse_iso8601 reads it alone: a stamp that shares the
// last one's second (or its zone, or its head) must not borrow from it wrongly.
TEST(TranscriptValues, StampsInARowReadAsEachAlone) {
  ScopedTz tz("Europe/Berlin");
  // The order is part of the test: neighbours share the second but differ in fraction, zone or
  // trailing characters, and a malformed stamp is followed by a good one. Sorting the list would
  // remove the changes that could upset remembered parts.
  const char* stamps[] = {
      "2026-12-14T09:00:00.250Z",      "2026-12-14T09:00:00.5Z",       "2026-12-14T09:00:00.1239999Z",
      "2026-12-14T09:00:00.Z",         "2026-12-14T09:00:00.7+01:00",  "2026-12-14T09:00:00.7+01:00x",
      "2026-12-14T09:00:00.8+01:00",   "2026-12-14T09:00:00.9",        "2026-12-14T09:00:00.9Z",
      "2026-12-14T09:00:01.9Z",        "2026-12-14T09:00:00,9Z",       "2026-12-14T09:00:00.9z",
      "2026-12-14T09:00:00.9Zgarbage", "2026-02-30T09:00:00.1Z",       "2026-12-14T09:00:00.12a4Z",
      "2026-12-14T09:00:00.000Z",      "2026-12-14T09:00:00.0000001Z", "2026-12-14T09:00Z",
  };
  // Only agreement with parse_iso8601 is checked, including for stamps it rejects.
  for (const char* s : stamps) EXPECT_EQ(time_from_text(s), parse_iso8601(s)) << s;
}

// The opening record of a Codex transcript; it carries no tokens.
const std::string kCodexMeta =
    R"({"timestamp":"2026-12-14T09:00:00.000Z","type":"session_meta","payload":{"id":"t","originator":"Codex Desktop"}})"
    "\n";

// The count is a running total, not an amount to add: a line with 100 and then one with 250 make
// 250, not 350.
std::string codex_total_line(int total) {
  return R"({"timestamp":"2026-12-14T09:00:05.000Z","type":"event_msg","payload":{"type":"token_count","info":{"total_token_usage":{"input_tokens":)" +
         std::to_string(total) + R"(,"total_tokens":)" + std::to_string(total) + "}}}}\n";
}

// A compressed transcript that decodes to GiB costs each observation a bounded part of it: every
// observation returns having decoded at most its share, the next goes on from there, and once
// past the cap the file reads as a failed one, said once, without being decoded again.
TEST(CompressedTranscripts, AHostileFileIsDecodedAShareAtATimeUpToTheCap) {
  ScopedTz tz;
  // 1 MiB for each observation and 16 MiB for the whole file, small enough for the cap to be
  // reached within a few calls.
  constexpr CompressedLimits kLimits{.per_observation = 1 << 20, .most = 16 << 20};
  for (const auto hostile : dv::test::kHostileTranscripts) {
    SCOPED_TRACE(dv::test::hostile_transcript_name(hostile));
    test::TempDir dir;
    const fs::path file = dir.path / "rollout.jsonl.zst";
    dv::test::write_hostile_transcript(hostile, file, kCodexMeta);
    TranscriptCache cache(kLimits);
    std::vector<std::string> logged;
    cache.set_log([&](std::string_view m) { logged.emplace_back(m); });
    // The peak belongs to the whole process and does not go down, so only its growth from here on
    // says something about this reader.
    const long peak_before = dv::test::peak_memory_kib();
    int read_on = 0;
    // The bound of 100 ends the loop even if the reader did not fail at the cap; the check below
    // would then report the number.
    while (read_on < 100 &&
           cache.observe(file, Provider::codex, tp("2026-12-14T09:01:00Z")).error != kTranscriptReadFailed)
      ++read_on;
    // 16 observations of 1 MiB each, then the 17th passes the cap.
    EXPECT_EQ(read_on, 16);
    // Further observations must keep failing without a second log line, which the count below
    // confirms.
    for (int i = 0; i < 3; ++i)
      EXPECT_EQ(cache.observe(file, Provider::codex, tp("2026-12-14T09:01:00Z")).error, kTranscriptReadFailed);
    EXPECT_EQ(std::count_if(logged.begin(), logged.end(),
                            [](const std::string& m) {
                              return m.starts_with("compressed transcript decodes to more than 16 MiB");
                            }),
              1)
        << ::testing::PrintToString(logged);
    EXPECT_LT(dv::test::peak_memory_kib() - peak_before, dv::test::kHostilePeakGrowthKib);
  }
}

// A compressed file that grew by another frame is decoded on from where it stopped: with 1 MiB a
// time, one observation reaches the appended record behind 4 MiB already read.
TEST(CompressedTranscripts, AnAppendedFrameIsReadOnNotFromTheStart) {
  ScopedTz tz;
  test::TempDir dir;
  const fs::path file = dir.path / "rollout.jsonl.zst";
  std::string filler;
  // Valid records of another kind, without tokens, so the 100 can appear only after all 4 MiB in
  // front of it have been decoded.
  while (filler.size() < (4u << 20))
    filler += R"({"timestamp":"2026-12-14T09:00:01.000Z","type":"other"})"
              "\n";
  test::write_text(file, test::zstd_of(kCodexMeta + filler + codex_total_line(100)));
  TranscriptCache cache(CompressedLimits{.per_observation = 1 << 20, .most = 64 << 20});
  const auto now = tp("2026-12-14T09:01:00Z");
  // Counts the observations that did not yet reach the last record; the limit of 20 ends the loop
  // if none does.
  int observations = 0;
  while (observations < 20 && cache.observe(file, Provider::codex, now).daily != 100) ++observations;
  EXPECT_GE(observations, 4);  // the first part took several observations
  // Zstandard allows whole frames to follow one another in a file, so appending one leaves the
  // bytes already read unchanged.
  test::append_text(file, test::zstd_of(codex_total_line(250)));
  const auto o = cache.observe(file, Provider::codex, now);
  // The running total rose from 100 to 250, so the day stands at 250. A restart from the beginning
  // would use up this observation's 1 MiB inside the filler.
  EXPECT_EQ(o.daily, 250);
  EXPECT_EQ(o.error, "");
}

TEST(TranscriptCacheLimit, The65thFileEmptiesTheCache) {
  test::TempDir dir;
  TranscriptCache cache;
  // The first 64 files fill the cache. The 65th empties it and is then stored alone, which leaves
  // a size of 1.
  for (int i = 0; i < 65; ++i) {
    const fs::path f = dir.path / (std::to_string(i) + ".jsonl");
    test::write_text(f, "{}\n");
    cache.observe(f, Provider::claude, tp("2026-12-14T09:00:00Z"));
  }
  EXPECT_EQ(cache.size(), 1u);
}

}  // namespace
}  // namespace dv::monitor
