// The real desktop program under the X server of the test run (xvfb-run).
#include "studio_process.hpp"
#include "support/bounded_wait.hpp"
#include "support/private_xvfb.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

namespace {

using namespace dv::test;
using dv::Json;
using namespace std::chrono_literals;

bool is(const Json& j, const char* probe) { return j.value("probe", "") == probe; }

struct Studio : ::testing::Test {
  void SetUp() override {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X display (ctest runs under xvfb-run)";
  }
};

std::optional<Json> page_loaded(const Profile& p) {
  return p.wait_for([](const Json& j) {
    return is(j, "load") && j.value("window", "") == "main" && j.value("uri", "") == "dorvalink://localhost/index.html";
  });
}

TEST_F(Studio, StartsLoadsThePageFromTheSchemeAndTheReplyReachesThePage) {
  Profile p;
  Child studio({studio_binary().string()}, p.environment(), p.dir.path / "stderr.txt");
  ASSERT_GT(studio.pid(), 0);
  ASSERT_TRUE(page_loaded(p)) << "no page load; stderr: " << p.dir.path / "stderr.txt";
  // The page's first own command (whichever it is) came back to it with one JSON reply.
  const auto reply =
      p.wait_for([](const Json& j) { return is(j, "reply") && j.value("cmd", "").find('.') == std::string::npos; });
  ASSERT_TRUE(reply) << "probe: " << Json(p.probe_lines()).dump();
  EXPECT_TRUE((*reply)["ok"].is_boolean());
  EXPECT_TRUE((*reply).contains("value"));
  EXPECT_EQ((*reply)["window"], "main");

  const auto id = main_window_id(studio.pid());
  ASSERT_FALSE(id.empty());
  const auto geometry = run_tool({"/usr/bin/xdotool", "getwindowgeometry", id});
  EXPECT_NE(geometry.find("Geometry: 1280x720"), std::string::npos) << geometry;
  const auto shot = test_output() / "main-window.png";
  run_tool({"/usr/bin/import", "-window", id, shot.string()});
  EXPECT_TRUE(std::filesystem::exists(shot));
}

// WebKitGTK paints the toolkit's overlay scrollbars of a scrolled area above an open modal dialog (a
// line through the calendar over the sidebar's edge); the page's own scrollbars are painted with the
// page and take their width from the scrolled box.
TEST_F(Studio, ScrollbarsArePaintedByThePageAndTakeTheirWidth) {
  Profile p;
  const auto script = p.dir.path / "scrollbar.js";
  std::ofstream(script) << R"(addEventListener("load", () => {
    const box = document.createElement("div");
    box.style.cssText = "position: fixed; width: 100px; height: 100px; overflow: scroll";
    document.body.append(box);
    window.webkit.messageHandlers.dvprobe.postMessage(
      JSON.stringify({ step: "scrollbar", gutter: box.offsetWidth - box.clientWidth }));
  });)";
  auto env = p.environment();
  env.push_back("DV_TEST_SCRIPT=" + script.string());
  Child studio({studio_binary().string()}, env, p.dir.path / "stderr.txt");
  ASSERT_GT(studio.pid(), 0);
  const auto line = p.wait_for([](const Json& j) { return j.value("step", "") == "scrollbar"; }, 90s);
  ASSERT_TRUE(line) << "probe: " << Json(p.probe_lines()).dump();
  EXPECT_GT((*line)["gutter"].get<int>(), 0) << line->dump();
}

// A link of a page to a web address that opens in a new window ("Studio Unlock Behavior", "Open in
// browser") goes to the desktop's handler for its scheme: here a handler of the test's own, chosen in the
// profile's mimeapps.list, which writes down what it was given. On an X server of its own, so that
// the click lands on this program's window.
TEST_F(Studio, AWebLinkOpensWithTheDesktopsBrowser) {
  PrivateXvfb x;
  if (!x.running()) GTEST_SKIP() << "no Xvfb";
  Profile p;
  // The handler writes into a pipe the test reads: its line arrives as an event.
  const auto opened = p.dir.path / "opened";
  ASSERT_EQ(::mkfifo(opened.c_str(), 0600), 0);
  const int handed = ::open(opened.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(handed, 0);
  const auto browser = p.dir.path / "browser.sh";
  std::ofstream(browser) << "#!/bin/sh\nprintf '%s\\n' \"$@\" >> '" << opened.string() << "'\n";
  std::filesystem::permissions(browser, std::filesystem::perms::owner_all);
  std::filesystem::create_directories(p.dir.path / "data/applications");
  std::ofstream(p.dir.path / "data/applications/dv-test-browser.desktop")
      << "[Desktop Entry]\nType=Application\nName=Test browser\nExec=" << browser.string()
      << " %u\nMimeType=x-scheme-handler/https;\n";
  std::filesystem::create_directories(p.dir.path / "config");
  std::ofstream(p.dir.path / "config/mimeapps.list")
      << "[Default Applications]\nx-scheme-handler/https=dv-test-browser.desktop\n";
  // The link is put into the connection dialog, which is open at start and takes the pointer, and
  // covers all of it: the dialog stands in the middle of the window and grows about it when its port
  // list arrives, so a list that comes after the link was measured leaves the link under the pointer.
  // The first-start guide stays closed: it would open over that dialog and take the click.
  const auto script = p.dir.path / "link.js";
  std::ofstream(script) << R"(localStorage.setItem("dv.onboarding.v1", "1");
  addEventListener("load", () => {
    const place = (dialog) => {
      const link = document.createElement("a");
      link.href = "https://example.com/docs?topic=unlock";
      link.target = "_blank";
      link.rel = "noopener noreferrer";
      link.textContent = "docs";
      link.style.cssText = "position: absolute; inset: 0; z-index: 2147483647";
      dialog.prepend(link);
      // Measured once the dialog has settled (its opening animation starts a frame or more after it
      // opens): the same box over five frames in a row, so that the link stays where it is said to be.
      let last = "", same = 0;
      const settle = () => {
        const r = link.getBoundingClientRect();
        const box = [r.x, r.y, r.width, r.height].join();
        same = box === last && !document.getAnimations().some((a) => a.playState === "running") ? same + 1 : 0;
        last = box;
        if (same < 5) return requestAnimationFrame(settle);
        window.webkit.messageHandlers.dvprobe.postMessage(JSON.stringify(
          { step: "link", x: Math.round(r.x + r.width / 2), y: Math.round(r.y + r.height / 2) }));
      };
      requestAnimationFrame(settle);
    };
    const open = () => document.querySelector("dialog[open]");
    if (open()) return place(open());
    const watch = new MutationObserver(() => {
      if (!open()) return;
      watch.disconnect();
      place(open());
    });
    watch.observe(document, { subtree: true, childList: true, attributes: true, attributeFilter: ["open"] });
  });)";
  auto env = p.environment(true, x.display());
  env.push_back("DV_TEST_SCRIPT=" + script.string());
  Child studio({studio_binary().string()}, env, p.dir.path / "stderr.txt");
  ASSERT_GT(studio.pid(), 0);
  const auto link = p.wait_for([](const Json& j) { return j.value("step", "") == "link"; }, 90s);
  ASSERT_TRUE(link) << "probe: " << Json(p.probe_lines()).dump();
  const auto id = main_window_id(studio.pid());
  ASSERT_FALSE(id.empty());
  run_tool({"/usr/bin/xdotool", "mousemove", "--window", id, std::to_string((*link)["x"].get<int>()),
            std::to_string((*link)["y"].get<int>()), "click", "1"});
  ASSERT_TRUE(readable_within(handed, 60000ms, "the address handed to the desktop's browser"));
  char text[256];
  const ssize_t n = ::read(handed, text, sizeof text);
  ::close(handed);
  std::string seen(text, n > 0 ? static_cast<std::size_t>(n) : 0);
  if (seen.ends_with('\n')) seen.pop_back();
  EXPECT_EQ(seen, "https://example.com/docs?topic=unlock");
}

// A page's confirmation ("Discard all unsaved keymap changes?") and its one-line prompt (the path of
// the Trae program) are message boxes of the program, titled like its window (not "JavaScript -
// dorvalink://localhost/index.html" drawn over the page), with buttons in the page's language (not
// GTK's, which follow the system's), and their answers reach the page. A screenshot of each is kept.
TEST_F(Studio, APagesConfirmationAndPromptAreMessageBoxesOfTheProgram) {
  struct Case {
    const char* lang;  // the page's, as it sets it on its root element
    std::vector<std::string> buttons;
  };
  for (const auto& c : {Case{"zh-CN", {"取消", "确定"}}, Case{"en", {"Cancel", "OK"}}}) {
    PrivateXvfb x;
    if (!x.running()) GTEST_SKIP() << "no Xvfb";
    Profile p;
    const auto script = p.dir.path / "confirm.js";
    // Asked once the load event has run its course (a box opened inside it would hold the page's load)
    // and the page shows its language; for English the page is started again in it first.
    std::ofstream(script) << "const want = " << Json(c.lang).dump() << ";\n"
                          << R"(addEventListener("load", () => {
      if (want === "en" && localStorage.getItem("ezadir-language") !== "en") {
        localStorage.setItem("ezadir-language", "en");
        location.reload();
        return;
      }
      const ask = () => {
        if (document.documentElement.lang !== want) return setTimeout(ask, 50);
        const ok = confirm(want === "en" ? "Discard all unsaved keymap changes?" : "放弃所有未保存的键位修改？");
        const path = prompt("TRAE 主程序（Trae CN.exe）路径", "/opt/trae/trae");
        window.webkit.messageHandlers.dvprobe.postMessage(JSON.stringify({ step: "answered", ok, path }));
      };
      setTimeout(ask);
    });)";
    auto env = p.environment(true, x.display());
    env.push_back("DV_TEST_SCRIPT=" + script.string());
    Child studio({studio_binary().string()}, env, p.dir.path / "stderr.txt");
    ASSERT_GT(studio.pid(), 0);
    const auto main = main_window_id(studio.pid());
    ASSERT_FALSE(main.empty());
    // Each box in turn: found by its title, kept as a picture, answered with Return (OK, the default).
    std::string last;
    for (int box_number = 1; box_number <= 2; ++box_number) {
      const std::string box = program_window(studio.pid(), {main, last}, 60s);
      ASSERT_FALSE(box.empty()) << c.lang << ": no message box " << box_number << " titled like the window";
      const auto file =
          test_output() / ("message-box-" + std::string(c.lang) + "-" + std::to_string(box_number) + ".png");
      std::filesystem::remove(file);
      run_tool({"/usr/bin/import", "-window", box, file.string()});
      EXPECT_TRUE(std::filesystem::exists(file));
      run_tool({"/usr/bin/xdotool", "windowfocus", "--sync", box, "key", "Return"});
      last = box;
    }
    const auto answer = p.wait_for([](const Json& j) { return j.value("step", "") == "answered"; }, 60s);
    ASSERT_TRUE(answer) << "probe: " << Json(p.probe_lines()).dump();
    EXPECT_EQ((*answer)["ok"], true);
    EXPECT_EQ((*answer)["path"], "/opt/trae/trae");
    int boxes = 0;
    for (const auto& j : p.probe_lines())
      if (j.value("probe", "") == "message-box") {
        ++boxes;
        EXPECT_EQ(j["buttons"], Json(c.buttons)) << c.lang << ": " << j.dump();
      }
    EXPECT_EQ(boxes, 2) << c.lang;
  }
}

TEST_F(Studio, ASecondStartExitsWithZeroAndBringsTheWindowForward) {
  Profile p;
  Child first({studio_binary().string()}, p.environment(), p.dir.path / "stderr.txt");
  ASSERT_TRUE(page_loaded(p));
  const auto id = main_window_id(first.pid());
  ASSERT_FALSE(id.empty());
  run_tool({"/usr/bin/xdotool", "windowunmap", "--sync", id});
  ASSERT_TRUE(p.wait_for([](const Json& j) { return is(j, "window") && j.value("state", "") == "unmapped"; }));
  const auto maps_before = [&] {
    int n = 0;
    for (const auto& j : p.probe_lines()) n += is(j, "window") && j.value("state", "") == "mapped";
    return n;
  }();

  Child second({studio_binary().string(), "--serial-port", "/dev/null"}, p.environment(), p.dir.path / "stderr2.txt");
  EXPECT_EQ(second.wait(60s), 0);
  const auto notice = p.wait_for([](const Json& j) { return is(j, "second-start"); });
  ASSERT_TRUE(notice);
  EXPECT_EQ((*notice)["args"], Json::array({"--serial-port", "/dev/null"}));
  EXPECT_TRUE(p.wait_for([&](const Json&) {
    int n = 0;
    for (const auto& j : p.probe_lines()) n += is(j, "window") && j.value("state", "") == "mapped";
    return n > maps_before;
  }));
  EXPECT_EQ(first.wait(0s), std::nullopt);  // the first keeps running
  int started = 0;
  for (const auto& j : p.probe_lines()) started += is(j, "started");
  EXPECT_EQ(started, 1);  // the second never opened a window of its own
}

TEST_F(Studio, ProgramsWithOtherFoldersAreSeparateInstances) {
  Profile a, b;
  Child one({studio_binary().string()}, a.environment(), a.dir.path / "stderr.txt");
  Child two({studio_binary().string()}, b.environment(), b.dir.path / "stderr.txt");
  EXPECT_TRUE(page_loaded(a));
  EXPECT_TRUE(page_loaded(b));
}

TEST_F(Studio, WithoutADisplayTheShellFailsWith101) {
  Profile p;
  Child studio({studio_binary().string()}, p.environment(false, ":65000"), p.dir.path / "stderr.txt");
  EXPECT_EQ(studio.wait(60s), 101);
  std::ifstream err(p.dir.path / "stderr.txt");
  const std::string text((std::istreambuf_iterator<char>(err)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("the shell failed"), std::string::npos) << text;
}

TEST_F(Studio, TheLauncherModeOpensNothingAndEndsWithZero) {
  Profile p;
  Child launcher({studio_binary().string(), "--launch-trae-observer"}, p.environment(false), p.dir.path / "stderr.txt");
  EXPECT_EQ(launcher.wait(60s), 0);
  std::ifstream err(p.dir.path / "stderr.txt");
  const std::string text((std::istreambuf_iterator<char>(err)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text, "TRAE（监控版）: TRAE 观察器尚未启用，请先在 Dorvalink 中启用\n");
  EXPECT_TRUE(p.probe_lines().empty());
}

}  // namespace
