// What the monitor costs while agents write: the real dorvalink-monitor over a home of 1 GB in
// 3,000 transcript files (Codex rollouts and Claude Code sessions of ~350 KB, four of each pinned)
// with 300 extra processes running, measured three ways: nothing changing; one pinned Claude Code
// transcript growing by 1 MB/s; sixteen transcripts (the eight pinned and eight others) growing by
// 5 KB/s each. Prints the monitor's CPU per second (all its threads, from
// /proc/<pid>/task/*/schedstat); for the growing cases beside their peer, the CPU a plain read of
// the appended bytes costs (each file's new bytes read once a second, as the monitor's passes do);
// for the idle one the CPU of one pass, that is one refresh of every source: the main loop's
// 1-second pass (Claude Code, Z Code, Trae, DeepSeek, live.json) with its wake-ups between passes,
// plus one 2-second cycle of the state worker (Codex, WorkBuddy, daily.json); and, when strace is
// installed, the fsyncs and renames per minute with the files renamed, with nothing changing and
// while the sixteen grow.
//   bench_monitor_idle [seconds measured per case, default 30] [monitor executable, default this build's]
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <boost/asio.hpp>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/iso_time.hpp"

namespace fs = std::filesystem;
namespace asio = boost::asio;
using namespace std::chrono;

namespace {

std::string iso(std::int64_t ms) { return dv::to_utc_text(dv::from_ms(ms)); }

std::string uuid(int n, int kind) {
  char id[40];
  std::snprintf(id, sizeof id, "019b1c2d-%04d-7000-8000-%012d", kind, n);
  return id;
}

// Each of the fixture's transcripts has eight turns of this much text (~350 KB in all).
constexpr std::size_t kTurnText = 43'000;

// A finished Codex thread of a few turns.
void write_rollout(const fs::path& file, const std::string& id, std::int64_t t0) {
  std::ofstream out(file, std::ios::binary);
  out << R"({"timestamp":")" << iso(t0) << R"(","type":"session_meta","payload":{"id":")" << id
      << R"(","cwd":"/home/u/engine","originator":"Codex Desktop","source":"vscode"}})"
         "\n";
  std::int64_t total = 0;
  for (int turn = 1; turn <= 8; ++turn) {
    const std::string ts = iso(t0 + turn * 60'000);
    out << R"({"timestamp":")" << ts << R"(","type":"event_msg","payload":{"type":"task_started","turn_id":"t-)" << turn
        << "\"}}\n";
    out << R"({"timestamp":")" << ts
        << R"(","type":"event_msg","payload":{"type":"user_message","message":"Run the tests )"
        << std::string(kTurnText, 'x') << "\"}}\n";
    total += 14000;
    out << R"({"timestamp":")" << ts
        << R"(","type":"event_msg","payload":{"type":"token_count","info":{"total_token_usage":{"total_tokens":)"
        << total
        << R"(},"last_token_usage":{"total_tokens":14000}}}})"
           "\n";
    out << R"({"timestamp":")" << ts << R"(","type":"event_msg","payload":{"type":"task_complete","turn_id":"t-)"
        << turn << "\"}}\n";
  }
}

// A Claude Code response of about `bytes` bytes.
std::string claude_response(const std::string& id, std::int64_t at, std::size_t bytes) {
  const std::string head = R"({"type":"assistant","cwd":"/home/u/engine","message":{"id":"msg_)" + id +
                           R"(","role":"assistant","content":[{"type":"text","text":")";
  const std::string tail =
      R"("}],"stop_reason":"end_turn","usage":{"input_tokens":3,"output_tokens":300}},"requestId":"req_)" + id +
      R"(","uuid":"a)" + id + R"(","timestamp":")" + iso(at) + "\"}\n";
  return head + std::string(bytes > head.size() + tail.size() ? bytes - head.size() - tail.size() : 1, 'z') + tail;
}

// A Codex turn's message and token count of about `bytes` bytes.
std::string codex_turn(std::int64_t at, std::int64_t total, std::size_t bytes) {
  const std::string ts = iso(at);
  const std::string count =
      R"({"timestamp":")" + ts +
      R"(","type":"event_msg","payload":{"type":"token_count","info":{"total_token_usage":{"total_tokens":)" +
      std::to_string(total) + R"(},"last_token_usage":{"total_tokens":100}}}})" + "\n";
  const std::string head =
      R"({"timestamp":")" + ts + R"(","type":"event_msg","payload":{"type":"agent_message","message":")";
  const std::size_t fixed = head.size() + 4 + count.size();
  return head + std::string(bytes > fixed ? bytes - fixed : 1, 'w') + "\"}}\n" + count;
}

// A Claude Code session of a few responses.
void write_claude(const fs::path& file, std::int64_t t0) {
  std::ofstream out(file, std::ios::binary);
  for (int n = 0; n < 8; ++n) {
    const std::string ts = iso(t0 + n * 60'000);
    out << R"({"type":"user","cwd":"/home/u/engine","message":{"role":"user","content":"Fix it )"
        << std::string(kTurnText, 'y') << R"("},"uuid":"u)" << n << R"(","timestamp":")" << ts << "\"}\n";
    out << claude_response(std::to_string(n), t0 + n * 60'000, 300);
  }
}

pid_t spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env, const char* out = "/dev/null") {
  std::vector<char*> args, envp;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 1, out, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  if (posix_spawn(&pid, args[0], &fa, nullptr, args.data(), envp.data()) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&fa);
  return pid;
}

// CPU time of the process's threads in ns (the first field of each thread's schedstat): all of
// them, and all but the main thread's (the state worker's, and the HTTP thread's, idle in accept).
struct Cpu {
  std::int64_t all = 0, others = 0;
};
Cpu cpu_ns(pid_t pid) {
  Cpu sum;
  std::error_code ec;
  for (const auto& t : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
    std::ifstream in(t.path() / "schedstat");
    std::int64_t ns = 0;
    if (!(in >> ns)) continue;
    sum.all += ns;
    if (t.path().filename() != std::to_string(pid)) sum.others += ns;
  }
  return sum;
}

bool serves_live(std::uint16_t port) {
  asio::io_context io;
  boost::system::error_code ec;
  asio::ip::tcp::socket s(io);
  s.connect({asio::ip::make_address_v4("127.0.0.1"), port}, ec);
  if (ec) return false;
  const std::string request = "GET /live HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n\r\n";
  asio::write(s, asio::buffer(request), ec);
  char buf[64] = {};
  const size_t n = s.read_some(asio::buffer(buf, sizeof buf - 1), ec);
  return std::string_view(buf, n).starts_with("HTTP/1.1 200");
}

void stop(pid_t pid) {
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
}

std::int64_t now_ms() { return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count(); }

std::int64_t thread_cpu_ns() {
  timespec t{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return t.tv_sec * 1'000'000'000LL + t.tv_nsec;
}

struct Growing {
  fs::path file;
  bool claude = false;  // else a Codex rollout
};

// Transcripts appended to by `rate` bytes per second each, in ten writes a second, while the peer
// reads each file's new bytes once a second with plain reads on a thread of its own.
class Growth {
 public:
  Growth(std::vector<Growing> files, std::size_t rate) : files_(std::move(files)), rate_(rate) {
    for (const auto& g : files_) read_to_.push_back(static_cast<off_t>(fs::file_size(g.file)));
    writer_ = std::thread([this] { write(); });
    reader_ = std::thread([this] { read(); });
  }
  ~Growth() {
    stop_ = true;
    writer_.join();
    reader_.join();
  }
  Growth(const Growth&) = delete;
  Growth& operator=(const Growth&) = delete;
  std::int64_t peer_ns() const { return peer_ns_.load(); }

 private:
  void write() {
    std::int64_t n = 0, total = 1'000'000;
    for (auto next = steady_clock::now(); !stop_; next += milliseconds(100)) {
      for (const auto& g : files_) {
        const std::string chunk = g.claude ? claude_response("g" + std::to_string(n), now_ms(), rate_ / 10)
                                           : codex_turn(now_ms(), total += 100, rate_ / 10);
        std::ofstream(g.file, std::ios::binary | std::ios::app) << chunk;
      }
      ++n;
      std::this_thread::sleep_until(next + milliseconds(100));
    }
  }
  void read() {
    std::vector<char> buf(1 << 20);
    for (auto next = steady_clock::now() + seconds(1); !stop_; next += seconds(1)) {
      std::this_thread::sleep_until(next);
      const std::int64_t t0 = thread_cpu_ns();
      for (std::size_t i = 0; i < files_.size(); ++i) {
        const int fd = ::open(files_[i].file.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) continue;
        for (ssize_t got; (got = ::pread(fd, buf.data(), buf.size(), read_to_[i])) > 0;) read_to_[i] += got;
        ::close(fd);
      }
      peer_ns_ += thread_cpu_ns() - t0;
    }
  }

  std::vector<Growing> files_;
  std::size_t rate_;
  std::vector<off_t> read_to_;
  std::atomic<bool> stop_{false};
  std::atomic<std::int64_t> peer_ns_{0};
  std::thread writer_, reader_;
};

// The monitor's CPU per second over `seconds`, all threads and all but the main one, and the
// peer's, in ms per s.
struct Window {
  double wall = 0, monitor = 0, others = 0, peer = 0;
};
Window measure(pid_t monitor, int seconds, const Growth* growth) {
  const Cpu m0 = cpu_ns(monitor);
  const std::int64_t p0 = growth ? growth->peer_ns() : 0;
  const auto w0 = steady_clock::now();
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  Window w;
  w.wall = duration<double>(steady_clock::now() - w0).count();
  const Cpu m1 = cpu_ns(monitor);
  w.monitor = static_cast<double>(m1.all - m0.all) / 1e6 / w.wall;
  w.others = static_cast<double>(m1.others - m0.others) / 1e6 / w.wall;
  if (growth) w.peer = static_cast<double>(growth->peer_ns() - p0) / 1e6 / w.wall;
  return w;
}

void print_growing(const char* what, const Window& w) {
  std::printf(
      "%s, %.0f s: %.2f ms CPU per s (peer: a plain read of the appended bytes %.3f ms per s; %.1fx the peer;"
      " target <= 3 ms)\n",
      what, w.wall, w.monitor, w.peer, w.peer > 0 ? w.monitor / w.peer : 0.0);
}

// fsyncs, renames and the files renamed, counted by strace over `seconds`.
struct Writes {
  int fsyncs = 0, renames = 0;
  std::map<std::string, int> targets;
};
Writes count_writes(pid_t monitor, const fs::path& log, int seconds) {
  const pid_t tracer = spawn({"/usr/bin/strace", "-f", "-qq", "-e", "trace=fsync,fdatasync,rename,renameat,renameat2",
                              "-o", log.string(), "-p", std::to_string(monitor)},
                             {});
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  ::kill(tracer, SIGINT);
  ::waitpid(tracer, nullptr, 0);
  std::ifstream in(log);
  std::string line;
  Writes w;
  while (std::getline(in, line)) {
    if (line.find("fsync(") != std::string::npos || line.find("fdatasync(") != std::string::npos) ++w.fsyncs;
    if (line.find("rename") == std::string::npos) continue;
    ++w.renames;
    const size_t last = line.rfind('"'), first = last == std::string::npos ? last : line.rfind('"', last - 1);
    if (first != std::string::npos) w.targets[fs::path(line.substr(first + 1, last - first - 1)).filename().string()]++;
  }
  return w;
}

void print_writes(const char* what, const Writes& w, int seconds) {
  std::printf("writes over %d s, %s: %.1f fsyncs and %.1f renames per minute", seconds, what, w.fsyncs * 60.0 / seconds,
              w.renames * 60.0 / seconds);
  for (const auto& [name, n] : w.targets) std::printf("; %s %d", name.c_str(), n);
  std::printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
  const int seconds = argc > 1 ? std::atoi(argv[1]) : 30;
  std::string tmpl = (fs::temp_directory_path() / "dv-bench-idle-XXXXXX").string();
  if (!mkdtemp(tmpl.data())) return 1;
  const fs::path dir = tmpl, home = dir / "home";
  const std::int64_t t0 = now_ms() - 3 * 3600'000LL;

  // 1,500 Codex rollouts over thirty day folders, four pinned; 1,500 Claude Code sessions over
  // thirty project folders, four starred. Each is ~350 KB: 1 GB in all.
  constexpr int kEach = 1500, kFolders = 30;
  std::vector<std::string> pinned;
  std::vector<Growing> codex, claude;
  for (int i = 0; i < kEach; ++i) {
    const fs::path day = home / ".codex/sessions/2026/12" / std::to_string(1 + i % kFolders);
    fs::create_directories(day);
    const std::string id = uuid(i, 1);
    const fs::path file = day / ("rollout-2026-12-10T00-00-00-" + id + ".jsonl");
    write_rollout(file, id, t0 + i);
    if (i < 8) codex.push_back({file, false});
    if (i < 4) pinned.push_back(id);
  }
  std::ofstream(home / ".codex/.codex-global-state.json")
      << R"({"pinned-thread-ids":[")" << pinned[0] << "\",\"" << pinned[1] << "\",\"" << pinned[2] << "\",\""
      << pinned[3] << "\"]}";
  const fs::path descriptors = home / ".local/share/Claude-3p/claude-code-sessions";
  fs::create_directories(descriptors);
  for (int i = 0; i < kEach; ++i) {
    const fs::path project = home / ".claude/projects" / ("-home-u-project-" + std::to_string(i % kFolders));
    fs::create_directories(project);
    const std::string id = uuid(i, 2);
    write_claude(project / (id + ".jsonl"), t0 + i);
    if (i < 8) claude.push_back({project / (id + ".jsonl"), true});
    if (i >= 4) continue;
    std::ofstream(descriptors / ("local_" + id + ".json"))
        << R"({"sessionId":"local_)" << id << R"(","cliSessionId":")" << id << R"(","title":"Task )" << i
        << R"(","cwd":"/home/u/engine","isStarred":true,"lastActivityAt":)" << now_ms() + 3600'000 << "}";
  }
  // The pinned four of each first, then four others of each.
  std::vector<Growing> sixteen(codex.begin(), codex.begin() + 4);
  sixteen.insert(sixteen.end(), claude.begin(), claude.begin() + 4);
  sixteen.insert(sixteen.end(), codex.begin() + 4, codex.end());
  sixteen.insert(sixteen.end(), claude.begin() + 4, claude.end());

  // 300 extra processes.
  std::vector<pid_t> sleepers;
  for (int i = 0; i < 300; ++i) sleepers.push_back(spawn({"/bin/sleep", "3600"}, {}));

  std::uint16_t port;
  {
    asio::io_context io;
    asio::ip::tcp::acceptor a(io, {asio::ip::make_address_v4("127.0.0.1"), 0});
    port = a.local_endpoint().port();
  }
  const fs::path binary = argc > 2 ? fs::path(argv[2]) : fs::path(DV_BINARY_DIR) / "monitor/dorvalink-monitor";
  fs::copy_file(binary, dir / "dorvalink-monitor");
  const pid_t monitor = spawn({(dir / "dorvalink-monitor").string(), "run"},
                              {"HOME=" + home.string(), "DV_MONITOR_PORT=" + std::to_string(port),
                               "DV_MONITOR_DEVICE_ROOT=" + (dir / "none").string()});
  int code = 0;
  bool ready = false;
  for (int i = 0; i < 600 && !ready; ++i) {
    ready = fs::exists(dir / "live.json") && serves_live(port);
    if (!ready) std::this_thread::sleep_for(milliseconds(100));
  }
  if (monitor < 0 || !ready) {
    std::fprintf(stderr, "the monitor did not start serving /live\n");
    code = 1;
  } else {
    // The first passes read every pinned transcript; what is measured is the steady state after.
    std::this_thread::sleep_for(std::chrono::seconds(5));
    const Window idle = measure(monitor, seconds, nullptr);
    std::printf(
        "idle monitor, 1 GB in %d transcript files (8 pinned), %zu extra processes, %.0f s: %.2f ms CPU per s\n",
        2 * kEach, sleepers.size(), idle.wall, idle.monitor);
    // The worker's cycles are 2 s apart (plus their own short time): one of them per pass.
    std::printf(
        "one pass with nothing changed (every source refreshed once): %.2f ms CPU = main loop"
        " %.2f ms per 1-s pass + state worker (and HTTP thread) %.2f ms per 2-s cycle\n",
        idle.monitor + idle.others, idle.monitor - idle.others, 2 * idle.others);
    {
      Growth one({claude[0]}, 1'000'000);
      std::this_thread::sleep_for(std::chrono::seconds(3));
      print_growing("one pinned transcript growing by 1 MB/s", measure(monitor, seconds, &one));
    }
    {
      Growth many(sixteen, 5'000);
      std::this_thread::sleep_for(std::chrono::seconds(3));
      print_growing("16 transcripts (8 pinned) growing by 5 KB/s each", measure(monitor, seconds, &many));
    }
    // Writes, counted by strace outside the CPU windows (tracing slows the traced process): with
    // nothing changing, and while the sixteen grow (the token histories change at every pass).
    if (fs::exists("/usr/bin/strace")) {
      const int traced = std::min(seconds, 30);
      print_writes("nothing changing", count_writes(monitor, dir / "strace.txt", traced), traced);
      Growth many(sixteen, 5'000);
      print_writes("16 growing", count_writes(monitor, dir / "strace.txt", traced), traced);
    } else {
      std::printf("writes: not counted (strace not installed)\n");
    }
  }
  stop(monitor);
  for (const pid_t p : sleepers) stop(p);
  std::error_code ec;
  fs::remove_all(dir, ec);
  return code;
}
