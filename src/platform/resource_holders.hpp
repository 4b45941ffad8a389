#pragma once
// Processes found by what they hold (a file lock, a named lock, a listening port), for a program
// that lost its own record of which processes are its own. Never by name or command line. Only
// processes whose descriptors the caller may read are found: in practice, the caller's own user's.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace dv::platform {

// The processes holding a lock on `file` (flock, as try_lock_file and LockedFile take it, or a
// record lock); those waiting for it do not count. Empty when the file does not exist. Found by
// the file's inode number, which another file system may share: check who a holder is.
std::vector<int> lock_holders(const std::filesystem::path& file);

// The processes holding the name that try_lock_name(name) takes.
std::vector<int> name_holders(const std::string& name);

// The processes listening for TCP connections on `port`, on any local address.
std::vector<int> port_listeners(std::uint16_t port);

}  // namespace dv::platform
