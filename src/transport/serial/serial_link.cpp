#include "transport/serial/serial_link.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/write.hpp>

#include <array>
#include <iostream>

#include "commands/command_failure.hpp"
#include "core/expected.hpp"
#include "platform/serial_link_port.hpp"
#include "transport/commands.hpp"
#include "transport/connection_log.hpp"
#include "transport/serial/device_list.hpp"

namespace dv::transport::serial {
namespace {

using namespace std::chrono_literals;
constexpr auto as_tuple = asio::as_tuple(asio::use_awaitable);

// The open port, shared by the link's reader and writer. Both run on the runtime's link thread, so
// they never wait on each other's locks, and a block read reaches its event on the thread that saw
// it arrive. The writer waits on the port's second descriptor, so that its wait for room can be
// dropped without touching the reader's wait.
class LinkPort {
 public:
  LinkPort(const asio::any_io_executor& link_thread, platform::SerialLinkPort port)
      : port_(std::move(port)), reads_(link_thread, port_.read_handle()), writes_(link_thread, port_.write_handle()) {}
  // The descriptors are the port's: the reactor lets go of them before the port closes them.
  ~LinkPort() {
    reads_.release();
    writes_.release();
  }

  Task<std::tuple<boost::system::error_code, std::size_t>> read_some(std::span<std::uint8_t> buf) {
    return reads_.async_read_some(asio::buffer(buf.data(), buf.size()), as_tuple);
  }

  // Reads what the port holds now, without waiting; no bytes when it holds nothing, and on an error
  // or the end of data, which the next read_some then meets.
  std::size_t read_now(std::span<std::uint8_t> buf) { return port_.read_now(buf).bytes; }

  // Writes the whole of `blocks` in order, all that the port takes in one write, waiting for room
  // when it takes them only in part; the error text on failure. Each block is written from where it
  // lies, without joining them first.
  Task<Expected<void>> write_all(const std::vector<Block>& blocks) {
    pieces_.clear();
    std::size_t total = 0;
    for (const auto& block : blocks)
      if (!block.empty()) {
        pieces_.emplace_back(block);
        total += block.size();
      }
    std::size_t at_once = pieces_.empty() ? 0 : port_.write_now(std::span<const Piece>(pieces_)).bytes;
    if (at_once == total) co_return Expected<void>{};
    waited_for_room_ = true;
    // What the port took leaves the front of the pieces.
    auto rest = pieces_.begin();
    for (; at_once >= rest->size(); ++rest) at_once -= rest->size();
    *rest = rest->subspan(at_once);
    std::vector<asio::const_buffer> left;
    for (; rest != pieces_.end(); ++rest) left.push_back(asio::buffer(rest->data(), rest->size()));
    const auto [e, n] = co_await asio::async_write(writes_, left, as_tuple);
    if (e) co_return unexpected(e.message());
    if (n != asio::buffer_size(left)) co_return unexpected("write zero");
    co_return Expected<void>{};
  }

  // Once the writer has waited for room, the reactor goes on waking the link thread whenever the
  // port makes room, with no write waiting for it: each round trip of an idle link would pay one
  // wake-up more. The writer's descriptor is registered anew when it goes idle, without that wait.
  // Called by the writer task before it waits for a block (no write_now runs meanwhile).
  void drop_room_wait() {
    if (!waited_for_room_) return;
    waited_for_room_ = false;
    boost::system::error_code ignored;  // a failed registration fails the next wait, and so the link
    writes_.assign(writes_.release(), ignored);
  }

  // Writes what the port takes at once, from any thread, while the writer task is not writing;
  // 0 when it takes nothing or fails (the writer task then meets the failure).
  std::size_t write_now(std::span<const std::uint8_t> bytes) { return port_.write_now(bytes).bytes; }

  // Stops the reader at its current wait; it then does nothing more. Called on the link thread.
  void cancel_reader() {
    reader_cancelled_ = true;
    boost::system::error_code ignored;
    reads_.cancel(ignored);
  }
  bool reader_cancelled() const { return reader_cancelled_; }

 private:
  using Piece = std::span<const std::uint8_t>;

  platform::SerialLinkPort port_;
  asio::posix::stream_descriptor reads_;
  asio::posix::stream_descriptor writes_;
  bool reader_cancelled_ = false;
  bool waited_for_room_ = false;
  std::vector<Piece> pieces_;  // the writer task's, reused
};

void announce_end(shell::App& app, std::uint64_t id, std::string_view log_message) {
  clear_device_list_cache();
  append_connection_log(log_message);
  emit_connection_disconnected(app, id);
}

Task<void> serial_read_task(shell::App& app, ActiveConnection& connection, std::shared_ptr<LinkPort> port,
                            std::uint64_t id) {
  // After a full read, a few more reads are made at once while the port has more: each is still its
  // own event, without a trip through the reactor for each. Then the writer gets its turn.
  constexpr int reads_at_once = 8;
  std::array<std::uint8_t, 1024> buf;
  for (;;) {
    auto [ec, n] = co_await port->read_some(buf);
    if (port->reader_cancelled()) co_return;
    if (ec || n == 0) break;  // unplugged, reset, read error or end of data
    if (!owns_slot(connection, id)) break;
    emit_connection_data(app, id, buf.data(), n);
    for (int more = 1; more < reads_at_once && n == buf.size(); ++more) {
      n = port->read_now(buf);
      if (n == 0 || !owns_slot(connection, id)) break;
      emit_connection_data(app, id, buf.data(), n);
    }
  }
  if (end_link(connection, id)) announce_end(app, id, "serial: 读循环结束（拔线或设备复位）");
}

Task<void> serial_write_task(shell::App& app, ActiveConnection& connection, std::shared_ptr<LinkPort> port,
                             BlockReceiver queue, std::uint64_t id) {
  bool write_failed = false;
  std::vector<Block> batch;
  while (auto first = co_await queue.receive()) {
    batch.push_back(std::move(*first));
    // Blocks queued meanwhile go out with it in one write, in order, until none is left.
    for (queue.take_queued(batch); !batch.empty(); queue.take_queued(batch)) {
      if (const auto written = co_await port->write_all(batch); !written) {
        std::cerr << "serial write failed: " << written.error() << std::endl;
        write_failed = true;
        break;
      }
      batch.clear();
    }
    if (write_failed) break;
    port->drop_room_wait();
  }
  port->cancel_reader();
  if (end_link(connection, id)) {
    clear_device_list_cache();
    if (write_failed) {
      append_connection_log("serial: 写失败");
      emit_connection_disconnected(app, id);
    }
  }
}

}  // namespace

std::string serial_open_error_text(const SerialError& error, const std::string& port) {
  switch (error.kind) {
    case SerialErrorKind::no_device:
      return "端口不可用：设备可能未连接、正在重启，或被其他程序占用";
    case SerialErrorKind::invalid_input:
      return "串口参数无效，无法连接设备";
    case SerialErrorKind::not_found:
      return "端口不存在：设备可能未连接或仍在重启，请稍候重试";
    case SerialErrorKind::permission_denied:
      return "无权打开 " + port + "：当前账户没有读写该串口的权限，请点「修复串口权限」后重试";
    case SerialErrorKind::busy:
      return port + " 已被其他程序占用：请关闭占用它的程序后重试";
    case SerialErrorKind::would_block:
      return "端口忙：设备可能刚重启，请等待几秒后重试，或重新插拔 USB";
    default:
      return "串口打开失败：" + error.description;
  }
}

bool open_failure_is_retried(SerialErrorKind kind) {
  switch (kind) {
    case SerialErrorKind::no_device:
    case SerialErrorKind::not_found:
    case SerialErrorKind::permission_denied:
    case SerialErrorKind::busy:
    case SerialErrorKind::would_block:
    case SerialErrorKind::timed_out:
    case SerialErrorKind::interrupted:
      return true;
    default:
      return false;
  }
}

bool port_accepted(DeviceLink& link, const std::string& port) {
  if (command_line_port(link.facilities.arguments()) == port) return true;
  std::lock_guard lock(link.offered_mutex);
  return link.offered_ports.count(port) > 0;
}

void remember_serial_port(DeviceLink& link, const std::string& port) {
  std::lock_guard lock(link.last_port_mutex);
  link.last_serial_port = port;
}

std::optional<std::string> last_serial_port(DeviceLink& link) {
  std::lock_guard lock(link.last_port_mutex);
  return link.last_serial_port;
}

Task<std::uint64_t> connect(shell::App& app, Runtime& runtime, ActiveConnection& connection, DeviceLink& link,
                            std::string port) {
  // A name no list offered is refused before anything changes: the page cannot make us open an
  // arbitrary device.
  if (!port_accepted(link, port))
    throw CommandFailure(serial_open_error_text({SerialErrorKind::not_found, "not offered"}, port));

  take_slot(connection);  // ends the old link silently; its writer flushes and cancels its reader
  clear_device_list_cache();

  std::optional<platform::SerialPort> opened;
  for (int attempt = 1;; ++attempt) {
    auto r = link.facilities.open_link(port);
    if (r) {
      opened = std::move(*r);
      break;
    }
    const auto& error = r.error();
    if (attempt > 9 || !open_failure_is_retried(error.kind)) throw CommandFailure(serial_open_error_text(error, port));
    co_await link.facilities.pause(250ms);
  }

  auto taken = platform::SerialLinkPort::take(std::move(*opened));
  if (!taken) throw CommandFailure(serial_open_error_text({SerialErrorKind::other, taken.error()}, port));
  const auto ex = runtime.link_executor();
  auto shared = std::make_shared<LinkPort>(ex, std::move(taken).value());
  auto channel = make_block_channel(5);
  // A block that finds the writer idle is written by its sender (the port is non-blocking).
  channel.receiver.write_while_idle([shared](std::span<const std::uint8_t> bytes) { return shared->write_now(bytes); });
  const std::uint64_t id = store_link(connection, std::move(channel.writer), port);
  remember_serial_port(link, port);
  clear_device_list_cache();
  asio::co_spawn(ex, serial_read_task(app, connection, shared, id), asio::detached);
  asio::co_spawn(ex, serial_write_task(app, connection, std::move(shared), std::move(channel.receiver), id),
                 asio::detached);
  co_return id;
}

}  // namespace dv::transport::serial
