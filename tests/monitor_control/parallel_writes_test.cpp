// Settings files written by many calls at once while another program polls them: every write
// succeeds and every read finds one whole file some write produced, never a torn or empty one.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "core/files.hpp"
#include "floating/floating_config.hpp"
#include "main/command_table.hpp"
#include "monitor_contract/harness_files.hpp"
#include "support/command_harness.hpp"
#include "support/temp_dir.hpp"
#include "trae_observer/observer_config.hpp"

namespace fs = std::filesystem;
using dv::Json;

namespace {

// Eight threads with forty writes each give the indices 0 to 319, one for each write.
constexpr int kWriters = 8;
constexpr int kWritesEach = 40;

struct WriterCase {
  const char* name;
  // Called once the fixture has set the environment, because some of the paths are worked out from
  // it.
  std::function<fs::path(const fs::path& home)> file;
  // The i-th write, and the exact text it leaves in the file.
  std::function<void(dv::test::CommandHarness&, const fs::path& home, int i)> write;
  std::function<std::string(int i)> text;
};

fs::path monitor_folder(const fs::path& home) { return home / "DorvalinkStudio" / "monitor"; }

// One layer and one harness per index: i = 33 gives layer "1" with harness 3. Texts repeat after
// 96 indices, which does no harm, as the reader asks only whether a text is among the possible
// ones.
std::map<std::string, std::string> mapping(int i) {
  return {{std::to_string(i % 32), std::string(dv::monitor::kHarnesses[i % 6].id)}};
}

// The fields are tied to one index, so a mix of two writes shows up: i = 5 gives x 5, y 10 and not
// collapsed.
dv::floating::FloatingConfig floating_config(int i) {
  dv::floating::FloatingConfig c;
  c.x = i;
  c.y = 2 * i;
  c.collapsed = i % 2 == 0;
  return c;
}

dv::trae_observer::ObserverConfig observer_config(int i) {
  dv::trae_observer::ObserverConfig c;
  c.exe_path = "/opt/trae-" + std::to_string(i) + "/trae";
  // The path and the port carry the same index. The highest, 319, gives port 20319, well inside 16
  // bits.
  c.port = static_cast<std::uint16_t>(20000 + i);
  return c;
}

const WriterCase kCases[] = {
    {"harness_map.json through monitor_push_mapping",
     [](const fs::path& home) { return monitor_folder(home) / "harness_map.json"; },
     [](dv::test::CommandHarness& h, const fs::path&, int i) {
       Json map = Json::object();
       for (const auto& [k, v] : mapping(i)) map[k] = v;
       // Each write has its own call object and waits for the answer before the object goes, so
       // writer threads share only the harness.
       dv::test::RecordedCall call("monitor_push_mapping", Json{{"mapping", map}});
       dv::invoke_dispatch(std::move(call.call), h.ctx);
       const auto& outcome = call.wait();
       // A refused command is turned into an exception, the way the writer threads learn of a
       // failure.
       if (!outcome.ok) throw std::runtime_error(outcome.value.dump());
     },
     [](int i) { return dv::monitor::build_harness_map_json(mapping(i)); }},
    {"harness_mode.txt", [](const fs::path& home) { return monitor_folder(home) / "harness_mode.txt"; },
     [](dv::test::CommandHarness&, const fs::path& home, int i) {
       dv::monitor::write_harness_mode({monitor_folder(home)}, dv::monitor::kMonitorModes[i % 8]);
     },
     [](int i) { return std::string(dv::monitor::kMonitorModes[i % 8]); }},
    {"floating.json", [](const fs::path&) { return *dv::floating::floating_config_path(); },
     [](dv::test::CommandHarness&, const fs::path&, int i) {
       dv::floating::save_floating_config(dv::floating::floating_config_path(), floating_config(i));
     },
     [](int i) { return dv::floating::config_file_text(floating_config(i)); }},
    {"observer.json", [](const fs::path&) { return dv::trae_observer::trae_observer_config_path().value(); },
     [](dv::test::CommandHarness&, const fs::path&, int i) {
       if (const auto saved = dv::trae_observer::save_observer_config(observer_config(i)); !saved)
         throw std::runtime_error(saved.error());
     },
     [](int i) { return dv::trae_observer::observer_config_json(observer_config(i)); }},
};

class ParallelWrites : public ::testing::TestWithParam<WriterCase> {
 protected:
  void SetUp() override {
    ::setenv("APPDATA", home.path.c_str(), 1);
    ::setenv("HOME", home.path.c_str(), 1);
  }
  dv::test::TempDir home;
  dv::test::CommandHarness h;
};

TEST_P(ParallelWrites, EveryWriteSucceedsAndEveryReadIsWhole) {
  const auto& c = GetParam();
  const fs::path file = c.file(home.path);
  std::set<std::string> texts;
  // Every text a write can leave, gathered beforehand. The set is not changed afterwards, so the
  // reader can look things up without a lock.
  for (int i = 0; i < kWriters * kWritesEach; ++i) texts.insert(c.text(i));
  // Without this the first reads could find no file and be counted as torn.
  c.write(h, home.path, 0);  // the file exists before the reader starts

  std::atomic<int> writers_left{kWriters};
  std::atomic<int> failures{0};
  std::vector<std::thread> writers;
  for (int t = 0; t < kWriters; ++t)
    writers.emplace_back([&, t] {
      // The try is the body of the loop, so a failed write is counted and the thread carries on
      // with the next. An exception leaving the thread function would end the whole program.
      for (int j = 0; j < kWritesEach; ++j) try {
          // Gives each thread its own range: thread 0 writes 0 to 39, thread 7 writes 280 to 319.
          c.write(h, home.path, t * kWritesEach + j);
        } catch (const std::exception& e) {
          // The first failure alone is described, to keep the output short; the rest show up in
          // the count.
          if (failures++ == 0) ADD_FAILURE() << "write failed: " << e.what();
        }
      // Reached after failed writes too. The polling below ends when this gets to zero.
      --writers_left;
    });
  std::vector<std::string> torn;
  int reads = 0;
  // Polls without a pause for as long as anyone writes, and reads at least once even if the
  // writers are already done.
  do {
    ++reads;
    std::string text;
    try {
      text = dv::read_file(file);
    } catch (const std::system_error& e) {
      // A failed read becomes a text that is not in the set, so it is reported in the same way as
      // a torn one.
      text = std::string("(unreadable: ") + e.what() + ")";
    }
    // Five samples are enough for the message; without a limit a broken writer could fill memory
    // here.
    if (!texts.contains(text) && torn.size() < 5) torn.push_back(text);
  } while (writers_left > 0);
  for (auto& w : writers) w.join();

  EXPECT_EQ(failures, 0);
  // The streamed part is evaluated only when the expectation fails, so front() is not called on an
  // empty list.
  EXPECT_TRUE(torn.empty()) << "after " << reads << " reads, e.g. [" << torn.front() << "]";
  // One entry in the folder means that no temporary file from any of the writes was left behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(file.parent_path()), fs::directory_iterator()), 1)
      << "only the file itself is left in its folder";
}

// Test names may hold only letters, digits and underscores. The name is cut at the first space and
// its dots replaced: "harness_map.json through monitor_push_mapping" becomes "harness_map_json".
INSTANTIATE_TEST_SUITE_P(SettingsFiles, ParallelWrites, ::testing::ValuesIn(kCases), [](const auto& info) {
  std::string name = info.param.name;
  name = name.substr(0, name.find(' '));
  for (char& ch : name)
    if (ch == '.') ch = '_';
  return name;
});

}  // namespace
