#pragma once
// Removable FAT file systems that nobody has mounted, mounted for the user through the system's disk
// service (UDisks2 on the system bus): no root, and the mount point is the one the service gives
// this user. Desktops without automount leave a plugged-in drive unmounted; this is how the program
// still reaches it.
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

namespace dv::platform {

class DriveMounter {
 public:
  // Decides about a freshly mounted drive from its (read-only) mount point; a drive it declines is
  // unmounted.
  using Keep = std::function<bool(const std::filesystem::path& mount_point)>;

  virtual ~DriveMounter() = default;

  // Mounts each unmounted removable FAT file system on a USB drive that has not been offered to a
  // `keep` since the drive appeared (a drive is offered at most once per insertion, so a drive the
  // user unmounted stays unmounted), and gives the mount points kept. A drive is offered mounted
  // read-only; one that `keep` wants is then mounted again for writing, and the point given is that
  // mount's. A failed unmount is tried once more. Blocks while the service answers, each call
  // within the mounter's limit; without the service it mounts nothing.
  virtual std::vector<std::filesystem::path> mount_new_fat_drives(const Keep& keep) = 0;
};

// The mounter of the system bus; `call_limit` bounds each call to the service.
std::shared_ptr<DriveMounter> system_drive_mounter(std::chrono::milliseconds call_limit);

}  // namespace dv::platform
