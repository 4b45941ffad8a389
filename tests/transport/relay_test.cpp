// The active connection's commands: writes, closes and the tray's release.
#include <gtest/gtest.h>

#include <future>

#include "link_harness.hpp"
#include "main/app_handlers.hpp"
#include "shell/headless/headless_app.hpp"
#include "support/expected.hpp"
#include "support/temp_dir.hpp"
#include "transport/commands.hpp"
#include "transport/device_entry.hpp"

#include <fstream>

using namespace dv;
using namespace dv::transport;

namespace {

using test::frame;

// A link whose writer task is the test: it holds the queue's receiving end.
struct FakeLink {
  // The id store_link handed out. A frame or close has to name it to reach this link.
  std::uint64_t id;
  // Destroying this end is how a test makes the writer task look finished.
  BlockReceiver queue;
};

// The sending half goes into the connection's slot and the receiving half stays with the caller. A
// second call replaces the first link, which closes the earlier queue once its blocks are read.
FakeLink open_fake_link(ActiveConnection& c, std::optional<std::string> port = "/dev/ttyACM1") {
  auto ch = make_block_channel(5);
  const auto id = store_link(c, std::move(ch.writer), std::move(port));
  return {id, std::move(ch.receiver)};
}

// Stores under the current generation, because the cache drops a result that carries an older one.
// The cache is not part of the fixture, so a test that asserts on it has to set its state first.
void cache_something() { device_list_cache().store(device_list_cache().generation(), {{}, {DeviceEntry{}}}); }

struct Relay : ::testing::Test {
  Runtime rt{2, 1};
  test::RecordingApp app;
  ActiveConnection connection;
};

}  // namespace

TEST_F(Relay, QueuesThePayloadOfTheActiveLink) {
  auto link = open_fake_link(connection);
  EXPECT_TRUE(test::send_data(connection, frame(link.id, {1, 2, 3})).ok);
  // The id alone fills the 8 bytes, so this is the shortest frame that is accepted.
  EXPECT_TRUE(test::send_data(connection, frame(link.id)).ok);
  EXPECT_EQ(test::run_task(rt, link.queue.receive()), (Block{1, 2, 3}));
  EXPECT_EQ(test::run_task(rt, link.queue.receive()), Block{});  // exactly 8 bytes: an empty block
}

TEST_F(Relay, RejectsWithNullAndQueuesNothing) {
  // Kept alive so that its queue can be checked after the link has been replaced.
  auto old = open_fake_link(connection);
  auto link = open_fake_link(connection);  // replaces `old`
  // 7 bytes is one short of the id. The other bodies are the wrong type or name a link that is not
  // in the slot; those two carry a 9, which would show up if it were queued.
  const std::pair<const char*, shell::Body> cases[] = {
      {"7 bytes", shell::Bytes(7, 0)},
      {"JSON body", Json{{"connectionId", link.id}}},
      {"previous link's id", frame(old.id, {9})},
      {"unknown id", frame(link.id + 100, {9})},
  };
  for (const auto& [name, body] : cases) {
    const auto r = test::send_data(connection, body);
    EXPECT_FALSE(r.ok) << name;
    // A refusal carries null and no error text.
    EXPECT_TRUE(r.value.is_null()) << name;
  }
  // Nothing reached either queue: the next block out is the one sent now.
  ASSERT_TRUE(test::send_data(connection, frame(link.id, {7})).ok);
  EXPECT_EQ(test::run_task(rt, link.queue.receive()), Block{7});
  // Replacing the link dropped its sending end, so receive gives nullopt at once and does not
  // wait.
  EXPECT_EQ(test::run_task(rt, old.queue.receive()), std::nullopt);  // closed, never written to

  // The result is discarded, so the writer goes with it. The slot's id is then 0, which a frame
  // can name, so an id comparison alone would let this one through.
  take_slot(connection);
  const auto r = test::send_data(connection, frame(0, {1}));
  EXPECT_FALSE(r.ok) << "id 0 matches the empty slot, which has no writer";
}

// The link stays in the slot and the frame names its real id, so the refusal can come only from
// the queue, whose receiver is destroyed at the end of the inner scope.
TEST_F(Relay, RejectsWhenTheWriterTaskHasEnded) {
  auto link = open_fake_link(connection);
  { BlockReceiver gone = std::move(link.queue); }
  const auto r = test::send_data(connection, frame(link.id, {1}));
  EXPECT_FALSE(r.ok);
  EXPECT_TRUE(r.value.is_null());
}

TEST_F(Relay, CloseWithoutALinkClearsTheCacheAndEmitsNothing) {
  // No id means whichever link is active; 0 is the id of an empty slot. Both have to work when
  // there is nothing to close.
  for (const std::optional<std::uint64_t> id : {std::optional<std::uint64_t>{}, std::optional<std::uint64_t>{0}}) {
    // Refilled in each round, because the close before it has emptied the cache.
    cache_something();
    EXPECT_TRUE(test::run_body(rt, transport_close(app, connection, id)).value.is_null());
    EXPECT_FALSE(device_list_cache().get());
  }
  EXPECT_TRUE(app.all().empty());
}

// A close that names another link is answered with ok but does nothing. This matters when a late
// close for an old link arrives after a new one has been opened.
TEST_F(Relay, CloseWithAStaleIdLeavesTheLinkAndTheCacheAlone) {
  auto link = open_fake_link(connection);
  cache_something();
  EXPECT_TRUE(test::run_body(rt, transport_close(app, connection, link.id + 1)).ok);
  EXPECT_TRUE(device_list_cache().get());
  EXPECT_TRUE(app.all().empty());
  EXPECT_TRUE(test::send_data(connection, frame(link.id, {5})).ok);
  EXPECT_EQ(test::run_task(rt, link.queue.receive()), Block{5});
}

// The first close takes the link out of the slot, so the second finds its id stale and announces
// nothing. Closing drops only the sending end: blocks already queued can still be received before
// the nullopt.
TEST_F(Relay, CloseEndsTheLinkOnceAndItsQueueDrains) {
  auto link = open_fake_link(connection);
  ASSERT_TRUE(test::send_data(connection, frame(link.id, {1})).ok);
  EXPECT_TRUE(test::run_body(rt, transport_close(app, connection, link.id)).ok);
  EXPECT_TRUE(test::run_body(rt, transport_close(app, connection, link.id)).ok);
  const auto ended = app.events("connection_disconnected");
  ASSERT_EQ(ended.size(), 1u);
  EXPECT_EQ(ended[0].payload, (Json{{"connectionId", link.id}}));  // the page's own close: not marked
  EXPECT_EQ(test::run_task(rt, link.queue.receive()), Block{1});   // queued before the close
  EXPECT_EQ(test::run_task(rt, link.queue.receive()), std::nullopt);
}

TEST_F(Relay, CloseWithoutIdAnnouncesTheActiveLink) {
  auto link = open_fake_link(connection);
  EXPECT_TRUE(test::run_body(rt, transport_close(app, connection, std::nullopt)).ok);
  ASSERT_EQ(app.events("connection_disconnected").size(), 1u);
  EXPECT_EQ(app.events("connection_disconnected")[0].payload["connectionId"], link.id);
}

// Unlike transport_close, the release marks the event with byUser and leaves the device list cache
// filled. The second of the two calls finds an empty slot, so one event is expected.
TEST_F(Relay, TrayReleaseAnnouncesOnlyAnActiveLinkAndKeepsTheCache) {
  release_active_connection(app, connection);
  EXPECT_TRUE(app.all().empty());

  auto link = open_fake_link(connection);
  cache_something();
  release_active_connection(app, connection);
  release_active_connection(app, connection);
  ASSERT_EQ(app.events("connection_disconnected").size(), 1u);
  EXPECT_EQ(app.events("connection_disconnected")[0].payload, (Json{{"connectionId", link.id}, {"byUser", true}}));
  EXPECT_TRUE(device_list_cache().get());
  EXPECT_FALSE(owns_slot(connection, link.id));
}

// The program's own tray on the headless shell: "disconnect" writes the log line, then the release
// on the runtime ends the link with the mark that keeps the page from reconnecting.
TEST_F(Relay, TheTraysDisconnectEndsTheLinkAsTheUsersChoice) {
  test::TempDir home;
  ::setenv("APPDATA", home.path.c_str(), 1);
  // The setup handler holds this by reference, so it is declared before the shell app and outlives
  // it.
  const TrayLink tray = tray_link(rt, connection);
  shell::Context context;
  context.windows = {shell::WindowOptions{.label = "main"}};
  shell::Handlers handlers;
  handlers.setup = [&tray](shell::App& a) { return setup_tray(a, tray, std::nullopt); };
  shell::headless::HeadlessApp shell_app(context, handlers);
  ASSERT_TRUE(test::succeeded(shell_app.start()));

  auto link = open_fake_link(connection);
  shell_app.choose_tray_item("disconnect");
  // Reads the emissions afresh on each call, since the release runs on the runtime and its event
  // may arrive some time after the menu choice returns.
  const auto ended = [&] {
    std::vector<Json> out;
    for (const auto& e : shell_app.emissions())
      if (e.event == "connection_disconnected") out.push_back(e.payload);
    return out;
  };
  ASSERT_TRUE(shell_app.pump_until([&] { return !ended().empty(); }));
  EXPECT_EQ(ended(), (std::vector<Json>{{{"connectionId", link.id}, {"byUser", true}}}));
  EXPECT_FALSE(owns_slot(connection, link.id));
  EXPECT_TRUE(shell_app.window("main")->visible);
  std::ifstream log(home.path / "DorvalinkStudio" / "connection.log");
  std::string line;
  // The log line is written before the release, so it is in the file once the event has been seen.
  ASSERT_TRUE(std::getline(log, line));
  EXPECT_TRUE(line.ends_with("] release: 用户主动断开（托盘菜单或退出）")) << line;
  ::unsetenv("APPDATA");
}

// Four threads open 300 links each while four others empty the slot, so 1200 ids are collected.
TEST_F(Relay, IdsGrowByOneAndTheSlotIsNeverHalfEmpty) {
  // Many threads open, end and close links at once; the slot is always whole.
  std::atomic<bool> broken{false};
  std::vector<std::thread> threads;
  std::mutex ids_mutex;
  std::vector<std::uint64_t> ids;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 300; ++i) {
        if (t % 2 == 0) {
          // The receiver dies at the end of this branch. That does not matter here, since the
          // check below looks only at whether a writer is present.
          auto ch = make_block_channel(5);
          const auto id = store_link(connection, std::move(ch.writer), std::nullopt);
          std::lock_guard lock(ids_mutex);
          ids.push_back(id);
        } else if (i % 2) {
          take_slot(connection);
        } else {
          // The loop counter serves as the id, so a call may name the current link, another one
          // or, at 0, the empty slot.
          end_link(connection, i);
        }
        // Id and writer are read under one lock. Reading them separately could mix two states and
        // report a break that never existed.
        std::lock_guard lock(connection.mutex);
        if ((connection.slot.connection_id != 0) != static_cast<bool>(connection.slot.writer)) broken = true;
      }
    });
  for (auto& t : threads) t.join();
  EXPECT_FALSE(broken);
  // Threads append after store_link has returned, so the list is not in id order. Once sorted, a
  // step of exactly 1 rules out both gaps and duplicates.
  std::sort(ids.begin(), ids.end());
  for (std::size_t i = 1; i < ids.size(); ++i) EXPECT_EQ(ids[i], ids[i - 1] + 1);
}

// The dumped text is compared, not the parsed object, because the order of the keys is part of
// what is checked. An absent busy reason appears as null.
TEST(DeviceEntries, KeysInOrderAndStableRankSort) {
  DeviceEntry e{"Studio 改键口", "/dev/ttyACM1", "studio", std::nullopt, true};
  EXPECT_EQ(to_json(e).dump(),
            R"({"label":"Studio 改键口","id":"/dev/ttyACM1","kind":"studio","busyReason":null,"connected":true})");

  std::vector<DeviceEntry> list;
  for (const char* k : {"busy", "other", "studio", "monitor", "other", "studio", "busy"})
    list.push_back({std::to_string(list.size()), "", k, std::nullopt, false});
  // Labels are the input positions 0 to 6. Studio gives 2 and 5, other gives 1 and 4, and busy and
  // monitor share a rank, so 0, 3 and 6 keep their input order. An unstable sort could swap
  // equals.
  std::stable_sort(list.begin(), list.end(),
                   [](const auto& a, const auto& b) { return device_kind_rank(a.kind) < device_kind_rank(b.kind); });
  std::string order;
  for (const auto& x : list) order += x.label;
  EXPECT_EQ(order, "2514036");
}

TEST(DeviceEntries, AClearEmptiesTheCacheAndVoidsScansStartedBefore) {
  DeviceListCache cache;
  cache.clear();
  EXPECT_FALSE(cache.get());
  // Stands for a scan that notes the generation when it starts. The clear that follows moves the
  // generation on, so the scan's late result is dropped.
  const auto before = cache.generation();
  cache.clear();
  cache.store(before, {{}, {DeviceEntry{}}});
  EXPECT_FALSE(cache.get());
  cache.store(cache.generation(), {{}, {DeviceEntry{}}});
  EXPECT_TRUE(cache.get());
}

TEST(ConnectionData, IsTheJsonTextOfTheIdAndOneNumberAByte) {
  std::vector<std::uint8_t> every(256);
  // Counts down from 255, so a byte's value differs from its index and the two cannot be confused.
  for (std::size_t i = 0; i < every.size(); ++i) every[i] = static_cast<std::uint8_t>(255 - i);
  const struct {
    std::uint64_t id;
    std::vector<std::uint8_t> data;
  } cases[] = {{1, {}}, {7, {0}}, {3, {255, 0, 100}}, {42, every}, {UINT64_MAX, {9, 10, 99, 100, 255}}};
  for (const auto& c : cases) {
    // For the empty case data() may be a null pointer, with size 0.
    const auto text = connection_data_json(c.id, c.data.data(), c.data.size());
    // Made an array explicitly: a default Json would stay null when there are no bytes, where []
    // is expected.
    Json numbers = Json::array();
    for (const auto b : c.data) numbers.push_back(b);
    const Json expected{{"connectionId", c.id}, {"data", numbers}};
    EXPECT_EQ(text, expected.dump()) << c.id;
  }
}
