#include "monitor_contract/key_mailbox.hpp"

#include "platform/file_lock.hpp"

namespace dv::monitor {

void append_mailbox_line(const std::filesystem::path& mailbox, std::string_view line) {
  std::string text(line);
  if (text.empty() || text.back() != '\n') text.push_back('\n');
  platform::LockedFile::open(mailbox, true)->append(text);
}

std::string key_line(int key) { return "K:" + std::to_string(key); }

std::optional<std::string> take_mailbox(const std::filesystem::path& mailbox) {
  auto file = platform::LockedFile::open(mailbox, false);
  if (!file) return std::nullopt;
  if (file->size() > kMaxMailboxBytes) {
    file->truncate();
    return std::string();
  }
  std::string text = file->read_all();
  if (!text.empty()) file->truncate();
  return text;
}

}  // namespace dv::monitor
