// The HTTP service over a real loopback socket: routes, heads, origins, Host, and clients that
// misbehave.
#include "service/http_service.hpp"

#include <gtest/gtest.h>

#include <boost/asio.hpp>
#include <fstream>
#include <functional>
#include <thread>
#include <vector>

#include "core/files.hpp"
#include "http_client.hpp"
#include "support/eventually.hpp"
#include "temp_home.hpp"

namespace dv::monitor {
namespace {

using testing::body_of;
using testing::get;
using testing::http_exchange;
using testing::TempDir;

// Runs an `HttpService` on a thread of its own over files in a temporary folder and talks to it
// through real loopback sockets, while the rules for routes, origins and hosts are checked as
// plain functions. `SetUp` writes the files but starts nothing: each test first calls one of the
// start methods, which fill in the configuration, create the service and set `port`, and only then
// connects. `TearDown` ends the thread. Time-outs and table size are chosen per test so that only
// the limit under test can act.
struct Service : ::testing::Test {
  // Declared before `paths`, which is built from its path.
  TempDir dir;
  MonitorPaths paths{dir.path};
  std::unique_ptr<HttpService> service;
  std::thread thread;
  std::uint16_t port = 0;

  void start(bool dev = false, std::chrono::milliseconds timeout = std::chrono::milliseconds(2000)) {
    start_with([&](HttpServiceConfig& c) {
      c.allow_dev_origins = dev;
      c.read_timeout = timeout;
    });
  }
  void start_with(const std::function<void(HttpServiceConfig&)>& adjust) {
    // Port 0 lets the system pick a free one, so tests do not collide; the real number is read
    // back from the service below.
    HttpServiceConfig config{paths, 0, "dorvalink"};
    adjust(config);
    service = std::make_unique<HttpService>(config);
    // The constructor has already bound the port (a taken one makes it throw), so the number is
    // known before the thread runs.
    port = service->port();
    thread = std::thread([this] { service->run(); });
  }
  void SetUp() override {
    // The two thread lists are in the file but must not show up in the answer to "/daily", which
    // is {"daily":5,"mode":"codex"}.
    write_file_atomic(paths.daily(), R"({"daily":5,"threads":["t1"],"wb_threads":["w1"],"mode":"codex"})");
    write_file_atomic(paths.live(), R"({"mode":"auto"})");
    // Written with a BOM, which the "/history" answer must not carry.
    write_file_atomic(paths.daily_history(), "\xEF\xBB\xBF{\"2025-05-01\":{\"codex\":10,\"wb\":5,\"total\":15}}");
    write_file_atomic(paths.harness_history(), R"({"2025-05-01":{"total":15}})");
  }
  void TearDown() override {
    // `stop` has to come before `join`, which waits for `run` to return. Both checks cover a test
    // that ended before its service or thread existed.
    if (service) service->stop();
    if (thread.joinable()) thread.join();
  }
  // A table of `places`, with time-outs no test connection reaches.
  void start_with_table(std::size_t places) {
    start_with([places](HttpServiceConfig& c) {
      c.read_timeout = std::chrono::milliseconds(60000);
      c.request_timeout = std::chrono::milliseconds(60000);
      c.max_connections = places;
    });
  }
  std::string host() const { return "Host: 127.0.0.1:" + std::to_string(port) + "\r\n"; }
};

TEST(HttpRules, RoutesByCaseInsensitivePrefix) {
  struct Case {
    const char* target;
    Route route;
  } cases[] = {{"/live?t=1", Route::live},
               {"/LIVE", Route::live},
               {"/livefoo", Route::live},
               {"/history", Route::history},
               {"/harness-history", Route::harness_history},
               {"/History?x", Route::history},
               {"/", Route::daily},
               {"/daily", Route::daily},
               {"/x/live", Route::daily},
               {"", Route::daily}};
  // The prefix counts from the first character, so "/livefoo" is live but "/x/live" is not.
  // Whatever matches no prefix, the empty target included, goes to daily.
  for (const auto& c : cases) EXPECT_EQ(route_for(c.target), c.route) << c.target;
}

TEST(HttpRules, AllowsOnlyTheAppOrigins) {
  struct Case {
    const char* origin;
    bool release, dev;
  } cases[] = {
      {"dorvalink://localhost", true, true},
      {"DORVALINK://LOCALHOST", true, true},
      {"http://dorvalink.localhost", true, true},
      {"https://dorvalink.localhost", true, true},
      {"http://localhost:5173", false, true},
      {"http://127.0.0.1:5173", false, true},
      {"null", false, false},
      {"http://evil.example", false, false},
      {"dorvalink://localhost.evil", false, false},
      {"", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(origin_allowed(c.origin, "dorvalink", false), c.release) << c.origin;
    EXPECT_EQ(origin_allowed(c.origin, "dorvalink", true), c.dev) << c.origin;
  }
  EXPECT_TRUE(host_allowed("127.0.0.1:9753", 9753));
  EXPECT_TRUE(host_allowed("LOCALHOST:9753", 9753));
  // The port is part of the match: a missing or different one is refused, and 97530 shows that
  // beginning with the right text is not enough.
  for (const char* h : {"evil.example:9753", "127.0.0.1", "localhost:80", "", "127.0.0.1:97530"})
    EXPECT_FALSE(host_allowed(h, 9753)) << h;
}

TEST_F(Service, ServesEachRouteWithExactHeads) {
  start();
  // Compares the whole response, head included, for a request without an Origin line.
  EXPECT_EQ(get(port, "/live?t=1"), response_ok(R"({"mode":"auto"})", std::nullopt));
  EXPECT_EQ(body_of(get(port, "/LIVE")), R"({"mode":"auto"})");
  EXPECT_EQ(body_of(get(port, "/harness-history")), R"({"2025-05-01":{"total":15}})");
  EXPECT_EQ(body_of(get(port, "/history")), R"({"2025-05-01":{"codex":10,"wb":5,"total":15}})");
  EXPECT_EQ(body_of(get(port, "/")), R"({"daily":5,"mode":"codex"})");
  EXPECT_EQ(body_of(get(port, "/daily")), R"({"daily":5,"mode":"codex"})");
  // An allowed origin is echoed back, with "Vary: Origin" because the answer now depends on that
  // header. The length 15 is that of {"mode":"auto"}.
  EXPECT_EQ(
      get(port, "/live", "Origin: dorvalink://localhost\r\n"),
      "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nAccess-Control-Allow-Origin: dorvalink://localhost\r\n"
      "Vary: Origin\r\nCache-Control: no-store\r\nContent-Length: 15\r\nConnection: close\r\n\r\n{\"mode\":\"auto\"}");
}

TEST_F(Service, ServesEachFileAsItIsNow) {
  start();
  struct Case {
    std::filesystem::path file;
    std::string target, before, after;
  } cases[] = {
      {paths.live(), "/live", R"({"mode":"auto"})", R"({"mode":"odd"})"},
      {paths.daily(), "/daily", R"({"daily":5,"mode":"codex"})", R"({"daily":6,"mode":"codex"})"},
      {paths.harness_history(), "/harness-history", R"({"2025-05-01":{"total":15}})", R"({"2025-05-01":{"total":16}})"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(body_of(get(port, c.target)), c.before) << c.target;
    // Replaced by a file of the same size and the same last-write time: still another file.
    const auto written = std::filesystem::last_write_time(c.file);
    // For the daily file `before` and `after` are answers, not contents: the file also needs the
    // thread lists that the service leaves out.
    const std::string text =
        c.file == paths.daily() ? R"({"daily":6,"threads":["t1"],"wb_threads":["w1"],"mode":"codex"})" : c.after;
    write_file_replace(c.file, text);
    // Puts the old time back, so a service that went by the time alone would go on serving the old
    // text.
    std::filesystem::last_write_time(c.file, written);
    EXPECT_EQ(body_of(get(port, c.target)), c.after) << c.target;
    // A file that has gone must give "{}", not the contents served last.
    std::filesystem::remove(c.file);
    EXPECT_EQ(body_of(get(port, c.target)), "{}") << c.target;
  }
}

// A reader that keeps the old file open (a tail of live.json) hides nothing from the service: each
// file put in its place, and each write in place, is served at the next request.
TEST_F(Service, ServesEveryReplacementWhileTheOldFileIsHeldOpen) {
  start();
  EXPECT_EQ(body_of(get(port, "/live")), R"({"mode":"auto"})");
  // Keeps the first file alive without a name once another takes its place; the service must
  // follow the path, not that file.
  std::ifstream held(paths.live());
  for (const char* mode : {"one", "two", "three"}) {
    write_file_atomic(paths.live(), std::string(R"({"mode":")") + mode + "\"}");
    EXPECT_EQ(body_of(get(port, "/live")), std::string(R"({"mode":")") + mode + "\"}");
  }
  // This one changes the file in place instead of replacing it. The added blank comes back in the
  // body, so "/live" passes the contents on unchanged.
  std::ofstream(paths.live(), std::ios::app) << " ";
  EXPECT_EQ(body_of(get(port, "/live")), R"({"mode":"three"} )");
}

TEST_F(Service, MissingAndUnparsableFiles) {
  std::filesystem::remove(paths.live());
  // Cut off in the middle, so there is no object to take the thread lists out of; the text is
  // expected back as it stands.
  write_file_atomic(paths.daily(), "{\"daily\": 5,");
  start();
  EXPECT_EQ(body_of(get(port, "/live")), "{}");
  EXPECT_EQ(body_of(get(port, "/daily")), "{\"daily\": 5,");
}

TEST_F(Service, RefusesForeignOriginsHostsAndMethods) {
  start();
  const std::string forbidden = "HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
  const std::string not_allowed =
      "HTTP/1.1 405 Method Not Allowed\r\nAllow: GET\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
  // The cases also fix the order of the checks: a POST from a foreign origin gets 403, and only
  // one from an allowed origin gets as far as 405. The request in HTTP/1.0 is refused because it
  // names no Host, and port 5173 because `start` leaves development origins off.
  struct Case {
    std::string request, answer;
  } cases[] = {
      {"GET /live HTTP/1.1\r\n" + host() + "Origin: null\r\n\r\n", forbidden},
      {"GET /live HTTP/1.1\r\n" + host() + "Origin: http://localhost:5173\r\n\r\n", forbidden},
      {"GET /live HTTP/1.1\r\nHost: evil.example:" + std::to_string(port) + "\r\n\r\n", forbidden},
      {"GET /live HTTP/1.0\r\n\r\n", forbidden},
      {"POST /live HTTP/1.1\r\n" + host() + "Origin: dorvalink://localhost\r\nContent-Length: 3\r\n\r\nabc",
       not_allowed},
      {"POST /live HTTP/1.1\r\n" + host() + "Origin: http://evil.example\r\nContent-Length: 0\r\n\r\n", forbidden},
      {"OPTIONS /live HTTP/1.1\r\n" + host() + "Origin: dorvalink://localhost\r\n\r\n", not_allowed},
      // A second Host or Origin line is refused, whichever comes first and even when both agree.
      {"GET /live HTTP/1.1\r\n" + host() + "Origin: dorvalink://localhost\r\nOrigin: http://evil.example\r\n\r\n",
       forbidden},
      {"GET /live HTTP/1.1\r\n" + host() + "Origin: dorvalink://localhost\r\nOrigin: dorvalink://localhost\r\n\r\n",
       forbidden},
      {"GET /live HTTP/1.1\r\n" + host() + "Host: evil.example:" + std::to_string(port) + "\r\n\r\n", forbidden},
      {"GET /live HTTP/1.1\r\n" + host() + host() + "\r\n", forbidden},
  };
  for (const auto& c : cases) EXPECT_EQ(http_exchange(port, c.request), c.answer) << c.request;
}

TEST_F(Service, DevelopmentOriginsOnlyInDevelopmentBuilds) {
  start(true);
  const auto r = get(port, "/live", "Origin: http://127.0.0.1:5173\r\n");
  EXPECT_NE(r.find("Access-Control-Allow-Origin: http://127.0.0.1:5173\r\n"), std::string::npos) << r;
}

TEST_F(Service, AnswersContinueAndDiscardsTheBody) {
  start();
  const std::string body(10000, 'x');
  // The body is sent at once, without waiting for the interim answer. The service has to read it
  // all the same: closing a socket with unread bytes can reset the connection and lose the answer.
  const auto r = http_exchange(port, "GET /live HTTP/1.1\r\n" + host() + "Expect: 100-continue\r\nContent-Length: " +
                                         std::to_string(body.size()) + "\r\n\r\n" + body);
  EXPECT_TRUE(r.starts_with("HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\n")) << r;
  // `body_of` cuts at the first blank line, which here ends the interim answer, so that part is
  // taken off first.
  EXPECT_EQ(body_of(r.substr(std::string(kContinue).size())), R"({"mode":"auto"})");
}

TEST_F(Service, ASilentClientDoesNotStallTheOthers) {
  // The read time-out is a minute, so the answer below cannot be owed to the silent client having
  // been cut.
  start(false, std::chrono::milliseconds(60000));
  boost::asio::io_context io;
  boost::asio::ip::tcp::socket silent(io);
  silent.connect({boost::asio::ip::make_address_v4("127.0.0.1"), port});
  boost::asio::write(silent, boost::asio::buffer(std::string("GET /live HTTP/1.1\r\n")));  // and never more
  EXPECT_EQ(body_of(get(port, "/live")), R"({"mode":"auto"})");
}

TEST_F(Service, ASilentClientIsCutAtTheReadTimeout) {
  start(false, std::chrono::milliseconds(100));
  boost::asio::io_context io;
  boost::asio::ip::tcp::socket silent(io);
  silent.connect({boost::asio::ip::make_address_v4("127.0.0.1"), port});
  char c;
  boost::system::error_code ec;
  // This client never sends a byte, so the read time-out of 100 ms is what ends the wait.
  const size_t n = silent.read_some(boost::asio::buffer(&c, 1), ec);  // returns once the server gives up
  EXPECT_EQ(n, 0u);
  EXPECT_TRUE(ec);
}

TEST_F(Service, ATrickledRequestIsCutAtItsDeadlineFromTheFirstByte) {
  start_with([](HttpServiceConfig& c) {
    // Far longer than the request deadline of 200 ms, so a cut within the first moments can only
    // come from the latter.
    c.read_timeout = std::chrono::milliseconds(60000);
    c.request_timeout = std::chrono::milliseconds(200);
  });
  boost::asio::io_context io;
  boost::asio::ip::tcp::socket trickle(io);
  trickle.connect({boost::asio::ip::make_address_v4("127.0.0.1"), port});
  // The blank line that would end the head is left out here and in the loop, so the request never
  // becomes complete.
  boost::asio::write(trickle, boost::asio::buffer("GET /live HTTP/1.1\r\n" + host()));
  trickle.non_blocking(true);
  // A header line every 20 ms, for at most the read time-out: each one would restart a deadline
  // that counted from the last byte.
  std::string got;
  bool cut = false;
  // 3000 rounds of 20 ms make the 60 s of the read time-out; the loop normally ends long before,
  // at the cut.
  for (int line = 0; line < 3000 && !cut; ++line) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    boost::system::error_code ec;
    char buf[256];
    for (;;) {
      const std::size_t n = trickle.read_some(boost::asio::buffer(buf), ec);
      got.append(buf, n);
      if (ec) break;
    }
    // The inner loop stops at an error in any case: `would_block` means open with nothing to read,
    // anything else that the connection has ended.
    if (ec != boost::asio::error::would_block) cut = true;
    boost::asio::write(trickle, boost::asio::buffer(std::string("X-Slow: 1\r\n")), ec);
    // The close may also show first in the write, so a failure there counts as the cut too.
    if (ec) cut = true;
  }
  EXPECT_TRUE(cut);
  EXPECT_EQ(got, "");
  EXPECT_EQ(body_of(get(port, "/live")), R"({"mode":"auto"})");
}

using Socket = boost::asio::ip::tcp::socket;

// Whether the service has closed `s` (to which nothing more is sent), looked at without waiting.
bool closed_now(Socket& s) {
  // Stays set after the call, which is why `finish_request` switches the socket back to blocking
  // before it reads.
  s.non_blocking(true);
  char c;
  boost::system::error_code ec;
  s.read_some(boost::asio::buffer(&c, 1), ec);
  // A byte that arrived, or nothing yet, means open; only another error, such as end of file,
  // means closed.
  return ec && ec != boost::asio::error::would_block;
}

// The rest of a request begun with its request line, and the body of the answer.
std::string finish_request(Socket& s, const std::string& rest) {
  s.non_blocking(false);
  boost::asio::write(s, boost::asio::buffer(rest));
  std::string got;
  char buf[4096];
  boost::system::error_code ec;
  for (;;) {
    const std::size_t n = s.read_some(boost::asio::buffer(buf), ec);
    got.append(buf, n);
    // The service closes after each answer, so the end of the stream marks the end of the answer.
    if (ec) break;
  }
  return body_of(got);
}

TEST_F(Service, AFullTableMakesRoomByClosingTheOneIdleLongest) {
  // With two places, 0 and 1 fill the table, 2 takes the place of 0, and the request of `get`
  // below takes that of 1. That leaves 2 to be served at the end.
  start_with_table(2);
  boost::asio::io_context io;
  std::vector<boost::asio::ip::tcp::socket> waiting;
  for (int i = 0; i < 3; ++i) {
    // Each sends the start of a request, so the system hands them over in this order.
    auto& s = waiting.emplace_back(io);
    s.connect({boost::asio::ip::make_address_v4("127.0.0.1"), port});
    boost::asio::write(s, boost::asio::buffer(std::string("GET /live HTTP/1.1\r\n")));
  }
  EXPECT_EQ(body_of(get(port, "/live")), R"({"mode":"auto"})");
  char c;
  boost::system::error_code ec;
  EXPECT_EQ(waiting[0].read_some(boost::asio::buffer(&c, 1), ec), 0u);  // returns once it was closed
  // End of file means an orderly close; a reset would give a different error.
  EXPECT_EQ(ec, boost::asio::error::eof);
  // The one taken in its place is still served.
  EXPECT_EQ(finish_request(waiting[2], host() + "\r\n"), R"({"mode":"auto"})");
}

// Connections that send nothing make room for each other and for requests on their way, never the
// other way round: each silent newcomer here closes the silent one before it, a sending one takes
// the place of the last silent one, and a silent one finding only senders is closed itself.
TEST_F(Service, ARequestOnItsWayIsNeverClosedToMakeRoomForASilentConnection) {
  start_with_table(2);
  boost::asio::io_context io;
  const auto connect = [&] {
    Socket s(io);
    s.connect({boost::asio::ip::make_address_v4("127.0.0.1"), port});
    return s;
  };
  const std::string line = "GET /live HTTP/1.1\r\n";
  Socket a = connect();
  boost::asio::write(a, boost::asio::buffer(line));
  // Handed over after their silence, in an order of the system's.
  Socket s1 = connect(), s2 = connect();
  // The service closes on its own thread some time after the connect, so the test looks repeatedly
  // instead of once.
  EXPECT_TRUE(dv::test::eventually([&] { return closed_now(s1) || closed_now(s2); }));
  // A closed connection stays closed, so asking again gives a steady answer: if `s1` has gone,
  // `s2` holds the place.
  Socket& kept = closed_now(s1) ? s2 : s1;
  Socket b = connect();
  // Having sent its request line, `b` counts as a sender and takes the place of `kept`; from here
  // on both places belong to senders.
  boost::asio::write(b, boost::asio::buffer(line));
  EXPECT_TRUE(dv::test::eventually([&] { return closed_now(kept); }));
  Socket s3 = connect();
  EXPECT_TRUE(dv::test::eventually([&] { return closed_now(s3); }));
  // Full answers for both show that neither `a` nor `b` was closed while the silent ones came and
  // went.
  EXPECT_EQ(finish_request(a, host() + "\r\n"), R"({"mode":"auto"})");
  EXPECT_EQ(finish_request(b, host() + "\r\n"), R"({"mode":"auto"})");
}

TEST_F(Service, GarbageAndHugeHeadsEndOnlyThatConnection) {
  start();
  // `http_exchange` returns only once the connection has ended, so the empty text means closed
  // without any answer, not even an error status.
  EXPECT_EQ(http_exchange(port, "\x01\x02 not http\r\n\r\n"), "");
  // A single header line of 20000 characters is more than the service takes for a head.
  EXPECT_EQ(http_exchange(port, "GET /live HTTP/1.1\r\nX: " + std::string(20000, 'a') + "\r\n\r\n"), "");
  EXPECT_EQ(body_of(get(port, "/live")), R"({"mode":"auto"})");
}

TEST_F(Service, BindingATakenPortFails) {
  start();
  // The service of the fixture still holds `port`, so the second one must fail in its constructor,
  // before any `run`.
  EXPECT_THROW(HttpService(HttpServiceConfig{paths, port, "dorvalink"}), std::system_error);
}

}  // namespace
}  // namespace dv::monitor
