// Cleaning of the texts shown for a task.
#include <gtest/gtest.h>

#include "monitor_test_support.hpp"
#include "transcripts/task_detail.hpp"

namespace dv::monitor {
namespace {

TEST(TaskText, CleansAndCutsByUtf16Units) {
  struct Case {
    std::string in;
    size_t limit;
    std::string want;
  };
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
  EXPECT_EQ(task_text_value(dv::Json(5)), "");
}

TEST(TaskText, UserTitles) {
  struct Case {
    const char* json;
    const char* want;
  };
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
  set_task_activity(d, "调用工具", std::nullopt, "run tests");
  EXPECT_EQ(d.activity, "调用工具");
  EXPECT_EQ(d.updated, "");
  const TaskIndexEntry entry{"Index title", ""};
  const auto task = new_live_task_detail("id-1", TaskDetail{"Title", "proj", "", ""}, &entry);
  EXPECT_EQ(to_json(task).dump(), R"({"id":"id-1","title":"Index title","project":"proj"})");
  EXPECT_EQ(task_from_json(dv::Json::parse(to_json(task).dump())), task);
}

}  // namespace
}  // namespace dv::monitor
