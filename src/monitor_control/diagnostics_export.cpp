#include "monitor_control/diagnostics_export.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <ctime>
#include <fstream>
#include <memory>
#include <mutex>
#include <vector>

#include "core/bounded_read.hpp"
#include "core/expected.hpp"
#include "core/files.hpp"
#include "core/json_input.hpp"
#include "monitor_contract/key_mailbox.hpp"
#include "monitor_contract/monitor_paths.hpp"
#include "platform/file_manager.hpp"
#include "platform/process_capture.hpp"

namespace dv::monitor_control {
namespace fs = std::filesystem;

namespace {

bool hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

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

struct Entry {
  std::string name;
  std::string bytes;
};

// One export at a time: two in the same second must not pick the same archive name.
std::mutex& export_mutex() {
  static std::mutex m;
  return m;
}

// The entries, deflated, in a new zip file (never over an existing one); nothing stays on failure.
bool write_entries(int fd, const std::vector<Entry>& entries) {
  const std::unique_ptr<archive, decltype(&archive_write_free)> zip(archive_write_new(), archive_write_free);
  const std::unique_ptr<archive_entry, decltype(&archive_entry_free)> entry(archive_entry_new(), archive_entry_free);
  if (!zip || !entry || archive_write_set_format_zip(zip.get()) != ARCHIVE_OK ||
      archive_write_set_options(zip.get(), "zip:compression=deflate,zip:hdrcharset=UTF-8") != ARCHIVE_OK ||
      archive_write_open_fd(zip.get(), fd) != ARCHIVE_OK)
    return false;
  const std::time_t now = std::time(nullptr);
  for (const auto& e : entries) {
    archive_entry_clear(entry.get());
    archive_entry_set_pathname_utf8(entry.get(), e.name.c_str());
    archive_entry_set_filetype(entry.get(), AE_IFREG);
    archive_entry_set_perm(entry.get(), 0644);
    archive_entry_set_size(entry.get(), static_cast<la_int64_t>(e.bytes.size()));
    archive_entry_set_mtime(entry.get(), now, 0);
    if (archive_write_header(zip.get(), entry.get()) != ARCHIVE_OK ||
        archive_write_data(zip.get(), e.bytes.data(), e.bytes.size()) != static_cast<la_ssize_t>(e.bytes.size()) ||
        archive_write_finish_entry(zip.get()) != ARCHIVE_OK)
      return false;
  }
  return archive_write_close(zip.get()) == ARCHIVE_OK;
}

Expected<void> write_zip(const fs::path& archive, const std::vector<Entry>& entries) {
  const int fd = ::open(archive.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) return unexpected(std::string(kPackFailed));
  const bool written = write_entries(fd, entries) && ::fsync(fd) == 0;
  if (::close(fd) != 0 || !written) {
    std::error_code ec;
    fs::remove(archive, ec);
    return unexpected(std::string(kPackFailed));
  }
  return {};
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

std::string archived_log(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    if (hex(text[i]) && (i == 0 || !hex(text[i - 1])) && id_at(text, i)) {
      out.append(text.substr(i, 8));
      i += 36;
    } else {
      out.push_back(text[i++]);
    }
  }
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

std::variant<fs::path, std::string> export_monitor_diagnostics(const fs::path& monitor_folder, std::int64_t epoch,
                                                               platform::UrlLauncher& launcher) {
  const monitor::MonitorPaths paths{monitor_folder};
  std::error_code ec;
  fs::create_directories(paths.diagnostics(), ec);
  if (ec) return ec.message();

  std::vector<Entry> entries;
  // A missing, unreadable or oversized file is left out.
  const auto add = [&](const fs::path& file, std::uintmax_t max_bytes, auto transform) {
    auto read = read_bounded_file(file, max_bytes, Links::follow);
    if (!read) return;
    try {
      if (auto bytes = transform(std::move(*read))) entries.push_back({file.filename().string(), std::move(*bytes)});
    } catch (const std::exception&) {
      // A file that cannot be brought into its archived form is left out like an unreadable one:
      // the rest of the archive still helps.
    }
  };
  const auto as_log = [](std::string bytes) { return std::optional<std::string>(archived_log(bytes)); };
  const auto unchanged = [](std::string bytes) { return std::optional<std::string>(std::move(bytes)); };
  add(paths.log(), monitor::kMostLogBytes, as_log);
  add(paths.err_log(), monitor::kMostLogBytes, as_log);
  add(paths.version_file(), monitor::kMostWordFileBytes, unchanged);
  add(paths.mode_file(), monitor::kMostWordFileBytes, unchanged);
  add(paths.daily(), monitor::kMostDailyBytes, [](std::string bytes) { return archived_daily_json(bytes); });
  add(paths.daily_history(), monitor::kMostHistoryBytes, unchanged);
  add(paths.mailbox(), monitor::kMaxMailboxBytes, unchanged);
  entries.push_back({"system-info.txt", system_info(epoch, monitor_folder)});

  fs::path archive;
  {
    const std::lock_guard lock(export_mutex());
    const std::string stem = "dorvalink-monitor-diag-" + std::to_string(epoch);
    archive = paths.diagnostics() / (stem + ".zip");
    for (int n = 2; fs::exists(fs::symlink_status(archive, ec)); ++n)
      archive = paths.diagnostics() / (stem + "-" + std::to_string(n) + ".zip");
    if (auto written = write_zip(archive, entries); !written) return std::move(written).error();
  }
  (void)platform::show_in_file_manager(archive, launcher);  // a file manager that fails still answers the path
  return archive;
}

}  // namespace dv::monitor_control
