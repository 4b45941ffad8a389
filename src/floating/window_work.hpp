#pragma once
// Helpers of the floating commands: window work as one step on the UI thread, window operations
// whose failure rejects the call, and record arguments read with the argument error text.
#include "commands/command_args.hpp"
#include "commands/command_failure.hpp"
#include "floating/floating_records.hpp"
#include "shell/app.hpp"

#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

namespace dv::floating {

// Runs fn on the UI thread (at once when already there) and returns its result or rethrows what it
// threw, so that a lookup and what follows from it cannot be interleaved with other window work.
template <class F>
auto on_ui(shell::App& app, F&& fn) -> std::invoke_result_t<F> {
  using R = std::invoke_result_t<F>;
  std::exception_ptr error;
  if constexpr (std::is_void_v<R>) {
    const bool ran = app.run_on_ui([&] {
      try {
        fn();
      } catch (...) {
        error = std::current_exception();
      }
    });
    if (!ran) throw CommandFailure(std::string("the shell has stopped"));
    if (error) std::rethrow_exception(error);
  } else {
    std::optional<R> result;
    const bool ran = app.run_on_ui([&] {
      try {
        result.emplace(fn());
      } catch (...) {
        error = std::current_exception();
      }
    });
    if (!ran) throw CommandFailure(std::string("the shell has stopped"));
    if (error) std::rethrow_exception(error);
    return std::move(*result);
  }
}

// The two floating windows: undecorated, transparent, not resizable, no taskbar entry.
inline shell::WindowOptions floating_window(std::string_view label, std::string_view url, std::string_view title,
                                            shell::Size size, bool always_on_top) {
  shell::WindowOptions o;
  o.label = label;
  o.url = url;
  o.title = title;
  o.size = size;
  o.resizable = false;
  o.decorations = false;
  o.transparent = true;
  o.always_on_top = always_on_top;
  o.skip_taskbar = true;
  return o;
}

// A window operation that must succeed: otherwise the call rejects with a text naming it.
inline void must(bool done, std::string_view operation, std::string_view label) {
  if (done) return;
  std::string text = "cannot ";
  text += operation;
  text += " the window ";
  text += label;
  throw CommandFailure(std::move(text));
}

template <class T>
T must(std::optional<T> value, std::string_view operation, std::string_view label) {
  must(value.has_value(), operation, label);
  return std::move(*value);
}

// A record argument read by its owner's rules; a value that does not read rejects the call with
// the argument error text, before anything else is done.
template <class Read>
auto read_argument(Read read, std::string_view command, std::string_view key, const Json& value) {
  try {
    return read(value);
  } catch (const RecordError& e) {
    throw_invalid_argument(command, key, e.what());
  }
}

}  // namespace dv::floating
