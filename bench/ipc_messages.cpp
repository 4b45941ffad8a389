// One page message with an object of many members (default 100,000) in its arguments, as the UI
// thread reads it: the parse time of the IPC reader, best of five, against the order-keeping type's
// own parse (what the reader used before: quadratic, skip it with --no-before) and plain
// nlohmann::json (members sorted by name). Target: under 100 ms for 100,000 members.
//   bench_ipc_messages [members] [--no-before]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

#include <nlohmann/json.hpp>

#include "shell/ipc.hpp"

namespace {

double seconds(const std::function<void()>& run) {
  const auto t0 = std::chrono::steady_clock::now();
  run();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

double best_of(int runs, const std::function<void()>& run) {
  double best = 1e300;
  for (int i = 0; i < runs; ++i) best = std::min(best, seconds(run));
  return best;
}

std::string message_text(int members) {
  std::string text = R"({"cmd":"monitor_push_mapping","args":{"mapping":{)";
  char member[64];
  for (int i = 0; i < members; ++i) {
    std::snprintf(member, sizeof member, "%s\"key-%08d\":\"v%d\"", i ? "," : "", (i * 7919) % members, i);
    text += member;
  }
  return text + "}}}";
}

}  // namespace

int main(int argc, char** argv) {
  int members = 100'000;
  bool before = true;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--no-before") == 0)
      before = false;
    else
      members = std::atoi(argv[i]);
  }
  const std::string text = message_text(members);
  std::printf("one IPC message, an object of %d members, %.1f MB\n", members, static_cast<double>(text.size()) / 1e6);

  std::size_t sink = 0;
  const double now = best_of(5, [&] { sink += dv::shell::parse_ipc_request(text)->name.size(); });
  const double peer = best_of(5, [&] { sink += nlohmann::json::parse(text).size(); });
  std::printf("%-40s %9.1f ms  (target < 100 ms)\n", "parse_ipc_request", now * 1e3);
  std::printf("%-40s %9.1f ms\n", "peer: nlohmann::json::parse (sorted)", peer * 1e3);
  if (before) {
    const double old = seconds([&] { sink += nlohmann::ordered_json::parse(text).size(); });
    std::printf("%-40s %9.1f ms  (before)\n", "nlohmann::ordered_json::parse", old * 1e3);
  }
  return sink == 0 ? 1 : 0;
}
