// Cleaning of the texts shown for a task.
#include <gtest/gtest.h>

#include "monitor_test_support.hpp"
#include "transcripts/task_detail.hpp"

namespace dv::monitor {
namespace {

// Checks how raw transcript text becomes the short titles, projects and activities shown for a
// task. The basic cleaning joins blanks, trims and then cuts, so a cut can leave a blank at the
// end; the task object's texts are cleaned again to remove it. Later tests cover page texts, which
// are trimmed only on request, the choice of a user title, and the way a detail and an index entry
// are merged and written as JSON.
TEST(TaskText, CleansAndCutsByUtf16Units) {
  struct Case {
    std::string in;
    size_t limit;
    std::string want;
  };
  // The cut comes after the trim, so "a b" at 2 gives "a " with its blank. The limit counts UTF-16
  // units and each of these emoji takes two: a limit of 3 would split the second, so only the
  // first is kept.
  const Case cases[] = {
      {"  a\tb\r\n c  ", 120, "a b c"},
      {"x\x01\x7Fy", 120, "x y"},
      {"a\xE3\x80\x80\xC2\xA0"
       "b",
       120, "a b"},  // U+3000 and U+00A0 are blanks
      {"abc", 2, "ab"},
      {"a b", 2, "a "},
      {"\xF0\x9F\x98\x80\xF0\x9F\x98\x80", 3, "\xF0\x9F\x98\x80"},  // a pair is never split
      {"", 120, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(task_text(c.in, c.limit), c.want) << c.in;
  // A JSON value that is not a string gives an empty text, not its printed form.
  EXPECT_EQ(task_text_value(dv::Json(5)), "");
}

// A title cut at 120 that ends in a blank: the task object's texts never keep it.
const std::string kLongTitle = std::string(119, 'x') + " tail";

TEST(TaskText, TheTaskObjectsTextsNeverEndInABlank) {
  EXPECT_EQ(task_text(kLongTitle), std::string(119, 'x') + " ");  // one cleaning: cut after the trim
  // The same 119 letters must result from the raw title, from one already cleaned once, and from
  // one with blanks around it.
  for (const std::string& in : {kLongTitle, task_text(kLongTitle), "  " + kLongTitle + "\n"})
    EXPECT_EQ(task_object_text(in), std::string(119, 'x')) << in;
  EXPECT_EQ(task_object_text("  a\tb "), "a b");
  // A detail taken raw from a store and an index title: each text is cleaned twice.
  const TaskIndexEntry entry{kLongTitle, "proj" + std::string(116, 'p') + " q"};
  // The detail is empty, so both texts come from the index entry. "proj" and 116 letters make
  // exactly 120, and the cut drops the " q" behind them.
  const auto from_index = new_live_task_detail("id-1", TaskDetail{}, &entry);
  EXPECT_EQ(from_index.title, std::string(119, 'x'));
  EXPECT_EQ(from_index.project, "proj" + std::string(116, 'p'));
  const auto raw = new_live_task_detail("id-2", TaskDetail{kLongTitle, "", kLongTitle, ""}, nullptr);
  EXPECT_EQ(raw.title, std::string(119, 'x'));
  EXPECT_EQ(raw.activity, std::string(119, 'x'));
}

TEST(TaskText, PageTextsAreCutAndTrimmedWhenAsked) {
  struct Case {
    std::string in;
    size_t limit;
    bool trim;
    std::string want;
  };
  // The first case fixes the order: cutting "  " plus the title at 120 before trimming would leave
  // 118 letters. Since 119 are wanted, the front is trimmed before the cut and the end after it.
  const Case cases[] = {
      {"  " + kLongTitle, 120, true, std::string(119, 'x')},
      {kLongTitle, 120, false, std::string(119, 'x') + " "},
      {" a\x01"
       "b ",
       80, false, " a b "},
      {" a\x01"
       "b ",
       80, true, "a b"},
      {"\xF0\x9F\x98\x80\xF0\x9F\x98\x80", 3, true, "\xF0\x9F\x98\x80"},
      {"   ", 120, true, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(plain_text(c.in, c.limit, c.trim), c.want) << c.in;
}

TEST(TaskText, UserTitles) {
  struct Case {
    const char* json;
    const char* want;
  };
  // Only the first line of a text is used, and texts put in by the tools give no title. "# Plan"
  // is kept, so a leading "#" alone is no reason to drop one. In a list the first text item
  // counts, here the one behind the image.
  const Case cases[] = {
      {R"("Fix it\nmore")", "Fix it"},
      {R"("  <environment_context>")", ""},
      {R"("# AGENTS.md instructions")", ""},
      {R"("# Environment")", ""},
      {R"("You are a helpful agent")", ""},
      {R"("# Plan")", "# Plan"},
      {R"([{"type":"image"},{"type":"input_text","text":"Ship it"}])", "Ship it"},
      {R"([{"type":"tool_result","content":"x"}])", ""},
      {R"(42)", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(task_user_title(test::content_of(c.json).first_text), c.want) << c.json;
}

TEST(TaskText, ProjectsActivitiesAndTaskObjects) {
  test::ScopedTz tz;
  EXPECT_EQ(task_project("/home/u/engine/"), "engine");
  EXPECT_EQ(task_project("C:\\work\\docs\\"), "docs");
  TaskDetail d;
  set_task_activity(d, "调用工具", test::at("2026-12-14T09:00:00Z"), "apply_patch");
  EXPECT_EQ(d.activity, "调用工具: apply_patch");
  EXPECT_EQ(d.updated, "2026-12-14 10:00:00");
  // Without a time, updated is emptied and does not keep the 10:00:00 of the call before. The
  // detail "run tests" is left out of the activity.
  set_task_activity(d, "调用工具", std::nullopt, "run tests");
  EXPECT_EQ(d.activity, "调用工具");
  EXPECT_EQ(d.updated, "");
  // The index title replaces the detail's "Title", but the empty index project does not replace
  // "proj".
  const TaskIndexEntry entry{"Index title", ""};
  const auto task = new_live_task_detail("id-1", TaskDetail{"Title", "proj", "", ""}, &entry);
  // Empty activity and updated are left out of the JSON, and reading it back must turn the absent
  // members into empty texts again.
  EXPECT_EQ(to_json(task).dump(), R"({"id":"id-1","title":"Index title","project":"proj"})");
  EXPECT_EQ(task_from_json(dv::Json::parse(to_json(task).dump())), task);
}

}  // namespace
}  // namespace dv::monitor
