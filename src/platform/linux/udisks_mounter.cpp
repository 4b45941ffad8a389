// The drive mounter over UDisks2. Each pass opens its own connection to the system bus and makes
// blocking calls on it, so passes need no loop thread and may run on any thread; what is shared
// between them is only the set of drives already offered.
#include <sdbus-c++/sdbus-c++.h>

#include <iostream>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>

#include "platform/drive_mounter.hpp"

namespace dv::platform {
namespace {

constexpr const char* kUdisks = "org.freedesktop.UDisks2";
constexpr const char* kManagerPath = "/org/freedesktop/UDisks2";
constexpr const char* kObjectManagerIface = "org.freedesktop.DBus.ObjectManager";
constexpr const char* kBlockIface = "org.freedesktop.UDisks2.Block";
constexpr const char* kDriveIface = "org.freedesktop.UDisks2.Drive";
constexpr const char* kFilesystemIface = "org.freedesktop.UDisks2.Filesystem";

using Properties = std::map<std::string, sdbus::Variant>;
using Interfaces = std::map<std::string, Properties>;
using Objects = std::map<sdbus::ObjectPath, Interfaces>;
using Options = std::map<std::string, sdbus::Variant>;

// A drive is looked at read-only; only the bootloader is mounted again for writing.
enum class Access { read_only, read_write };

// A busy drive (something opened it while it was looked at) is given this long before the second
// and last try to unmount it.
constexpr std::chrono::milliseconds kUnmountRetryPause{250};

template <class T>
std::optional<T> property(const Interfaces& object, const char* interface, const char* name, const char* type) {
  const auto i = object.find(interface);
  if (i == object.end()) return std::nullopt;
  const auto p = i->second.find(name);
  if (p == i->second.end() || p->second.peekValueType() != type) return std::nullopt;
  return p->second.get<T>();
}

bool flag(const Interfaces& object, const char* interface, const char* name) {
  return property<bool>(object, interface, name, "b").value_or(false);
}

std::string text(const Interfaces& object, const char* interface, const char* name) {
  return property<std::string>(object, interface, name, "s").value_or("");
}

// A block device with a file system, and the insertion of its drive: what "offered once" counts.
struct FatDrive {
  std::string block;  // the block device's object path
  std::string key;
  bool candidate;  // unmounted FAT on a removable USB drive
};

std::vector<FatDrive> file_systems(const Objects& objects) {
  std::vector<FatDrive> found;
  for (const auto& [path, object] : objects) {
    if (!object.count(kFilesystemIface)) continue;
    const auto drive_path = property<sdbus::ObjectPath>(object, kBlockIface, "Drive", "o");
    const auto drive = drive_path ? objects.find(*drive_path) : objects.end();
    if (drive == objects.end()) continue;
    const Interfaces& d = drive->second;
    const auto detected = property<std::uint64_t>(d, kDriveIface, "TimeDetected", "t").value_or(0);
    const auto media = property<std::uint64_t>(d, kDriveIface, "TimeMediaDetected", "t").value_or(0);
    const auto mounts =
        property<std::vector<std::vector<std::uint8_t>>>(object, kFilesystemIface, "MountPoints", "aay");
    const auto type = text(object, kBlockIface, "IdType");
    const bool candidate = mounts && mounts->empty() && text(object, kBlockIface, "IdUsage") == "filesystem" &&
                           (type == "vfat" || type == "msdos") && !flag(object, kBlockIface, "HintIgnore") &&
                           !flag(object, kBlockIface, "HintSystem") &&
                           (flag(d, kDriveIface, "Removable") || flag(d, kDriveIface, "MediaRemovable")) &&
                           text(d, kDriveIface, "ConnectionBus") == "usb";
    found.push_back(
        {path, std::string(path) + " " + std::to_string(detected) + " " + std::to_string(media), candidate});
  }
  return found;
}

class UdisksMounter final : public DriveMounter {
 public:
  explicit UdisksMounter(std::chrono::milliseconds limit) : limit_(limit) {}

  std::vector<std::filesystem::path> mount_new_fat_drives(const Keep& keep) override {
    std::vector<std::filesystem::path> kept;
    try {
      auto connection = sdbus::createSystemBusConnection();
      auto manager = sdbus::createProxy(*connection, kUdisks, kManagerPath);
      Objects objects;
      manager->callMethod("GetManagedObjects")
          .onInterface(kObjectManagerIface)
          .withTimeout(limit_)
          .storeResultsTo(objects);
      for (const auto& drive : claim(file_systems(objects)))
        if (auto point = mount(*connection, drive.block, Access::read_only))
          if (auto writable = settle(*connection, drive.block, *point, keep)) kept.push_back(*writable);
    } catch (const sdbus::Error&) {
      // no system bus, or no disk service on it: nothing to mount
    }
    return kept;
  }

 private:
  // The candidates not offered before, now marked as offered. An insertion is forgotten once its
  // drive has gone, whatever its mount state meanwhile.
  std::vector<FatDrive> claim(const std::vector<FatDrive>& drives) {
    std::lock_guard lock(mutex_);
    std::set<std::string> present;
    std::vector<FatDrive> fresh;
    for (const auto& d : drives) {
      present.insert(d.key);
      if (d.candidate && offered_.insert(d.key).second) fresh.push_back(d);
    }
    std::erase_if(offered_, [&](const std::string& key) { return !present.count(key); });
    return fresh;
  }

  std::optional<std::filesystem::path> mount(sdbus::IConnection& connection, const std::string& block, Access access) {
    try {
      auto proxy = sdbus::createProxy(connection, kUdisks, block);
      Options options = no_prompt();
      if (access == Access::read_only) options.emplace("options", sdbus::Variant(std::string("ro")));
      std::string point;
      proxy->callMethod("Mount")
          .onInterface(kFilesystemIface)
          .withTimeout(limit_)
          .withArguments(options)
          .storeResultsTo(point);
      return std::filesystem::path(point);
    } catch (const sdbus::Error& e) {
      std::cerr << "Could not mount " << block << ": " << e.getName() << ": " << e.getMessage() << std::endl;
      return std::nullopt;
    }
  }

  // Unmounts the drive, trying a second time when the first try fails.
  bool unmount(sdbus::IConnection& connection, const std::string& block, const std::filesystem::path& point) {
    for (int attempt = 0;; ++attempt) {
      try {
        auto proxy = sdbus::createProxy(connection, kUdisks, block);
        proxy->callMethod("Unmount").onInterface(kFilesystemIface).withTimeout(limit_).withArguments(no_prompt());
        return true;
      } catch (const sdbus::Error& e) {
        std::cerr << "Could not unmount " << point << ": " << e.getName() << ": " << e.getMessage() << std::endl;
        if (attempt == 1) return false;
      }
      std::this_thread::sleep_for(kUnmountRetryPause);
    }
  }

  // The read-only mount unmounted again; when `keep` wants the drive, mounted again for writing,
  // with that mount point.
  std::optional<std::filesystem::path> settle(sdbus::IConnection& connection, const std::string& block,
                                              const std::filesystem::path& point, const Keep& keep) {
    const bool wanted = keep(point);
    if (!unmount(connection, block, point) || !wanted) return std::nullopt;
    return mount(connection, block, Access::read_write);
  }

  // Never a password prompt from a probe: where the user's policy wants one, the drive stays unmounted.
  static Options no_prompt() { return {{"auth.no_user_interaction", sdbus::Variant(true)}}; }

  const std::chrono::milliseconds limit_;
  std::mutex mutex_;
  std::set<std::string> offered_;
};

}  // namespace

std::shared_ptr<DriveMounter> system_drive_mounter(std::chrono::milliseconds call_limit) {
  return std::make_shared<UdisksMounter>(call_limit);
}

}  // namespace dv::platform
