// The folders of src/ and monitor/src/ stand in a declared order, lowest first: a file may include
// its own folder and the folders before it, never one after it. The order is the one the READMEs'
// layout tables give.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr std::array<std::string_view, 15> kProgramOrder = {
    "core",      "platform",      "shell",     "monitor_contract", "commands",      "monitor_control",
    "transport", "floating",      "downloads", "firmware",         "trae_observer", "deepseek_observer",
    "cli_setup", "device_helper", "main",
};
// The monitor's own folders, above the three folders of the desktop program it links.
constexpr std::array<std::string_view, 11> kMonitorOrder = {
    "core",    "platform", "monitor_contract", "common", "family",  "transcripts",
    "sources", "keyboard", "service",          "state",  "program",
};

struct Climb {
  std::string file, include;
};

template <std::size_t N>
std::vector<Climb> climbing_includes(const fs::path& root, const std::array<std::string_view, N>& order) {
  const auto rank = [&](std::string_view folder) -> std::ptrdiff_t {
    const auto at = std::find(order.begin(), order.end(), folder);
    return at == order.end() ? -1 : at - order.begin();
  };
  static const std::regex include(R"(^\s*#\s*include\s+"([a-z_]+)/[^"]+")");
  std::vector<Climb> found;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (!entry.is_regular_file()) continue;
    const auto ext = entry.path().extension();
    if (ext != ".cpp" && ext != ".hpp" && ext != ".in") continue;
    const auto relative = fs::relative(entry.path(), root);
    const std::string own = relative.begin()->string();
    const auto own_rank = rank(own);
    std::ifstream in(entry.path());
    std::string line;
    std::smatch m;
    while (std::getline(in, line)) {
      if (!std::regex_search(line, m, include)) continue;
      const auto target = rank(m[1].str());
      // A folder outside the table (or one of ours) is an error too: every folder has its place.
      if (own_rank < 0 || target < 0 || target > own_rank) found.push_back({relative.string(), line});
    }
  }
  return found;
}

void expect_none(const std::vector<Climb>& climbs) {
  for (const auto& c : climbs) ADD_FAILURE() << c.file << ": " << c.include;
}

TEST(IncludeOrder, TheProgramsFoldersIncludeOnlyThoseBeforeThem) {
  expect_none(climbing_includes(fs::path(DV_SOURCE_DIR) / "src", kProgramOrder));
}

TEST(IncludeOrder, TheMonitorsFoldersIncludeOnlyThoseBeforeThemAndTheProgramsSharedOnes) {
  expect_none(climbing_includes(fs::path(DV_SOURCE_DIR) / "monitor/src", kMonitorOrder));
}

}  // namespace
