// The keyboard's driver state from sysfs fixture trees, the helper run through a recording fake of
// pkexec (the real one is never started), and the port report.
#include <gtest/gtest.h>

#include <fstream>

#include "support/temp_dir.hpp"
#include "transport/serial/serial_driver.hpp"

namespace dv {
namespace {

namespace fs = std::filesystem;

struct Tree {
  test::TempDir dir;
  fs::path sysfs() const { return dir.path / "sys"; }
  fs::path dev() const { return dir.path / "dev"; }

  // Ends the value with a newline, as sysfs does, so the reader has to trim it. An empty value
  // leaves a file with just the newline.
  void attr(const fs::path& folder, const std::string& name, const std::string& value) {
    fs::create_directories(folder);
    std::ofstream(folder / name) << value << "\n";
  }
  // A keyboard at 1-2 with interfaces 0 and 3; `ttys` false: the driver made no port.
  void keyboard(bool configured, bool ttys, bool driver = true) {
    const auto base = sysfs() / "bus/usb/devices";
    attr(base / "1-2", "idVendor", "1d50");
    attr(base / "1-2", "idProduct", "615e");
    attr(base / "1-2", "product", "Dorvalink K60");
    // A blank value is what a device without a chosen configuration shows, and the tests expect it
    // to count as not running.
    attr(base / "1-2", "bConfigurationValue", configured ? "1" : "");
    for (auto [n, tty] : {std::pair{"00", "ttyACM0"}, std::pair{"03", "ttyACM1"}}) {
      // The second digit picks the folder: "00" gives 1-2:1.0 and "03" gives 1-2:1.3.
      const auto iface = base / (std::string("1-2:1.") + (n[1] == '0' ? "0" : "3"));
      attr(iface, "bInterfaceNumber", n);
      // The link's target does not exist in the tree, so only the name at its end can be used, not
      // the folder behind it. Creating a link that is already there throws, so keyboard() can be
      // called once per tree.
      if (driver) fs::create_directory_symlink("../../../bus/usb/drivers/cdc_acm", iface / "driver");
      if (ttys) {
        fs::create_directories(iface / "tty" / tty);
        fs::create_directories(dev());
        // An ordinary empty file takes the place of the device node, and can_open answers for it.
        std::ofstream(dev() / tty) << "";
      }
    }
    attr(base / "1-1", "idVendor", "046d");  // another device beside it
    attr(base / "1-1", "idProduct", "c52b");
  }
};

// Settings and records behind a DriverSystem. The functions made by system() keep a pointer to
// this object, so it must outlive them, and a field changed later affects the next call.
struct Fakes {
  // One line per program start, as "program [arg] [arg]".
  std::vector<std::string> runs;
  int pkexec_exit = 0;
  // The answer for every path; the ports cannot differ from each other.
  bool accessible = true;
  bool helper_root_only = true;
  std::function<void()> on_run = [] {};
  DriverSystem system(const Tree& t, const fs::path& helper) {
    DriverSystem s;
    // Each path is set to one inside the temporary tree, so that the machine's own devices,
    // processes and rules do not affect the result.
    s.sysfs = t.sysfs();
    s.dev = t.dev();
    s.proc = t.dir.path / "proc";
    s.udev_rules = t.dir.path / "rules.d";
    s.helper = helper;
    s.find_tool = [](std::string_view name) -> std::optional<fs::path> {
      if (name != "pkexec") return std::nullopt;
      return fs::path("/usr/bin/pkexec");
    };
    s.run = [this](const fs::path& program, const std::vector<std::string>& args) -> Expected<platform::RunResult> {
      std::string line = program.string();
      // The brackets keep argument borders visible: one argument with a space in it looks
      // different from two arguments.
      for (const auto& a : args) line += " [" + a + "]";
      runs.push_back(line);
      // Called before the result is returned, so that what the helper changes is already in place
      // when the caller looks again.
      on_run();
      // A non-zero code is still a completed run, not an error, so the caller has to judge the
      // code itself.
      return platform::RunResult{.exit_code = pkexec_exit};
    };
    s.can_open = [this](const fs::path&) { return accessible; };
    s.root_only = [this](const fs::path&) { return helper_root_only; };
    return s;
  }
};

// The three questions overlap: a repair is wanted when a running keyboard either has no port or
// has one this user cannot open. A keyboard that is not running needs none, although it has no
// port either.
TEST(SerialDriver, TellsAKeyboardWithoutPortsFromOneWhosePortsAreClosed) {
  struct Case {
    const char* name;
    bool present, configured, ttys, accessible;
    bool issue, repair, closed;
  };
  const Case cases[] = {
      {"no keyboard", false, false, false, true, false, false, false},
      {"running, no port", true, true, false, true, true, true, false},
      {"running with usable ports", true, true, true, true, false, false, false},
      {"ports this user cannot open", true, true, true, false, false, true, true},
      {"not running", true, false, false, true, false, false, false},
  };
  for (const auto& c : cases) {
    Tree t;
    // Without a keyboard the sysfs folder is missing altogether, and the queries have to answer
    // false for that too.
    if (c.present) t.keyboard(c.configured, c.ttys);
    Fakes f;
    f.accessible = c.accessible;
    const auto s = f.system(t, t.dir.path / "helper");
    EXPECT_EQ(keyboard_without_port(s), c.issue) << c.name;
    EXPECT_EQ(keyboard_port_unusable(s), c.repair) << c.name;
    EXPECT_EQ(keyboard_port_closed(s), c.closed) << c.name;
  }
}

TEST(SerialDriver, RunsTheHelperThroughPkexecWithAFixedArgumentListAndJudgesByExitCode) {
  Tree t;
  const auto helper = t.dir.path / "dorvalink-device-helper";
  // The content is not run, since the run function is a fake. The file only has to exist to get
  // past the check for a missing helper.
  std::ofstream(helper) << "#!/bin/false\n";
  // 126 and 127 are pkexec's own codes for a dismissed prompt and a failed authorization. The
  // others come from the helper: 11 has its own text, and 3 shows the general one with the number
  // filled in.
  const std::pair<int, std::string> cases[] = {
      {0, "elevation-requested"},
      {126, "The permission prompt was dismissed"},
      {127, "Not authorized: no permission prompt could be shown, or it was refused"},
      {11, "The device helper could not load the cdc_acm driver"},
      {3, "The device helper failed with exit code 3"},
  };
  for (const auto& [code, text] : cases) {
    Fakes f;
    f.pkexec_exit = code;
    const auto outcome = run_device_helper(f.system(t, helper));
    EXPECT_EQ(outcome.ok, code == 0) << code;
    EXPECT_EQ(outcome.text, text);
    // The whole list is compared, so an extra argument or a second start would fail the test.
    EXPECT_EQ(f.runs, std::vector<std::string>{"/usr/bin/pkexec [" + helper.string() + "] [install-device-access]"});
  }
}

TEST(SerialDriver, RefusesAHelperThatIsMissingOrNotRootsAlone) {
  Tree t;
  // The root-only check would pass here, so the refusal comes from the missing file alone.
  Fakes missing;
  auto outcome = run_device_helper(missing.system(t, t.dir.path / "nowhere"));
  EXPECT_FALSE(outcome.ok);
  EXPECT_TRUE(outcome.text.starts_with("The device helper is not installed")) << outcome.text;

  const auto helper = t.dir.path / "helper";
  std::ofstream(helper) << "";
  Fakes writable;
  // Now the file exists and only its ownership check fails.
  writable.helper_root_only = false;
  outcome = run_device_helper(writable.system(t, helper));
  EXPECT_FALSE(outcome.ok);
  EXPECT_TRUE(outcome.text.starts_with("The device helper may be changed by users other than root")) << outcome.text;
  // Both refusals have to come before pkexec is started, since it would run the file as root.
  EXPECT_TRUE(missing.runs.empty());
  EXPECT_TRUE(writable.runs.empty());
}

TEST(SerialDriver, ReportsWhatTheUserCanActOn) {
  Tree t;
  t.keyboard(true, true);
  fs::create_directories(t.dir.path / "proc/812");
  // A running program is recognised by the name in its comm file below a process folder.
  std::ofstream(t.dir.path / "proc/812/comm") << "ModemManager\n";
  Fakes f;
  f.accessible = false;
  const auto report = port_report(f.system(t, t.dir.path / "helper"));
  // Each piece is searched for on its own, so their order is not checked. The interfaces link to
  // cdc_acm while the driver still reads as not loaded: the report takes the two from different
  // places.
  for (const char* line :
       {"Dorvalink keyboard (USB 1d50:615e): found as 1-2, running", "interface 3: driver cdc_acm, port ttyACM1",
        "you can open it: no", "Serial driver cdc_acm: not loaded", "ModemManager: running",
        "70-dorvalink-keyboard.rules: not installed",
        "What to do:", "Install the Dorvalink Studio package: its udev rule (",
        "lets the user at this seat open the keyboard's ports", "the package's udev rule tells it to leave"})
    EXPECT_NE(report.find(line), std::string::npos) << line << "\n" << report;

  Tree empty;
  const auto none = port_report(f.system(empty, empty.dir.path / "helper"));
  EXPECT_NE(none.find("Dorvalink keyboard (USB 1d50:615e): not found"), std::string::npos) << none;
  EXPECT_NE(none.find("Plug the keyboard in"), std::string::npos) << none;
}

TEST(SerialDriver, RunsOnlyTheInstalledHelperBelowTheConfiguredPrefix) {
  const auto helper = installed_device_helper();
  EXPECT_TRUE(helper.is_absolute()) << helper;
  EXPECT_EQ(helper.filename(), "dorvalink-device-helper");
  EXPECT_EQ(helper.parent_path().filename(), "dorvalink-studio");
  // The added slash makes the prefix end at a folder border; without it /usr would also match
  // /usrlocal.
  EXPECT_TRUE(helper.string().starts_with(std::string(DV_INSTALL_PREFIX) + "/")) << helper;
  // The helper is started with root's rights, so its path must not lead into a build or source
  // folder, which an ordinary user can usually write to.
  for (const char* tree : {DV_BINARY_DIR, DV_SOURCE_DIR})
    EXPECT_FALSE(helper.string().starts_with(std::string(tree) + "/")) << helper;
  // A DriverSystem with nothing overridden has to point at the same installed helper.
  EXPECT_EQ(DriverSystem{}.helper, helper);
  EXPECT_EQ(DriverSystem{}.udev_rules, fs::path(DV_INSTALL_PREFIX) / "lib/udev/rules.d");
}

// The repair: a reading before, the helper when a port is missing or closed, a reading after.
TEST(SerialDriver, RepairSaysWhatItFoundAndWhatItChanged) {
  struct Case {
    const char* name;
    bool ttys, accessible, helper_present;
    int pkexec_exit;
    // The helper is skipped in two different cases, with usable ports and with no helper
    // installed; the missing flag tells them apart.
    bool runs_helper, missing;
    std::vector<const char*> lines;
  };
  const Case cases[] = {
      {"closed port, repaired",
       true,
       false,
       true,
       0,
       true,
       false,
       {"Found:\n", "you can open it: no", "udev rule", "Changed:\n- ", "ttyACM1: you can open it now", "Now:\n",
        "you can open it: yes", "rules: installed", "- The keyboard's ports look usable: rescan the ports."}},
      {"closed port, prompt dismissed",
       true,
       false,
       true,
       126,
       true,
       false,
       {"Found:\n", "you can open it: no", "Changed:\n- Nothing: The permission prompt was dismissed.\n",
        "What to do:\n- "}},
      {"usable ports",
       true,
       true,
       true,
       0,
       false,
       false,
       {"you can open it: yes", "Changed:\n- Nothing: no port of a running keyboard is missing or closed to you."}},
      {"closed port, no helper installed",
       true,
       false,
       false,
       0,
       false,
       true,
       {"The device helper is not installed ("}},
  };
  for (const auto& c : cases) {
    Tree t;
    t.keyboard(true, c.ttys);
    const auto helper = t.dir.path / "dorvalink-device-helper";
    // Left out for the last case, which must then end with helper_missing set and no run recorded.
    if (c.helper_present) std::ofstream(helper) << "";
    Fakes f;
    f.accessible = c.accessible;
    f.pkexec_exit = c.pkexec_exit;
    // The package's rule is in place; what the real helper does: udev, replaying the keyboard's
    // events, opens the ports to the seat's user.
    fs::create_directories(t.dir.path / "rules.d");
    std::ofstream(t.dir.path / "rules.d/70-dorvalink-keyboard.rules") << "";
    f.on_run = [&] {
      // Only a successful run opens the ports, so the second reading says "yes" after exit code 0.
      // After 126 it still finds them closed, and the report gives advice instead.
      if (c.pkexec_exit == 0) f.accessible = true;
    };
    const auto repair = repair_port_access(f.system(t, helper));
    EXPECT_EQ(repair.helper_missing, c.missing) << c.name;
    // At most one run: the repair must not ask for permission again when the first attempt was
    // dismissed.
    EXPECT_EQ(f.runs.size(), c.runs_helper ? 1u : 0u) << c.name;
    for (const char* line : c.lines)
      EXPECT_NE(repair.report.find(line), std::string::npos) << c.name << ": " << line << "\n" << repair.report;
  }
}

}  // namespace
}  // namespace dv
