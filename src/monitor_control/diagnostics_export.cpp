#include "monitor_control/diagnostics_export.hpp"

#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <functional>
#include <mutex>
#include <system_error>
#include <vector>

#include "core/bounded_read.hpp"
#include "core/files.hpp"
#include "core/hex.hpp"
#include "core/json_input.hpp"
#include "monitor_contract/key_mailbox.hpp"
#include "monitor_contract/monitor_paths.hpp"
#include "monitor_control/zip_stream.hpp"
#include "platform/file_manager.hpp"
#include "platform/process_capture.hpp"

namespace dv::monitor_control {
namespace fs = std::filesystem;

namespace {

bool hex(char c) { return hex_digit_value(c) >= 0; }

constexpr std::size_t kIdLength = 36;

// Whether an 8-4-4-4-12 hexadecimal id starts at `at`.
bool id_at(std::string_view s, size_t at) {
  static constexpr int kGroups[] = {8, 4, 4, 4, 12};
  size_t i = at;
  for (int g = 0; g < 5; ++g) {
    if (g > 0) {
      if (i >= s.size() || s[i] != '-') return false;
      ++i;
    }
    for (int k = 0; k < kGroups[g]; ++k, ++i)
      if (i >= s.size() || !hex(s[i])) return false;
  }
  return i == s.size() || !hex(s[i]);
}

std::string os_release_name() {
  std::ifstream in("/etc/os-release");
  for (std::string line; std::getline(in, line);) {
    if (!line.starts_with("PRETTY_NAME=")) continue;
    std::string v = line.substr(12);
    if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
    return v;
  }
  return "";
}

// One file of the archive: its bytes, or a log read piece by piece when the archive is written.
struct Entry {
  std::string name;
  std::string bytes;
  std::optional<RegularFile> log;
};

// The pieces of `log` in archived form, up to the size it had when it was opened.
std::function<bool(std::string&)> log_pieces(const RegularFile& log) {
  return [&log, left = log.size(), stream = ArchivedLogStream(), done = false](std::string& piece) mutable {
    if (done) return false;
    char buf[65536];
    ssize_t n;
    do n = ::read(log.fd(), buf, static_cast<std::size_t>(std::min<std::uintmax_t>(sizeof buf, left)));
    while (n < 0 && errno == EINTR);
    if (n < 0) throw std::system_error(errno, std::generic_category(), "read a log");
    left -= static_cast<std::uintmax_t>(n);
    done = n == 0 || left == 0;
    piece = stream.feed({buf, static_cast<std::size_t>(n)}, done);
    return true;
  };
}

// One export at a time: two in the same second must not pick the same archive name.
std::mutex& export_mutex() {
  static std::mutex m;
  return m;
}

}  // namespace

std::optional<std::string> archived_daily_json(std::string_view text) {
  InputJson doc = parse_input_json(text);
  if (doc.is_discarded()) return std::nullopt;
  if (doc.is_object()) {
    doc.erase("threads");
    doc.erase("wb_threads");
    for (const char* list : {"tasks", "wb_tasks"}) {
      const auto it = doc.find(list);
      if (it == doc.end() || !it->is_array()) continue;
      for (auto& task : *it) {
        if (!task.is_object()) continue;
        task.erase("id");
        task.erase("title");
      }
    }
  }
  return doc.dump(2, ' ', false, InputJson::error_handler_t::replace);
}

std::string archived_log(std::string_view text) { return ArchivedLogStream().feed(text, true); }

std::string ArchivedLogStream::feed(std::string_view piece, bool last) {
  carry_.append(piece);
  const std::string_view text = carry_;
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    if (hex(text[i]) && !after_hex_) {
      // Whether an id starts here shows only with the byte after it.
      if (!last && text.size() - i <= kIdLength) break;
      if (id_at(text, i)) {
        out.append(text.substr(i, 8));
        i += kIdLength;
        after_hex_ = true;
        continue;
      }
    }
    after_hex_ = hex(text[i]);
    out.push_back(text[i++]);
  }
  carry_.erase(0, i);
  return out;
}

std::string system_info(std::int64_t epoch, const fs::path& monitor_folder) {
  std::string text = "Dorvalink monitor diagnostics\n";
  text += "generated_epoch: " + std::to_string(epoch) + "\n";
  text += "monitor_dir: " + monitor_folder.string() + "\n";
  utsname u{};
  if (::uname(&u) == 0) text += std::string(u.sysname) + " " + u.release + " " + u.version + " " + u.machine + "\n";
  if (const std::string name = os_release_name(); !name.empty()) text += name + "\n";
  text += platform::run_capture_stdout(monitor::MonitorPaths{monitor_folder}.executable(), {"--version"});
  return text;
}

Expected<fs::path> export_monitor_diagnostics(const fs::path& monitor_folder, std::int64_t epoch,
                                              platform::UrlLauncher& launcher) {
  const monitor::MonitorPaths paths{monitor_folder};
  std::error_code ec;
  fs::create_directories(paths.diagnostics(), ec);
  if (ec) return unexpected(ec.message());

  std::vector<Entry> entries;
  // A missing or unreadable file, or one that is not a regular file, is left out; so is a state
  // file over its cap.
  const auto add_log = [&](const fs::path& file) {
    if (auto log = RegularFile::open(file)) entries.push_back({file.filename().string(), "", std::move(log)});
  };
  const auto add = [&](const fs::path& file, std::uintmax_t max_bytes, auto transform) {
    auto read = read_bounded_file(file, max_bytes, Links::follow);
    if (!read) return;
    try {
      if (auto bytes = transform(std::move(*read)))
        entries.push_back({file.filename().string(), std::move(*bytes), std::nullopt});
    } catch (const std::exception&) {
      // A file that cannot be brought into its archived form is left out like an unreadable one:
      // the rest of the archive still helps.
    }
  };
  const auto unchanged = [](std::string bytes) { return std::optional<std::string>(std::move(bytes)); };
  add_log(paths.log());
  add_log(paths.err_log());
  add(paths.version_file(), monitor::kMostWordFileBytes, unchanged);
  add(paths.mode_file(), monitor::kMostWordFileBytes, unchanged);
  add(paths.daily(), monitor::kMostDailyBytes, [](std::string bytes) { return archived_daily_json(bytes); });
  add(paths.daily_history(), monitor::kMostHistoryBytes, unchanged);
  add(paths.mailbox(), monitor::kMaxMailboxBytes, unchanged);
  entries.push_back({"system-info.txt", system_info(epoch, monitor_folder), std::nullopt});

  fs::path archive;
  {
    const std::lock_guard lock(export_mutex());
    const std::string stem = "dorvalink-monitor-diag-" + std::to_string(epoch);
    archive = paths.diagnostics() / (stem + ".zip");
    for (int n = 2; fs::exists(fs::symlink_status(archive, ec)); ++n)
      archive = paths.diagnostics() / (stem + "-" + std::to_string(n) + ".zip");
    try {
      write_new_file(archive, [&entries](int fd) {
        ZipStream zip(fd);
        for (const auto& e : entries) e.log ? zip.add_pieces(e.name, log_pieces(*e.log)) : zip.add(e.name, e.bytes);
        zip.close();
      });
    } catch (const std::exception&) {
      return unexpected(std::string(kPackFailed));
    }
  }
  (void)platform::show_in_file_manager(archive, launcher);  // a file manager that fails still answers the path
  return archive;
}

}  // namespace dv::monitor_control
