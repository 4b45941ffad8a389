#pragma once
// The asynchronous runtime: a worker pool running coroutines and a separate blocking pool for
// work that blocks (child processes, files, system queries).
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <type_traits>
#include <vector>

namespace dv {

namespace asio = boost::asio;
template <class T>
using Task = asio::awaitable<T>;

class Runtime {
 public:
  explicit Runtime(unsigned workers = std::max(2u, std::thread::hardware_concurrency()), unsigned blocking = 8);
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  asio::any_io_executor executor() { return io_.get_executor(); }
  asio::io_context& io() { return io_; }

  // Starts a coroutine on the worker pool without waiting for it.
  template <class Awaitable>
  void spawn(Awaitable&& task) {
    asio::co_spawn(io_, std::forward<Awaitable>(task), asio::detached);
  }

  // Runs fn on the blocking pool and resumes the awaiting coroutine with its result
  // (an exception thrown by fn is rethrown in the coroutine).
  // With g++ 12, never write the lambda inline as `co_await blocking([x] {...})` when it captures
  // anything with a destructor: the compiler destroys an aggregate temporary (a lambda, a
  // brace-initialised struct) inside a co_await expression twice. Name it first:
  //   auto job = [x] {...};  auto r = co_await runtime.blocking(std::move(job));
  template <class Fn>
  auto blocking(Fn fn) -> Task<std::invoke_result_t<Fn>> {
    using R = std::invoke_result_t<Fn>;
    return asio::co_spawn(
        blocking_.get_executor(), [fn = std::move(fn)]() mutable -> Task<R> { co_return fn(); }, asio::use_awaitable);
  }

  // One thread that runs its own reactor and its handlers, started on first use: a read on it
  // resumes its coroutine on the thread that saw the descriptor ready, with no hop between workers
  // and no strand. For a keyboard link's reader and writer, whose every block is one such read.
  // Nothing on it may block for long.
  asio::any_io_executor link_executor();

  // Stops the workers and the link thread; pending work is dropped.
  void stop();

 private:
  asio::io_context io_;
  std::optional<asio::executor_work_guard<asio::io_context::executor_type>> guard_;
  asio::thread_pool blocking_;
  std::vector<std::thread> workers_;
  // Declared after io_: work on it may still post to the workers while it goes.
  asio::io_context link_io_{1};
  std::once_flag link_started_;
  std::optional<asio::executor_work_guard<asio::io_context::executor_type>> link_guard_;
  std::thread link_thread_;
};

}  // namespace dv
