// The Trae observer's commands through the dispatcher, as the pages call them.
#include <gtest/gtest.h>

#include "main/command_table.hpp"
#include "support/command_harness.hpp"
#include "support/observer_sandbox.hpp"

using namespace dv;
using namespace dv::test;

namespace {

// The recorded call stays in this frame until wait() returns the outcome; only its inner call is
// moved into the dispatcher.
test::Outcome call(CommandHarness& h, const std::string& name, Json args = Json::object()) {
  RecordedCall c(name, std::move(args));
  invoke_dispatch(std::move(c.call), h.ctx);
  return c.wait();
}

}  // namespace

TEST(TraeCommands, EveryCommandRepliesWithTheStatusOrTheFailureText) {
  ObserverSandbox box;
  CommandHarness h;
  const auto status = call(h, "trae_observer_status");
  EXPECT_TRUE(status.ok);
  EXPECT_EQ(
      status.value,
      Json::parse(R"({"supported":true,"installed":false,"active":false,"shortcutInstalled":false,"exePath":null})"));
  // Both refusals rest on the sandbox being fresh: no settings have been saved, so there is
  // neither an enabled observer nor a shortcut.
  const std::vector<std::pair<std::string, std::string>> refusals = {
      {"trae_observer_create_shortcut", "请先启用 TRAE 观察器"},
      {"trae_observer_remove_shortcut", "未安装 TRAE 观察器"},
  };
  for (const auto& [name, text] : refusals) {
    const auto outcome = call(h, name);
    EXPECT_FALSE(outcome.ok) << name;
    EXPECT_EQ(outcome.value, Json(text)) << name;
  }
  // Whatever else runs on this machine, a path to a missing file or nothing installed is refused.
  const auto start = call(h, "trae_observer_start", {{"exePath", (box.dir.path / "none" / "Trae CN.exe").string()}});
  // Two texts are accepted because a Trae running elsewhere on the machine can be reported instead
  // of the missing file.
  EXPECT_FALSE(start.ok);
  EXPECT_TRUE(start.value == Json("找不到 TRAE 主程序，请选择 Trae CN.exe") ||
              start.value == Json("请先完全退出 TRAE（包括托盘），再启用观察器；客户端不会强制结束应用"))
      << start.value;
  // With nothing installed, uninstalling counts as success; the one failure allowed is that Trae
  // is running.
  const auto uninstall = call(h, "trae_observer_uninstall");
  EXPECT_TRUE(uninstall.ok || uninstall.value == Json("请先完全退出 TRAE（包括托盘），再停用观察器并关闭调试端口"))
      << uninstall.value;
  // A number where the path belongs must end in a failed reply. Its wording is left open.
  const auto wrong = call(h, "trae_observer_start", {{"exePath", 5}});
  EXPECT_FALSE(wrong.ok);
}
