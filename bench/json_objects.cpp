// JSON objects with many members, as another program may write them into a file we read: the
// parse time of one object of N members (default 100,000) by our readers against plain
// nlohmann::json (members sorted by name) in the same run, best of five; target: at most 1.5 times
// the peer. Also the order-keeping type's own parse (what the readers used before; skip it with
// --no-before, it is quadratic), one Codex state read of such a file, and a page message carrying
// the object as the UI thread reads it (target: under 100 ms for 100,000 members; before, the
// order-keeping type's own parse).
//   bench_json_objects [members] [--no-before]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include <nlohmann/json.hpp>

#include "core/json_input.hpp"
#include "core/json_strict.hpp"
#include "shell/ipc.hpp"
#include "sources/codex_source.hpp"

namespace fs = std::filesystem;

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

// Like Codex's state file grown huge: many small members, and the one the monitor reads.
std::string object_text(int members) {
  std::string text = "{\"pinned-thread-ids\":[\"t1\",\"t2\"]";
  char member[64];
  for (int i = 0; i < members; ++i) {
    std::snprintf(member, sizeof member, ",\"key-%08d\":%d", (i * 7919) % members, i);
    text += member;
  }
  return text + "}";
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
  const std::string text = object_text(members);
  std::printf("one object of %d members, %.1f MB\n", members, static_cast<double>(text.size()) / 1e6);

  std::size_t sink = 0;
  const double peer = best_of(5, [&] { sink += nlohmann::json::parse(text).size(); });
  const double ordered = best_of(5, [&] { sink += dv::parse_bounded_json(text).size(); });
  const double strict = best_of(5, [&] { sink += dv::parse_json_strict(text)->size(); });
  const double sorted = best_of(5, [&] { sink += dv::parse_input_json(text).size(); });
  std::printf("%-44s %9.1f ms\n", "peer: nlohmann::json::parse", peer * 1e3);
  std::printf("%-44s %9.1f ms  %.2fx the peer (target <= 1.5x)\n", "parse_bounded_json (order kept)", ordered * 1e3,
              ordered / peer);
  std::printf("%-44s %9.1f ms  %.2fx the peer (target <= 1.5x)\n", "parse_json_strict (repeats refused)", strict * 1e3,
              strict / peer);
  std::printf("%-44s %9.1f ms  %.2fx the peer (target <= 1.5x)\n", "parse_input_json (sorted)", sorted * 1e3,
              sorted / peer);

  std::string tmpl = (fs::temp_directory_path() / "dv-bench-json-XXXXXX").string();
  if (!mkdtemp(tmpl.data())) return 1;
  const fs::path home = tmpl;
  fs::create_directories(home / ".codex/sessions");
  std::ofstream(home / ".codex/.codex-global-state.json", std::ios::binary) << text;
  const dv::monitor::CodexSource codex(home / ".codex", home / ".codex/sessions");
  const double state = best_of(5, [&] { sink += codex.pinned_thread_ids().size(); });
  std::printf("%-44s %9.1f ms\n", "Codex pinned threads from that file", state * 1e3);
  fs::remove_all(home);

  const std::string message = R"({"cmd":"monitor_push_mapping","args":{"mapping":)" + text + "}}";
  const double ipc = best_of(5, [&] { sink += dv::shell::parse_ipc_request(message)->name.size(); });
  std::printf("%-44s %9.1f ms  (target < 100 ms)\n", "a page message of it: parse_ipc_request", ipc * 1e3);

  if (before) {
    const double old = seconds([&] { sink += nlohmann::ordered_json::parse(text).size(); });
    std::printf("%-44s %9.1f ms  %.2fx the peer (before, also of the page message)\n", "nlohmann::ordered_json::parse",
                old * 1e3, old / peer);
  }
  return sink == 0 ? 1 : 0;
}
