/*
 * A worker thread unpacks the embedded files in index order into one slot each, while bytes()
 * looks a file up by its address; one mutex guards the slots and the flag that ends the work.
 */
#include "shell/prepared_assets.hpp"

#include <functional>

namespace dv::shell {

PreparedAssets::PreparedAssets(std::span<const embed::Asset> assets) : assets_(assets), ready_(assets.size()) {
  thread_ = std::thread([this] {
    for (std::size_t i = 0; i < assets_.size(); ++i) {
      {
        std::lock_guard lock(mutex_);
        if (released_) return;
      }
      auto bytes = embed::decompress(assets_[i]);  // a damaged file stays unprepared: its request fails as before
      // The unpacking ran without the lock, so bytes() need not wait for it; release() may have
      // emptied ready_ meanwhile, and ready_[i] would then be out of bounds.
      std::lock_guard lock(mutex_);
      if (released_) return;
      ready_[i] = std::move(bytes);
    }
  });
}

PreparedAssets::~PreparedAssets() {
  // Before the join, so the thread ends after at most the file it is on.
  release();
  thread_.join();
}

std::optional<std::string> PreparedAssets::bytes(const embed::Asset& asset) const {
  const std::less<const embed::Asset*> before;
  if (before(&asset, assets_.data()) || !before(&asset, assets_.data() + assets_.size())) return std::nullopt;
  std::lock_guard lock(mutex_);
  if (released_) return std::nullopt;
  return ready_[static_cast<std::size_t>(&asset - assets_.data())];
}

void PreparedAssets::release() {
  std::lock_guard lock(mutex_);
  released_ = true;
  ready_ = {};
}

}  // namespace dv::shell
