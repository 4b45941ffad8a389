/*
 * Plays the keyboard's end of a serial connection: one poll loop reads framed requests, has the
 * Keyboard answer them and writes the framed answers back. Outgoing bytes wait in pending_ until
 * they are due, then move to out_, which is written as far as the descriptor takes it. Text
 * commands from stdin or the control socket run in the same loop and set the counters and flags
 * that on_request consults to delay, drop, hold, alter or repeat answers. A master_ of -1 means
 * unplugged, which poll ignores, so the loop keeps serving commands until a replug.
 */
#include "link.hpp"

#include "wire.hpp"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <google/protobuf/util/json_util.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <mutex>
#include <random>
#include <sstream>

#include "raw_pty.hpp"

namespace sim {
namespace {

// The default print options add no whitespace, so a logged message stays on the single line that
// emit writes.
std::string to_json(const google::protobuf::Message& m) {
  std::string out;
  google::protobuf::util::JsonPrintOptions options;
  (void)google::protobuf::util::MessageToJsonString(m, &out, options);
  return out;
}

}  // namespace

Link::Link(Keyboard& keyboard, LinkOptions options) : keyboard_(keyboard), options_(std::move(options)) {}

Link::~Link() {
  unplug();
  if (listen_ >= 0) {
    close(listen_);
    unlink(options_.control_path.c_str());
  }
  for (auto& c : clients_) close(c.fd);
}

// Opens the carrier if there is one, else a pty. It overwrites master_, so callers make sure the
// link is unplugged first. The decoder starts afresh, or half a frame from the last connection
// would be joined to the first new bytes.
bool Link::plug() {
  if (options_.open_carrier) {
    std::string announce;
    master_ = options_.open_carrier(announce);
    if (master_ < 0) return false;
    decoder_ = FrameDecoder{};
    emit(announce);
    return true;
  }
  const auto pty = open_raw_pty(B9600);
  if (!pty) return false;
  master_ = pty->master;
  // Holding the slave end open keeps the master from reporting a hangup each time a client closes
  // the port.
  slave_ = pty->slave;
  pty_path_ = pty->path;
  decoder_ = FrameDecoder{};
  if (!options_.link_path.empty()) {
    // A link left by an earlier run would make symlink fail. A failure is only printed, since the
    // pty still works under the path emitted below.
    unlink(options_.link_path.c_str());
    if (symlink(pty_path_.c_str(), options_.link_path.c_str()) != 0) std::perror("keyboard-sim: link");
  }
  emit("pty " + pty_path_);
  return true;
}

// Does nothing when already unplugged. Queued and held answers are discarded so that none reaches
// the next connection, while the settings made by commands stay in force.
void Link::unplug() {
  if (master_ < 0) return;
  close(master_);
  if (slave_ >= 0) close(slave_);
  master_ = slave_ = -1;
  out_.clear();
  pending_.clear();
  held_.clear();
  if (!options_.link_path.empty()) unlink(options_.link_path.c_str());
}

void Link::emit(const std::string& line) {
  // The Bluetooth mode reports from its own thread too: lines stay whole.
  static std::mutex mutex;
  std::lock_guard lock(mutex);
  std::cout << line << '\n' << std::flush;
}

void Link::send_raw(Bytes bytes, int delay_ms) {
  auto due = Clock::now() + std::chrono::milliseconds(delay_ms);
  // flush_due looks only at the front of the queue, so due times must never decrease. If an answer
  // is due in 500 ms and the delay is then set to 0, the next answer still waits for those 500 ms.
  if (!pending_.empty() && pending_.back().due > due) due = pending_.back().due;  // keep order
  if (chunk_ > 0) {
    // Each chunk leaves a millisecond after the previous one, so the other side reads it alone.
    for (std::size_t at = 0; at < bytes.size(); at += static_cast<std::size_t>(chunk_)) {
      // With a chunk size of 4, 10 bytes leave as 4, 4 and 2, the last of them 2 ms after the
      // first.
      const auto end = std::min(bytes.size(), at + static_cast<std::size_t>(chunk_));
      pending_.push_back({due, Bytes(bytes.begin() + static_cast<long>(at), bytes.begin() + static_cast<long>(end))});
      due += std::chrono::milliseconds(1);
    }
  } else {
    pending_.push_back({due, std::move(bytes)});
  }
}

void Link::send_response(const studio::Response& response, int extra_delay_ms) {
  send_raw(encode_frame(encode_wire(response)), delay_ms_ + extra_delay_ms);
}

void Link::flush_notifications() {
  for (const auto& n : keyboard_.take_notifications()) {
    if (options_.log_requests) emit("notify " + to_json(n));
    // Taking the notifications empties the keyboard's list, so those raised while unplugged are
    // logged if asked but not sent later.
    if (master_ >= 0) send_response(n);
  }
}

// The keyboard handles every decodable request before the switches below decide what becomes of
// the answer, so a dropped or held answer still had its effect on the keyboard.
void Link::on_request(const std::string& payload) {
  studio::Request request;
  if (!decode_wire(payload, request)) {
    if (options_.log_requests) emit("req undecodable");
    if (!answer_garbage_ || silent_) return;
    studio::Response r;
    r.mutable_request_response()->mutable_meta()->set_simple_error(studio::meta::MSG_DECODE_FAILED);
    send_response(r);
    return;
  }
  if (options_.log_requests) emit("req " + to_json(request));
  // Held answers leave just ahead of the next request's own. After "hold", request 7 gets no
  // answer, then request 8 brings the answer to 7 followed by the one to 8.
  for (const auto& late : held_) send_response(late);
  held_.clear();
  studio::Response response = keyboard_.handle(request);
  // A reboot request answered with a simple error does not restart anything.
  const bool reboot = request.has_core() && request.core().has_reboot_to_bootloader() &&
                      !response.request_response().meta().has_simple_error();
  const int extra = request.has_core() && request.core().has_reset_settings() ? reset_delay_ms_ : 0;
  // Silence is tested first, so it uses up none of the drop count. Notifications still go out
  // either way.
  if (silent_ || (drop_ > 0 && drop_--)) {
    flush_notifications();
    return;
  }
  if (hold_ > 0 && hold_--) {
    held_.push_back(std::move(response));
    flush_notifications();
    return;
  }
  // Request 7 is answered as 1007, an id the client is not waiting for.
  if (wrong_id_ > 0 && wrong_id_--) response.mutable_request_response()->set_request_id(request.request_id() + 1000);
  if (reboot && reboot_closes_) {
    unplug();
    emit("unplugged");
    return;
  }
  send_response(response, extra);
  if (reboot && reboot_to_bootloader_) {
    flush_due();  // the answer leaves before the keyboard restarts
    enter_bootloader();
    return;
  }
  if (duplicate_ > 0 && duplicate_--) send_response(response, extra);
  flush_notifications();
}

void Link::on_bytes(const std::uint8_t* data, std::size_t size) {
  for (const auto& payload : decoder_.push(data, size)) on_request(payload);
}

void Link::flush_due() {
  const auto now = Clock::now();
  while (!pending_.empty() && pending_.front().due <= now) {
    out_.insert(out_.end(), pending_.front().bytes.begin(), pending_.front().bytes.end());
    pending_.pop_front();
    // Two overdue chunks would otherwise merge into one write. The rest stay queued, and run()
    // then polls with a zero timeout.
    if (chunk_ > 0) break;  // one chunk per write
  }
  while (master_ >= 0 && !out_.empty()) {
    const ssize_t n = write(master_, out_.data(), out_.size());
    // What could not be written stays in out_, which makes run() wait for POLLOUT.
    if (n <= 0) break;
    out_.erase(out_.begin(), out_.begin() + n);
  }
}

// The keyboard restarts into its UF2 bootloader: the configuration port goes away. The drive that
// appears then belongs to the test's fake drive, which reports what gets flashed; "erase-settings"
// and "boot" play the two images' effects on the keyboard.
void Link::enter_bootloader() {
  unplug();
  emit("bootloader");
}

// Runs one command line and returns the reply for its sender. An empty reply, as for a blank line,
// is not sent.
std::string Link::command(const std::string& line) {
  // The carrier's own commands ("key", "layer" over Bluetooth) come first.
  if (options_.carrier_command)
    if (auto reply = options_.carrier_command(line)) return *reply;
  std::istringstream in(line);
  std::string cmd;
  in >> cmd;
  // A missing number leaves the fallback, but a word that is not a number stores 0: "drop" loses
  // one answer, "drop x" none.
  auto number = [&](int fallback) {
    int v = fallback;
    in >> v;
    return v;
  };
  if (cmd.empty()) return "";
  if (cmd == "unlock" || cmd == "lock") {
    keyboard_.set_locked(cmd == "lock");
    flush_notifications();
  } else if (cmd == "battery") {
    const int level = number(100);
    std::string valid = "valid";
    in >> valid;
    keyboard_.set_battery(static_cast<std::uint32_t>(level), valid != "invalid");
  } else if (cmd == "version" || cmd == "name") {
    std::string text;
    // Reads the rest of the line, so a name may contain spaces.
    std::getline(in >> std::ws, text);
    cmd == "version" ? keyboard_.set_version(text) : keyboard_.set_name(text);
  } else if (cmd == "unplug" || cmd == "disconnect") {
    unplug();
  } else if (cmd == "replug") {
    if (master_ < 0 && !plug()) return "error cannot open a pty";
  } else if (cmd == "delay") {
    delay_ms_ = number(0);
  } else if (cmd == "reset-delay") {
    reset_delay_ms_ = number(0);
  } else if (cmd == "drop") {
    drop_ = number(1);
  } else if (cmd == "duplicate") {
    duplicate_ = number(1);
  } else if (cmd == "hold") {
    hold_ = number(1);
  } else if (cmd == "wrong-id") {
    wrong_id_ = number(1);
  } else if (cmd == "chunk") {
    chunk_ = number(0);
  } else if (cmd == "silent") {
    std::string v = "on";
    in >> v;
    silent_ = v != "off";
  } else if (cmd == "reboot") {
    std::string v;
    in >> v;
    // Both flags are set each time, so the modes exclude each other, and any other word or none
    // restores the plain answer.
    reboot_closes_ = v == "close";
    reboot_to_bootloader_ = v == "bootloader";
  } else if (cmd == "bootloader") {
    enter_bootloader();
  } else if (cmd == "erase-settings") {
    keyboard_.erase_settings(number(3));
  } else if (cmd == "boot") {
    std::string version;
    std::getline(in >> std::ws, version);
    if (!version.empty()) keyboard_.set_version(version);
    // The restart comes before the port opens, so the first request already meets the new version
    // and the start-up lock state.
    keyboard_.restart();
    if (master_ < 0 && !plug()) return "error cannot open a pty";
  } else if (cmd == "unsaved-change") {
    keyboard_.make_unsaved_change();
    flush_notifications();
  } else if (cmd == "save-error") {
    keyboard_.set_save_error(number(0));
  } else if (cmd == "refuse") {
    std::string member;
    in >> member;
    if (member.empty()) return "error refuse needs a request member";
    // Read on its own line because the order in which call arguments are evaluated is unspecified:
    // "refuse setLayerKeyName 2 5" must give count 2 and code 5.
    const int count = number(1);
    keyboard_.refuse(member, count, number(1));
  } else if (cmd == "garbage") {
    std::mt19937 rnd(static_cast<unsigned>(Clock::now().time_since_epoch().count()));
    Bytes junk(static_cast<std::size_t>(number(16)));
    // Redraws any byte equal to kSof, so the junk cannot look like the start of a frame.
    for (auto& b : junk) do
        b = static_cast<std::uint8_t>(rnd());
      while (b == kSof);
    send_raw(std::move(junk));
  } else if (cmd == "garbage-frame") {
    send_raw(encode_frame(std::string("\x0f\xff\x01", 3)));  // wire type 7: not a message
  } else if (cmd == "overlong") {
    send_raw(encode_frame(std::string(kMaxFrameLen + 1, '\x01')));
  } else if (cmd == "split-sof") {
    send_raw({kSof, 0x0A, 0x02});  // half a frame; the next frame's SOF cuts it off
  } else if (cmd == "notify") {
    std::string what;
    in >> what;
    // This message bypasses the keyboard, whose own lock and unsaved state stay as they were.
    studio::Response n;
    if (what == "lock")
      n.mutable_notification()->mutable_core()->set_lock_state_changed(
          static_cast<studio::core::LockState>(number(keyboard_.locked() ? 0 : 1)));
    else if (what == "unsaved")
      n.mutable_notification()->mutable_keymap()->set_unsaved_changes_status_changed(number(1) != 0);
    else
      return "error notify lock <n> | unsaved <0|1>";
    send_response(n);
  } else if (cmd == "log") {
    std::string v = "on";
    in >> v;
    options_.log_requests = v != "off";
  } else if (cmd == "layer") {
    if (!status_) return "error no status port (--status-link)";
    status_->set_layer(number(0));
  } else if (cmd == "status") {
    if (!status_) return "error no status port (--status-link)";
    return "ok status " + status_->last_status();
  } else if (cmd == "state") {
    return "state " + keyboard_.summary_json();
  } else if (cmd == "keymap") {
    return "ok keymap " + keyboard_.saved_keymap_json();
  } else if (cmd == "quit") {
    // The loop finishes its current pass, so the reply to "quit" is still written.
    quit_ = true;
  } else {
    return "error unknown command: " + cmd;
  }
  return "ok " + cmd;
}

int Link::run() {
  if (!plug()) return 1;
  if (!options_.control_path.empty()) {
    listen_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // The test uses >= to leave room for the terminating zero, which the strcpy below relies on.
    if (options_.control_path.size() >= sizeof(addr.sun_path)) {
      std::cerr << "keyboard-sim: control socket path too long\n";
      return 1;
    }
    std::strcpy(addr.sun_path, options_.control_path.c_str());
    // A socket file left by an earlier run would make bind fail.
    unlink(addr.sun_path);
    if (bind(listen_, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 || listen(listen_, 4) != 0) {
      std::perror("keyboard-sim: control socket");
      return 1;
    }
    emit("control " + options_.control_path);
  }
  if (!options_.status_path.empty()) {
    status_.emplace(options_.status_path);
    if (!status_->open()) return 1;
    emit("status-port " + status_->path());
  }
  bool stdin_open = true;
  std::string stdin_buffer;
  while (!quit_) {
    std::vector<pollfd> fds;
    // The first four slots are fixed. A source that is closed or absent has -1, which poll skips,
    // so the indexes below hold.
    fds.push_back({stdin_open ? 0 : -1, POLLIN, 0});
    // POLLOUT is asked for only with bytes waiting, as a writable descriptor would otherwise wake
    // the loop without pause.
    fds.push_back({master_, static_cast<short>(POLLIN | (out_.empty() ? 0 : POLLOUT)), 0});
    fds.push_back({listen_, POLLIN, 0});
    fds.push_back({status_ ? status_->fd() : -1, POLLIN, 0});
    constexpr std::size_t kFirstClient = 4;
    for (auto& c : clients_) fds.push_back({c.fd, POLLIN, 0});
    int timeout = -1;
    if (!pending_.empty()) {
      // An overdue entry gives a negative wait, which is raised to 0 because a negative timeout
      // would mean waiting forever.
      const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(pending_.front().due - Clock::now());
      timeout = static_cast<int>(std::max<long>(0, wait.count()));
    }
    if (poll(fds.data(), fds.size(), timeout) < 0 && errno != EINTR) return 1;

    // Reads once and runs each complete line, keeping an unfinished one for the next read:
    // "lock\nbat" runs "lock" and leaves "bat". Returns false at end of input or on an error.
    auto lines = [&](std::string& buffer, int fd) {
      char data[4096];
      const ssize_t n = read(fd, data, sizeof data);
      if (n <= 0) return false;
      buffer.append(data, static_cast<std::size_t>(n));
      for (std::size_t nl; (nl = buffer.find('\n')) != std::string::npos;) {
        const std::string reply = command(buffer.substr(0, nl));
        buffer.erase(0, nl + 1);
        if (reply.empty()) continue;
        if (fd == 0)
          emit(reply);
        else
          (void)!write(fd, (reply + "\n").data(), reply.size() + 1);
      }
      return true;
    };
    if (fds[0].revents & (POLLIN | POLLHUP)) {
      if (!lines(stdin_buffer, 0)) {
        stdin_open = false;
        // Without a control socket no further command could arrive, so the end of stdin ends the
        // program.
        if (listen_ < 0) quit_ = true;
      }
    }
    // Tested again because a command handled just above may have unplugged the link.
    if (master_ >= 0 && (fds[1].revents & POLLIN)) {
      std::uint8_t data[1024];
      const ssize_t n = read(master_, data, sizeof data);
      if (n > 0) on_bytes(data, static_cast<std::size_t>(n));
    }
    if (listen_ >= 0 && (fds[2].revents & POLLIN)) {
      const int fd = accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd >= 0) clients_.push_back({fd, {}});
    }
    if (status_ && (fds[3].revents & POLLIN)) status_->on_readable();
    for (std::size_t i = kFirstClient; i < fds.size(); ++i) {
      if (!(fds[i].revents & (POLLIN | POLLHUP))) continue;
      auto& c = clients_[i - kFirstClient];
      if (!lines(c.buffer, c.fd)) {
        close(c.fd);
        // Only marked here and erased after the loop, so that clients_ stays in step with the
        // slots in fds.
        c.fd = -1;
      }
    }
    std::erase_if(clients_, [](const ControlClient& c) { return c.fd < 0; });
    flush_due();
  }
  return 0;
}

}  // namespace sim
