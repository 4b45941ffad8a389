#pragma once
// The embedded pages decompressed ahead, on a thread of their own started with the program: the
// first page load then finds each file's bytes ready, where decompressing them on the UI thread,
// one request after the other, kept the page waiting (both font files of the first screen alone
// took some 5 ms). They are held until the first load has finished; the files asked for later (the
// views a page loads when it opens them) are decompressed when asked for, as before.
#include "core/embedded.hpp"

#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

namespace dv::shell {

class PreparedAssets {
 public:
  explicit PreparedAssets(std::span<const embed::Asset> assets);
  ~PreparedAssets();
  PreparedAssets(const PreparedAssets&) = delete;
  PreparedAssets& operator=(const PreparedAssets&) = delete;

  // The bytes of `asset` (one of those given) when they are ready, else nullopt: not yet, damaged,
  // or released.
  std::optional<std::string> bytes(const embed::Asset& asset) const;
  // Drops what is held and stops preparing more.
  void release();

 private:
  std::span<const embed::Asset> assets_;
  mutable std::mutex mutex_;
  std::vector<std::optional<std::string>> ready_;  // by index in assets_; guarded by mutex_
  bool released_ = false;                          // guarded by mutex_
  std::thread thread_;
};

}  // namespace dv::shell
