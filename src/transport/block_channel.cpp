#include "transport/block_channel.hpp"

#include <boost/asio/associated_executor.hpp>
#include <boost/asio/post.hpp>

namespace dv::transport {
namespace detail {
namespace {

// A receiver's completion always runs later on its own executor, never inside our lock.
void complete(ChannelState::ReceiveWaiter waiter, std::optional<Block> block) {
  asio::post(waiter.executor, [handler = std::move(waiter.handler), block = std::move(block)]() mutable {
    std::move(handler)(std::move(block));
  });
}

}  // namespace

ChannelState::Put ChannelState::put(Block& block, std::function<void(bool)>& admitted) {
  std::unique_lock lock(mutex);
  if (const auto put = put_locked(block, lock)) return *put;
  pending_sends.push_back({std::move(block), std::move(admitted)});
  return Put::waiting;
}

// Unlocks unless the queue is full (nullopt); hands the block to a waiting receiver when there is
// one.
std::optional<ChannelState::Put> ChannelState::put_locked(Block& block, std::unique_lock<std::mutex>& lock) {
  if (!receiver_open) {
    lock.unlock();
    return Put::closed;
  }
  if (pending_receive) {  // the receiver is waiting, so the queue is empty
    // It is not writing either, and cannot start while we hold the lock: write here what the
    // port takes at once.
    if (write_while_idle) {
      const std::size_t written = write_while_idle(block);
      if (written == block.size()) {
        lock.unlock();
        return Put::queued;
      }
      block.erase(block.begin(), block.begin() + static_cast<std::ptrdiff_t>(written));
    }
    auto receive = std::move(*pending_receive);
    pending_receive.reset();
    lock.unlock();
    complete(std::move(receive), std::move(block));
    return Put::queued;
  }
  if (queue.size() < capacity && pending_sends.empty()) {
    queue.push_back(std::move(block));
    lock.unlock();
    return Put::queued;
  }
  return std::nullopt;
}

std::optional<Block> ChannelState::try_take() {
  std::unique_lock lock(mutex);
  if (queue.empty()) return std::nullopt;
  Block block = std::move(queue.front());
  queue.pop_front();
  std::function<void(bool)> admitted;
  if (!pending_sends.empty()) {  // room for the longest-waiting send
    queue.push_back(std::move(pending_sends.front().block));
    admitted = std::move(pending_sends.front().admitted);
    pending_sends.pop_front();
  }
  lock.unlock();
  if (admitted) admitted(true);
  return block;
}

void ChannelState::take_queued(std::vector<Block>& into) {
  std::unique_lock lock(mutex);
  for (auto& block : queue) into.push_back(std::move(block));
  queue.clear();
  while (queue.size() < capacity && !pending_sends.empty()) {  // in arrival order
    queue.push_back(std::move(pending_sends.front().block));
    admitting.push_back(std::move(pending_sends.front().admitted));
    pending_sends.pop_front();
  }
  lock.unlock();
  for (auto& admitted : admitting) admitted(true);
  admitting.clear();
}

void ChannelState::start_receive(ReceiveWaiter handler) {
  if (auto block = try_take()) {
    complete(std::move(handler), std::move(block));
    return;
  }
  std::unique_lock lock(mutex);
  if (!queue.empty()) {  // a send came in between
    lock.unlock();
    complete(std::move(handler), try_take());
    return;
  }
  if (senders == 0) {
    lock.unlock();
    complete(std::move(handler), std::optional<Block>());
    return;
  }
  pending_receive = std::move(handler);
}

void ChannelState::sender_gone() {
  std::unique_lock lock(mutex);
  if (--senders != 0 || !pending_receive) return;
  auto receive = std::move(*pending_receive);
  pending_receive.reset();
  lock.unlock();
  complete(std::move(receive), std::optional<Block>());
}

void ChannelState::receiver_gone() {
  std::unique_lock lock(mutex);
  receiver_open = false;
  queue.clear();
  auto waiting = std::move(pending_sends);
  pending_sends.clear();
  auto write = std::move(write_while_idle);  // what it holds (the port) goes outside the lock
  write_while_idle = nullptr;
  lock.unlock();
  for (auto& s : waiting) s.admitted(false);
}

}  // namespace detail

LinkWriter::LinkWriter(std::shared_ptr<detail::ChannelState> state) : state_(std::move(state)) {
  std::lock_guard lock(state_->mutex);
  ++state_->senders;
}

LinkWriter::~LinkWriter() { state_->sender_gone(); }

BlockChannel make_block_channel(std::size_t capacity) {
  auto state = std::make_shared<detail::ChannelState>(capacity);
  return {std::make_shared<LinkWriter>(state), BlockReceiver(state)};
}

}  // namespace dv::transport
