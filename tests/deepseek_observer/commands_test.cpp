// The DeepSeek observer's commands through the dispatcher, as the pages call them.
#include <gtest/gtest.h>

#include "main/command_table.hpp"
#include "support/command_harness.hpp"
#include "support/observer_sandbox.hpp"

using namespace dv;
using namespace dv::test;

TEST(DeepSeekCommands, EveryCommandRepliesWithTheStatusOrTheFailureText) {
  ObserverSandbox box;
  CommandHarness h;
  // Runs one command through the dispatcher and blocks until its reply is recorded. The call is
  // moved out of the recorder, which stays behind to receive the answer.
  auto call = [&](const std::string& name, Json args = Json::object()) {
    RecordedCall c(name, std::move(args));
    invoke_dispatch(std::move(c.call), h.ctx);
    return c.wait();
  };
  const Json none = Json::parse(
      R"({"supported":true,"installed":false,"needsUpdate":false,"navigationShortcutInstalled":false,"navigationActive":false,"cliPath":null})");
  EXPECT_EQ(call("deepseek_observer_status").value, none);
  EXPECT_EQ(call("deepseek_observer_remove_shortcut").value, none);
  // The order of the checks shows here, with neither app nor observer present: the shortcut and
  // the launch complain about the missing observer, while uninstall complains about the missing
  // CLI. A null cliPath means searching the usual folders, so its text differs from that of a
  // given path that does not exist.
  const std::vector<std::tuple<std::string, Json, std::string>> refusals = {
      {"deepseek_observer_install",
       {{"cliPath", (box.dir.path / "dsh.cmd").string()}},
       "找不到 DeepSeek 桌面版内置 dsh.cmd"},
      {"deepseek_observer_install", {{"cliPath", nullptr}}, "未找到 DeepSeek 桌面版。请提供内置 dsh.cmd 的完整路径"},
      {"deepseek_observer_uninstall", Json::object(), "未找到 DeepSeek 桌面版内置 CLI"},
      {"deepseek_observer_create_shortcut", Json::object(), "请先启用 DeepSeek 桌面观察器"},
      {"deepseek_observer_launch_monitored", Json::object(), "请先启用 DeepSeek 桌面观察器"},
  };
  for (const auto& [name, args, text] : refusals) {
    const auto outcome = call(name, args);
    EXPECT_FALSE(outcome.ok) << name;
    EXPECT_EQ(outcome.value, Json(text)) << name;
  }
}
