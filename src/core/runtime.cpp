/*
 * Starts and ends the runtime's threads; work guards keep both reactors running while idle, until
 * stop() drops the guards, stops the reactors and joins.
 */
#include "core/runtime.hpp"

namespace dv {

Runtime::Runtime(unsigned workers, unsigned blocking) : guard_(io_.get_executor()), blocking_(blocking) {
  workers_.reserve(workers);
  for (unsigned i = 0; i < workers; ++i) workers_.emplace_back([this] { io_.run(); });
}

Runtime::~Runtime() { stop(); }

asio::any_io_executor Runtime::link_executor() {
  // The guard must exist before the thread starts, or run() would return at once for lack of work.
  std::call_once(link_started_, [this] {
    link_guard_.emplace(link_io_.get_executor());
    link_thread_ = std::thread([this] { link_io_.run(); });
  });
  return link_io_.get_executor();
}

void Runtime::stop() {
  guard_.reset();
  io_.stop();
  for (auto& t : workers_)
    if (t.joinable()) t.join();
  workers_.clear();
  link_guard_.reset();
  link_io_.stop();
  if (link_thread_.joinable()) link_thread_.join();
  blocking_.stop();
  blocking_.join();
}

}  // namespace dv
