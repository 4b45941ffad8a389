// The test probe and script are read only when the program asks for them (test builds): a shell
// without them ignores DV_TEST_PROBE and DV_TEST_SCRIPT in its environment.
#include "gtk_shell_fixture.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <fstream>
#include <mutex>

#include "support/temp_dir.hpp"

namespace dv::test {
namespace {

// The call is made from the load event, so "loaded" tells the test that the page and its script
// really ran.
const std::map<std::string, std::string> kPages = {
    {"index.html", "<!doctype html><title>probe</title><script src=\"page.js\"></script>"},
    {"page.js", "window.addEventListener('load', () => window.__DV_IPC__.invoke('loaded', {}));"},
};

TEST(GtkProbe, AShellWithoutTheProbeIgnoresTheTestVariables) {
  PrivateXvfb x;
  if (!x.running()) GTEST_SKIP() << "no Xvfb";
  TempDir dir;
  // The test only names this file and never creates it, so if it exists afterwards the shell wrote
  // it.
  const auto probe = dir.path / "probe.jsonl";
  const auto script = dir.path / "script.js";
  // The temporary stream closes at the end of the statement, so the script is complete on disk
  // before the shell starts. Were it run, "scripted" would show up in commands.
  std::ofstream(script) << "window.__DV_IPC__.invoke('scripted', {});";
  ::setenv("DV_TEST_PROBE", probe.c_str(), 1);
  ::setenv("DV_TEST_SCRIPT", script.c_str(), 1);
  PageAssets pages(kPages);
  std::mutex mutex;
  std::condition_variable called;
  std::vector<std::string> commands;

  shell::Context context = page_context(pages, "probe under test");
  ASSERT_FALSE(context.test_probe);
  shell::Handlers handlers;
  handlers.invoke = [&](shell::App&, shell::CommandCall call) {
    std::lock_guard lock(mutex);
    commands.push_back(call.name);
    call.reply.resolve(nullptr);
    called.notify_all();
    return true;
  };
  run_shell(std::move(context), std::move(handlers), [&](shell::App&) {
    std::unique_lock lock(mutex);
    // The result of the wait is not used here; a timeout shows below as a missing "loaded".
    called.wait_for(lock, std::chrono::seconds(60),
                    [&] { return std::find(commands.begin(), commands.end(), "loaded") != commands.end(); });
  });
  ::unsetenv("DV_TEST_PROBE");
  ::unsetenv("DV_TEST_SCRIPT");

  // This has to hold first: without a loaded page, the absence of "scripted" would prove nothing.
  ASSERT_NE(std::find(commands.begin(), commands.end(), "loaded"), commands.end()) << "the page never loaded";
  EXPECT_EQ(std::find(commands.begin(), commands.end(), "scripted"), commands.end()) << "the test script ran";
  EXPECT_FALSE(std::filesystem::exists(probe)) << "the probe was written";
}

}  // namespace
}  // namespace dv::test
