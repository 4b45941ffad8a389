#pragma once
// "floating.json", the capsule's settings in the application's own per-user folder, and the one
// process-wide lock that every read and every load-modify-save of it takes. Read afresh each time:
// there is no cache. A missing or damaged file reads as the defaults; a save replaces the file
// whole (a temporary file, then a rename), so a failed write never leaves it half-written.
#include "floating/floating_records.hpp"

#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

namespace dv::floating {

inline constexpr std::string_view kNoConfigFolder = "No floating configuration directory";

std::mutex& floating_config_lock();  // not re-entrant: the two below never take it

// The application folder joined with "floating.json"; none when the folder is unknown.
std::optional<std::filesystem::path> floating_config_path();

// The caller holds floating_config_lock.
FloatingConfig load_floating_config(const std::optional<std::filesystem::path>& path);
// Throws std::runtime_error with the text the commands reject with.
void save_floating_config(const std::optional<std::filesystem::path>& path, const FloatingConfig& config);

// These take the lock themselves.
FloatingConfig load_floating_config_locked();
// The request's five settings and its x and y where given, over the stored record; the stored
// placement stays. Returns what was stored; throws as save does.
FloatingConfig merge_floating_config(const FloatingConfig& request);
// The stored record without x, y and placement; throws as save does.
FloatingConfig reset_floating_config();
// Loads, changes and saves under the lock; throws as save does.
FloatingConfig update_floating_config(const std::function<void(FloatingConfig&)>& change);

}  // namespace dv::floating
