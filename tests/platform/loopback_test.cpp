/*
 * Tests the small loopback HTTP client and the port helpers against real sockets on 127.0.0.1.
 * Each Server accepts on its own thread and sends a canned reply, so a test chooses the exact
 * bytes, the delay and the number of connections. Failures of the client come back as an empty
 * optional, whatever their cause.
 */
#include "platform/loopback.hpp"

#include <gtest/gtest.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/asio/write.hpp>

#include <thread>

#include "support/expected.hpp"

using namespace dv::platform;
using namespace std::chrono_literals;
namespace asio = boost::asio;
using tcp = asio::ip::tcp;

namespace {

// A listener on a free loopback port that answers each connection with `reply` (after `delay`).
struct Server {
  asio::io_context io;
  // Port 0 lets the system choose a free one, which port() reads back. The acceptor is built from
  // io and so must stay declared after it.
  tcp::acceptor acceptor{io, tcp::endpoint(asio::ip::make_address_v4("127.0.0.1"), 0)};
  std::thread thread;
  std::string last_request;

  Server(std::string reply, std::chrono::milliseconds delay = 0ms, int connections = 1) {
    thread = std::thread([this, reply, delay, connections] {
      for (int i = 0; i < connections; ++i) {
        tcp::socket socket(io);
        boost::system::error_code ec;
        acceptor.accept(socket, ec);
        if (ec) return;
        asio::streambuf buf;
        asio::read_until(socket, buf, "\r\n\r\n", ec);
        // Stored before the reply is sent, so a test that has received the reply finds its request
        // here.
        last_request.assign(asio::buffers_begin(buf.data()), asio::buffers_end(buf.data()));
        std::this_thread::sleep_for(delay);
        asio::write(socket, asio::buffer(reply), ec);
      }
    });
  }
  ~Server() {
    boost::system::error_code ec;
    acceptor.close(ec);
    // A std::thread that is still joinable when destroyed ends the program, and this one uses the
    // members above.
    thread.join();
  }
  std::uint16_t port() const { return acceptor.local_endpoint().port(); }
};

}  // namespace

TEST(Loopback, GetReturnsTheBodyWhateverTheStatus) {
  Server ok("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\n[]");
  EXPECT_EQ(loopback_http_get(ok.port(), "/json/list", 2000ms), "[]");
  EXPECT_NE(ok.last_request.find("GET /json/list HTTP/1.1\r\n"), std::string::npos);
  EXPECT_NE(ok.last_request.find("Host: 127.0.0.1:" + std::to_string(ok.port())), std::string::npos);
  // The chunked body is one chunk of 3 bytes and the closing chunk of size 0; the framing must not
  // show up in the result.
  Server missing("HTTP/1.1 404 Not Found\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n0\r\n\r\n");
  EXPECT_EQ(loopback_http_get(missing.port(), "/json/list", 2000ms), "abc");
}

TEST(Loopback, SilenceGarbageOversizeAndNoListenerGiveNothing) {
  {
    Server slow("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\n[]", 1500ms);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(loopback_http_get(slow.port(), "/", 200ms), std::nullopt);
    // Less than the server's delay of 1500ms, so the client must have given up by its own 200ms
    // limit and not through the late reply.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1400ms);
  }
  Server garbage("not http at all\r\n\r\n");
  EXPECT_EQ(loopback_http_get(garbage.port(), "/", 2000ms), std::nullopt);
  // The body is 100 bytes and the limit below is 99, so a single byte too many gives nothing
  // instead of a shortened body.
  Server big("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n" + std::string(100, 'x'));
  EXPECT_EQ(loopback_http_get(big.port(), "/", 2000ms, 99), std::nullopt);
  // The port was just picked as free and the test opens no listener on it.
  const auto free_port = pick_loopback_port().value();
  EXPECT_EQ(loopback_http_get(free_port, "/", 2000ms), std::nullopt);
}

TEST(Loopback, PortsArePickedFreeAndTakenOnesAreSeen) {
  const auto picked = pick_loopback_port();
  ASSERT_TRUE(picked.has_value());
  const auto port = *picked;
  EXPECT_GT(port, 0);
  EXPECT_TRUE(dv::test::succeeded(loopback_port_free(port)));
  // With 0 connections the thread ends at once, but the acceptor stays open and keeps the port
  // taken.
  Server holder("", 0ms, 0);
  EXPECT_FALSE(loopback_port_free(holder.port()));
}
