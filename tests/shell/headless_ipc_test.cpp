/*
 * Runs the shell without a display and checks its message passing. A JSON text is sent as if from
 * a window's page; the shell parses it, handles built-in operations after an admission check, and
 * hands other commands to the program's invoke handler, whose reply settles the call. Work from
 * other threads and emitted events are seen only once the test pumps the app. Most tests share one
 * fixture, while those needing other handlers start an app of their own.
 */
#include "shell/headless/headless_app.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "support/expected.hpp"

namespace {

using dv::Json;
using namespace dv::shell;
using headless::HeadlessApp;
using headless::Settled;

// The labels are how calls and events address a window; the identity comes back through the
// app.name and app.version operations.
Context two_windows() {
  Context c;
  c.identity = {"Dorvalink Studio", "com.dorvalink.studio", "1.1.5"};
  c.windows = {WindowOptions{.label = "main", .title = "Dorvalink Studio"},
               WindowOptions{.label = "floating", .title = "capsule"}};
  return c;
}

// A program with one synchronous command ("echo") and one that answers from another thread ("later").
struct Seen {
  std::string name, window;
};

// The handlers capture this object, so it has to outlive the app that calls them.
struct Program {
  std::vector<Seen> seen;
  std::vector<std::thread> workers;
  ~Program() {
    // A std::thread destroyed while still joinable ends the process, so the workers are joined
    // here.
    for (auto& t : workers) t.join();
  }

  Handlers handlers() {
    Handlers h;
    h.clipboard = true;
    // Returning true means the command was recognised, even if its reply comes later or not at
    // all. Returning false makes the shell answer that the command was not found.
    h.invoke = [this](App&, CommandCall call) {
      seen.push_back({call.name, call.window});
      if (call.name == "echo") {
        call.reply.resolve(std::holds_alternative<Json>(call.body) ? std::get<Json>(call.body) : Json("bytes"));
        call.reply.resolve("a second answer");  // settles once: ignored
        call.reply.reject("and a third");
        return true;
      }
      if (call.name == "bytes") {
        const auto* b = std::get_if<Bytes>(&call.body);
        // The bytes go back as a JSON array of numbers, so a test can compare what the Base64 text
        // decoded to.
        call.reply.resolve(b ? Json(*b) : Json("json"));
        return true;
      }
      if (call.name == "count") {
        const auto* args = std::get_if<Json>(&call.body);
        // Answers with the number of elements only, so a message of many megabytes is not sent
        // back as well.
        call.reply.resolve(args && args->contains("data") ? (*args)["data"].size() : 0);
        return true;
      }
      if (call.name == "later") {
        // The thread holds its own copy of the reply, because the call it came from has returned
        // by the time it is used.
        workers.emplace_back([reply = call.reply] { reply.resolve(42); });
        return true;
      }
      if (call.name == "forgets") return true;  // handled, reply dropped unsettled
      if (call.name == "throws") throw std::runtime_error("boom");
      return false;
    };
    // Event operations are open to each window, the rest to main alone, and window.set_size to
    // none. So floating is refused window.title and main is refused window.set_size, both with the
    // text built below.
    h.admit_builtin = [](std::string_view window, std::string_view op) -> dv::Expected<void> {
      if (op.starts_with("event.") || (window == "main" && op != "window.set_size")) return {};
      return dv::unexpected("Command " + std::string(op) + " not allowed by ACL");
    };
    return h;
  }
};

struct Shell : ::testing::Test {
  // Declared before the app because members are destroyed in reverse: the app goes first, while
  // the handlers' target still exists.
  Program program;
  HeadlessApp app{two_windows(), program.handlers()};
  void SetUp() override { ASSERT_TRUE(dv::test::succeeded(app.start())); }

  Settled call(const std::string& window, const Json& message) {
    auto r = app.call(window, message.dump());
    EXPECT_TRUE(r.has_value()) << message;
    // A call that got no answer has already been recorded as a failure; the substitute lets the
    // test go on without reading an empty result.
    return r.value_or(Settled{false, "no reply"});
  }
};

TEST_F(Shell, EveryCallSettlesExactlyOnce) {
  // The Base64 cases differ in small ways: AAEC/w== decodes to 0, 1, 2, 255, and an empty text is
  // a valid empty payload. AAF= is refused because F leaves a set bit beyond the two whole bytes,
  // where AAE= would leave none.
  struct Case {
    Json message;
    bool ok;
    Json value;
  } cases[] = {
      {{{"cmd", "echo"}, {"args", {{"a", 1}}}}, true, {{"a", 1}}},
      {{{"cmd", "echo"}}, true, Json::object()},
      {{{"cmd", "later"}}, true, 42},
      {{{"cmd", "nope"}}, false, "Command nope not found"},
      {{{"cmd", "Echo"}}, false, "Command Echo not found"},
      {{{"cmd", "forgets"}}, false, "the command ended without a reply"},
      {{{"cmd", "throws"}}, false, "boom"},
      {{{"cmd", "bytes"}, {"bytes", "AAEC/w=="}}, true, Json::array({0, 1, 2, 255})},
      {{{"cmd", "bytes"}, {"bytes", ""}}, true, Json::array()},
      {{{"cmd", "bytes"}, {"bytes", "AAE"}}, false, "malformed IPC message"},
      {{{"cmd", "bytes"}, {"bytes", "!!!!"}}, false, "malformed IPC message"},
      // Only canonical Base64: padding at the end only, no white space, no stray low bits.
      {{{"cmd", "bytes"}, {"bytes", "=AAA"}}, false, "malformed IPC message"},
      {{{"cmd", "bytes"}, {"bytes", "AA=A"}}, false, "malformed IPC message"},
      {{{"cmd", "bytes"}, {"bytes", "  AAEC  "}}, false, "malformed IPC message"},
      {{{"cmd", "bytes"}, {"bytes", "AAEC\n/w=="}}, false, "malformed IPC message"},
      {{{"cmd", "bytes"}, {"bytes", "AAF="}}, false, "malformed IPC message"},
      {{{"args", {}}}, false, "malformed IPC message"},
      {Json::array({"echo"}), false, "malformed IPC message"},
  };
  for (const auto& c : cases) {
    // Counted rather than kept as a flag, so that a second settlement shows; echo tries to settle
    // three times.
    int settlements = 0;
    Settled last{false, nullptr};
    app.post("main", c.message.dump(), [&](bool ok, Json v) {
      ++settlements;
      last = {ok, std::move(v)};
    });
    app.pump_until([&] { return settlements > 0; });
    // The wait above ends at the first settlement. This further pump gives a wrongly queued second
    // one the chance to arrive before the count is checked.
    app.pump();
    EXPECT_EQ(settlements, 1) << c.message;
    EXPECT_EQ(last.ok, c.ok) << c.message;
    EXPECT_EQ(last.value, c.value) << c.message;
  }
}

TEST_F(Shell, TextThatIsNoMessageOrTooLongIsRefusedAndSettles) {
  // The text around the filler adds 24 bytes, so the message is 41943064 bytes long against a
  // limit of 41943040.
  const std::string over = R"({"cmd":"echo","args":")" + std::string(kMaxIpcMessage, 'x') + R"("})";
  const struct Case {
    std::string text;
    std::string error;
  } cases[] = {
      {"", "malformed IPC message"},
      {R"({"cmd":"echo")", "malformed IPC message"},
      {R"({"cmd":"echo"} {})", "malformed IPC message"},
      {R"({"cmd":"echo","args":)" + std::string(80, '[') + std::string(80, ']') + "}", "malformed IPC message"},
      {"{\"cmd\":\"\xff\"}", "malformed IPC message"},
      {over, "IPC message of " + std::to_string(over.size()) + " bytes is over the limit of 41943040 bytes"},
  };
  for (const auto& c : cases) {
    int settlements = 0;
    // Starts as true, the opposite of what is expected, so the check on ok cannot pass on the
    // initial value.
    Settled last{true, nullptr};
    app.post("main", c.text, [&](bool ok, Json v) {
      ++settlements;
      last = {ok, std::move(v)};
    });
    app.pump_until([&] { return settlements > 0; });
    EXPECT_EQ(settlements, 1) << c.error;
    EXPECT_FALSE(last.ok) << c.error;
    EXPECT_EQ(last.value, c.error);
  }
  // The refusals happen while the text is being read: even those naming echo never got to the
  // invoke handler.
  EXPECT_TRUE(program.seen.empty());
}

TEST_F(Shell, MessagesKeepTheirMembersInOrderUpToTheLargestThePagesSend) {
  Json args = Json::object();
  // Inserted from k999 down to k0, so a container that sorted its keys would put k0 first and fail
  // the check on the first key.
  for (int i = 999; i >= 0; --i) args["k" + std::to_string(i)] = i;
  const Json reply = call("main", {{"cmd", "echo"}, {"args", args}}).value;
  ASSERT_EQ(reply.size(), 1000u);
  EXPECT_EQ(reply.begin().key(), "k999");
  // With a repeated key the last value wins.
  EXPECT_EQ(app.call("main", R"({"cmd":"echo","args":{"a":1,"a":2}})").value_or(Settled{false, nullptr}).value,
            Json({{"a", 2}}));
  // A firmware image of 8 MiB goes as a list of numbers, four characters a byte at most.
  std::string image = R"({"cmd":"count","args":{"data":[)";
  for (int i = 0; i < 8 * 1024 * 1024; ++i) image += i ? ",255" : "255";
  image += "]}}";
  // At four characters a number the image takes about 33.5 million characters, which fits below
  // the 41943040 allowed.
  ASSERT_LE(image.size(), kMaxIpcMessage);
  EXPECT_EQ(app.call("main", image).value_or(Settled{false, nullptr}).value, 8 * 1024 * 1024);
}

TEST_F(Shell, TheWindowIsTheSendingWebviewsNeverTheMessages) {
  // The message claims to come from main, both at the top level and in its arguments. The handler
  // must still be told floating, the window it was really sent from.
  call("floating", {{"cmd", "echo"}, {"window", "main"}, {"args", {{"window", "main"}}}});
  ASSERT_EQ(program.seen.size(), 1u);
  EXPECT_EQ(program.seen[0].window, "floating");
  EXPECT_EQ(program.seen[0].name, "echo");
}

TEST_F(Shell, BuiltInOperationsPassTheAdmissionCheckFirst) {
  EXPECT_EQ(call("main", {{"cmd", "window.title"}}).value, "Dorvalink Studio");
  // The same operation that works for main is refused here, so the check looks at the calling
  // window as well as the operation.
  EXPECT_EQ(call("floating", {{"cmd", "window.title"}}).value, "Command window.title not allowed by ACL");
  EXPECT_EQ(call("main", {{"cmd", "window.set_size"}}).value, "Command window.set_size not allowed by ACL");
  EXPECT_EQ(call("main", {{"cmd", "app.version"}}).value, "1.1.5");
  EXPECT_EQ(call("main", {{"cmd", "app.name"}}).value, "Dorvalink Studio");
  // Admitted but not one the shell has: not found, like an unknown command.
  EXPECT_EQ(call("main", {{"cmd", "window.scene_identifier"}}).value, "Command window.scene_identifier not found");
  EXPECT_TRUE(program.seen.empty());  // none of them reached the program
}

TEST_F(Shell, WithoutAnAdmissionCheckEveryBuiltInIsRefused) {
  // Neither admit_builtin nor invoke is set. A missing admission check refuses built-ins with the
  // text of a refusal, and a missing invoke handler makes other commands not found.
  Handlers h;
  HeadlessApp bare(two_windows(), h);
  ASSERT_TRUE(dv::test::succeeded(bare.start()));
  auto r = bare.call("main", Json{{"cmd", "app.version"}}.dump());
  ASSERT_TRUE(r);
  EXPECT_EQ(r->value, "Command app.version not allowed by ACL");
  r = bare.call("main", Json{{"cmd", "anything"}}.dump());
  EXPECT_EQ(r->value, "Command anything not found");
}

TEST_F(Shell, EventsReachOnlyTheWindowsThatListen) {
  EXPECT_TRUE(call("floating", {{"cmd", "event.listen"}, {"args", {{"event", "tick"}}}}).ok);
  app.emit("tick", {{"n", 1}});
  app.emit("other", nullptr);
  // Addressed to main, which has not asked for tick, so it is recorded as an emission but not
  // delivered.
  app.emit_to("main", "tick", 2);
  app.pump();
  ASSERT_EQ(app.deliveries().size(), 1u);
  EXPECT_EQ(app.deliveries()[0].window, "floating");
  EXPECT_EQ(app.deliveries()[0].payload, (Json{{"n", 1}}));

  call("floating", {{"cmd", "event.unlisten"}, {"args", {{"event", "tick"}}}});
  app.emit("tick", 3);
  app.pump();
  EXPECT_EQ(app.deliveries().size(), 1u);
  // The four are tick, other, tick to main, and the tick sent after unlistening; just the first
  // was delivered.
  EXPECT_EQ(app.emissions().size(), 4u);  // every emission is recorded, delivered or not
}

TEST_F(Shell, EventsEmittedFromWorkerThreadsArriveOnThePump) {
  call("main", {{"cmd", "event.listen"}, {"args", {{"event", "connection_data"}}}});
  std::thread([&] {
    for (int i = 0; i < 100; ++i) app.emit("connection_data", i);
  }).join();
  // The worker was joined before this, so all hundred events are waiting; one pump must deliver
  // them in the order they were emitted.
  app.pump();
  ASSERT_EQ(app.deliveries().size(), 100u);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(app.deliveries()[i].payload, i);
}

TEST_F(Shell, PagesCanEmitToEachOther) {
  // A page receives only what it has registered for, so main must listen before floating sends.
  call("main", {{"cmd", "event.listen"}, {"args", {{"event", "floating-detail-update"}}}});
  EXPECT_TRUE(call("floating", {{"cmd", "event.emit_to"},
                                {"args", {{"target", "main"}, {"event", "floating-detail-update"}, {"payload", 7}}}})
                  .ok);
  app.pump();
  ASSERT_EQ(app.deliveries().size(), 1u);
  EXPECT_EQ(app.deliveries()[0].payload, 7);
}

TEST_F(Shell, BuiltInArgumentsAreChecked) {
  EXPECT_EQ(call("main", {{"cmd", "event.listen"}}).value, "command event.listen missing required key event");
  EXPECT_EQ(call("main", {{"cmd", "event.listen"}, {"args", {{"event", 5}}}}).value,
            "invalid args `event` for command `event.listen`: expected a string");
  // AA== is valid Base64 for one zero byte, so the message itself is accepted and the refusal
  // comes from the operation, which needs named arguments.
  EXPECT_EQ(call("main", {{"cmd", "event.listen"}, {"bytes", "AA=="}}).value,
            "command event.listen expected a value for key event but the IPC call used a bytes payload");
}

TEST_F(Shell, ClipboardTextRoundTrips) {
  // Before anything is written the answer is null, not an empty string.
  EXPECT_EQ(call("main", {{"cmd", "clipboard.read_text"}}).value, nullptr);
  EXPECT_TRUE(call("main", {{"cmd", "clipboard.write_text"}, {"args", {{"text", "层 1：键位"}}}}).ok);
  EXPECT_EQ(call("main", {{"cmd", "clipboard.read_text"}}).value, "层 1：键位");
}

TEST_F(Shell, WindowQueriesAnswerForTheCallingWindow) {
  // Changed through the app and not by a message, so the query must report the window's current
  // state.
  app.hide("main");
  EXPECT_EQ(call("main", {{"cmd", "window.is_visible"}}).value, false);
  app.show("main");
  EXPECT_EQ(call("main", {{"cmd", "window.is_visible"}}).value, true);
  // The window options give no size, so this is the size the headless shell reports by default.
  EXPECT_EQ(call("main", {{"cmd", "window.outer_size"}}).value, (Json{{"width", 800.0}, {"height", 600.0}}));
}

TEST_F(Shell, CloseCanBeVetoedByTheWindowEventHandler) {
  Handlers h;
  // The veto and the hiding are separate steps: the veto alone keeps the window in existence, and
  // hide makes it invisible. This is closing to the background, and it applies to main only.
  h.window_event.push_back([](App& a, WindowEvent& e) {
    if (e.kind == WindowEventKind::close_requested && e.label == "main") {
      e.veto_close();
      a.hide("main");
    }
  });
  HeadlessApp vetoing(two_windows(), h);
  ASSERT_TRUE(dv::test::succeeded(vetoing.start()));
  EXPECT_FALSE(vetoing.request_close("main"));
  ASSERT_TRUE(vetoing.window("main"));
  EXPECT_FALSE(vetoing.window("main")->visible);
  EXPECT_TRUE(vetoing.request_close("floating"));
  // No handler objected, so the window is gone altogether and the lookup comes back empty, unlike
  // main, which still exists but is hidden.
  EXPECT_FALSE(vetoing.window("floating"));
}

TEST_F(Shell, DelayedUiWorkRunsOnTheTestsClock) {
  std::vector<int> ran;
  // Queued with the longer delay first, so the order of running has to follow the due time and not
  // the order of the calls.
  app.invoke_on_ui_after(std::chrono::milliseconds(250), [&] { ran.push_back(250); });
  app.invoke_on_ui_after(std::chrono::milliseconds(100), [&] { ran.push_back(100); });
  // At 249 ms only the task due at 100 has run; one more millisecond reaches 250. The clock moves
  // only through advance(), so nothing really waits.
  app.advance(std::chrono::milliseconds(249));
  EXPECT_EQ(ran, std::vector<int>{100});
  app.advance(std::chrono::milliseconds(1));
  EXPECT_EQ(ran, (std::vector<int>{100, 250}));
}

}  // namespace

TEST_F(Shell, AHeldWindowRefusesToCloseUntilLetGo) {
  int handled = 0;
  Handlers h = program.handlers();
  // The comparison adds 1 for each close request that reaches the handlers and 0 for other window
  // events.
  h.window_event.push_back([&](App&, WindowEvent& e) { handled += e.kind == WindowEventKind::close_requested; });
  HeadlessApp held{two_windows(), h};
  ASSERT_TRUE(dv::test::succeeded(held.start()));
  // Sends the operation as the main window, which is therefore the one being held.
  auto guard = [&](const Json& args) {
    return held.call("main", Json{{"cmd", "bridge.close_guard"}, {"args", args}}.dump())
        .value_or(Settled{false, "none"});
  };
  EXPECT_TRUE(guard({{"guard", true}}).ok);
  EXPECT_FALSE(held.request_close("main"));
  EXPECT_TRUE(held.window("main").has_value());
  EXPECT_EQ(handled, 0) << "the handlers never see a refused close";
  EXPECT_TRUE(held.request_close("floating")) << "only the calling window is held";

  const auto bad = guard({{"guard", "yes"}});
  EXPECT_FALSE(bad.ok);
  EXPECT_EQ(bad.value, "invalid args `guard` for command `bridge.close_guard`: expected a boolean");

  EXPECT_TRUE(guard({{"guard", false}}).ok);
  EXPECT_TRUE(held.request_close("main"));
  // The two are the close of floating and that of main after its release; the refused attempt in
  // between added none.
  EXPECT_EQ(handled, 2);
}
