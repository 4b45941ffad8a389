// Running commands: argument errors with the texts the pages see, the two ways of running, and
// exactly one reply whatever a body does.
#include "commands/dispatcher.hpp"
#include "commands/command_arm.hpp"
#include "main/command_table.hpp"
#include "support/command_harness.hpp"
#include "transport/active_connection.hpp"

#include <gtest/gtest.h>

namespace dv {
namespace {

using test::CommandHarness;
using test::RecordedCall;

// Sends commands through invoke_dispatch, or straight to an arm for the rows defined here, and
// checks the reply each call records. The call object is moved into the dispatcher while its
// RecordedCall stays behind and collects the outcome, the replying thread and the number of
// settlements. Tests wait on it wherever the reply may come from a worker. The bodies defined here
// return their arguments, throw in different ways or leave traces in one shared record, which
// shows what the arms passed them.
shell::Body raw(std::initializer_list<std::uint8_t> bytes = {1, 2, 3}) { return shell::Bytes(bytes); }

// One bad call and the whole text its page gets back; the body is either JSON or raw bytes.
struct ArgError {
  const char* command;
  shell::Body body;
  const char* rejection;
};

// Each call is rejected by its arguments before any body runs, so the table holds whether or not
// the command's body is part of this build.
const std::vector<ArgError>& arg_errors() {
  // The rejections take three forms: a required key is absent, a value is unusable, or a named
  // argument was asked of a raw body. Letter case counts, so {"ID": "x"} is a missing id. A number
  // outside the range is an invalid value, as 256 is for a slot, while 1.5 is an invalid type.
  static const std::vector<ArgError> rows = {
      {"serial_connect", Json::object(), "command serial_connect missing required key id"},
      {"serial_connect", Json{{"ID", "x"}}, "command serial_connect missing required key id"},
      {"serial_connect", Json{{"id", nullptr}},
       "invalid args `id` for command `serial_connect`: invalid type: null, expected a string"},
      {"serial_connect", Json{{"id", 5}},
       "invalid args `id` for command `serial_connect`: invalid type: integer `5`, expected a string"},
      {"serial_connect", raw(),
       "command serial_connect expected a value for key id but the IPC call used a bytes payload"},
      {"gatt_connect", Json{{"id", Json::array()}},
       "invalid args `id` for command `gatt_connect`: invalid type: an array, expected a string"},
      {"activate_slot", Json{{"slot", 256}},
       "invalid args `slot` for command `activate_slot`: invalid value: integer `256`, expected an "
       "integer from 0 to 255"},
      {"activate_slot", Json{{"slot", -1}},
       "invalid args `slot` for command `activate_slot`: invalid value: integer `-1`, expected an "
       "integer from 0 to 255"},
      {"activate_slot", Json{{"slot", 1.5}},
       "invalid args `slot` for command `activate_slot`: invalid type: floating point `1.5`, expected "
       "an integer from 0 to 255"},
      {"activate_slot", Json{{"slot", "3"}},
       "invalid args `slot` for command `activate_slot`: invalid type: string \"3\", expected an "
       "integer from 0 to 255"},
      {"activate_slot", Json::object(), "command activate_slot missing required key slot"},
      {"transport_close", Json{{"connectionId", -1}},
       "invalid args `connectionId` for command `transport_close`: invalid value: integer `-1`, "
       "expected an integer from 0 to 18446744073709551615"},
      {"transport_close", Json{{"connectionId", "1"}},
       "invalid args `connectionId` for command `transport_close`: invalid type: string \"1\", "
       "expected an integer from 0 to 18446744073709551615"},
      {"transport_close", raw(),
       "command transport_close expected a value for key connectionId but the IPC call used a bytes "
       "payload"},
      {"monitor_set_mode", Json{{"mode", false}},
       "invalid args `mode` for command `monitor_set_mode`: invalid type: boolean `false`, expected a "
       "string"},
      {"monitor_push_mapping", Json{{"mapping", {{"0", "codex"}, {"1", 2}}}},
       "invalid args `mapping` for command `monitor_push_mapping`: invalid type: integer `2`, expected "
       "a string at key \"1\""},
      {"monitor_push_mapping", Json{{"mapping", Json::array()}},
       "invalid args `mapping` for command `monitor_push_mapping`: invalid type: an array, expected an "
       "object of strings"},
      {"floating_toggle", Json{{"config", Json::object()}}, "command floating_toggle missing required key open"},
      {"floating_toggle", Json{{"open", 1}, {"config", Json::object()}},
       "invalid args `open` for command `floating_toggle`: invalid type: integer `1`, expected a boolean"},
      {"floating_toggle", Json{{"open", true}}, "command floating_toggle missing required key config"},
      {"floating_toggle", Json{{"open", true}, {"config", nullptr}},
       "invalid args `config` for command `floating_toggle`: invalid type: null, expected an object or an "
       "array"},
      {"floating_move", Json{{"x", 1}, {"y", "2"}},
       "invalid args `y` for command `floating_move`: invalid type: string \"2\", expected a number"},
      {"floating_set_size", Json{{"width", nullptr}, {"height", 2}},
       "invalid args `width` for command `floating_set_size`: invalid type: null, expected a number"},
      {"floating_update_detail", Json{{"detail", "none"}},
       "invalid args `detail` for command `floating_update_detail`: invalid type: string \"none\", "
       "expected an object or an array"},
      {"floating_update_detail", raw(),
       "command floating_update_detail expected a value for key detail but the IPC call used a bytes "
       "payload"},
      // A record's members are read by its owner: an array form of the wrong length.
      {"floating_apply_frame", Json{{"frame", Json::array({1, 2, 3})}},
       "invalid args `frame` for command `floating_apply_frame`: invalid length 3, expected 4 elements "
       "for FloatingRect"},
      {"floating_save_placement", Json::object(), "command floating_save_placement missing required key placement"},
      {"floating_detail_action", Json{{"action", "close"}, {"revision", -1}},
       "invalid args `revision` for command `floating_detail_action`: invalid value: integer `-1`, "
       "expected an integer from 0 to 18446744073709551615"},
      {"floating_detail_action", Json{{"action", "close"}, {"revision", 2.5}},
       "invalid args `revision` for command `floating_detail_action`: invalid type: floating point "
       "`2.5`, expected an integer from 0 to 18446744073709551615"},
      {"floating_detail_action", Json{{"revision", 1}}, "command floating_detail_action missing required key action"},
      {"fetch_layer_preset", Json{{"file", 7}},
       "invalid args `file` for command `fetch_layer_preset`: invalid type: integer `7`, expected a "
       "string"},
      {"download_firmware_asset", Json{{"name", "a.uf2"}},
       "command download_firmware_asset missing required key sha256"},
      // data is bad, so sha256 (missing here) is never read
      {"write_uf2_to_drive", Json{{"drive", "/media/KB"}, {"data", {0, 256}}},
       "invalid args `data` for command `write_uf2_to_drive`: invalid value: integer `256`, expected "
       "an integer from 0 to 255 at index 1"},
      {"write_uf2_to_drive", Json{{"drive", "/media/KB"}, {"data", {-1}}},
       "invalid args `data` for command `write_uf2_to_drive`: invalid value: integer `-1`, expected "
       "an integer from 0 to 255 at index 0"},
      {"write_uf2_to_drive", Json{{"drive", "/media/KB"}, {"data", "AAEC"}},
       "invalid args `data` for command `write_uf2_to_drive`: invalid type: string \"AAEC\", expected "
       "an array of integers from 0 to 255"},
      {"write_uf2_to_drive", Json{{"data", Json::array()}}, "command write_uf2_to_drive missing required key drive"},
      {"client_download_installer", Json{{"platform", "linux"}, {"filename", nullptr}, {"sha256", "x"}},
       "invalid args `filename` for command `client_download_installer`: invalid type: null, expected "
       "a string"},
      {"deepseek_observer_install", Json{{"cliPath", 3}},
       "invalid args `cliPath` for command `deepseek_observer_install`: invalid type: integer `3`, "
       "expected a string"},
      {"deepseek_observer_uninstall", raw(),
       "command deepseek_observer_uninstall expected a value for key cliPath but the IPC call used a "
       "bytes payload"},
      {"trae_observer_start", Json{{"exePath", Json::object()}},
       "invalid args `exePath` for command `trae_observer_start`: invalid type: an object, expected a "
       "string"},
      {"cli_install", Json::object(), "command cli_install missing required key harness"},
      {"cli_open_terminal", Json{{"harness", nullptr}},
       "invalid args `harness` for command `cli_open_terminal`: invalid type: null, expected a string"},
  };
  return rows;
}

TEST(Dispatcher, BadArgumentsAreRejectedWithTheShellsTexts) {
  CommandHarness h;
  for (const auto& row : arg_errors()) {
    // Adds the command and its arguments to every failure in this round. The check of the variant
    // comes first because std::get throws when the body holds bytes.
    SCOPED_TRACE(std::string(row.command) + " " +
                 (std::holds_alternative<Json>(row.body) ? std::get<Json>(row.body).dump() : "<bytes>"));
    // The rows are shared and const, so the call gets a copy of the body and the table stays as it
    // is.
    RecordedCall call(row.command, row.body);
    ASSERT_TRUE(invoke_dispatch(std::move(call.call), h.ctx));  // handled, even when rejected later
    // Some of these commands are tasks that reply from a worker, so the outcome may not be there
    // yet when the dispatch returns.
    const auto& outcome = call.wait();
    EXPECT_FALSE(outcome.ok);
    EXPECT_EQ(outcome.value, Json(row.rejection));
    // A second reply to the same call would leave ok and value looking right; only the count shows
    // it.
    EXPECT_EQ(outcome.settlements, 1);
  }
}

TEST(Dispatcher, UiCommandsReplyBeforeReturningAndTasksReplyFromAWorker) {
  CommandHarness h;
  // Kept for comparison: a UI command has to reply on this thread, a task on another one.
  const auto ui_thread = std::this_thread::get_id();
  // An App without windows has no compositing screen, so the answer is false.
  for (const char* window : {"main", "floating", "other"}) {
    RecordedCall ui("floating_transparency_supported", Json::object(), window);
    ASSERT_TRUE(invoke_dispatch(std::move(ui.call), h.ctx));
    // Asked without waiting, because the reply must already exist when the dispatch returns. It
    // also has to hold before outcome is read directly below.
    ASSERT_TRUE(ui.answered());
    EXPECT_TRUE(ui.outcome->ok);
    EXPECT_EQ(ui.outcome->value, Json(false));
    EXPECT_EQ(ui.outcome->thread, ui_thread);
  }
  // The answer does not depend on the arguments, not even on a raw body.
  RecordedCall with_bytes("floating_transparency_supported", raw());
  invoke_dispatch(std::move(with_bytes.call), h.ctx);
  EXPECT_EQ(with_bytes.wait().value, Json(false));

  // The required harness is left out on purpose: the call is rejected before the body runs, so
  // nothing gets installed. The reply still comes from another thread, which shows that a task's
  // argument errors take the worker's path too.
  RecordedCall task("cli_install", Json::object());
  ASSERT_TRUE(invoke_dispatch(std::move(task.call), h.ctx));
  EXPECT_NE(task.wait().thread, ui_thread);
}

TEST(Dispatcher, TheFloatingWindowsAreRefusedCommandsTheirPagesDoNotUse) {
  CommandHarness h;
  // The third argument names the window the call comes from, and it alone decides here: the
  // command exists and its arguments are not at fault.
  RecordedCall call("monitor_stop", Json::object(), "floating-detail");
  // A refused call counts as handled. The dispatch returns true and the page learns of the refusal
  // through the reply.
  ASSERT_TRUE(invoke_dispatch(std::move(call.call), h.ctx));
  const auto& outcome = call.wait();
  EXPECT_FALSE(outcome.ok);
  EXPECT_EQ(outcome.value, Json("Command monitor_stop not allowed by ACL"));
}

// Bodies for rows built here, to watch the arms at work.
struct Seen {
  // Atomic because task bodies count their runs on a worker thread.
  std::atomic<int> runs{0};
  // Not atomic, like the pointer below: both are written only by record_slot_and_revision, which
  // is registered as a UI command and so runs on the test's own thread.
  Json args;
  const shell::App* app = nullptr;
};
// The bodies are plain functions named as template arguments and cannot capture a test's locals,
// so they report through this global. It lives on from test to test; one that checks the count has
// to reset it first.
Seen g_seen;

// The context comes from the arm and has no key in the call. The other two parameters have the
// types that the small_integer and optional_id kinds deliver.
Json record_slot_and_revision(CommandContext& ctx, std::uint8_t slot, std::optional<std::uint64_t> revision) {
  ++g_seen.runs;
  g_seen.app = &ctx.app;
  // A revision that was not given is written as null, so the reply shows it instead of leaving the
  // key out.
  g_seen.args = {{"slot", slot}, {"revision", revision ? Json(*revision) : Json(nullptr)}};
  return g_seen.args;
}
// A standard exception, whose what() text the page should get as the rejection.
void ui_throws(std::string) { throw std::runtime_error("磁盘已满"); }
// The co_return is never reached, but it makes this function a coroutine, so the exception is
// raised inside the task and not as an ordinary throw from the call.
Task<void> task_rejects_null(shell::Body) {
  ++g_seen.runs;
  // A failure may carry null instead of a text, and the reply must pass on that null unchanged.
  throw CommandFailure::null();
  co_return;
}
// An int has no what() to report, so this reaches the arm's handling of unknown exceptions, which
// answers with a fixed text. As above, the co_return only makes this a coroutine.
Task<bool> task_throws_other(Runtime&) {
  throw 42;
  co_return true;
}
// Takes the runtime, the app and the connection besides its single JSON argument; the arm supplies
// those three. The id is taken by value, so it lives in the coroutine's own frame while the work
// is waiting.
Task<std::string> task_blocks(Runtime& runtime, shell::App&, transport::ActiveConnection& conn, std::string id) {
  // Named first: g++ 12 destroys a capturing lambda twice when it is a temporary inside co_await.
  auto read_slot = [id, &conn] {
    // Held until the result is built, so the connection id is not read while another holder of the
    // mutex changes it.
    std::lock_guard lock(conn.mutex);
    return id + ":" + std::to_string(conn.slot.connection_id);
  };
  // The lambda holds its own copy of id but only a reference to the connection, which must
  // therefore outlive the blocking work.
  co_return co_await runtime.blocking(std::move(read_slot));
}
// The reply joins the drive, the checksum and the number of bytes, so "D:", "ab" and three bytes
// give "D:ab3". Swapping the two texts would show at once.
Json ui_writes(std::string drive, shell::Bytes data, std::string sha) {
  ++g_seen.runs;
  return drive + sha + std::to_string(data.size());
}

// Kinds and keys pair up by position, and in the order of the body's parameters after the context:
// slot is read as a small integer, revision as an optional id.
constexpr Command kRecord =
    ui<&record_slot_and_revision, ArgKind::small_integer, ArgKind::optional_id>("record_test", {"slot", "revision"});
constexpr Command kUiThrows = ui<&ui_throws, ArgKind::text>("ui_throws", {"id"});
// With raw_body the whole body is handed over as it came. The key is not looked up, so an empty
// object gets through to the body just as bytes do.
constexpr Command kRejectsNull = task<&task_rejects_null, ArgKind::raw_body>("rejects_null", {"frame"});
// No kinds and no keys: the runtime is the only parameter, and nothing is read from the call.
constexpr Command kThrowsOther = task<&task_throws_other>("throws_other");
constexpr Command kBlocks = task<&task_blocks, ArgKind::text>("blocks", {"id"});
// The order matters to the last test: data is read before sha256, so a fault in data is the one
// reported when both are wrong.
constexpr Command kWrites =
    ui<&ui_writes, ArgKind::text, ArgKind::byte_list, ArgKind::text>("writes", {"drive", "data", "sha256"});

// Hands the row to its arm directly, so no lookup by name is involved. The outcome is returned by
// value because the recorded call ends with this function.
test::Outcome run(CommandHarness& h, const Command& cmd, shell::Body body) {
  RecordedCall call(std::string(cmd.name), std::move(body));
  invoke_arm(cmd, std::move(call.call), h.ctx);
  return call.wait();
}

TEST(Dispatcher, BodiesGetTheirArgumentsAndShellValues) {
  CommandHarness h;
  struct Case {
    Json args;
    Json reply;
  };
  // The slot is tried at both ends of its range, 0 and 255. A revision that is absent and one that
  // is null reach the body alike, and the largest 64-bit value survives the way in and back out.
  const Case cases[] = {
      {Json{{"slot", 255}}, Json{{"slot", 255}, {"revision", nullptr}}},
      {Json{{"slot", 0}, {"revision", nullptr}}, Json{{"slot", 0}, {"revision", nullptr}}},
      {Json{{"slot", 4}, {"revision", 18446744073709551615ull}},
       Json{{"slot", 4}, {"revision", 18446744073709551615ull}}},
  };
  for (const auto& c : cases) {
    auto outcome = run(h, kRecord, c.args);
    EXPECT_TRUE(outcome.ok) << outcome.value;
    EXPECT_EQ(outcome.value, c.reply);
  }
  // Compares addresses: the body must be given the harness's own app, not a copy.
  EXPECT_EQ(g_seen.app, &h.app);

  // Set before the call starts, so the worker finds 7 and joins it to the id as "COM3:7".
  h.connection.slot.connection_id = 7;
  auto blocked = run(h, kBlocks, Json{{"id", "COM3"}});
  EXPECT_TRUE(blocked.ok);
  EXPECT_EQ(blocked.value, Json("COM3:7"));
}

TEST(Dispatcher, AFailingOrThrowingBodyStillRepliesOnce) {
  CommandHarness h;
  struct Case {
    // A reference is enough, since the commands are constants that outlive the table.
    const Command& cmd;
    shell::Body body;
    Json rejection;
  };
  // Three sources of failure: a standard exception gives its text, a CommandFailure its own value,
  // and anything else a general text. The null rejection is tried with bytes and with JSON, as its
  // body accepts either.
  const Case cases[] = {
      {kUiThrows, Json{{"id", "x"}}, Json("磁盘已满")},
      {kRejectsNull, raw(), Json(nullptr)},
      {kRejectsNull, Json::object(), Json(nullptr)},
      {kThrowsOther, Json::object(), Json("internal error")},
  };
  for (const auto& c : cases) {
    auto outcome = run(h, c.cmd, c.body);
    EXPECT_FALSE(outcome.ok) << c.cmd.name;
    EXPECT_EQ(outcome.value, c.rejection) << c.cmd.name;
    // An arm that replied in its handler and again on the way out would pass the two checks above
    // and fail this one.
    EXPECT_EQ(outcome.settlements, 1) << c.cmd.name;
  }
}

TEST(Dispatcher, TheFirstBadArgumentStopsTheCall) {
  CommandHarness h;
  // Earlier tests in the same process may have raised the count.
  g_seen.runs = 0;
  // Two things are wrong here: the second element of data is not an integer, and sha256 is absent.
  // Only the first in reading order is reported, with its index 1.
  auto bad = run(h, kWrites, Json{{"drive", "/media/KB"}, {"data", {1, 2.5}}});
  EXPECT_EQ(bad.value, Json("invalid args `data` for command `writes`: invalid type: floating point "
                            "`2.5`, expected an integer from 0 to 255 at index 1"));
  // The drive was valid and read first, yet the body must not start with part of its arguments.
  // The reply has arrived by now, so a run would already have been counted.
  EXPECT_EQ(g_seen.runs, 0);
  // The same command with good arguments raises the count to 1, which shows that the zero above
  // came from the rejection and not from a body that never counts.
  auto good = run(h, kWrites, Json{{"drive", "D:"}, {"data", {1, 2, 3}}, {"sha256", "ab"}});
  EXPECT_EQ(good.value, Json("D:ab3"));
  EXPECT_EQ(g_seen.runs, 1);
}

}  // namespace
}  // namespace dv
