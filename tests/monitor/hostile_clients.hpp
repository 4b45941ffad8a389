#pragma once
// Local processes that crowd the monitor's HTTP service, and a page's poll of "/live" beside them:
// shared by the starvation test and its benchmark.
#include <sys/resource.h>

#include <atomic>
#include <boost/asio.hpp>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace dv::monitor::testing {

enum class Crowd {
  silent,     // connect and never send; connect again once closed
  trickling,  // send a request line, then a header line each second, never the end; again once closed
  parallel,   // whole requests for "/live", one after the other on each connection
  flooding,   // a new silent connection each second, the earlier ones held until the service closes them
};

inline const char* crowd_name(Crowd c) {
  switch (c) {
    case Crowd::silent:
      return "silent";
    case Crowd::trickling:
      return "trickling";
    case Crowd::parallel:
      return "parallel";
    case Crowd::flooding:
      return "flooding";
  }
  return "";
}

// Raises the soft limit of open files to the hard one: a crowd of thousands needs them.
inline void raise_open_file_limit() {
  rlimit r{};
  if (::getrlimit(RLIMIT_NOFILE, &r) == 0 && r.rlim_cur < r.rlim_max) {
    r.rlim_cur = r.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &r);
  }
}

inline std::string live_request(std::uint16_t port) {
  return "GET /live HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\nOrigin: dorvalink://localhost\r\n\r\n";
}

// `count` clients of one kind on a thread of their own, until destroyed.
class HostileClients {
 public:
  HostileClients(std::uint16_t port, Crowd crowd, int count) : port_(port), crowd_(crowd) {
    for (int i = 0; i < count; ++i)
      crowd == Crowd::flooding ? flood(std::make_shared<Client>(io_)) : start(std::make_shared<Client>(io_));
    thread_ = std::thread([this] { io_.run(); });
  }
  ~HostileClients() {
    io_.stop();
    thread_.join();
  }
  HostileClients(const HostileClients&) = delete;
  HostileClients& operator=(const HostileClients&) = delete;
  // How many have connected at least once.
  int connected() const { return connected_.load(); }
  // How many of their connections the service has closed so far.
  long closed() const { return closed_.load(); }

 private:
  struct Client {
    explicit Client(boost::asio::io_context& io) : socket(io), timer(io) {}
    boost::asio::ip::tcp::socket socket;
    boost::asio::steady_timer timer;
    std::string request;
    bool connected = false;
    char sink[4096];
  };
  using Ptr = std::shared_ptr<Client>;
  using Socket = std::shared_ptr<boost::asio::ip::tcp::socket>;
  boost::asio::ip::tcp::endpoint endpoint() const { return {boost::asio::ip::make_address_v4("127.0.0.1"), port_}; }

  // A new silent connection now and every second, each held until the service closes it.
  void flood(const Ptr& c) {
    auto s = std::make_shared<boost::asio::ip::tcp::socket>(io_);
    s->async_connect(endpoint(), [this, c, s](boost::system::error_code ec) {
      if (ec) return;
      if (!c->connected) {
        c->connected = true;
        ++connected_;
      }
      hold(s);
    });
    c->timer.expires_after(std::chrono::seconds(1));
    c->timer.async_wait([this, c](boost::system::error_code ec) {
      if (!ec) flood(c);
    });
  }
  void hold(const Socket& s) {
    s->async_read_some(boost::asio::buffer(flood_sink_), [this, s](boost::system::error_code ec, std::size_t) {
      if (!ec) return hold(s);
      if (ec != boost::asio::error::operation_aborted) ++closed_;
    });
  }

  void start(const Ptr& c) {
    boost::system::error_code ignored;
    c->socket.close(ignored);
    c->timer.cancel();
    c->socket.async_connect(endpoint(), [this, c](boost::system::error_code ec) {
      if (ec) return retry(c);
      if (!c->connected) {
        c->connected = true;
        ++connected_;
      }
      if (crowd_ == Crowd::parallel) return request(c);
      if (crowd_ == Crowd::trickling) trickle(c, "GET /live HTTP/1.1\r\n");
      drain(c);
    });
  }
  // Refused (a full queue) or cut: again a little later.
  void retry(const Ptr& c) {
    c->timer.expires_after(std::chrono::milliseconds(10));
    c->timer.async_wait([this, c](boost::system::error_code ec) {
      if (!ec) start(c);
    });
  }
  void trickle(const Ptr& c, std::string line) {
    c->request = std::move(line);
    boost::asio::async_write(c->socket, boost::asio::buffer(c->request),
                             [this, c](boost::system::error_code ec, std::size_t) {
                               if (ec) return;
                               c->timer.expires_after(std::chrono::seconds(1));
                               c->timer.async_wait([this, c](boost::system::error_code e) {
                                 if (!e) trickle(c, "X-Trickle: 1\r\n");
                               });
                             });
  }
  void request(const Ptr& c) {
    c->request = live_request(port_);
    boost::asio::async_write(c->socket, boost::asio::buffer(c->request),
                             [this, c](boost::system::error_code ec, std::size_t) {
                               if (ec) return start(c);
                               drain(c);
                             });
  }
  // Reads whatever comes until the service closes, then starts over.
  void drain(const Ptr& c) {
    c->socket.async_read_some(boost::asio::buffer(c->sink), [this, c](boost::system::error_code ec, std::size_t) {
      if (!ec) return drain(c);
      if (ec == boost::asio::error::operation_aborted) return;
      ++closed_;
      start(c);
    });
  }

  std::uint16_t port_;
  Crowd crowd_;
  std::atomic<int> connected_{0};
  std::atomic<long> closed_{0};
  char flood_sink_[4096];
  boost::asio::io_context io_;
  std::thread thread_;
};

// One poll of "/live" as a page makes it: true when a whole "200 OK" answer came within `limit`.
// With `between`, the request line goes first and the rest once `between` returns, as a client
// whose request is cut in two by the network sends it.
inline bool poll_live(std::uint16_t port, std::chrono::milliseconds limit,
                      const std::function<void()>& between = nullptr) {
  namespace asio = boost::asio;
  asio::io_context io;
  asio::ip::tcp::socket s(io);
  const std::string req = live_request(port);
  const std::size_t cut = between ? req.find("\r\n") + 2 : req.size();
  std::string got;
  char buf[4096];
  bool closed = false;
  std::function<void()> read = [&] {
    s.async_read_some(asio::buffer(buf), [&](boost::system::error_code ec, std::size_t n) {
      got.append(buf, n);
      if (ec)
        closed = true;
      else
        read();
    });
  };
  const auto send_rest = [&] {
    asio::async_write(s, asio::buffer(req.data() + cut, req.size() - cut),
                      [&](boost::system::error_code e, std::size_t) {
                        if (!e) read();
                      });
  };
  s.async_connect({asio::ip::make_address_v4("127.0.0.1"), port}, [&](boost::system::error_code ec) {
    if (ec) return;
    asio::async_write(s, asio::buffer(req.data(), cut), [&](boost::system::error_code e, std::size_t) {
      if (e) return;
      if (between) between();
      send_rest();
    });
  });
  io.run_for(limit);
  if (!closed || !got.starts_with("HTTP/1.1 200 OK\r\n")) return false;
  const auto head_end = got.find("\r\n\r\n");
  const auto length_at = got.find("Content-Length: ");
  if (head_end == std::string::npos || length_at == std::string::npos) return false;
  return got.size() - head_end - 4 == std::stoul(got.substr(length_at + 16));
}

}  // namespace dv::monitor::testing
