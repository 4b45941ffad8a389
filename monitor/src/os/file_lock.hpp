#pragma once
// Exclusive locks between processes that the system drops when the holder dies (so a crashed
// holder never blocks the next one): a flock on a file, or an abstract Unix socket name.
#include <filesystem>
#include <memory>
#include <string>

namespace dv::monitor {

class ProcessLock {
 public:
  virtual ~ProcessLock() = default;
};

// flock(LOCK_EX|LOCK_NB) on `file` (created when missing); nullptr when another process holds it.
// Throws std::system_error when the file cannot be opened.
std::unique_ptr<ProcessLock> try_lock_file(const std::filesystem::path& file);

// Binds the abstract Unix socket "\0<name>": one holder per machine; nullptr when it is taken.
std::unique_ptr<ProcessLock> try_lock_name(const std::string& name);

}  // namespace dv::monitor
