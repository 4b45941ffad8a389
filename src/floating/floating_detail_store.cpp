/*
 * Keeps one optional request behind a mutex and hands out copies, so no caller holds a reference
 * into the store while another thread replaces its content.
 */
#include "floating/floating_detail_store.hpp"

namespace dv::floating {

std::optional<FloatingDetailRequest> FloatingDetailStore::get() const {
  std::lock_guard lock(mutex_);
  return request_;
}

std::optional<std::uint64_t> FloatingDetailStore::revision() const {
  std::lock_guard lock(mutex_);
  if (!request_) return std::nullopt;
  return request_->revision;
}

std::optional<FloatingDetailRequest> FloatingDetailStore::exchange(std::optional<FloatingDetailRequest> next) {
  std::lock_guard lock(mutex_);
  std::swap(request_, next);
  return next;
}

FloatingDetailStore& floating_detail_store() {
  static FloatingDetailStore store;
  return store;
}

void close_floating_detail(shell::App& app) {
  // Emptied first, so a late "ready" finds no revision to match and does not show the card.
  floating_detail_store().exchange(std::nullopt);
  app.close(kCardWindow);
}

}  // namespace dv::floating
