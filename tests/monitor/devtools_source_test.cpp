// Trae and DeepSeek over DevTools against a fake endpoint on a free loopback port (the target list
// over HTTP, Runtime.evaluate over a WebSocket, both with Boost.Beast): the pinned rows as slots, a
// key's click with its check, ids written into page scripts only as string literals, and capped
// answers; DeepSeek's heartbeat checked field by field.
#include <gtest/gtest.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <mutex>
#include <thread>

#include "core/json.hpp"
#include "fake_processes.hpp"
#include "monitor_test_support.hpp"
#include "sources/deepseek_source.hpp"
#include "sources/devtools_client.hpp"
#include "sources/trae_source.hpp"

namespace dv::monitor {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using testing::FakeProcesses;
using testing::FakeProcessView;

// A page with remote debugging: answers each evaluation through `answer(expression)`.
class FakeDevTools {
 public:
  // Runs on the server thread, once for an evaluation request, and what it returns becomes the
  // evaluated value. If it is unset or throws, the exception is caught in serve() and the client
  // gets no reply. A test must set it before the source evaluates anything.
  std::function<Json(const std::string&)> answer;
  std::string list_override;  // served in place of the target list when set

  // Port 0 lets the system pick a free port. The acceptor is already listening when the
  // constructor returns, so port() can be written into a config file at once. The thread starts in
  // the body because serve() uses members declared after thread_, which must exist by then.
  FakeDevTools() : acceptor_(io_, {asio::ip::make_address("127.0.0.1"), 0}) {
    thread_ = std::thread([this] { serve(); });
  }
  // accept() blocks, so setting the flag alone would leave join() waiting forever. The throwaway
  // connection wakes the loop, which then sees the flag and ends before the members it uses are
  // destroyed.
  ~FakeDevTools() {
    stopping_ = true;
    beast::error_code ignored;
    tcp::socket poke(io_);
    poke.connect(acceptor_.local_endpoint(), ignored);
    thread_.join();
  }
  int port() const { return acceptor_.local_endpoint().port(); }
  // Returns a copy under the lock, since the server thread appends to the list. A test's copy
  // therefore does not grow with later calls.
  std::vector<std::string> expressions() {
    std::lock_guard lock(mutex_);
    return expressions_;
  }

 private:
  // Handles one connection at a time and one exchange on it: a plain HTTP request gets the target
  // list, a WebSocket upgrade gets one evaluation answered and is then closed.
  void serve() {
    while (!stopping_) {
      tcp::socket socket(io_);
      beast::error_code ec;
      acceptor_.accept(socket, ec);
      if (ec || stopping_) continue;
      // An exception leaving the thread would end the whole test program. Here a broken request, a
      // failed handshake or a throwing answer costs just that connection, and the loop accepts the
      // next one.
      try {
        beast::flat_buffer buffer;
        http::request<http::string_body> req;
        http::read(socket, buffer, req);
        if (websocket::is_upgrade(req)) {
          websocket::stream<tcp::socket> ws(std::move(socket));
          // The upgrade request has already been read off the socket, so it is handed over here; a
          // plain accept() would wait for a second one.
          ws.accept(req);
          ws.read(buffer);
          const Json request = Json::parse(beast::buffers_to_string(buffer.data()));
          const std::string expression = request["params"]["expression"];
          {
            // Recorded before the answer is computed and sent, so a client that has its reply can
            // rely on finding its script in expressions().
            std::lock_guard lock(mutex_);
            expressions_.push_back(expression);
          }
          // The shape of a Runtime.evaluate reply: the request's id comes back so that the client
          // can match it, and the value sits at result.result.value.
          const Json reply = {{"id", request["id"]},
                              {"result", {{"result", {{"type", "object"}, {"value", answer(expression)}}}}}};
          ws.text(true);
          ws.write(asio::buffer(reply.dump()));
          // The error code overload keeps a client that hangs up first from raising an exception.
          ws.close(websocket::close_code::normal, ec);
          continue;
        }
        http::response<http::string_body> res{http::status::ok, 11};
        const std::string ws_url = "ws://127.0.0.1:" + std::to_string(port()) + "/devtools/page/7";
        // Both default targets carry the same debugger address and differ in URL and title.
        res.body() = !list_override.empty() ? list_override
                                            : Json::array({{{"type", "page"},
                                                            {"url", "file:///app/other.html"},
                                                            {"title", "Other"},
                                                            {"webSocketDebuggerUrl", ws_url}},
                                                           {{"type", "page"},
                                                            {"url", "file:///app/solo-lite.html"},
                                                            {"title", "Agent"},
                                                            {"webSocketDebuggerUrl", ws_url}}})
                                                  .dump();
        // Sets the Content-Length, which tells the client where the body ends without waiting for
        // the connection to close.
        res.prepare_payload();
        http::write(socket, res);
      } catch (const std::exception&) {
      }
    }
  }

  asio::io_context io_;
  tcp::acceptor acceptor_;
  std::thread thread_;
  std::atomic<bool> stopping_{false};
  std::mutex mutex_;
  std::vector<std::string> expressions_;
};

// Builds what the Trae page script returns. The order of the rows is the order of the slots, and
// the status is the page's own number, not a slot state.
Json pinned_rows(const std::vector<std::pair<std::string, int>>& rows) {
  Json tasks = Json::array();
  for (const auto& [id, status] : rows) tasks.push_back({{"id", id}, {"title", "Task " + id}, {"status", status}});
  return {{"mode", "Agent"}, {"tasks", tasks}};
}

// An app's page behind the fake endpoint, its processes and the monitor's log.
struct AppPage : ::testing::Test {
  // Declaration order matters: the log refers to the clock and the view to the process table. The
  // page comes last, so its thread is joined before the other members here go away.
  testing::TempDir dir;
  ManualClock clock{test::tp("2026-12-16T09:00:00Z")};
  MonitorLog log{dir.path / "monitor.log", "", clock};
  FakeProcesses procs{clock};
  FakeProcessView view{procs};
  FakeDevTools page;

  std::string log_text() { return test::read_text(dir.path / "monitor.log"); }
};

struct Trae : AppPage {
  SourceHealthBook health{clock, log};
  TraeSource source{dir.path / "observer.json", view, health, clock, log};

  void SetUp() override {
    // The port is known only at run time, so the file is written here, after the source has been
    // constructed with its path.
    test::write_text(dir.path / "observer.json", R"({"version":1,"exePath":"/opt/trae/Trae CN.exe","port":)" +
                                                     std::to_string(page.port()) +
                                                     R"(,"shortcutPath":null,"shortcutTarget":null})");
    // The process name is the file name of exePath without its extension.
    procs.add("Trae CN", clock.wall());
  }
};

TEST_F(Trae, PinnedRowsOfTheAgentPageBecomeTheSlots) {
  page.answer = [](const std::string&) { return pinned_rows({{"s-1", 3}, {"s-2", 5}}); };
  const HarnessSnapshot s = source.snapshot();
  EXPECT_TRUE(health.health("trae").ok) << health.health("trae").error;
  EXPECT_EQ(s.win, 2);
  // Row status 3 becomes state 1 and status 5 becomes state 2; the two slots without a row show 3.
  EXPECT_EQ(s.states, (std::array<int, 4>{1, 2, 3, 3}));
  ASSERT_EQ(s.tasks.size(), 2u);
  EXPECT_EQ(s.tasks[0]["id"], "s-1");
  EXPECT_EQ(s.tasks[1]["title"], "Task s-2");

  // A title cut at 120 characters does not end in the blank before the cut.
  page.answer = [](const std::string&) {
    // Without its leading blank the title is 119 x, a blank and "tail". The 120-character cut
    // falls right after that blank, which is dropped too, leaving 119 characters.
    return Json{{"mode", "Agent"},
                {"tasks", {{{"id", "s-1"}, {"title", " " + std::string(119, 'x') + " tail"}, {"status", 3}}}}};
  };
  EXPECT_EQ(source.snapshot().tasks.at(0)["title"], std::string(119, 'x'));

  // Anything the rules do not understand gives no slots and a health text, never half a list.
  for (const Json& bad : {pinned_rows({{"s 1", 3}}), pinned_rows({{"a", 3}, {"a", 5}}), pinned_rows({{"a", 4}}),
                          Json{{"error", "pinned view unavailable"}}, Json("text")}) {
    // The bad answers are, in turn, an id with a blank in it, the same id twice, the unknown
    // status 4, an error reported by the script, and a value that is no object.
    page.answer = [&](const std::string&) { return bad; };
    EXPECT_EQ(source.snapshot().win, 0) << bad;
    EXPECT_FALSE(health.health("trae").ok);
  }
}

TEST_F(Trae, AKeyClicksThePinnedRowAndChecksItIsSelected) {
  std::string selected;
  // Tells the scripts apart by a piece of their text. The click sets the selection that the later
  // check reads, so the check can succeed only after a click; any other script gets the row list.
  page.answer = [&](const std::string& expression) -> Json {
    if (expression.find("item.click()") != std::string::npos) {
      selected = "s-2";
      return {{"clicked", true}, {"id", "s-2"}};
    }
    if (expression.find("taskItemSelected") != std::string::npos) return selected;
    return pinned_rows({{"s-1", 3}, {"s-2", 5}});
  };
  EXPECT_TRUE(source.open_pinned(2));
  EXPECT_NE(log_text().find("K:2 TRAE 已切换至目标置顶会话"), std::string::npos);
  const auto sent = page.expressions();
  // Three scripts for one key: list the rows, click the second, check the selection. Keys count
  // from 1, so key 2 is s-2 and its click script is sent[1].
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_NE(sent[1].find("const n = 2, id = \"s-2\";"), std::string::npos);  // the id as a string literal

  EXPECT_FALSE(source.open_pinned(3));
  EXPECT_NE(log_text().find("K:3 TRAE 未切换会话：当前只有 2 个置顶会话"), std::string::npos);
}

TEST_F(Trae, NoPageOrAnOverlongAnswerGivesNothing) {
  page.list_override = R"([{"type":"page","url":"file:///solo-lite.html","title":"Agent",)"
                       R"("webSocketDebuggerUrl":"ws://198.51.100.7:9222/devtools/page/1"}])";
  page.answer = [](const std::string&) { return pinned_rows({{"s-1", 3}}); };
  EXPECT_EQ(source.snapshot().win, 0);  // a debugger address off the loopback is never followed
  page.list_override.clear();
  // The answer is well-formed JSON, so its size of over 100,000 characters is what leaves the
  // result without a value.
  page.answer = [](const std::string&) { return Json{{"mode", "Agent"}, {"pad", std::string(100'000, 'x')}}; };
  EXPECT_FALSE(evaluate_in_page(page.port(), "1", DevToolsApp::trae).value);
  EXPECT_EQ(script_literal("a\"b\\c\xE2\x80\xA8</script>"), R"("a\"b\\c\u2028</script>")");
}

// The heartbeat the DeepSeek plug-in writes: four states, the slots in use, today's tokens, tasks.
Json heartbeat(int pid, std::int64_t at) {
  // A heartbeat that passes all checks, as the base for spoiled ones. Its parts agree: win 2, two
  // tasks, and state 3 in both unused slots. The second task has no project or activity, which is
  // allowed.
  return {{"version", 2},
          {"source", "deepseek-desktop-plugin"},
          {"at", at},
          {"pid", pid},
          {"states", {1, 0, 3, 3}},
          {"win", 2},
          {"daily", 1234},
          {"tasks",
           {{{"id", "s-1"}, {"title", "Plan the release"}, {"project", "shop"}, {"activity", "Thinking"}},
            {{"id", "s-2"}, {"title", "Fix the build"}}}}};
}

struct DeepSeek : AppPage {
  DeepSeekSource source{dir.path / "deepseek-desktop.json", dir.path / "navigation.json", view, clock, log};
  // The process id goes into the heartbeat as its writer, which must be a running process.
  int host = procs.add("DeepSeek Harness", clock.wall());

  void SetUp() override {
    test::write_text(dir.path / "navigation.json",
                     R"({"version":1,"exePath":"/opt/deepseek/DeepSeek Harness.exe","port":)" +
                         std::to_string(page.port()) + R"(,"shortcutPath":""})");
    // Replaces the default targets, whose URLs belong to the Trae page, with one for DeepSeek.
    page.list_override =
        Json::array({{{"type", "page"},
                      {"url", "dsh-app://app/"},
                      {"title", "DeepSeek"},
                      {"webSocketDebuggerUrl", "ws://127.0.0.1:" + std::to_string(page.port()) + "/devtools/page/3"}}})
            .dump();
    write_heartbeat(heartbeat(host, now_ms() - 1000));
  }
  // Uses the same clock as the source, so a heartbeat's age in a test is exactly the difference
  // written into it.
  std::int64_t now_ms() const { return to_ms(clock.wall()); }
  void write_heartbeat(const Json& j) { test::write_text(dir.path / "deepseek-desktop.json", j.dump()); }
};

TEST_F(DeepSeek, TheHeartbeatIsTakenOnlyWhenEveryFieldHolds) {
  const HarnessSnapshot s = source.snapshot();
  ASSERT_TRUE(s.health && s.health->ok);
  EXPECT_EQ(s.states, (std::array<int, 4>{1, 0, 3, 3}));
  EXPECT_EQ(s.win, 2);
  EXPECT_EQ(s.daily, 1234);
  ASSERT_EQ(s.tasks.size(), 2u);
  EXPECT_EQ(s.tasks[0]["title"], "Plan the release");
  EXPECT_EQ(s.tasks[1]["id"], "s-2");

  // A title cut at 120 characters does not end in the blank before the cut.
  Json long_title = heartbeat(host, now_ms() - 1000);
  // The text before the cut is 119 x and a blank, 120 characters, so 119 remain.
  long_title["tasks"][0]["title"] = std::string(119, 'x') + " tail";
  write_heartbeat(long_title);
  EXPECT_EQ(source.snapshot().tasks.at(0)["title"], std::string(119, 'x'));
  write_heartbeat(heartbeat(host, now_ms() - 1000));

  // Each entry spoils one rule of a good heartbeat, so the name printed on failure points at the
  // check that let it through. An age of 1 s is accepted elsewhere in this test, 16 s is not.
  const std::pair<const char*, std::function<void(Json&)>> faults[] = {
      {"old version", [](Json& j) { j["version"] = 1; }},
      {"other writer", [](Json& j) { j["source"] = "someone"; }},
      {"16 s old", [&](Json& j) { j["at"] = now_ms() - 16'000; }},
      {"from the future", [&](Json& j) { j["at"] = now_ms() + 1000; }},
      {"writer gone", [](Json& j) { j["pid"] = 99'999; }},
      {"three states",
       [](Json& j) {
         j["states"] = {1, 0, 3};
       }},
      {"state 4", [](Json& j) { j["states"][0] = 4; }},
      {"unused slot not 3", [](Json& j) { j["states"][3] = 0; }},
      {"win 5", [](Json& j) { j["win"] = 5; }},
      {"tokens as a fraction", [](Json& j) { j["daily"] = 12.5; }},
      {"negative tokens", [](Json& j) { j["daily"] = -1; }},
      {"tasks and win disagree",
       [](Json& j) {
         // The second state is changed along with win so that slots and win still agree; what
         // remains wrong is two tasks against a win of 1.
         j["win"] = 1;
         j["states"][1] = 3;
       }},
      {"id with a quote", [](Json& j) { j["tasks"][0]["id"] = "s\"1"; }},
  };
  for (const auto& [what, spoil] : faults) {
    // Starts from a fresh heartbeat in each round, so faults do not add up.
    Json j = heartbeat(host, now_ms() - 1000);
    spoil(j);
    write_heartbeat(j);
    const HarnessSnapshot bad = source.snapshot();
    EXPECT_EQ(bad.win, 0) << what;
    EXPECT_EQ(bad.states, (std::array<int, 4>{3, 3, 3, 3})) << what;
    ASSERT_TRUE(bad.health) << what;
    EXPECT_EQ(bad.health->error, kDeepSeekDisconnected) << what;
  }
}

TEST_F(DeepSeek, AKeyClicksThePinnedSessionAndChecksItIsSelected) {
  std::string selected;
  page.answer = [&](const std::string& expression) -> Json {
    if (expression.find("row.click()") != std::string::npos) {
      selected = "session:s-2";
      return {{"clicked", true}, {"id", "s-2"}};
    }
    return selected;
  };
  EXPECT_TRUE(source.open_pinned(2));
  EXPECT_NE(log_text().find("K:2 DeepSeek 已切换至目标置顶会话"), std::string::npos);
  const auto sent = page.expressions();
  // Two scripts here against three for Trae: the session id comes from the heartbeat, so no list
  // is requested from the page.
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_NE(sent[0].find(R"(const key = "session:s-2";)"), std::string::npos);  // the id as a string literal

  // A page that never shows the row selected: no success claimed.
  selected.clear();
  // The click is reported as done on the right id, so the refusal comes from the selection check
  // alone.
  page.answer = [](const std::string& expression) -> Json {
    return expression.find("row.click()") != std::string::npos ? Json{{"clicked", true}, {"id", "s-1"}} : Json("");
  };
  EXPECT_FALSE(source.open_pinned(1));
  EXPECT_NE(log_text().find("K:1 DeepSeek 未切换会话：点击后未选中目标置顶会话"), std::string::npos);
  // The heartbeat has two tasks, so slot 3 has no session to open.
  EXPECT_FALSE(source.open_pinned(3));
  EXPECT_NE(log_text().find("K:3 DeepSeek 未切换会话：目标置顶会话不存在或观察器未连接"), std::string::npos);

  // The heartbeat still names a session for slot 1; what is missing now is the file holding the
  // debugging port, and the log text tells the user how to start the app instead.
  std::filesystem::remove(dir.path / "navigation.json");
  EXPECT_FALSE(source.open_pinned(1));
  EXPECT_NE(log_text().find("K:1 DeepSeek 未切换会话：请从 DeepSeek Dorvalink Monitor 快捷方式启动"),
            std::string::npos);
}

}  // namespace
}  // namespace dv::monitor
