/*
 * Tests the small files and texts through which the monitor is controlled: the layer mapping as
 * JSON, the mode file and the slot activation log. The mapping builder works in memory and reports
 * a fault by throwing, which a helper turns into text for comparison. Mode and activation tests go
 * through real files in a temporary folder, so that the exact bytes and the fallback on reading
 * are checked.
 */
#include "monitor_control/control_files.hpp"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "core/files.hpp"
#include "monitor_contract/harness_files.hpp"
#include "support/temp_dir.hpp"

namespace {

using dv::CommandFailure;
using dv::TextMap;
using dv::monitor_control::build_harness_map_json;

// Turns the outcome into a string, so a mapping accepted by mistake shows up as a plain text
// mismatch. Other exception types pass through and fail the test.
std::string failure_text(const TextMap& mapping) {
  try {
    build_harness_map_json(mapping);
  } catch (const CommandFailure& f) {
    return f.value().get<std::string>();
  }
  return "(accepted)";
}

TEST(HarnessMap, AcceptedMappingsAreCompactLowerCaseAndInKeyTextOrder) {
  // Keys are ordered as text, so "10" comes before "2".
  EXPECT_EQ(build_harness_map_json({{"0", "Codex "}, {"10", "trae"}, {"2", "claude"}}),
            R"({"mapping":{"0":"codex","10":"trae","2":"claude"}})");
  EXPECT_EQ(build_harness_map_json({{"31", " WorkBuddy"}}), R"({"mapping":{"31":"workbuddy"}})");
}

TEST(HarnessMap, RejectionsNameTheFirstFaultInKeyOrder) {
  TextMap too_many;
  // Keys run from 0 to 32, so the last is out of range as well. The count message is expected,
  // which means the size is checked before the keys.
  for (int i = 0; i < 33; ++i) too_many[std::to_string(i)] = "codex";
  const std::string bad_layer = "层号必须是 0 到 31 的十进制整数";
  // Names are quoted trimmed and in lower case, so " OFF " is reported as off. In the last case
  // "07" sorts before "1", and its key is judged before its value.
  const struct {
    TextMap mapping;
    std::string text;
  } cases[] = {
      {{}, "层映射尚未就绪"},
      {too_many, "层映射数量超过上限"},
      {{{"07", "codex"}}, bad_layer},
      {{{"+7", "codex"}}, bad_layer},
      {{{" 7", "codex"}}, bad_layer},
      {{{"32", "codex"}}, bad_layer},
      {{{"-1", "codex"}}, bad_layer},
      {{{"", "codex"}}, bad_layer},
      {{{"0", "auto"}}, "未知的 harness：auto"},
      {{{"0", " OFF "}}, "未知的 harness：off"},
      {{{"0", "qwen"}}, "未知的 harness：qwen"},
      // "1" sorts before "x": its bad value decides
      {{{"x", "codex"}, {"1", "qwen"}}, "未知的 harness：qwen"},
      {{{"1", "codex"}, {"07", "qwen"}}, bad_layer},
  };
  for (const auto& c : cases) EXPECT_EQ(failure_text(c.mapping), c.text) << testing::PrintToString(c.mapping);
}

TEST(MonitorMode, NormalisesAndListsTheModesInOrder) {
  EXPECT_EQ(dv::monitor::normalise_mode(" Codex \n"), std::make_pair(std::string("codex"), true));
  EXPECT_EQ(dv::monitor::normalise_mode("qwen").second, false);
  EXPECT_EQ(dv::monitor_control::invalid_mode_text(),
            "非法的监控模式，仅支持 auto / codex / workbuddy / claude / zcode / deepseek / trae / off");
}

TEST(MonitorMode, WrittenWithoutLineEndAndReadBackWithDefault) {
  dv::test::TempDir dir;
  // The folder does not exist yet: reading must fall back to codex, and writing must create it.
  const auto folder = dir.path / "monitor";
  EXPECT_EQ(dv::monitor_control::read_mode(folder), "codex");
  dv::monitor_control::write_mode(folder, "trae");
  EXPECT_EQ(dv::read_file(folder / "harness_mode.txt"), "trae");
  dv::write_file_atomic(folder / "harness_mode.txt", " Trae\r\n");
  EXPECT_EQ(dv::monitor_control::read_mode(folder), "trae");
  // An unknown stored mode reads as the default instead of raising an error.
  dv::write_file_atomic(folder / "harness_mode.txt", "qwen");
  EXPECT_EQ(dv::monitor_control::read_mode(folder), "codex");
}

TEST(SlotActivation, ConcurrentAppendsLandAsWholeLines) {
  dv::test::TempDir dir;
  std::vector<std::thread> writers;
  for (unsigned slot = 0; slot < 4; ++slot)
    writers.emplace_back([&, slot] {
      // Four threads append to one file whose folder is not there at the start, so creating it is
      // contested too.
      for (int i = 0; i < 50; ++i) dv::monitor_control::append_slot_activation(dir.path / "monitor", slot);
    });
  for (auto& w : writers) w.join();
  const auto text = dv::read_file(dir.path / "monitor" / "ble_commands.txt");
  std::map<std::string, int> counts;
  // Only text closed by a line end is counted. Torn or merged lines would add a strange key or
  // leave a count below 50. Slots 0 to 3 are written as K:1 to K:4.
  for (size_t pos = 0, end; (end = text.find('\n', pos)) != std::string::npos; pos = end + 1)
    ++counts[text.substr(pos, end - pos)];
  EXPECT_EQ(counts, (std::map<std::string, int>{{"K:1", 50}, {"K:2", 50}, {"K:3", 50}, {"K:4", 50}}));
}

}  // namespace
