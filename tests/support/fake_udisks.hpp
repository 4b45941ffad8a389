#pragma once
// A fake UDisks2 on a private bus: drives and their block devices with the service's object paths,
// interfaces and properties, and a Filesystem.Mount that mounts for real as far as the program can
// tell: the block's folder is filled with its files and a line for it goes into a mountinfo-format
// table (the one the program reads in place of /proc/self/mountinfo). Unmount takes both away.
// Tests drive it from any thread; the service answers on its own thread.
#include <sdbus-c++/sdbus-c++.h>

#include <algorithm>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/linux/dbus_loop.hpp"
#include "support/mount_table.hpp"

namespace dv::test {

class FakeUdisks {
 public:
  struct DriveSpec {
    std::string name = "Dorvalink_UF2";
    bool removable = true;
    std::string bus = "usb";
    std::uint64_t detected = 1;  // TimeDetected and TimeMediaDetected: a new insertion, a new value
  };
  struct BlockSpec {
    std::string name = "sdb";  // the kernel's name; its object path ends in it
    std::string id_type = "vfat";
    std::string device = "8:16";               // major:minor, for the mount table
    std::filesystem::path mount_point;         // where Mount puts it
    std::map<std::string, std::string> files;  // what the mounted file system holds
    bool hint_ignore = false;
    bool hint_system = false;
    bool mounted = false;  // mounted already (by someone else)
  };

  FakeUdisks(const std::string& bus_address, std::filesystem::path mount_table)
      : table_(std::move(mount_table)), loop_(sdbus::createSessionBusConnectionWithAddress(bus_address)) {
    on_loop([this] {
      loop_.connection().requestName("org.freedesktop.UDisks2");
      root_ = sdbus::createObject(loop_.connection(), kRoot);
      root_->addObjectManager();
      root_->finishRegistration();
    });
  }

  ~FakeUdisks() {
    loop_.stop();
    blocks_.clear();
    drives_.clear();
    root_.reset();
    for (auto& [path, block] : specs_)
      if (block.mounted) unmount_files(block);
  }
  FakeUdisks(const FakeUdisks&) = delete;
  FakeUdisks& operator=(const FakeUdisks&) = delete;

  std::string add_drive(const DriveSpec& spec) {
    const std::string path = std::string(kRoot) + "/drives/" + spec.name;
    on_loop([this, path, spec] {
      auto object = sdbus::createObject(loop_.connection(), path);
      object->registerProperty("Removable").onInterface(kDrive).withGetter([spec] { return spec.removable; });
      object->registerProperty("MediaRemovable").onInterface(kDrive).withGetter([spec] { return spec.removable; });
      object->registerProperty("ConnectionBus").onInterface(kDrive).withGetter([spec] { return spec.bus; });
      object->registerProperty("TimeDetected").onInterface(kDrive).withGetter([spec] { return spec.detected; });
      object->registerProperty("TimeMediaDetected").onInterface(kDrive).withGetter([spec] { return spec.detected; });
      object->finishRegistration();
      object->emitInterfacesAddedSignal();
      drives_[path] = std::move(object);
    });
    return path;
  }

  std::string add_block(const std::string& drive, const BlockSpec& spec) {
    const std::string path = std::string(kRoot) + "/block_devices/" + spec.name;
    on_loop([this, path, drive, spec] {
      specs_[path] = spec;
      if (spec.mounted) mount_files(specs_[path]);
      auto object = sdbus::createObject(loop_.connection(), path);
      object->registerProperty("Drive").onInterface(kBlock).withGetter([drive] { return sdbus::ObjectPath(drive); });
      object->registerProperty("IdUsage").onInterface(kBlock).withGetter([] { return std::string("filesystem"); });
      object->registerProperty("IdType").onInterface(kBlock).withGetter([spec] { return spec.id_type; });
      object->registerProperty("HintIgnore").onInterface(kBlock).withGetter([spec] { return spec.hint_ignore; });
      object->registerProperty("HintSystem").onInterface(kBlock).withGetter([spec] { return spec.hint_system; });
      object->registerProperty("MountPoints").onInterface(kFilesystem).withGetter([this, path] {
        std::vector<std::vector<std::uint8_t>> points;
        const auto& b = specs_.at(path);
        if (b.mounted) {
          const auto text = b.mount_point.string();
          points.emplace_back(text.begin(), text.end());
          points.back().push_back(0);
        }
        return points;
      });
      // A call is logged once it has done its work, so a test that saw it can look at the result.
      object->registerMethod("Mount").onInterface(kFilesystem).implementedAs([this, path](const Options& options) {
        const auto call = "Mount " + path + options_text(options);
        auto& b = specs_.at(path);
        if (!mount_error_.empty() || b.mounted) {
          log(call);
          throw sdbus::Error(b.mounted ? "org.freedesktop.UDisks2.Error.AlreadyMounted" : mount_error_, "fake refusal");
        }
        mount_files(b);
        blocks_.at(path)->emitPropertiesChangedSignal(kFilesystem, {"MountPoints"});
        log(call);
        return b.mount_point.string();
      });
      object->registerMethod("Unmount").onInterface(kFilesystem).implementedAs([this, path](const Options& options) {
        const auto call = "Unmount " + path + options_text(options);
        auto& b = specs_.at(path);
        if (!b.mounted || unmount_refusals_ > 0) {
          log(call);
          if (!b.mounted) throw sdbus::Error("org.freedesktop.UDisks2.Error.NotMounted", "not mounted");
          --unmount_refusals_;
          throw sdbus::Error("org.freedesktop.UDisks2.Error.DeviceBusy", "target is busy");
        }
        unmount_files(b);
        blocks_.at(path)->emitPropertiesChangedSignal(kFilesystem, {"MountPoints"});
        log(call);
      });
      object->finishRegistration();
      object->emitInterfacesAddedSignal();
      blocks_[path] = std::move(object);
    });
    return path;
  }

  // The drive or block goes, as when it is pulled (a mounted file system with it).
  void remove(const std::string& path) {
    on_loop([this, path] {
      if (auto b = blocks_.find(path); b != blocks_.end()) {
        b->second->emitInterfacesRemovedSignal();
        blocks_.erase(b);
        if (specs_.at(path).mounted) unmount_files(specs_.at(path));
        specs_.erase(path);
      }
      if (auto d = drives_.find(path); d != drives_.end()) {
        d->second->emitInterfacesRemovedSignal();
        drives_.erase(d);
      }
    });
  }

  // Every Mount from now on fails with this D-Bus error name (empty: they succeed).
  void refuse_mounts(const std::string& error) {
    on_loop([this, error] { mount_error_ = error; });
  }

  // The next `count` Unmount calls of a mounted file system fail as for a busy device.
  void refuse_unmounts(int count) {
    on_loop([this, count] { unmount_refusals_ = count; });
  }

  // The method calls so far, as "Mount /org/…/sdb auth.no_user_interaction=true options=ro".
  std::vector<std::string> calls() {
    std::lock_guard lock(calls_mutex_);
    return calls_;
  }
  // Waits (bounded) until `call` has been made.
  bool wait_for_call(const std::string& call, std::chrono::seconds limit = std::chrono::seconds(30)) {
    std::unique_lock lock(calls_mutex_);
    return called_.wait_for(lock, limit, [&] { return std::find(calls_.begin(), calls_.end(), call) != calls_.end(); });
  }

 private:
  static constexpr const char* kRoot = "/org/freedesktop/UDisks2";
  static constexpr const char* kDrive = "org.freedesktop.UDisks2.Drive";
  static constexpr const char* kBlock = "org.freedesktop.UDisks2.Block";
  static constexpr const char* kFilesystem = "org.freedesktop.UDisks2.Filesystem";
  using Options = std::map<std::string, sdbus::Variant>;

  static std::string options_text(const Options& options) {
    std::string out;
    for (const auto& [name, value] : options)
      out += " " + name + "=" +
             (value.peekValueType() == "b"   ? (value.get<bool>() ? "true" : "false")
              : value.peekValueType() == "s" ? value.get<std::string>()
                                             : "?");
    return out;
  }

  void on_loop(std::function<void()> job) {
    loop_.run<bool>(
        [&] {
          job();
          return true;
        },
        std::chrono::seconds(10));
  }

  void log(const std::string& call) {
    {
      std::lock_guard lock(calls_mutex_);
      calls_.push_back(call);
    }
    called_.notify_all();
  }

  void mount_files(BlockSpec& b) {
    std::filesystem::create_directories(b.mount_point);
    for (const auto& [name, content] : b.files) std::ofstream(b.mount_point / name) << content;
    const auto line = mount_line(b.mount_point, b.device, b.id_type);
    edit_mount_table(table_, [&](std::vector<std::string>& lines) { lines.push_back(line); });
    b.mounted = true;
  }

  void unmount_files(BlockSpec& b) {
    const auto line = mount_line(b.mount_point, b.device, b.id_type);
    edit_mount_table(table_, [&](std::vector<std::string>& lines) { std::erase(lines, line); });
    std::error_code ec;
    std::filesystem::remove_all(b.mount_point, ec);
    b.mounted = false;
  }

  std::filesystem::path table_;
  platform::dbus::Loop loop_;
  std::unique_ptr<sdbus::IObject> root_;
  std::map<std::string, std::unique_ptr<sdbus::IObject>> drives_, blocks_;
  std::map<std::string, BlockSpec> specs_;
  std::string mount_error_;
  int unmount_refusals_ = 0;
  std::mutex calls_mutex_;
  std::condition_variable called_;
  std::vector<std::string> calls_;
};

}  // namespace dv::test
