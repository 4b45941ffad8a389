// The link's commands as the pages reach them: through the dispatcher and its argument reading.
#include <gtest/gtest.h>

#include <future>

#include "link_harness.hpp"
#include "main/dispatcher.hpp"
#include "support/temp_dir.hpp"

using namespace dv;

namespace {

test::Outcome dispatch(CommandContext& ctx, std::string name, shell::Body body) {
  auto done = std::make_shared<std::promise<test::Outcome>>();
  auto future = done->get_future();
  shell::CommandCall call{std::move(name), std::move(body), "main", shell::Reply([done](bool ok, Json value) {
                            done->set_value({ok, std::move(value)});
                          })};
  EXPECT_TRUE(invoke_dispatch(std::move(call), ctx));
  return future.get();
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
  EXPECT_TRUE(app.all().empty());

  const auto listed = dispatch(ctx, "serial_list_devices", Json::object());
  EXPECT_TRUE(listed.ok);
  EXPECT_TRUE(listed.value.is_array());
  ::unsetenv("APPDATA");
}
