#pragma once
// The bounded queue of byte blocks between transport_send_data and a link's writer task.
//
// Unlike a plain channel it counts its sending ends: when the last LinkWriter goes, the queue
// closes for sending, and the receiver still takes every block queued before that. When the
// receiver goes, every waiting and later send fails.
#include <boost/asio/any_completion_handler.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "core/runtime.hpp"

namespace dv::transport {

using Block = std::vector<std::uint8_t>;

namespace detail {

struct ChannelState {
  // The receiver's waiting handler with the executor it resumes on.
  struct ReceiveWaiter {
    asio::any_io_executor executor;
    asio::any_completion_handler<void(std::optional<Block>)> handler;
  };
  // A block waiting for room, and what to call once it is queued (true) or refused (false).
  struct PendingSend {
    Block block;
    std::function<void(bool)> admitted;
  };

  explicit ChannelState(std::size_t cap) : capacity(cap) {}

  // What a put did with its block.
  enum class Put { queued, waiting, closed };

  std::mutex mutex;
  const std::size_t capacity;
  std::deque<Block> queue;
  std::deque<PendingSend> pending_sends;  // waiting for room, in arrival order
  std::optional<ReceiveWaiter> pending_receive;
  // Writes what the port takes at once without waiting and answers how much it took; 0 on any
  // failure. Set by the receiver; called outside the lock by the one put that took the waiting
  // receiver, so never while the writer task writes.
  std::function<std::size_t(std::span<const std::uint8_t>)> write_while_idle;
  // The admissions take_queued makes, called outside the lock; only the receiver touches it.
  std::vector<std::function<void(bool)>> admitting;
  std::size_t senders = 0;
  bool receiver_open = true;

  Put put(Block& block, std::function<void(bool)>& admitted);
  void start_receive(ReceiveWaiter waiter);
  std::optional<Block> try_take();
  void take_queued(std::vector<Block>& into);
  void sender_gone();
  void receiver_gone();
};

}  // namespace detail

// A sending end. Copies share one end: the queue closes when the last shared_ptr<LinkWriter> of
// every end created for it is gone.
class LinkWriter {
 public:
  using Put = detail::ChannelState::Put;

  explicit LinkWriter(std::shared_ptr<detail::ChannelState> state);
  ~LinkWriter();
  LinkWriter(const LinkWriter&) = delete;
  LinkWriter& operator=(const LinkWriter&) = delete;

  // Puts the block into the queue. While the queue is full (or an earlier put waits for room), the
  // queue keeps the block and calls `admitted` once it is queued (true) or the receiver is gone
  // (false), on the thread that made room or dropped the receiver, outside the queue's lock; a
  // waiting put needs no task of its own. `queued` and `closed` drop `admitted` uncalled, and
  // `closed` leaves the block with the caller.
  Put put(Block& block, std::function<void(bool)> admitted) { return state_->put(block, admitted); }

 private:
  std::shared_ptr<detail::ChannelState> state_;
};

// The receiving end, owned by the link's writer task.
class BlockReceiver {
 public:
  explicit BlockReceiver(std::shared_ptr<detail::ChannelState> state) : state_(std::move(state)) {}
  ~BlockReceiver() {
    if (state_) state_->receiver_gone();
  }
  BlockReceiver(BlockReceiver&&) = default;
  BlockReceiver& operator=(BlockReceiver&&) = delete;
  BlockReceiver(const BlockReceiver&) = delete;

  // Lets a send that finds this receiver waiting write the block itself with `write` (the bytes it
  // takes at once), so that the block needs no hop to the receiver's thread; the receiver gets
  // only what `write` left. Set before the first send.
  void write_while_idle(std::function<std::size_t(std::span<const std::uint8_t>)> write) {
    state_->write_while_idle = std::move(write);
  }

  // A block that is already queued, without waiting; nullopt when there is none.
  std::optional<Block> try_receive() { return state_->try_take(); }

  // Every block queued now, in order, appended to `into`, without waiting. The room they leave is
  // given to the waiting puts at once, so that a sender held up by a full queue is woken once for
  // all of it rather than once a block.
  void take_queued(std::vector<Block>& into) { state_->take_queued(into); }

  // The next block, waiting for one; nullopt once the queue is closed and empty.
  Task<std::optional<Block>> receive() {
    auto state = state_;
    return asio::async_initiate<decltype(asio::use_awaitable), void(std::optional<Block>)>(
        [state](auto handler) {
          asio::any_io_executor ex = asio::get_associated_executor(handler);
          state->start_receive({std::move(ex), std::move(handler)});
        },
        asio::use_awaitable);
  }

 private:
  std::shared_ptr<detail::ChannelState> state_;
};

struct BlockChannel {
  std::shared_ptr<LinkWriter> writer;
  BlockReceiver receiver;
};

// A new queue holding up to `capacity` blocks.
BlockChannel make_block_channel(std::size_t capacity);

}  // namespace dv::transport
