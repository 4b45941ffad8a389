#include "transport/block_channel.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <future>

#include "link_harness.hpp"

using namespace dv;
using namespace dv::transport;

namespace {

Block block_of(std::uint8_t b) { return Block{b}; }

}  // namespace

TEST(BlockChannel, SixthSendWaitsUntilTheReceiverTakesOne) {
  Runtime rt(2, 1);
  auto ch = make_block_channel(5);
  for (std::uint8_t i = 0; i < 5; ++i) EXPECT_TRUE(test::run_task(rt, ch.writer->send(block_of(i))));

  auto sixth = asio::co_spawn(rt.io(), ch.writer->send(block_of(5)), asio::use_future);
  EXPECT_EQ(sixth.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);

  EXPECT_EQ(test::run_task(rt, ch.receiver.receive()), block_of(0));
  EXPECT_TRUE(sixth.get());
  for (std::uint8_t i = 1; i <= 5; ++i) EXPECT_EQ(test::run_task(rt, ch.receiver.receive()), block_of(i));
}

TEST(BlockChannel, LastSenderGoneLetsTheReceiverDrainThenReportsClosed) {
  Runtime rt(2, 1);
  auto ch = make_block_channel(5);
  auto copy = ch.writer;
  for (std::uint8_t i = 0; i < 5; ++i) EXPECT_TRUE(test::run_task(rt, ch.writer->send(block_of(i))));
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
  EXPECT_EQ(waiting.get(), 5);
}

TEST(BlockChannel, SendsFailOnceTheReceiverIsGone) {
  Runtime rt(2, 1);
  auto ch = make_block_channel(1);
  EXPECT_TRUE(test::run_task(rt, ch.writer->send(block_of(1))));
  auto blocked = asio::co_spawn(rt.io(), ch.writer->send(block_of(2)), asio::use_future);
  EXPECT_EQ(blocked.wait_for(std::chrono::milliseconds(20)), std::future_status::timeout);
  { BlockReceiver gone = std::move(ch.receiver); }
  EXPECT_FALSE(blocked.get());
  EXPECT_FALSE(test::run_task(rt, ch.writer->send(block_of(3))));
}

TEST(BlockChannel, APutWithoutWaitingTakesOnlyFreeRoomAndLeavesARefusedBlockWithTheCaller) {
  Runtime rt(2, 1);
  auto ch = make_block_channel(1);
  using Put = LinkWriter::Put;
  Block first{1}, second{2};
  EXPECT_EQ(ch.writer->try_send(first), Put::queued);
  EXPECT_EQ(ch.writer->try_send(second), Put::full);
  EXPECT_EQ(second, Block{2});
  EXPECT_EQ(test::run_task(rt, ch.receiver.receive()), Block{1});
  EXPECT_EQ(ch.writer->try_send(second), Put::queued);
  EXPECT_EQ(test::run_task(rt, ch.receiver.receive()), Block{2});

  auto waiting = asio::co_spawn(rt.io(), ch.receiver.receive(), asio::use_future);
  Block third{3};
  EXPECT_EQ(ch.writer->try_send(third), Put::queued);  // to the waiting receiver, or into the room
  EXPECT_EQ(waiting.get(), Block{3});

  { BlockReceiver gone = std::move(ch.receiver); }
  Block fourth{4};
  EXPECT_EQ(ch.writer->try_send(fourth), Put::closed);
  EXPECT_EQ(fourth, Block{4});
}
