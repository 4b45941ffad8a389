#pragma once
// A fake UF2 bootloader drive. A folder stands in for the drive (it holds INFO_UF2.TXT and
// CURRENT.UF2) and a line in a mountinfo-format table mounts it as vfat: the program reads that
// table in place of /proc/self/mountinfo (DownloadSettings::mount_table, or DV_TEST_MOUNT_TABLE in a
// test build). Once "firmware.uf2" has been written and closed on it, the drive checks the image,
// reports it and ejects (the line and the folder go); the image whose digest is `reset_sha256`
// brings the drive back after `reinsert_after`, as the settings-reset firmware does.
//
// Events, in order: "inserted <folder>", "flashed <sha256> ok" or "flashed <sha256> bad <reason>",
// "ejected". Used by native tests directly and by tools/fake-bootloader for Node flows.
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/hex.hpp"
#include "core/sha256.hpp"
#include "firmware/uf2_image.hpp"
#include "support/mount_table.hpp"

namespace dv::test {

class FakeUf2Drive {
 public:
  struct Options {
    std::filesystem::path mount_table;
    std::filesystem::path folder;
    std::string device = "8:17";  // distinct per drive sharing a table
    std::string reset_sha256;
    std::chrono::milliseconds reinsert_after{1000};
    std::function<void(const std::string&)> on_event;  // called with each event as it happens
  };

  explicit FakeUf2Drive(Options options) : o_(std::move(options)), inotify_(inotify_init1(IN_CLOEXEC | IN_NONBLOCK)) {
    insert();
    watcher_ = std::thread([this] {
      while (running_)
        if (wait_for_image()) flashed();
    });
  }
  ~FakeUf2Drive() {
    running_ = false;
    watcher_.join();
    eject();
    ::close(inotify_);
  }
  FakeUf2Drive(const FakeUf2Drive&) = delete;
  FakeUf2Drive& operator=(const FakeUf2Drive&) = delete;

  // The drive is watched before it is announced, so no write can come too early to be seen.
  void insert() {
    std::lock_guard lock(drive_mutex_);
    if (inserted_) return;
    std::filesystem::create_directories(o_.folder);
    watch_ = inotify_add_watch(inotify_, o_.folder.c_str(), IN_CLOSE_WRITE);
    std::ofstream(o_.folder / "INFO_UF2.TXT") << "UF2 Bootloader 0.6.0 lib/nrfx (v2.0.0)\r\n"
                                              << "Model: nice!nano\r\nBoard-ID: nRF52840-nicenano\r\n";
    std::ofstream(o_.folder / "CURRENT.UF2");
    const auto line = mount_line(o_.folder, o_.device);
    edit_mount_table(o_.mount_table, [&](std::vector<std::string>& lines) { lines.push_back(line); });
    inserted_ = true;
    event("inserted " + o_.folder.string());
  }

  void eject() {
    std::lock_guard lock(drive_mutex_);
    if (!inserted_) return;
    inotify_rm_watch(inotify_, watch_);
    watch_ = -1;
    const auto line = mount_line(o_.folder, o_.device);
    edit_mount_table(o_.mount_table, [&](std::vector<std::string>& lines) { std::erase(lines, line); });
    std::error_code ec;
    std::filesystem::remove_all(o_.folder, ec);
    inserted_ = false;
    event("ejected");
  }

  const std::filesystem::path& folder() const { return o_.folder; }

  std::vector<std::string> events() {
    std::lock_guard lock(events_mutex_);
    return events_;
  }
  // The first event from index `since` on that satisfies pred, waiting (bounded) for it.
  std::optional<std::string> wait_for(const std::function<bool(const std::string&)>& pred, std::size_t since = 0,
                                      std::chrono::seconds timeout = std::chrono::seconds(30)) {
    std::unique_lock lock(events_mutex_);
    std::optional<std::string> found;
    changed_.wait_for(lock, timeout, [&] {
      for (std::size_t i = since; i < events_.size(); ++i)
        if (pred(events_[i])) return found = events_[i], true;
      return false;
    });
    return found;
  }

 private:
  void event(const std::string& text) {
    {
      std::lock_guard lock(events_mutex_);
      events_.push_back(text);
    }
    changed_.notify_all();
    if (o_.on_event) o_.on_event(text);
  }

  // Waits up to 50 ms for files closed after writing; true when "firmware.uf2" was one of them.
  bool wait_for_image() {
    pollfd p{inotify_, POLLIN, 0};
    if (::poll(&p, 1, 50) <= 0) return false;
    alignas(inotify_event) char buf[4096];
    const ssize_t n = ::read(inotify_, buf, sizeof buf);
    std::lock_guard lock(drive_mutex_);
    bool image = false;
    for (ssize_t at = 0; at < n;) {
      const auto* e = reinterpret_cast<const inotify_event*>(buf + at);
      image |= e->wd == watch_ && (e->mask & IN_CLOSE_WRITE) && e->len && std::string(e->name) == "firmware.uf2";
      at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
    }
    return image;
  }

  void flashed() {
    std::ifstream in(o_.folder / "firmware.uf2", std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    const std::string image = bytes.str();
    const std::string digest = hex_lower(sha256(image));
    const auto checked = firmware::check_uf2_image(image);
    event("flashed " + digest + (checked ? " ok" : " bad " + checked.error()));
    eject();
    if (checked && digest == o_.reset_sha256) {
      for (auto waited = std::chrono::milliseconds(0); running_ && waited < o_.reinsert_after;
           waited += std::chrono::milliseconds(10))
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      if (running_) insert();
    }
  }

  Options o_;
  int inotify_;
  int watch_ = -1;
  bool inserted_ = false;
  std::mutex drive_mutex_;
  std::mutex events_mutex_;
  std::condition_variable changed_;
  std::vector<std::string> events_;
  std::atomic<bool> running_{true};
  std::thread watcher_;
};

}  // namespace dv::test
