/*
 * Serves a small line protocol on a pseudo-terminal. After open() has made the pair, on_readable()
 * gathers input and answers whole lines, while set_layer() pushes changes out unasked. Both share
 * layer_ and write through master_, which stays -1 until open() succeeds.
 */
#include "status_port.hpp"

#include <unistd.h>

#include <cstdio>

#include "raw_pty.hpp"

namespace sim {

StatusPort::StatusPort(std::string link_path) : link_path_(std::move(link_path)) {}

StatusPort::~StatusPort() {
  if (master_ >= 0) close(master_);
  if (slave_ >= 0) close(slave_);
  if (!link_path_.empty()) unlink(link_path_.c_str());
}

bool StatusPort::open() {
  const auto pty = open_raw_pty(B115200);
  if (!pty) return false;
  master_ = pty->master;
  slave_ = pty->slave;
  pty_path_ = pty->path;
  if (!link_path_.empty()) {
    // symlink() fails on an existing name, so a link left by an earlier run is removed first.
    unlink(link_path_.c_str());
    if (symlink(pty_path_.c_str(), link_path_.c_str()) != 0) std::perror("keyboard-sim: status link");
  }
  return true;
}

void StatusPort::write_line(const std::string& line) {
  const std::string text = line + "\n";
  (void)!write(master_, text.data(), text.size());
}

void StatusPort::on_readable() {
  char data[1024];
  const ssize_t n = read(master_, data, sizeof data);
  if (n <= 0) return;
  partial_.append(data, static_cast<std::size_t>(n));
  // Input may arrive in pieces: "PI" stays in partial_ until "NG\n" completes the line.
  for (std::size_t nl; (nl = partial_.find('\n')) != std::string::npos;) {
    std::string line = partial_.substr(0, nl);
    partial_.erase(0, nl + 1);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line == "PING") {
      write_line("PONG");
      write_line("L:" + std::to_string(layer_));
    } else if (line.rfind("S:", 0) == 0) {
      last_status_ = line;
    }
  }
}

void StatusPort::set_layer(int layer) {
  layer_ = layer;
  if (master_ >= 0) write_line("L:" + std::to_string(layer_));
}

}  // namespace sim
