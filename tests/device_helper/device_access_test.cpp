// The privileged helper's one job, with a temporary rules folder and a recording runner.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "device_helper/device_access.hpp"
#include "support/temp_dir.hpp"

namespace dv::device_helper {
namespace {

struct Recorder {
  std::vector<std::string> runs;
  std::map<std::string, int> exit_codes;  // by tool name; 0 otherwise
  HelperSystem system(const std::filesystem::path& rules) {
    HelperSystem s;
    s.rules_dir = rules;
    s.find_tool = [](std::string_view name) -> std::optional<std::filesystem::path> {
      return std::filesystem::path("/usr/sbin") / std::string(name);
    };
    s.run = [this](const std::filesystem::path& program,
                   const std::vector<std::string>& args) -> Expected<platform::RunResult> {
      std::string line = program.string();
      for (const auto& a : args) line += " " + a;
      runs.push_back(line);
      const auto it = exit_codes.find(program.filename().string());
      return platform::RunResult{.exit_code = it == exit_codes.end() ? 0 : it->second};
    };
    return s;
  }
};

std::string read(const std::filesystem::path& p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(DeviceAccess, WritesTheRuleThenLoadsTheDriverAndReplaysTheKeyboard) {
  test::TempDir rules;
  Recorder r;
  EXPECT_EQ(install_device_access(r.system(rules.path)), ok);
  EXPECT_EQ(read(rules.path / kRuleFile), udev_rule_text());
  struct stat st {};
  ASSERT_EQ(::stat((rules.path / kRuleFile).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  EXPECT_EQ(r.runs,
            (std::vector<std::string>{
                "/usr/sbin/modprobe cdc_acm",
                "/usr/sbin/udevadm control --reload",
                "/usr/sbin/udevadm trigger --settle --action=add --subsystem-match=usb --attr-match=idVendor=1d50 "
                "--attr-match=idProduct=615e",
            }));
  const auto rule = udev_rule_text();
  EXPECT_NE(rule.find("TAG+=\"uaccess\""), std::string::npos);
  EXPECT_NE(rule.find("ENV{ID_MM_DEVICE_IGNORE}=\"1\""), std::string::npos);
}

TEST(DeviceAccess, StopsAtTheFirstFailureWithItsCode) {
  test::TempDir rules;
  Recorder r;
  r.exit_codes["modprobe"] = 1;
  EXPECT_EQ(install_device_access(r.system(rules.path)), module_not_loaded);
  EXPECT_EQ(r.runs.size(), 1u);

  Recorder u;
  u.exit_codes["udevadm"] = 2;
  EXPECT_EQ(install_device_access(u.system(rules.path)), udev_not_reloaded);

  Recorder none;
  EXPECT_EQ(install_device_access(none.system(rules.path / "missing")), rule_not_written);
  EXPECT_TRUE(none.runs.empty());
}

TEST(DeviceAccess, NeverWritesThroughALinkPlantedUnderTheTemporaryName) {
  test::TempDir rules, elsewhere;
  const auto victim = elsewhere.path / "victim";
  std::ofstream(victim) << "keep";
  std::filesystem::create_symlink(victim, rules.path / (std::string(".") + kRuleFile + ".tmp"));
  Recorder r;
  EXPECT_EQ(install_device_access(r.system(rules.path)), ok);
  EXPECT_EQ(read(victim), "keep");
  EXPECT_EQ(read(rules.path / kRuleFile), udev_rule_text());
}

}  // namespace
}  // namespace dv::device_helper
