// Where page calls come in: only the top frame of one of our pages may call, and only with a text
// message; a frame inside the page reaches no command, even though the message handler is there.
#include "gtk_shell_fixture.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

namespace dv::test {
namespace {

const std::map<std::string, std::string> kPages = {
    {"index.html",
     "<!doctype html><title>top</title><body><iframe src=\"frame.html\"></iframe>"
     "<script src=\"top.js\"></script></body>"},
    {"frame.html", "<!doctype html><title>frame</title><script src=\"frame.js\"></script>"},
    // The frame posts a well-formed call straight to the handler, as a frame's script could.
    {"frame.js",
     "window.webkit.messageHandlers.dv.postMessage(JSON.stringify({cmd: 'frame_call', args: {}}))"
     ".then((r) => parent.postMessage({frame: String(r)}, '*'),"
     "      (e) => parent.postMessage({frame: 'threw ' + e}, '*'));"},
    {"top.js",
     "window.addEventListener('message', async (e) => {"
     "  const nonString = await window.webkit.messageHandlers.dv.postMessage({cmd: 'top_raw'});"
     "  await window.__DV_IPC__.invoke('report', {frame: e.data.frame, nonString: String(nonString)});"
     "});"},
};

TEST(GtkIpcEntry, AnswersOnlyTheTopFrameOfOurPageAndOnlyTextMessages) {
  PrivateXvfb x;
  if (!x.running()) GTEST_SKIP() << "no Xvfb";
  PageAssets pages(kPages);
  std::mutex mutex;
  std::condition_variable reported;
  std::vector<std::string> commands;
  Json report;

  shell::Context context = page_context(pages, "IPC under test");
  shell::Handlers handlers;
  handlers.invoke = [&](shell::App&, shell::CommandCall call) {
    std::lock_guard lock(mutex);
    commands.push_back(call.name);
    if (call.name == "report") report = std::get<Json>(call.body);
    call.reply.resolve(nullptr);
    reported.notify_all();
    return true;
  };
  run_shell(std::move(context), std::move(handlers), [&](shell::App&) {
    std::unique_lock lock(mutex);
    reported.wait_for(lock, std::chrono::seconds(60), [&] { return !report.is_null(); });
  });

  EXPECT_EQ(commands, std::vector<std::string>{"report"}) << "the frame's call must not reach any command";
  const auto envelope = [](const Json& text) { return Json::parse(text.get<std::string>(), nullptr, false); };
  const Json frame = envelope(report["frame"]);
  EXPECT_EQ(frame, (Json{{"ok", false}, {"value", "Command not allowed from this frame"}})) << report.dump();
  const Json non_string = envelope(report["nonString"]);
  EXPECT_EQ(non_string, (Json{{"ok", false}, {"value", "Command message is not a string"}})) << report.dump();
}

}  // namespace
}  // namespace dv::test
