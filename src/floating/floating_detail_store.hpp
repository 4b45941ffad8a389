#pragma once
// The one stored task card request (in memory only, empty at start) under its own lock, which is
// held only to read, copy or replace it, never across a window operation or an emission, and
// never together with floating_config_lock.
#include "floating/floating_records.hpp"
#include "shell/app.hpp"

#include <mutex>
#include <optional>

namespace dv::floating {

inline constexpr std::string_view kCapsuleWindow = "floating";
inline constexpr std::string_view kCardWindow = "floating-detail";

class FloatingDetailStore {
 public:
  std::optional<FloatingDetailRequest> get() const;
  std::optional<std::uint64_t> revision() const;
  // Stores the request (or empties the store) and returns the one it replaced, in one step.
  std::optional<FloatingDetailRequest> exchange(std::optional<FloatingDetailRequest> next);

 private:
  mutable std::mutex mutex_;
  std::optional<FloatingDetailRequest> request_;
};

FloatingDetailStore& floating_detail_store();

// Empties the store, then closes the card window if there is one (a failure is ignored).
void close_floating_detail(shell::App& app);

}  // namespace dv::floating
