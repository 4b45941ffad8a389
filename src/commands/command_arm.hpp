#pragma once
// Turns a command body into a table row: the arm reads the row's arguments in order, hands them to
// the body with whatever shell-supplied values its leading parameters ask for (CommandContext&,
// shell::App&, Runtime& or transport::ActiveConnection&), and converts its result to the reply.
// A UI body returns its value (or void for null); a task body is a coroutine returning Task<T>.
#include "commands/command.hpp"

#include <cstddef>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>

namespace dv {

namespace arm_detail {

template <class T>
inline constexpr bool always_false = false;

template <class F>
struct BodyTraits;
template <class R, class... P>
struct BodyTraits<R (*)(P...)> {
  using Result = R;
  using Params = std::tuple<P...>;
};

template <class T>
struct TaskResult {
  static constexpr bool is_task = false;
};
template <class T>
struct TaskResult<Task<T>> {
  static constexpr bool is_task = true;
  using type = T;
};

template <class P>
decltype(auto) context_param(CommandContext& ctx) {
  using T = std::remove_cvref_t<P>;
  if constexpr (std::is_same_v<T, CommandContext>)
    return (ctx);
  else if constexpr (std::is_same_v<T, shell::App>)
    return (ctx.app);
  else if constexpr (std::is_same_v<T, Runtime>)
    return (ctx.runtime);
  else if constexpr (std::is_same_v<T, transport::ActiveConnection>)
    return (ctx.connection);
  else
    static_assert(always_false<T>, "a body's leading parameters are shell-supplied values");
}

// Reads in table order: a braced list evaluates left to right, so the first bad argument stops
// the rest from being read.
template <ArgKind... K, std::size_t... I>
std::tuple<typename ArgType<K>::type...> read_args(const CommandArgs& args, const Command& cmd,
                                                   std::index_sequence<I...>) {
  return {args.read<K>(cmd.args[I].key)...};
}

template <auto Body, ArgKind... K, class Values, std::size_t... C, std::size_t... A>
decltype(auto) call_body(CommandContext& ctx, Values& values, std::index_sequence<C...>, std::index_sequence<A...>) {
  using Params = typename BodyTraits<decltype(Body)>::Params;
  static_assert(
      (std::is_same_v<std::remove_cvref_t<std::tuple_element_t<sizeof...(C) + A, Params>>, typename ArgType<K>::type> &&
       ...),
      "a body's parameters after the shell-supplied ones match the row's argument kinds");
  return Body(context_param<std::tuple_element_t<C, Params>>(ctx)..., std::move(std::get<A>(values))...);
}

template <auto Body, ArgKind... K, class Values>
decltype(auto) call_body(CommandContext& ctx, Values& values) {
  constexpr std::size_t arity = std::tuple_size_v<typename BodyTraits<decltype(Body)>::Params>;
  static_assert(arity >= sizeof...(K), "a body takes every argument of its row");
  return call_body<Body, K...>(ctx, values, std::make_index_sequence<arity - sizeof...(K)>{},
                               std::make_index_sequence<sizeof...(K)>{});
}

template <auto Body, ArgKind... K>
Json ui_arm(const Command& cmd, CommandContext& ctx, shell::Body& body) {
  CommandArgs args(cmd.name, body);
  auto values = read_args<K...>(args, cmd, std::make_index_sequence<sizeof...(K)>{});
  using R = typename BodyTraits<decltype(Body)>::Result;
  static_assert(!TaskResult<R>::is_task, "a UI command's body runs to its end on the UI thread");
  if constexpr (std::is_void_v<R>) {
    call_body<Body, K...>(ctx, values);
    return Json(nullptr);
  } else {
    return Json(call_body<Body, K...>(ctx, values));
  }
}

template <auto Body, ArgKind... K>
Task<Json> task_arm(const Command& cmd, CommandContext ctx, shell::Body body) {
  CommandArgs args(cmd.name, body);
  auto values = read_args<K...>(args, cmd, std::make_index_sequence<sizeof...(K)>{});
  Json reply;
  using R = typename BodyTraits<decltype(Body)>::Result;
  static_assert(TaskResult<R>::is_task, "a task command's body is a coroutine returning Task<T>");
  if constexpr (std::is_void_v<typename TaskResult<R>::type>)
    co_await call_body<Body, K...>(ctx, values);
  else
    reply = Json(co_await call_body<Body, K...>(ctx, values));
  co_return reply;
}

template <auto Quick>
std::optional<Json> quick_arm(CommandContext& ctx, const shell::Body& body, const shell::Reply& reply) {
  using Params = typename BodyTraits<decltype(Quick)>::Params;
  return [&]<std::size_t... C>(std::index_sequence<C...>) {
    return Quick(context_param<std::tuple_element_t<C, Params>>(ctx)..., body, reply);
  }
  (std::make_index_sequence<std::tuple_size_v<Params> - 2>{});
}

template <ArgKind... K>
constexpr std::array<ArgSpec, 3> specs(const std::array<std::string_view, sizeof...(K)>& keys) {
  static_assert(sizeof...(K) <= 3, "no command reads more than three arguments");
  std::array<ArgSpec, 3> out{};
  constexpr ArgKind kinds[] = {K..., ArgKind::text};
  for (std::size_t i = 0; i < sizeof...(K); ++i) out[i] = ArgSpec{keys[i], kinds[i]};
  return out;
}

}  // namespace arm_detail

// A row finished on the UI thread: ui<&body, kinds...>("name", {"key", ...}).
template <auto Body, ArgKind... K>
constexpr Command ui(std::string_view name, std::array<std::string_view, sizeof...(K)> keys = {}) {
  return Command{name,
                 Runs::ui,
                 arm_detail::specs<K...>(keys),
                 static_cast<std::uint8_t>(sizeof...(K)),
                 &arm_detail::ui_arm<Body, K...>,
                 nullptr};
}

// A row finished by a task on the worker pool: task<&body, kinds...>("name", {"key", ...}).
template <auto Body, ArgKind... K>
constexpr Command task(std::string_view name, std::array<std::string_view, sizeof...(K)> keys = {}) {
  return Command{name,
                 Runs::task,
                 arm_detail::specs<K...>(keys),
                 static_cast<std::uint8_t>(sizeof...(K)),
                 nullptr,
                 &arm_detail::task_arm<Body, K...>};
}

// A task row whose call `Quick` runs where it arrives and answers there, or keeps the reply and
// settles it from wherever its wait ends, so that no task is made: quick_task<&quick, kinds...>(
// "name", {"key", ...}). Quick takes its shell-supplied parameters, then the call's body and
// reply; the kinds describe the body it reads.
template <auto Quick, ArgKind... K>
constexpr Command quick_task(std::string_view name, std::array<std::string_view, sizeof...(K)> keys = {}) {
  return Command{name,    Runs::task, arm_detail::specs<K...>(keys), static_cast<std::uint8_t>(sizeof...(K)),
                 nullptr, nullptr,    &arm_detail::quick_arm<Quick>};
}

}  // namespace dv
