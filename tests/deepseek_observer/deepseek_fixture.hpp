#pragma once
// A DeepSeek install in the observer sandbox: the app with its built-in CLI in the per-user
// programs folder, the app's "desktop" profile, and a host that sees only this test's processes.
#include "deepseek_observer/deepseek_status.hpp"
#include "support/observer_sandbox.hpp"

#include <gtest/gtest.h>

#include <fstream>

namespace dv::test {

inline std::string slurp(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct DeepSeekTest : ::testing::Test {
  ObserverSandbox box;
  std::filesystem::path install = box.user_programs / "DeepSeek Harness";
  std::filesystem::path cli = ObserverSandbox::install_deepseek(install);
  std::filesystem::path exe = install / "DeepSeek Harness.exe";
  std::filesystem::path profile = box.home / ".dsh" / "profiles" / "desktop";
  std::filesystem::path plugin_dir = box.data() / "integrations" / "deepseek-desktop";
  std::filesystem::path navigation = plugin_dir / "navigation.json";
  std::filesystem::path link = box.desktop / "DeepSeek Dorvalink Monitor.desktop";
  deepseek_observer::DeepSeekHost host = [this] {
    deepseek_observer::DeepSeekHost h;
    h.processes = ObserverSandbox::own_children();
    h.install_roots = platform::InstallRoots{box.user_programs, box.system_programs, {}};
    h.cli_timeout = std::chrono::seconds(20);
    return h;
  }();

  // The profile the app makes on its first start; `dependency` as the observer's entry, if given.
  void make_profile(const std::optional<std::string>& dependency = std::nullopt) const {
    std::filesystem::create_directories(profile);
    Json manifest = {{"name", "desktop"}, {"dependencies", {{"other-plugin", "^1.0.0"}}}};
    if (dependency) manifest["dependencies"]["dorvalink-dsh-desktop-observer"] = *dependency;
    std::ofstream(profile / "package.json", std::ios::trunc) << manifest.dump(2);
  }

  static deepseek_observer::DeepSeekObserverStatus ok(
      const Expected<deepseek_observer::DeepSeekObserverStatus>& outcome) {
    if (!outcome) ADD_FAILURE() << outcome.error();
    return outcome ? *outcome : deepseek_observer::DeepSeekObserverStatus{};
  }
  static std::string refused(const Expected<deepseek_observer::DeepSeekObserverStatus>& outcome) {
    EXPECT_FALSE(outcome.has_value());
    return outcome ? "" : outcome.error();
  }
};

}  // namespace dv::test
