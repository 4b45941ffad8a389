#include "monitor_contract/key_mailbox.hpp"

#include <sys/stat.h>

#include <cerrno>

#include "platform/file_lock.hpp"

namespace dv::monitor {

void append_mailbox_line(const std::filesystem::path& mailbox, std::string_view line) {
  std::string text(line);
  if (text.empty() || text.back() != '\n') text.push_back('\n');
  platform::LockedFile::open(mailbox, true)->append(text);
}

std::string key_line(int key) { return "K:" + std::to_string(key); }

std::optional<std::string> take_mailbox(const std::filesystem::path& mailbox) {
  // Polled many times a second and nearly always empty or absent: that is seen without opening it
  // or taking the lock (a line appended meanwhile is taken at the next poll).
  struct stat st {};
  if (::lstat(mailbox.c_str(), &st) != 0) {
    if (errno == ENOENT) return std::nullopt;
  } else if (S_ISREG(st.st_mode) && st.st_size == 0) {
    return std::string();
  }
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
