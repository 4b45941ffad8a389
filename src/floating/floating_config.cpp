/*
 * Moves the settings record between disk and memory, with each change made as one load, edit and
 * save under the lock. Merge and reset only supply the edit to update_floating_config, so changes
 * from two threads do not overwrite each other. Loading turns failures into defaults, while saving
 * reports them by throwing.
 */
#include "floating/floating_config.hpp"

#include "core/bounded_read.hpp"
#include "core/files.hpp"
#include "platform/known_folders.hpp"

#include <system_error>

namespace dv::floating {
namespace {

// A few hundred bytes of settings; anything far larger is not this file.
constexpr std::uintmax_t kMostConfigBytes = 64 * 1024;

}  // namespace

std::mutex& floating_config_lock() {
  static std::mutex lock;
  return lock;
}

std::optional<std::filesystem::path> floating_config_path() {
  auto folder = platform::app_folder();
  if (!folder) return std::nullopt;
  return *folder / "floating.json";
}

FloatingConfig load_floating_config(const std::optional<std::filesystem::path>& path) {
  if (!path) return {};
  try {
    const auto text = read_bounded_file(*path, kMostConfigBytes, Links::follow);
    const auto value = text ? parse_strict(*text) : std::nullopt;
    // A single member of the wrong type makes the reader throw, and the whole record then reads as
    // the defaults.
    return value ? read_floating_config(*value) : FloatingConfig{};
  } catch (const std::exception&) {
    return {};
  }
}

void save_floating_config(const std::optional<std::filesystem::path>& path, const FloatingConfig& config) {
  if (!path) throw std::runtime_error(std::string(kNoConfigFolder));
  std::error_code ec;
  std::filesystem::create_directories(path->parent_path(), ec);
  if (ec) throw std::runtime_error("create " + path->parent_path().string() + ": " + ec.message());
  try {
    write_file_atomic(*path, config_file_text(config));
  } catch (const std::system_error& e) {
    throw std::runtime_error(e.what());
  }
}

FloatingConfig load_floating_config_locked() {
  const auto path = floating_config_path();
  std::lock_guard lock(floating_config_lock());
  return load_floating_config(path);
}

FloatingConfig update_floating_config(const std::function<void(FloatingConfig&)>& change) {
  const auto path = floating_config_path();
  // Held while `change` runs, so the callback must not call a function that takes this lock: it
  // would deadlock.
  std::lock_guard lock(floating_config_lock());
  // A damaged file loads as the defaults, and the save below then replaces it with those plus this
  // change.
  FloatingConfig config = load_floating_config(path);
  change(config);
  save_floating_config(path, config);
  return config;
}

FloatingConfig merge_floating_config(const FloatingConfig& request) {
  return update_floating_config([&](FloatingConfig& stored) {
    const auto placement = stored.placement;
    const auto x = request.x ? request.x : stored.x;
    const auto y = request.y ? request.y : stored.y;
    // Copies the five flags but also overwrites x, y and placement, which is why they are worked
    // out beforehand and put back. Stored x = 10, y = 20 and a request with only x = 50 give 50
    // and 20.
    stored = request;
    stored.x = x;
    stored.y = y;
    stored.placement = placement;
  });
}

FloatingConfig reset_floating_config() {
  return update_floating_config([](FloatingConfig& stored) {
    stored.x.reset();
    stored.y.reset();
    stored.placement.reset();
  });
}

}  // namespace dv::floating
