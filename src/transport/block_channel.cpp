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
  std::optional<ReceiveWaiter> idle_receiver;
  std::function<std::size_t(std::span<const std::uint8_t>)> write;
  {
    std::lock_guard lock(mutex);
    if (!receiver_open) return Put::closed;
    if (!pending_receive) {
      if (queue.size() < capacity && pending_sends.empty()) {
        queue.push_back(std::move(block));
        return Put::queued;
      }
      pending_sends.push_back({std::move(block), std::move(admitted)});
      return Put::waiting;
    }
    // The receiver waits, so the queue is empty and nothing writes to the port. Taking the waiter
    // makes this put the port's one writer until it hands the waiter back; puts meanwhile queue
    // behind it, so the order holds.
    idle_receiver = std::move(pending_receive);
    pending_receive.reset();
    write = write_while_idle;
  }
  const std::size_t written = write ? write(block) : 0;
  if (write && written == block.size()) {
    start_receive(std::move(*idle_receiver));  // waits again, or takes what came meanwhile
  } else {
    block.erase(block.begin(), block.begin() + static_cast<std::ptrdiff_t>(written));
    complete(std::move(*idle_receiver), std::move(block));
  }
  return Put::queued;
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
