// The three commands through the dispatcher, in a user's world of temporary folders, against the
// Node.js distribution on the local HTTPS host (a test build reads its address from DV_TEST_*).
#include <gtest/gtest.h>
#include <stdlib.h>

#include <optional>
#include <string>
#include <vector>

#include "cli_setup/node_dist_fixture.hpp"
#include "cli_setup/portable_node.hpp"
#include "main/command_table.hpp"
#include "support/command_harness.hpp"

namespace dv {
namespace {
namespace fs = std::filesystem;

// Variables set for one test and put back afterwards, so the other tests of this process keep theirs.
class ScopedEnvironment {
 public:
  void set(const char* name, const std::string& value) {
    keep(name);
    ::setenv(name, value.c_str(), 1);
  }
  void unset(const char* name) {
    keep(name);
    ::unsetenv(name);
  }
  ~ScopedEnvironment() {
    for (const auto& [name, value] : saved_)
      value ? ::setenv(name.c_str(), value->c_str(), 1) : ::unsetenv(name.c_str());
  }

 private:
  void keep(const char* name) {
    const char* value = std::getenv(name);
    saved_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
  }
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST(CliCommands, StatusInstallAndTerminalAnswerThroughTheDispatcher) {
  test::TempDir dir;
  test::NodeDist dist;
  fs::create_directories(dir.path / "bin");
  // No npm on the search path: the private Node.js comes first.
  ScopedEnvironment env;
  // The tools' folder is on it: the reply needs to say nothing of where the tool went.
  env.set("PATH", (dir.path / "bin").string() + ":" + (dir.path / "home/.local/bin").string());
  env.set("HOME", (dir.path / "home").string());
  env.set("APPDATA", (dir.path / "roaming").string());
  env.unset("USERPROFILE");
  env.set("DV_TEST_NODE_DIST_BASE", "https://dl.test");
  env.set("DV_TEST_DOWNLOAD_CA", dist.host.ca_file());
  env.set("DV_TEST_DOWNLOAD_CONNECT_TO", dist.host.connect_to());
  test::CommandHarness h;
  const auto call = [&](const char* name, Json body) {
    test::RecordedCall c(name, std::move(body));
    EXPECT_TRUE(invoke_dispatch(std::move(c.call), h.ctx));
    return c.wait();
  };

  const auto before = call("cli_status", Json::object());
  ASSERT_TRUE(before.ok) << before.value;
  ASSERT_EQ(before.value.size(), 3u);
  EXPECT_EQ(
      before.value[0].dump(),
      R"({"id":"codex","installed":false,"path":null,"npm_ready":false,"note":"未检测到 Node.js/npm：点安装会自动下载官方便携版 Node"})");

  const auto unknown = call("cli_open_terminal", {{"harness", "Codex"}});
  EXPECT_FALSE(unknown.ok);
  EXPECT_EQ(unknown.value, "未知 harness：Codex");

  // Only a test build takes the download's address from the environment; any other would reach
  // the public Node.js site.
  if (cli_setup::node_dist_settings().base != "https://dl.test")
    GTEST_SKIP() << "the install needs a build configured with -DDV_TEST_SETTINGS=ON";

  // The npm stub puts the tool where the private npm's prefix says.
  dist.serve(dist.release(
      R"(/bin/mkdir -p "$npm_config_prefix/bin" && printf '#!/bin/sh\n' > "$npm_config_prefix/bin/codex" && )"
      R"(/bin/chmod 755 "$npm_config_prefix/bin/codex")"));
  const auto installed = call("cli_install", {{"harness", "codex"}});
  EXPECT_TRUE(installed.ok);
  EXPECT_EQ(installed.value, "Codex 安装完成，请点「打开终端」完成首次登录");
  std::vector<std::string> steps;
  for (const auto& [event, payload] : h.app.emitted()) {
    EXPECT_EQ(event, "cli_install_progress");
    EXPECT_EQ(payload["harness"], "codex");
    if (steps.empty() || steps.back() != payload["step"]) steps.push_back(payload["step"]);
  }
  EXPECT_EQ(steps, (std::vector<std::string>{"node-index", "node-checksums", "node-download", "node-unpack", "npm"}));

  const auto after = call("cli_status", Json::object());
  ASSERT_TRUE(after.ok);
  EXPECT_EQ(after.value[0]["installed"], true);
  EXPECT_EQ(after.value[0]["path"], (dir.path / "home" / ".local" / "bin" / "codex").string());
  EXPECT_EQ(after.value[2]["npm_ready"], true);
  EXPECT_EQ(after.value[2]["note"], "");

  EXPECT_EQ(call("cli_install", {{"harness", "codex"}}).value, "Codex 已经安装好了");
}

}  // namespace
}  // namespace dv
