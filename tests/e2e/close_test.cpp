// The real program where no tray host shows its icon (its own X server, no session bus), on the
// simulated keyboard: closing the main window while the keyboard holds unsaved changes asks first, in
// a message box of the program in the page's language; Cancel keeps the program, and the next close
// asks again; OK ends it with code 0. A picture of each box over the window is kept, the first at the
// window's first size, the second at its smallest.
#include "keyboard_sim_process.hpp"
#include "studio_process.hpp"
#include "support/eventually.hpp"
#include "support/private_xvfb.hpp"
#include "window_close.hpp"

#include <gtest/gtest.h>

#include <fstream>

namespace {

using namespace dv::test;
using dv::Json;
using namespace std::chrono_literals;

bool step(const Json& j, const char* name) { return j.value("step", "") == name; }

// The screen's top-left corner, where a bare X server puts the main window and its box.
void shoot(const std::string& name, const std::string& size) {
  const auto file = test_output() / ("close-unsaved-" + name + ".png");
  std::filesystem::remove(file);
  run_tool({"/usr/bin/import", "-window", "root", "-crop", size + "+0+0", "+repage", file.string()});
  EXPECT_TRUE(std::filesystem::exists(file)) << name;
}

int settled_answers(const Profile& p) {
  int n = 0;
  for (const auto& j : p.probe_lines()) n += j.value("cmd", "") == "main_window_close_answer" && j.value("ok", false);
  return n;
}

// The first-start guide stays closed (it would stand between the box and the page). Once the keymap
// is shown, the page switches to its language through the options menu, says so, and says when the
// unsaved mark shows.
constexpr const char* kThen = R"(localStorage.setItem("dv.onboarding.v1", "1");
window.__dvFlowThen = async ({ report, until, painted }) => {
  if (window.__dvFlowLang === "en") {
    document.querySelector(".dv-header__menu-button").click();
    const english = await until(() =>
      [...document.querySelectorAll('[role^="menuitem"]')].find((i) => i.textContent.includes("English")),
    );
    english.click();
    await until(() => document.body.lang === "en");
  }
  report("ready", { lang: document.body.lang });
  await until(() => document.querySelector(".dv-unsaved-dot"));
  await painted();
  report("unsaved", {});
};
)";

TEST(StudioWithoutTray, ClosingWithUnsavedChangesAsksAndOnlyOkEndsTheProgram) {
  struct Case {
    const char* lang;
    bool dark;
    const char* text;
    std::vector<std::string> buttons;
  };
  const Case cases[] = {
      {"zh", false, "键盘上还有未保存的键位修改。确定不保存就退出 Dorvalink Studio 吗？", {"取消", "确定"}},
      {"en",
       false,
       "The keyboard has unsaved keymap changes. Quit Dorvalink Studio without saving them?",
       {"Cancel", "OK"}},
      {"zh", true, "键盘上还有未保存的键位修改。确定不保存就退出 Dorvalink Studio 吗？", {"取消", "确定"}},
      {"en",
       true,
       "The keyboard has unsaved keymap changes. Quit Dorvalink Studio without saving them?",
       {"Cancel", "OK"}},
  };
  for (const auto& c : cases) {
    const std::string name = std::string(c.lang) + (c.dark ? "-dark" : "-light");
    PrivateXvfb x;
    if (!x.running()) GTEST_SKIP() << "no Xvfb";
    KeyboardSim sim({"--unlocked"});
    const auto pty_line = sim.wait_for([](const std::string& l) { return l.starts_with("pty "); });
    ASSERT_TRUE(pty_line) << "the simulator printed no pty";
    Profile p;
    const auto script = p.dir.path / "close_flow.js";
    {
      std::ifstream in(std::filesystem::path(DV_SOURCE_DIR) / "tests/e2e/connect_flow.js");
      std::ofstream out(script);
      out << "window.__dvFlowLang = " << Json(c.lang).dump() << ";\n" << kThen << in.rdbuf();
    }
    auto env = p.environment(true, x.display());  // no session bus: no tray host
    env.push_back("DV_TEST_SCRIPT=" + script.string());
    if (c.dark) env.push_back("GTK_THEME=Adwaita:dark");
    const auto stderr_file = p.dir.path / "stderr.txt";
    Child studio({studio_binary().string(), "--serial-port", pty_line->substr(4)}, env, stderr_file);
    ASSERT_GT(studio.pid(), 0);
    const auto failed = [&] {
      return name + " probe: " + Json(p.probe_lines()).dump() + "\nstderr: " + stderr_file.string();
    };

    const auto ready = p.wait_for([](const Json& j) { return step(j, "ready") || step(j, "failed"); }, 120s);
    ASSERT_TRUE(ready && step(*ready, "ready")) << failed();
    sim.command("unsaved-change");
    ASSERT_TRUE(p.wait_for([](const Json& j) { return step(j, "unsaved"); }, 60s)) << failed();
    const auto main = main_window_id(studio.pid());
    ASSERT_FALSE(main.empty()) << failed();

    // Closed, asked, kept: the answers "asking" and "stay" reach the native side.
    ASSERT_TRUE(request_window_close(x.display(), main));
    const std::string box = program_window(studio.pid(), {main}, 60s);
    ASSERT_FALSE(box.empty()) << failed();
    shoot(name + "-1280x720", "1280x720");
    const auto shown = p.wait_for([](const Json& j) { return j.value("probe", "") == "message-box"; }, 10s);
    ASSERT_TRUE(shown) << failed();
    EXPECT_EQ((*shown)["text"], c.text) << name;
    EXPECT_EQ((*shown)["buttons"], Json(c.buttons)) << name;
    run_tool({"/usr/bin/xdotool", "windowfocus", "--sync", box, "key", "Escape"});
    ASSERT_TRUE(eventually([&] { return settled_answers(p) == 2; }, 60s)) << failed();
    EXPECT_EQ(studio.wait(0s), std::nullopt) << name << ": cancelled, yet the program ended";

    // At its smallest, closed again: asked again, and OK ends the program.
    run_tool({"/usr/bin/xdotool", "windowsize", "--sync", main, "1024", "640"});
    ASSERT_TRUE(request_window_close(x.display(), main));
    const std::string again = program_window(studio.pid(), {main, box}, 60s);
    ASSERT_FALSE(again.empty()) << failed();
    shoot(name + "-1024x640", "1024x640");
    run_tool({"/usr/bin/xdotool", "windowfocus", "--sync", again, "key", "Return"});
    EXPECT_EQ(studio.wait(60s), 0) << failed();
  }
}

}  // namespace
