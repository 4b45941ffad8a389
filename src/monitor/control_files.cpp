/*
 * Reads and writes the monitor's control files in the folder the caller names. Words from a file
 * or a caller are trimmed and lower-cased before they are compared with the known modes or agents.
 * The mode file is replaced as a whole, the mailbox is only appended to under its lock, and the
 * layer map is just built as text here.
 */
#include "monitor/control_files.hpp"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <system_error>

#include "core/files.hpp"
#include "platform/file_lock.hpp"

namespace dv::monitor {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kAgents[] = {"trae", "codex", "zcode", "claude", "deepseek", "workbuddy"};

std::string trim_lower(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r\n\f\v");
  if (first == std::string_view::npos) return "";
  // For "  Auto" and a line feed, first is 2 and the last kept position is 5, so 4 characters
  // remain.
  text = text.substr(first, text.find_last_not_of(" \t\r\n\f\v") - first + 1);
  std::string out(text);
  // The unsigned parameter matters: tolower is undefined for a negative char, which bytes of UTF-8
  // text can be.
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

// A layer key as its canonical decimal text 0..31. Like an unsigned 8-bit read, a leading "+" is
// accepted by the number reading, but the round trip then refuses it.
bool valid_layer_key(const std::string& key) {
  // At most two digits, so stoi cannot overflow.
  if (key.empty() || key.size() > 2 || !std::all_of(key.begin(), key.end(), ::isdigit)) return false;
  const int n = std::stoi(key);
  // "07" reads as 7 and is refused, because 7 is written back as "7".
  return n <= 31 && std::to_string(n) == key;
}

}  // namespace

std::pair<std::string, bool> normalise_mode(std::string_view mode) {
  auto m = trim_lower(mode);
  const bool known = std::find(kMonitorModes.begin(), kMonitorModes.end(), m) != kMonitorModes.end();
  return {std::move(m), known};
}

std::string invalid_mode_text() {
  std::string text = "非法的监控模式，仅支持 ";
  for (std::size_t i = 0; i < kMonitorModes.size(); ++i) {
    if (i) text += " / ";
    text += kMonitorModes[i];
  }
  return text;
}

std::string read_mode(const fs::path& monitor_folder) {
  std::string text;
  try {
    text = read_file(monitor_folder / "harness_mode.txt");
  } catch (const std::system_error&) {
  }
  // A file that could not be read leaves the text empty, which is no known mode, so it takes the
  // same way to "codex" as an unknown word.
  auto [mode, known] = normalise_mode(text);
  return known ? mode : "codex";
}

void write_mode(const fs::path& monitor_folder, std::string_view mode) {
  fs::create_directories(monitor_folder);
  std::ofstream out(monitor_folder / "harness_mode.txt", std::ios::binary | std::ios::trunc);
  out << mode;
  // Flushed before the test, so that an error in writing the buffered text shows in the stream's
  // state.
  out.flush();
  if (!out) throw std::system_error(errno, std::generic_category(), "write harness_mode.txt");
}

std::string build_harness_map_json(const TextMap& mapping) {
  if (mapping.empty()) throw CommandFailure(std::string("层映射尚未就绪"));
  if (mapping.size() > 32) throw CommandFailure(std::string("层映射数量超过上限"));
  // TextMap is ordered by key text, which is the order the file keeps.
  OrderedJson layers = OrderedJson::object();
  for (const auto& [key, value] : mapping) {
    if (!valid_layer_key(key)) throw CommandFailure(std::string("层号必须是 0 到 31 的十进制整数"));
    auto agent = trim_lower(value);
    if (std::find(std::begin(kAgents), std::end(kAgents), agent) == std::end(kAgents))
      throw CommandFailure("未知的 harness：" + agent);
    layers[key] = std::move(agent);
  }
  return OrderedJson{{"mapping", std::move(layers)}}.dump();
}

void append_slot_activation(const fs::path& monitor_folder, unsigned slot) {
  std::error_code ignored;
  fs::create_directories(monitor_folder, ignored);
  // Slot 0 becomes "K:1". The lock is taken before the append and held until the function returns.
  const auto mailbox = monitor_folder / "ble_commands.txt";
  const platform::FileLock lock(mailbox);
  append_line(mailbox, "K:" + std::to_string(slot + 1));
}

}  // namespace dv::monitor
