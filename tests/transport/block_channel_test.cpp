#include "transport/block_channel.hpp"

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>

#include <atomic>
#include <future>

#include "link_harness.hpp"

using namespace dv;
using namespace dv::transport;

namespace {

using Put = LinkWriter::Put;

Block block_of(std::uint8_t b) { return Block{b}; }

// How a put's admission was reported: nothing yet, queued (1) or refused (0).
struct Admission {
  std::atomic<int> seen{-1};
  std::function<void(bool)> callback() {
    return [this](bool queued) { seen = queued ? 1 : 0; };
  }
};

Put put(
    BlockChannel& ch, std::uint8_t b, std::function<void(bool)> admitted = [](bool) { ADD_FAILURE(); }) {
  Block block = block_of(b);
  return ch.writer->put(block, std::move(admitted));
}

}  // namespace

TEST(BlockChannel, APutWaitsForRoomAndIsAdmittedWhenTheReceiverTakesOne) {
  Runtime rt(2, 1);
  auto ch = make_block_channel(5);
  for (std::uint8_t i = 0; i < 5; ++i) EXPECT_EQ(put(ch, i), Put::queued);

  Admission sixth, seventh;
  EXPECT_EQ(put(ch, 5, sixth.callback()), Put::waiting);
  EXPECT_EQ(put(ch, 6, seventh.callback()), Put::waiting);
  EXPECT_EQ(sixth.seen, -1);

  EXPECT_EQ(test::run_task(rt, ch.receiver.receive()), block_of(0));
  EXPECT_EQ(sixth.seen, 1);  // admitted by the take, in arrival order
  EXPECT_EQ(seventh.seen, -1);
  for (std::uint8_t i = 1; i <= 6; ++i) EXPECT_EQ(test::run_task(rt, ch.receiver.receive()), block_of(i));
  EXPECT_EQ(seventh.seen, 1);
}

TEST(BlockChannel, LastSenderGoneLetsTheReceiverDrainThenReportsClosed) {
  Runtime rt(2, 1);
  auto ch = make_block_channel(5);
  auto copy = ch.writer;
  for (std::uint8_t i = 0; i < 5; ++i) EXPECT_EQ(put(ch, i), Put::queued);
  Admission waiting_put;
  EXPECT_EQ(put(ch, 5, waiting_put.callback()), Put::waiting);
  ch.writer.reset();  // one copy remains: still open
  auto waiting = asio::co_spawn(
      rt.io(),
      [&]() -> Task<int> {
        int n = 0;
        while (co_await ch.receiver.receive()) ++n;
        co_return n;
      },
      asio::use_future);
  EXPECT_EQ(waiting.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
  copy.reset();
  EXPECT_EQ(waiting.get(), 6);  // the put that waited for room is written too
  EXPECT_EQ(waiting_put.seen, 1);
}

TEST(BlockChannel, PutsFailOnceTheReceiverIsGoneAndARefusedBlockStaysWithTheCaller) {
  Runtime rt(2, 1);
  auto ch = make_block_channel(1);
  EXPECT_EQ(put(ch, 1), Put::queued);
  Admission blocked;
  EXPECT_EQ(put(ch, 2, blocked.callback()), Put::waiting);
  { BlockReceiver gone = std::move(ch.receiver); }
  EXPECT_EQ(blocked.seen, 0);
  Block third{3};
  EXPECT_EQ(ch.writer->put(third, [](bool) { ADD_FAILURE(); }), Put::closed);
  EXPECT_EQ(third, Block{3});
}

TEST(BlockChannel, APutGoesStraightToAWaitingReceiver) {
  Runtime rt(2, 1);
  auto ch = make_block_channel(1);
  auto waiting = asio::co_spawn(rt.io(), ch.receiver.receive(), asio::use_future);
  EXPECT_EQ(put(ch, 3), Put::queued);  // to the waiting receiver, or into the room
  EXPECT_EQ(waiting.get(), Block{3});
}

TEST(BlockChannel, TakingTheQueueTakesItsBlocksInOrderAndGivesTheirRoomToTheWaitingPutsAtOnce) {
  auto ch = make_block_channel(3);
  for (std::uint8_t i = 0; i < 3; ++i) EXPECT_EQ(put(ch, i), Put::queued);
  Admission waiting[4];
  for (std::uint8_t i = 0; i < 4; ++i) EXPECT_EQ(put(ch, 3 + i, waiting[i].callback()), Put::waiting);

  std::vector<Block> taken{block_of(9)};  // appended to what the caller holds
  ch.receiver.take_queued(taken);
  EXPECT_EQ(taken, (std::vector<Block>{block_of(9), block_of(0), block_of(1), block_of(2)}));
  for (int i = 0; i < 3; ++i) EXPECT_EQ(waiting[i].seen, 1) << i;  // as many as the room holds
  EXPECT_EQ(waiting[3].seen, -1);

  taken.clear();
  ch.receiver.take_queued(taken);
  EXPECT_EQ(taken, (std::vector<Block>{block_of(3), block_of(4), block_of(5)}));
  EXPECT_EQ(waiting[3].seen, 1);
  ch.receiver.take_queued(taken);
  EXPECT_EQ(taken.back(), block_of(6));
  ch.receiver.take_queued(taken);  // nothing queued: nothing added
  EXPECT_EQ(taken.size(), 4u);
}

TEST(BlockChannel, APutThatFindsTheReceiverIdleWritesWithoutHoldingUpOtherPutsAndKeepsTheOrder) {
  asio::io_context io;  // run by this test only: the receiver waits exactly where the test says
  // Each turn runs what is ready; the context stops when it runs out of work, so it restarts first.
  const auto turn = [&io] {
    io.restart();
    io.poll();
  };
  auto ch = make_block_channel(5);
  std::vector<Block> port;
  std::future<Put> other;
  bool held_up = false;
  ch.receiver.write_while_idle([&](std::span<const std::uint8_t> bytes) {
    port.emplace_back(bytes.begin(), bytes.end());
    // Another sender while the port is being written: the queue takes its block meanwhile.
    other = std::async(std::launch::async, [&] { return put(ch, 9); });
    held_up = other.wait_for(std::chrono::seconds(30)) != std::future_status::ready;
    return std::size_t{1};  // the port takes one byte of the block
  });

  auto first = asio::co_spawn(io, ch.receiver.receive(), asio::use_future);
  turn();  // the receiver now waits
  Block block{1, 2, 3};
  EXPECT_EQ(ch.writer->put(block, [](bool) { ADD_FAILURE(); }), Put::queued);
  EXPECT_EQ(port, (std::vector<Block>{Block{1, 2, 3}}));
  EXPECT_FALSE(held_up);
  EXPECT_EQ(other.get(), Put::queued);

  turn();
  EXPECT_EQ(first.get(), (Block{2, 3}));  // the rest of the block comes before the later one
  auto second = asio::co_spawn(io, ch.receiver.receive(), asio::use_future);
  turn();
  EXPECT_EQ(second.get(), Block{9});
}
