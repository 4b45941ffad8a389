#pragma once
// A status port in memory: answers PING with PONG at once (so probes pass on a manual clock),
// hands out queued keyboard text, records what the monitor writes.
#include <deque>
#include <memory>

#include "keyboard/status_port.hpp"

namespace dv::monitor::testing {

class FakePortDriver : public StatusPortDriver {
 public:
  bool present = true;
  std::string written;  // every byte the monitor sent to the open port
  std::deque<std::string> incoming;
  bool fail_reads = false;

  std::vector<std::string> candidates() override {
    return present ? std::vector<std::string>{"fake0"} : std::vector<std::string>{};
  }
  std::unique_ptr<StatusLink> open(const std::string&, Millis) override {
    if (!present) throw PortError("No such file or directory");
    return std::make_unique<Link>(*this);
  }
  // The status lines in order.
  std::vector<std::string> status_lines() const {
    std::vector<std::string> out;
    size_t at = 0;
    for (size_t nl; (nl = written.find('\n', at)) != std::string::npos; at = nl + 1) {
      const auto line = written.substr(at, nl - at);
      if (line.rfind("S:", 0) == 0) out.push_back(line);
    }
    return out;
  }

 private:
  struct Link : StatusLink {
    explicit Link(FakePortDriver& d) : d(d) {}
    FakePortDriver& d;
    std::string pong;
    std::string read_available() override {
      if (d.fail_reads) throw PortError("Input/output error");
      std::string out = std::move(pong);
      pong.clear();
      while (!d.incoming.empty()) {
        out += d.incoming.front();
        d.incoming.pop_front();
      }
      return out;
    }
    void write(std::string_view t) override {
      if (t == "PING\n") pong = "PONG\n";
      d.written += t;
    }
  };
};

}  // namespace dv::monitor::testing
