/*
 * Builds the status line for the keyboard and parses what comes back. PortScanner works on a
 * stream and carries an unfinished tail in pending_ from one read to the next, while the mailbox
 * functions take complete text and keep no state.
 */
#include "keyboard/line_protocol.hpp"

#include <algorithm>

#include "core/text_file.hpp"

namespace dv::monitor {
namespace {

constexpr auto kTailWait = std::chrono::milliseconds(100);

bool digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

// States {5, 0, -1, 2}, tokens -7 and win 9 give "S:3,0,0,2 T:0 D:0 W:4 P:0\n".
std::string status_line(const std::array<int, 4>& s, std::int64_t tokens, int win) {
  std::string out = "S:";
  for (size_t i = 0; i < s.size(); ++i) {
    if (i) out += ',';
    out += std::to_string(std::clamp(s[i], 0, 3));
  }
  out += " T:0 D:" + std::to_string(std::max<std::int64_t>(tokens, 0));
  out += " W:" + std::to_string(std::clamp(win, 0, 4)) + " P:0\n";
  return out;
}

KeyboardEvents PortScanner::feed(std::string_view text, SteadyTime now) {
  // An empty read still has to reach flush(), or a waiting tail would never time out.
  if (text.empty()) return flush(now);
  pending_ += text;
  // Any new bytes restart the 100 ms wait for the whole tail.
  pending_since_ = now;
  return scan(false);
}

KeyboardEvents PortScanner::flush(SteadyTime now) {
  if (pending_.empty() || now - pending_since_ < kTailWait) return {};
  return scan(true);
}

KeyboardEvents PortScanner::scan(bool final) {
  KeyboardEvents ev;
  // A reference to pending_, so pending_ may be replaced only after the loop.
  const std::string& b = pending_;
  size_t i = 0, keep = b.size();
  while (i < b.size()) {
    const char c = b[i];
    if (c != 'K' && c != 'L') {
      ++i;
      continue;
    }
    const size_t left = b.size() - i;
    // A report cut by the end of this read waits for the next one.
    if (!final && (left == 1 || (left == 2 && b[i + 1] == ':') ||
                   (c == 'L' && left == 3 && b[i + 1] == ':' && digit(b[i + 2])))) {
      // From "K:2L:1" key 2 is reported and "L:1" is kept; if the next read brings "2", the result
      // is layer 12, not layer 1.
      keep = i;
      break;
    }
    if (left >= 3 && b[i + 1] == ':' && digit(b[i + 2])) {
      int n = b[i + 2] - '0';
      size_t len = 3;
      // Both digits are consumed even when the number is out of range: "L:27" is dropped whole and
      // not taken as layer 2.
      if (c == 'L' && left >= 4 && digit(b[i + 3])) n = n * 10 + (b[i + 3] - '0'), len = 4;
      if (c == 'K' && n >= 1 && n <= 4) ev.keys.push_back(n);
      if (c == 'L' && n <= 15) ev.layers.push_back(n);
      i += len;
      continue;
    }
    // Moves on by one character only, so that "KK:3" still yields key 3.
    ++i;
  }
  pending_ = keep < b.size() ? b.substr(keep) : std::string();
  return ev;
}

std::optional<MailboxCommand> parse_mailbox_line(std::string_view line) {
  if (line.ends_with('\r')) line.remove_suffix(1);
  if (line.size() < 3 || line.size() > 4 || line[1] != ':') return std::nullopt;
  const char c = line[0];
  const bool key = c == 'K' || c == 'k';
  const bool layer = c == 'L' || c == 'l';
  if (!key && !layer) return std::nullopt;
  // With only one or two digits left after this check, stoi below can neither throw nor overflow.
  // "L:05" gives layer 5, while "K:03" is refused for its length.
  if (!std::all_of(line.begin() + 2, line.end(), digit)) return std::nullopt;
  if (key && line.size() != 3) return std::nullopt;
  const int n = std::stoi(std::string(line.substr(2)));
  if (key && (n < 1 || n > 4)) return std::nullopt;
  if (layer && n > 15) return std::nullopt;
  return MailboxCommand{key ? MailboxCommand::Kind::key : MailboxCommand::Kind::layer, n};
}

// Invalid lines are skipped without stopping the rest, and a last line without LF is parsed too.
std::vector<MailboxCommand> parse_mailbox(std::string_view text) {
  std::vector<MailboxCommand> out;
  while (!text.empty()) {
    const size_t nl = text.find('\n');
    const std::string_view line = text.substr(0, nl);
    if (auto cmd = parse_mailbox_line(line)) out.push_back(*cmd);
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  return out;
}

bool has_pong(std::string_view text) {
  // Written as i + 4 rather than size() - 4, which would wrap around for texts shorter than four
  // characters.
  for (size_t i = 0; i + 4 <= text.size(); ++i)
    if (iequals(text.substr(i, 4), "PONG")) return true;
  return false;
}

}  // namespace dv::monitor
