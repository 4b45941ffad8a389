// The link's commands as the pages reach them: through the dispatcher and its argument reading.
#include <gtest/gtest.h>

#include <future>

#include "link_harness.hpp"
#include "main/command_table.hpp"
#include "support/temp_dir.hpp"

using namespace dv;

namespace {

// Dispatches a call from the main window; the future holds its reply.
std::future<test::Outcome> start(CommandContext& ctx, std::string name, shell::Body body) {
  // The promise is shared with the reply's lambda, so it outlives this function when the answer
  // comes later, as it does for a block that waits on a full queue.
  auto done = std::make_shared<std::promise<test::Outcome>>();
  auto future = done->get_future();
  shell::CommandCall call{std::move(name), std::move(body), "main", shell::Reply([done](bool ok, Json value) {
                            done->set_value({ok, std::move(value)});
                          })};
  EXPECT_TRUE(invoke_dispatch(std::move(call), ctx));
  return future;
}

// Blocks until the reply comes, so it suits only commands that answer without a further step by
// the test.
test::Outcome dispatch(CommandContext& ctx, std::string name, shell::Body body) {
  return start(ctx, std::move(name), std::move(body)).get();
}

// A wait of zero only polls: the future keeps its value for a later get().
bool answered(const std::future<test::Outcome>& reply) {
  return reply.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
}

}  // namespace

TEST(LinkCommands, AnswerThroughTheDispatcher) {
  test::TempDir home;
  ::setenv("APPDATA", home.path.c_str(), 1);
  Runtime rt{2, 2};
  test::RecordingApp app;
  transport::ActiveConnection connection;
  CommandContext ctx{app, rt, connection};

  struct Row {
    const char* command;
    shell::Body body;
    bool ok;
    Json value;
  };
  // The first three rows fail with null: a JSON body is no block, 7 bytes are one short of the
  // 8-byte connection id, and 8 zero bytes name link 0 while nothing is connected. Closing
  // succeeds with no link, whether or not an id is given.
  const Row rows[] = {
      {"transport_send_data", Json::object(), false, nullptr},
      {"transport_send_data", shell::Bytes(7, 0), false, nullptr},
      {"transport_send_data", shell::Bytes(8, 0), false, nullptr},
      {"transport_close", Json::object(), true, nullptr},
      {"transport_close", Json{{"connectionId", 3}}, true, nullptr},
      {"serial_last_port", Json::object(), true, nullptr},
      {"serial_connect", Json{{"id", "/dev/ttyACM99"}}, false, "端口不存在：设备可能未连接或仍在重启，请稍候重试"},
  };
  for (const auto& row : rows) {
    const auto r = dispatch(ctx, row.command, row.body);
    EXPECT_EQ(r.ok, row.ok) << row.command;
    EXPECT_EQ(r.value, row.value) << row.command;
  }
  // Closing when there is no link must not announce a disconnection.
  EXPECT_TRUE(app.all().empty());

  const auto listed = dispatch(ctx, "serial_list_devices", Json::object());
  EXPECT_TRUE(listed.ok);
  EXPECT_TRUE(listed.value.is_array());
  ::unsetenv("APPDATA");
}

TEST(LinkCommands, ABlockIsAnsweredOnTheSpotWhileTheQueueHasRoomAndOnceItIsFullWhenTheQueueTakesIt) {
  Runtime rt{2, 1};
  test::RecordingApp app;
  transport::ActiveConnection connection;
  CommandContext ctx{app, rt, connection};
  // The writer goes into the connection slot as a link's would; the test keeps the receiver and so
  // decides when a place in the queue of 5 comes free.
  auto channel = transport::make_block_channel(5);
  const auto id = transport::store_link(connection, std::move(channel.writer), std::nullopt);

  for (std::uint8_t i = 0; i < 5; ++i) {
    auto reply = start(ctx, "transport_send_data", test::frame(id, {i}));
    ASSERT_TRUE(answered(reply)) << i;
    EXPECT_TRUE(reply.get().value.is_null());
  }
  auto sixth = start(ctx, "transport_send_data", test::frame(id, {5}));
  EXPECT_EQ(sixth.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
  // Taking block 0 frees one place, which lets the sixth send be answered.
  EXPECT_EQ(test::run_task(rt, channel.receiver.receive()), transport::Block{0});
  const auto late = sixth.get();
  EXPECT_TRUE(late.ok);
  EXPECT_TRUE(late.value.is_null());
  // Block 5 comes out last, so the send that waited kept its turn.
  for (std::uint8_t i = 1; i <= 5; ++i) EXPECT_EQ(test::run_task(rt, channel.receiver.receive()), transport::Block{i});

  { transport::BlockReceiver gone = std::move(channel.receiver); }
  // The receiver was destroyed at the end of the scope above, so this send is refused at once
  // instead of waiting for room.
  auto refused = start(ctx, "transport_send_data", test::frame(id, {6}));
  ASSERT_TRUE(answered(refused));
  const auto r = refused.get();
  EXPECT_FALSE(r.ok);
  EXPECT_TRUE(r.value.is_null());
}
