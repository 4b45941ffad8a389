// Events to pages: every event reaches the listening page once, in the order it was emitted, with
// its payload intact, also when many come at once from other threads and are handed over together.
#include "gtk_shell_fixture.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

namespace dv::test {
namespace {

// The page listens to "tick" and "other", then says it is ready; it reports what it got once "end" comes.
const std::map<std::string, std::string> kPages = {
    {"index.html", "<!doctype html><title>events</title><script src=\"page.js\"></script>"},
    {"page.js",
     "(async () => {"
     "  const seen = [];"
     "  await window.__DV_IPC__.listen('tick', (p) => seen.push(['tick', p]));"
     "  await window.__DV_IPC__.listen('other', (p) => seen.push(['other', p]));"
     "  await window.__DV_IPC__.listen('end', () => window.__DV_IPC__.invoke('report', {seen}));"
     "  await window.__DV_IPC__.invoke('ready', {});"
     "})().catch((e) => window.__DV_IPC__.invoke('ready', {error: String(e)}));"},
};

TEST(GtkEvents, ReachThePageOnceEachInOrderWithTheirPayloadsIntact) {
  PrivateXvfb x;
  if (!x.running()) GTEST_SKIP() << "no Xvfb";
  PageAssets pages(kPages);
  std::mutex mutex;
  std::condition_variable changed;
  bool ready = false;
  Json ready_args, report;

  shell::Context context = page_context(pages, "events under test");
  shell::Handlers handlers;
  handlers.admit_builtin = [](std::string_view, std::string_view) { return Expected<void>(); };
  handlers.invoke = [&](shell::App&, shell::CommandCall call) {
    std::lock_guard lock(mutex);
    if (call.name == "ready") {
      ready = true;
      ready_args = std::get<Json>(call.body);
    }
    if (call.name == "report") report = std::get<Json>(call.body)["seen"];
    call.reply.resolve(nullptr);
    changed.notify_all();
    return true;
  };
  // Texts that must come through a script unchanged: quotes, backslashes, controls, line separators.
  const std::vector<std::string> texts = {
      "plain", "\"quoted\" and \\back\\slashed", "line\nbreak\ttab\x01", "sep\u2028ara\u2029tors", "</script>",
      "汉字 ✓"};
  Json expected = Json::array();
  run_shell(std::move(context), std::move(handlers), [&](shell::App& app) {
    {
      std::unique_lock lock(mutex);
      if (!changed.wait_for(lock, std::chrono::seconds(90), [&] { return ready; }) || ready_args.contains("error"))
        return;
    }
    for (int i = 0; i < 300; ++i) {
      const Json payload{{"i", i}, {"text", texts[static_cast<std::size_t>(i) % texts.size()]}};
      if (i % 3 == 0) {
        app.emit_json_text("tick", payload.dump());
      } else if (i % 3 == 1) {
        app.emit("other", payload);
      } else {
        app.emit_to("main", "tick", payload);
        app.emit_to("elsewhere", "tick", Json{{"i", -1}});  // no such window: goes nowhere
      }
      expected.push_back(Json::array({i % 3 == 1 ? "other" : "tick", payload}));
    }
    app.emit("not_listened", Json{{"i", -2}});
    app.emit("end", nullptr);
    std::unique_lock lock(mutex);
    changed.wait_for(lock, std::chrono::seconds(90), [&] { return !report.is_null(); });
  });

  ASSERT_TRUE(ready) << "the page never listened";
  ASSERT_FALSE(ready_args.contains("error")) << ready_args.dump();
  ASSERT_FALSE(report.is_null()) << "the page never reported";
  EXPECT_EQ(report, expected);
}

}  // namespace
}  // namespace dv::test
