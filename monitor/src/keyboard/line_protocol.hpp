#pragma once
// The keyboard's line protocol: "PING", the status line "S:... T:0 D:... W:... P:0" to the
// keyboard; "PONG", "K:<n>" and "L:<n>" from it. Lines end in LF alone.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/clock.hpp"

namespace dv::monitor {

inline constexpr std::string_view kPingLine = "PING\n";

// "S:<s1>,<s2>,<s3>,<s4> T:0 D:<tokens> W:<win> P:0\n"; tokens below 0 are sent as 0, win is kept
// within 0..4 and states within 0..3.
std::string status_line(const std::array<int, 4>& states, std::int64_t tokens, int win);

struct KeyboardEvents {
  std::vector<int> keys;    // 1..4, in the order received
  std::vector<int> layers;  // 0..15, in the order received
};

// Scans what the status port sends for every "K:" + one digit and "L:" + one or two digits,
// anywhere in the text (letter case significant). A read may end in the middle of a report: a
// tail that can still become one ("K", "K:", "L", "L:", "L:<d>") waits for the next read, and is
// taken as it stands once 100 ms pass without more bytes.
class PortScanner {
 public:
  KeyboardEvents feed(std::string_view text, SteadyTime now);
  // Ends a waiting tail after 100 ms of silence ("L:<d>" then counts as layer d).
  KeyboardEvents flush(SteadyTime now);

 private:
  KeyboardEvents scan(bool final);
  std::string pending_;
  SteadyTime pending_since_{};
};

// One line of the key mailbox: exactly "K:<1 digit>" (1..4) or "L:<1-2 digits>" (0..15), the
// letter in either case; a CR before the LF is allowed. Anything else gives none.
struct MailboxCommand {
  enum class Kind { key, layer } kind;
  int value;
};
std::optional<MailboxCommand> parse_mailbox_line(std::string_view line);
std::vector<MailboxCommand> parse_mailbox(std::string_view text);

// True when the text holds "PONG" in any letter case.
bool has_pong(std::string_view text);

}  // namespace dv::monitor
