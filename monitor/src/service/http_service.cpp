#include "service/http_service.hpp"

#include <boost/asio.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/parser.hpp>
#include <list>

#include "core/text_file.hpp"
#include "platform/listen_socket.hpp"
#include "platform/socket_io.hpp"
#include "service/http_answer.hpp"

namespace dv::monitor {
namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using asio::ip::tcp;
using Steady = std::chrono::steady_clock;

namespace {

constexpr std::size_t kMaxBody = 64 * 1024;
constexpr std::size_t kReadChunk = 4096;
// Connections taken in one go before the others get their turn.
constexpr int kAcceptBatch = 64;

// A request body is read only to be discarded: this body keeps none of it.
struct DiscardedBody {
  struct value_type {};
  struct reader {
    template <bool isRequest, class Fields>
    reader(http::header<isRequest, Fields>&, value_type&) {}
    void init(const boost::optional<std::uint64_t>&, beast::error_code& ec) { ec = {}; }
    template <class Buffers>
    std::size_t put(const Buffers& buffers, beast::error_code& ec) {
      ec = {};
      return asio::buffer_size(buffers);
    }
    void finish(beast::error_code& ec) { ec = {}; }
  };
};

}  // namespace

// The system hands over a connection once it has sent its first bytes (or after a second of
// silence), and each is first served on the spot: a request already whole when it is accepted is
// answered without waiting, through plain calls on its descriptor (no event-loop registration, no
// timer). Only a connection that has to wait joins the event loop and enters the table, which holds at
// most max_connections. A full table makes room by closing the silent connection (one that has sent
// nothing yet) idle longest; only when none is silent does a newcomer that has sent bytes take the
// place of the one idle longest, and a silent newcomer is closed itself: a flood of connections that
// send nothing never pushes out a request that is on its way. Those in the table are
// cut at their deadline: read_timeout for the first byte and for writing the answer,
// request_timeout from the first byte to the end of the request (later bytes do not move it). One
// timer sweeps them, and only while the table is not empty.
struct HttpService::Impl {
  struct Connection {
    Connection(asio::io_context& io, int descriptor) : fd(descriptor), waiter(io) {}
    int fd;
    tcp::socket waiter;  // the descriptor in the event loop, from its first wait on
    beast::flat_buffer in{kMaxRequestHead + kReadChunk};
    http::request_parser<DiscardedBody> parser;
    std::shared_ptr<const std::string> out;  // kept by the answers while its route's file stays
    std::size_t sent = 0;
    bool answering = false;  // out is complete and being written
    bool first_byte = false;
    bool open = true;
    std::list<std::shared_ptr<Connection>>* table = nullptr;  // the part of the table it is in, if any
    Steady::time_point deadline;
    std::list<std::shared_ptr<Connection>>::iterator slot;
  };
  using Ptr = std::shared_ptr<Connection>;

  HttpServiceConfig config;
  asio::io_context io{1};
  tcp::acceptor acceptor{io};
  std::uint16_t port = 0;
  std::optional<Answers> answers;
  // The table in two parts, each least recently active first: connections that have sent nothing
  // yet, and those that have (or are being answered).
  std::list<Ptr> silent, sending;
  asio::steady_timer sweeper{io};
  asio::steady_timer accept_retry{io};
  bool sweeping = false;

  explicit Impl(HttpServiceConfig c) : config(std::move(c)) {
    const tcp::endpoint ep(asio::ip::make_address_v4("127.0.0.1"), config.port);
    beast::error_code ec;
    // Address reuse lets a restart bind past connections in TIME_WAIT; on Linux it never lets two
    // listeners share the port.
    if (!acceptor.open(ep.protocol(), ec) && !acceptor.set_option(asio::socket_base::reuse_address(true), ec) &&
        !acceptor.bind(ep, ec) && !acceptor.listen(asio::socket_base::max_listen_connections, ec)) {
      acceptor.non_blocking(true, ec);
      platform::accept_after_first_bytes(acceptor.native_handle(), std::chrono::seconds(1));
    }
    if (ec) throw std::system_error(ec.value(), std::system_category());
    port = acceptor.local_endpoint().port();
    answers.emplace(config, port);
    if (config.max_connections == 0) config.max_connections = 1;
  }

  void accept_ready() {
    if (!acceptor.is_open()) return;
    for (int i = 0; i < kAcceptBatch; ++i) {
      platform::IoResult r;
      const int fd = platform::accept_waiting(acceptor.native_handle(), r);
      if (fd >= 0) {
        serve(std::make_shared<Connection>(io, fd));
        continue;
      }
      if (r.would_block) {
        acceptor.async_wait(tcp::acceptor::wait_read, [this](beast::error_code e) {
          if (!e) accept_ready();
        });
        return;
      }
      // Out of descriptors or memory: the waiting connections stay queued until some are freed.
      accept_retry.expires_after(std::chrono::milliseconds(50));
      accept_retry.async_wait([this](beast::error_code e) {
        if (!e) accept_ready();
      });
      return;
    }
    asio::post(io, [this] { accept_ready(); });
  }

  void serve(const Ptr& c) {
    c->parser.header_limit(kMaxRequestHead);
    c->parser.body_limit(kMaxBody);
    c->parser.eager(true);
    read(c);
  }

  void read(const Ptr& c) {
    for (;;) {
      const std::size_t room = std::min(kReadChunk, c->in.max_size() - c->in.size());
      if (room == 0) return close(c);
      const auto space = c->in.prepare(room);
      const auto r = platform::receive_now(c->fd, {static_cast<char*>(space.data()), space.size()});
      if (r.would_block) return wait(c, tcp::socket::wait_read);
      // A peer that ends its body early still gets its answer.
      if (r.ended && c->parser.is_header_done()) return answer(c);
      if (r.ended || r.error) return close(c);
      c->in.commit(r.bytes);
      beast::error_code ec;
      if (!c->first_byte) {
        c->first_byte = true;
        c->deadline = Steady::now() + config.request_timeout;
      }
      if (c->table) {
        sending.splice(sending.end(), *c->table, c->slot);
        c->table = &sending;
      }
      const bool had_head = c->parser.is_header_done();
      while (c->in.size() > 0 && !c->parser.is_done()) {
        const std::size_t used = c->parser.put(c->in.data(), ec);
        c->in.consume(used);
        if (ec == http::error::need_more) break;
        if (ec) return close(c);
      }
      if (!had_head && c->parser.is_header_done()) {
        const auto& head = c->parser.get();
        c->out = answers->answer(head);
        const auto expect = head[http::field::expect];
        if (iequals(trim(std::string_view(expect.data(), expect.size())), "100-continue")) {
          // Sent at once: a socket just opened has room for these few bytes, and a failure is ignored.
          platform::send_now(c->fd, kContinue);
        }
      }
      if (c->parser.is_done()) return answer(c);
    }
  }

  void answer(const Ptr& c) {
    c->answering = true;
    c->deadline = Steady::now() + config.read_timeout;
    write(c);
  }

  void write(const Ptr& c) {
    while (c->sent < c->out->size()) {
      const auto r = platform::send_now(c->fd, std::string_view(*c->out).substr(c->sent));
      if (r.would_block) return wait(c, tcp::socket::wait_write);
      if (r.error) return close(c);
      c->sent += r.bytes;
    }
    close(c);
  }

  void wait(const Ptr& c, tcp::socket::wait_type what) {
    if (!c->waiter.is_open()) {
      beast::error_code ec;
      c->waiter.assign(tcp::v4(), c->fd, ec);
      if (ec) return close(c);
    }
    if (!c->table && !admit(c)) return;
    c->waiter.async_wait(what, [this, c](beast::error_code ec) {
      if (!c->open) return;
      if (ec) return close(c);
      if (c->answering)
        write(c);
      else
        read(c);
    });
  }

  // Into the table; when it is full, in place of the silent one idle longest, else (for a newcomer
  // that has sent bytes) of the one idle longest. False when `c` itself was closed instead.
  bool admit(const Ptr& c) {
    const bool has_sent = c->first_byte || c->answering;
    if (silent.size() + sending.size() >= config.max_connections) {
      if (!silent.empty())
        close(silent.front());
      else if (has_sent)
        close(sending.front());
      else {
        close(c);
        return false;
      }
    }
    if (!has_sent) c->deadline = Steady::now() + config.read_timeout;
    c->table = has_sent ? &sending : &silent;
    c->slot = c->table->insert(c->table->end(), c);
    if (!sweeping) sweep_later();
    return true;
  }

  void close(const Ptr& c) {
    if (!c->open) return;
    c->open = false;
    if (c->table) {
      c->table->erase(c->slot);
      c->table = nullptr;
    }
    if (c->waiter.is_open()) {
      beast::error_code ignored;
      c->waiter.close(ignored);
    } else {
      platform::close_socket(c->fd);
    }
  }

  void sweep_later() {
    sweeping = true;
    const auto tick = std::max<std::chrono::milliseconds>(std::chrono::milliseconds(10),
                                                          std::min(config.read_timeout, config.request_timeout) / 4);
    sweeper.expires_after(tick);
    sweeper.async_wait([this](beast::error_code ec) {
      sweeping = false;
      if (ec) return;
      const auto now = Steady::now();
      for (auto* part : {&silent, &sending})
        for (auto it = part->begin(); it != part->end();) {
          const Ptr c = *it++;
          if (c->deadline <= now) close(c);
        }
      if (!silent.empty() || !sending.empty()) sweep_later();
    });
  }

  void shut() {
    beast::error_code ignored;
    acceptor.close(ignored);
    accept_retry.cancel();
    sweeper.cancel();
    for (auto* part : {&silent, &sending})
      while (!part->empty()) close(part->front());
  }
};

HttpService::HttpService(HttpServiceConfig config) : impl_(std::make_unique<Impl>(std::move(config))) {}
HttpService::~HttpService() = default;

std::uint16_t HttpService::port() const { return impl_->port; }

void HttpService::run() {
  asio::post(impl_->io, [this] { impl_->accept_ready(); });
  impl_->io.run();
}

void HttpService::stop() {
  asio::post(impl_->io, [this] {
    impl_->shut();
    impl_->io.stop();
  });
}

}  // namespace dv::monitor
