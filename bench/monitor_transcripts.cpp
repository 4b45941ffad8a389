// The monitor's transcript reading on a large generated set of Codex and Claude Code transcripts:
// the first read (MB/s, peak memory, against a plain read of the same bytes) and the CPU time of
// one steady pass with nothing changed (against the monitor's 1 s pass budget). Given a home folder
// as well (one with the shape of real homes: many files of varying size, days, long tool outputs),
// also the reading of its transcripts (Codex rollouts below .codex/sessions, Claude Code sessions
// below .claude/projects) against a plain read of them; bench/scripts/transcript_home.py writes
// such a home. What the reader counted is printed for both, to compare before and after a change.
//   bench_monitor_transcripts [total MB, default 1000] [home folder]
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "core/clock.hpp"
#include "sources/codex_source.hpp"
#include "transcripts/transcript_reader.hpp"

namespace fs = std::filesystem;
using namespace dv::monitor;
using dv::from_ms;
using dv::WallTime;

namespace {

double cpu_seconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// CPU seconds spent in the kernel: for both reads, mostly the copy out of the page cache.
double system_seconds() {
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  return static_cast<double>(ru.ru_stime.tv_sec) + static_cast<double>(ru.ru_stime.tv_usec) / 1e6;
}

double wall_seconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

long peak_rss_kb() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
  return 0;
}

void reset_peak_rss() { std::ofstream("/proc/self/clear_refs") << "5"; }

std::string iso(std::int64_t ms) {
  const std::time_t s = ms / 1000;
  std::tm tm{};
  gmtime_r(&s, &tm);
  char buf[96];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<int>(ms % 1000));
  return buf;
}

std::string text_of(std::mt19937& rng, size_t n) {
  static const char* words[] = {"engine", "test", "the", "flaky", "build", "patch", "fix", "result", "error", "ok"};
  std::string s;
  while (s.size() < n) s += std::string(words[rng() % 10]) + ' ';
  return s;
}

// One Codex desktop rollout of about `bytes`: turns of messages, reasoning, tool calls and token counts.
std::int64_t write_codex(const fs::path& file, const std::string& id, size_t bytes, std::int64_t t0,
                         std::mt19937& rng) {
  std::ofstream out(file, std::ios::binary);
  out << R"({"timestamp":")" << iso(t0) << R"(","type":"session_meta","payload":{"id":")" << id << R"(","timestamp":")"
      << iso(t0)
      << R"(","cwd":"/home/u/engine","originator":"Codex Desktop","cli_version":"0.140.0","source":"vscode","base_instructions":")"
      << text_of(rng, 8000) << "\"}}\n";
  std::int64_t t = t0, total = 0, cached = 0;
  size_t written = 0;
  int turn = 0;
  while (written < bytes) {
    std::string block;
    const std::string ts = iso(t);
    block += R"({"timestamp":")" + ts + R"(","type":"event_msg","payload":{"type":"task_started","turn_id":"t-)" +
             std::to_string(++turn) + "\"}}\n";
    block += R"({"timestamp":")" + ts + R"(","type":"event_msg","payload":{"type":"user_message","message":")" +
             text_of(rng, 300) + "\"}}\n";
    for (int call = 0; call < 4; ++call) {
      block += R"({"timestamp":")" + ts +
               R"(","type":"response_item","payload":{"type":"reasoning","summary":[{"type":"summary_text","text":")" +
               text_of(rng, 1500) + "\"}]}}\n";
      block +=
          R"({"timestamp":")" + ts +
          R"(","type":"response_item","payload":{"type":"function_call","name":"exec_command","arguments":"{\"cmd\":\"ctest\"}","call_id":"c"}})"
          "\n";
      block += R"({"timestamp":")" + ts +
               R"(","type":"response_item","payload":{"type":"function_call_output","call_id":"c","output":")" +
               text_of(rng, 3000) + "\"}}\n";
      const std::int64_t in = 12000 + rng() % 4000, cin = in - 2000, o = 300 + rng() % 300;
      total += in + o;
      cached += cin;
      const std::string last = R"({"input_tokens":)" + std::to_string(in) + R"(,"cached_input_tokens":)" +
                               std::to_string(cin) + R"(,"output_tokens":)" + std::to_string(o) +
                               R"(,"reasoning_output_tokens":0,"total_tokens":)" + std::to_string(in + o) + "}";
      const std::string tot = R"({"input_tokens":0,"cached_input_tokens":)" + std::to_string(cached) +
                              R"(,"output_tokens":0,"reasoning_output_tokens":0,"total_tokens":)" +
                              std::to_string(total) + "}";
      const std::string ev = R"(","type":"event_msg","payload":{"type":"token_count","info":{"total_token_usage":)" +
                             tot + R"(,"last_token_usage":)" + last +
                             R"(,"model_context_window":272000},"rate_limits":null}})"
                             "\n";
      block += R"({"timestamp":")" + ts + ev;
      block += R"({"timestamp":")" + ts + ev;  // the rate-limit repeat
    }
    block += R"({"timestamp":")" + ts + R"(","type":"event_msg","payload":{"type":"task_complete","turn_id":"t-)" +
             std::to_string(turn) + "\"}}\n";
    out << block;
    written += block.size();
    t += 20'000;
  }
  return total;
}

// One Claude Code session of about `bytes`: each response written as one line per content block.
std::int64_t write_claude(const fs::path& file, size_t bytes, std::int64_t t0, std::mt19937& rng) {
  std::ofstream out(file, std::ios::binary);
  const std::string head =
      R"({"parentUuid":"p","isSidechain":false,"userType":"external","cwd":"/home/u/engine","sessionId":"S","version":"2.1.71","gitBranch":"main",)";
  std::int64_t t = t0, total = 0;
  size_t written = 0;
  for (int n = 0; written < bytes; ++n) {
    std::string block;
    const std::string ts = iso(t);
    block +=
        head +
        R"("type":"user","message":{"role":"user","content":[{"tool_use_id":"toolu","type":"tool_result","content":")" +
        text_of(rng, 4000) + R"("}]},"uuid":"u)" + std::to_string(n) + R"(","timestamp":")" + ts + "\"}\n";
    const std::string id = "msg_" + std::to_string(n);
    const int cr = 18000 + static_cast<int>(rng() % 5000);
    for (int b = 0; b < 3; ++b) {
      const int o = 10 + b * 100;
      block +=
          head + R"("message":{"model":"claude-sonnet-4-5","id":")" + id +
          R"(","type":"message","role":"assistant","content":[{"type":"text","text":")" + text_of(rng, 800) +
          R"("}],"stop_reason":null,"stop_sequence":null,"usage":{"input_tokens":3,"cache_creation_input_tokens":200,"cache_read_input_tokens":)" +
          std::to_string(cr) + R"(,"output_tokens":)" + std::to_string(o) +
          R"(,"service_tier":"standard"}},"requestId":"req_)" + std::to_string(n) +
          R"(","type":"assistant","uuid":"a)" + std::to_string(n) + "-" + std::to_string(b) + R"(","timestamp":")" +
          ts + "\"}\n";
    }
    total += 3 + 200 + cr + 210;
    out << block;
    written += block.size();
    t += 10'000;
  }
  return total;
}

using FileSets = std::vector<const std::vector<fs::path>*>;

void plain_read(const FileSets& sets) {
  std::vector<char> buf(1 << 16);
  for (const auto* set : sets)
    for (const auto& f : *set) {
      std::FILE* fp = std::fopen(f.c_str(), "rb");
      if (!fp) continue;
      while (std::fread(buf.data(), 1, buf.size(), fp) > 0) {
      }
      std::fclose(fp);
    }
}

// The plain read and the reader over the same files again, each the best of three in CPU time: on
// a busy machine the least disturbed run is the fairest comparison of the two.
void compare_reads(const std::vector<fs::path>& codex_files, const std::vector<fs::path>& claude_files, WallTime now,
                   double mb) {
  double plain = 1e9, reader = 1e9, plain_kernel = 0, reader_kernel = 0;
  for (int run = 0; run < 3; ++run) {
    double c = cpu_seconds(), k = system_seconds();
    plain_read({&codex_files, &claude_files});
    if (const double t = cpu_seconds() - c; t < plain) plain = t, plain_kernel = system_seconds() - k;
    TranscriptCache codex_again, claude_again;
    c = cpu_seconds(), k = system_seconds();
    for (const auto& f : codex_files) codex_again.observe(f, Provider::codex, now);
    for (const auto& f : claude_files) claude_again.observe(f, Provider::claude, now);
    if (const double t = cpu_seconds() - c; t < reader) reader = t, reader_kernel = system_seconds() - k;
  }
  std::printf("best of 3, MB per CPU second: plain read %.0f, reader %.0f (ours/plain read %.2f, target 0.45)\n",
              mb / plain, mb / reader, plain / reader);
  std::printf("  CPU seconds, in the kernel + in the program: plain read %.3f + %.3f, reader %.3f + %.3f\n",
              plain_kernel, plain - plain_kernel, reader_kernel, reader - reader_kernel);
}

// Every regular file below `top` whose name passes `keeps`, in path order.
std::vector<fs::path> files_below(const fs::path& top, bool (*keeps)(const std::string& name)) {
  std::vector<fs::path> out;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(top, fs::directory_options::skip_permission_denied, ec), end;
       !ec && it != end; it.increment(ec))
    if (it->is_regular_file(ec) && keeps(it->path().filename().string())) out.push_back(it->path());
  std::sort(out.begin(), out.end());
  return out;
}

std::uintmax_t total_bytes(const FileSets& sets) {
  std::uintmax_t bytes = 0;
  std::error_code ec;
  for (const auto* set : sets)
    for (const auto& f : *set) bytes += fs::file_size(f, ec);
  return bytes;
}

// What the reader makes of a set of transcripts, summed: to be the same whatever the reader's speed.
void print_totals(const char* what, const std::vector<fs::path>& files, Provider provider, WallTime now) {
  TranscriptCache cache;
  std::int64_t total = 0, daily = 0, daily_new = 0;
  int states[3] = {}, markers[4] = {}, unparsed = 0;
  for (const auto& f : files) {
    const TranscriptObservation o = cache.observe(f, provider, now);
    total += o.total, daily += o.daily, daily_new += o.daily_new;
    ++states[o.state], ++markers[static_cast<int>(o.marker)];
    unparsed += !o.error.empty();
  }
  std::printf("  %s: total %lld, today %lld (new %lld); states %d/%d/%d, markers %d/%d/%d/%d, %d with errors\n", what,
              static_cast<long long>(total), static_cast<long long>(daily), static_cast<long long>(daily_new),
              states[0], states[1], states[2], markers[0], markers[1], markers[2], markers[3], unparsed);
}

// The transcripts of a home given from outside: plain and compressed rollouts, and sessions.
void read_home(const fs::path& home) {
  const auto codex = files_below(home / ".codex/sessions", [](const std::string& n) {
    return n.starts_with("rollout-") && (n.ends_with(".jsonl") || n.ends_with(".jsonl.zst"));
  });
  const auto claude =
      files_below(home / ".claude/projects", [](const std::string& n) { return n.ends_with(".jsonl"); });
  const double mb = static_cast<double>(total_bytes({&codex, &claude})) / 1e6;
  std::printf("home %s: %zu Codex and %zu Claude Code transcripts, %.0f MB\n", home.c_str(), codex.size(),
              claude.size(), mb);
  plain_read({&codex, &claude});  // the page cache warm, as for the generated set
  const WallTime now = dv::system_clock().wall();
  print_totals("Codex", codex, Provider::codex, now);
  print_totals("Claude Code", claude, Provider::claude, now);
  compare_reads(codex, claude, now, mb);
}

}  // namespace

int main(int argc, char** argv) {
  const double total_mb = argc > 1 ? std::atof(argv[1]) : 1000;
  setenv("TZ", "UTC", 1);
  tzset();
  std::string tmpl = (fs::temp_directory_path() / "dv-bench-transcripts-XXXXXX").string();
  if (!mkdtemp(tmpl.data())) return 1;
  const fs::path root = tmpl;
  const fs::path sessions = root / ".codex/sessions/2026/12/14", projects = root / ".claude/projects/-home-u-engine";
  fs::create_directories(sessions);
  fs::create_directories(projects);

  // 32 Codex and 32 Claude Code files (each thread's cache holds at most 64), half the bytes each.
  const int files = 32;
  const size_t each = static_cast<size_t>(total_mb * 1e6 / 2 / files);
  const std::int64_t t0 = 1797206400000;  // 2026-12-14 00:00 UTC
  std::mt19937 rng(7);
  std::vector<fs::path> codex_files, claude_files;
  std::vector<std::string> ids;
  std::int64_t expect_codex = 0, expect_claude = 0;
  std::printf("generating %.0f MB in %s ...\n", total_mb, root.c_str());
  for (int i = 0; i < files; ++i) {
    char id[64];
    std::snprintf(id, sizeof id, "019b1c2d-0000-7000-8000-%012d", i);
    ids.emplace_back(id);
    codex_files.push_back(sessions / ("rollout-2026-12-14T00-00-00-" + std::string(id) + ".jsonl"));
    expect_codex += write_codex(codex_files.back(), id, each, t0 + i * 1000, rng);
    claude_files.push_back(projects / (std::to_string(i) + ".jsonl"));
    expect_claude += write_claude(claude_files.back(), each, t0 + i * 1000, rng);
  }
  const double mb = static_cast<double>(total_bytes({&codex_files, &claude_files})) / 1e6;
  const WallTime now = from_ms(t0 + 23 * 3600'000LL);

  // Peer: reading the same bytes plainly (page cache warm from the generation).
  {
    const double w0 = wall_seconds();
    plain_read({&codex_files, &claude_files});
    std::printf("peer: plain read of %.0f MB: %.0f MB/s\n", mb, mb / (wall_seconds() - w0));
  }
  TranscriptCache codex_cache, claude_cache;
  reset_peak_rss();
  const long rss0 = peak_rss_kb();
  const double c0 = cpu_seconds(), w0 = wall_seconds();
  std::int64_t got_codex = 0, got_claude = 0;
  for (const auto& f : codex_files) got_codex += codex_cache.observe(f, Provider::codex, now).daily;
  for (const auto& f : claude_files) got_claude += claude_cache.observe(f, Provider::claude, now).daily;
  const double wall = wall_seconds() - w0, cpu = cpu_seconds() - c0;
  std::printf("first read: %.0f MB in %.2f s wall (%.2f s CPU): %.0f MB/s; peak memory +%ld KiB (VmHWM %ld KiB)\n", mb,
              wall, cpu, mb / wall, peak_rss_kb() - rss0, peak_rss_kb());
  std::printf("tokens today: codex %lld (expected %lld), claude %lld (expected %lld)\n",
              static_cast<long long>(got_codex), static_cast<long long>(expect_codex),
              static_cast<long long>(got_claude), static_cast<long long>(expect_claude));

  print_totals("Codex", codex_files, Provider::codex, now);
  print_totals("Claude Code", claude_files, Provider::claude, now);
  compare_reads(codex_files, claude_files, now, mb);

  // Steady passes: every file observed again with nothing changed.
  const int passes = 20;
  const double s0 = cpu_seconds();
  for (int p = 0; p < passes; ++p) {
    for (const auto& f : codex_files) codex_cache.observe(f, Provider::codex, now);
    for (const auto& f : claude_files) claude_cache.observe(f, Provider::claude, now);
  }
  std::printf("steady pass over %d files: %.3f ms CPU (budget: the 1 s pass)\n", 2 * files,
              (cpu_seconds() - s0) / passes * 1000);

  // The worker's Codex cycle: global state, the walk of the sessions tree, four pinned threads.
  {
    std::ofstream(root / ".codex/.codex-global-state.json")
        << R"({"pinned-thread-ids":[")" << ids[0] << "\",\"" << ids[1] << "\",\"" << ids[2] << "\",\"" << ids[3]
        << "\"]}";
    CodexSource codex(root / ".codex", root / ".codex/sessions");
    codex.read(now);
    const double k0 = cpu_seconds();
    for (int p = 0; p < passes; ++p) codex.read(now);
    std::printf("steady Codex worker cycle (4 pinned of %d rollouts): %.3f ms CPU (budget: the 2 s cycle)\n", files,
                (cpu_seconds() - k0) / passes * 1000);
  }
  std::error_code ec;
  fs::remove_all(root, ec);
  if (argc > 2) read_home(argv[2]);
  return got_codex == expect_codex && got_claude == expect_claude ? 0 : 2;
}
