// /live at a static server's pace: the real dorvalink-monitor against nginx (one worker, serving a
// file of the same size) in two settings: bare, and with its usual static-file settings (sendfile,
// open_file_cache, deferred accept). Each server is pinned in turn to the same cores, all loaded by
// wrk on other cores with every request on a new connection (the service closes after every
// answer, as browsers see it), at 50 and 200 connections, in alternating rounds (the order turns
// each round, so that a drift of the machine falls on every side). Prints requests/s and latency
// percentiles of each side's median round, and the ratios monitor/nginx for both settings;
// targets against the usual settings: requests/s >= 1.0x, p99 <= 1.0x.
// Needs wrk, and nginx for the peer (scripts/setup.sh --bench). Arguments: seconds per run
// (default 5), rounds (default 3). DV_BENCH_SERVER_CPUS / DV_BENCH_CLIENT_CPUS: the cores (default
// "0" / "1,2").
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <boost/asio.hpp>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "bench_monitor.hpp"

extern char** environ;

namespace fs = std::filesystem;
using namespace std::chrono;

namespace {

std::string env_or(const char* name, const char* fallback) {
  const char* v = std::getenv(name);
  return v && *v ? v : fallback;
}

bool on_path(const std::string& program) {
  return std::system(("command -v " + program + " >/dev/null 2>&1").c_str()) == 0;
}

struct Load {
  double requests_per_s = 0;
  double p50_ms = 0, p90_ms = 0, p99_ms = 0;
  std::string errors;  // wrk's lines about failed requests, if any
};

double as_ms(const std::string& value, const std::string& unit) {
  const double v = std::stod(value);
  return unit == "us" ? v / 1000 : unit == "s" ? v * 1000 : v;
}

// wrk against http://127.0.0.1:<port>/live, each request on its own connection.
std::optional<Load> run_wrk(std::uint16_t port, int connections, int seconds) {
  const std::string cpus = env_or("DV_BENCH_CLIENT_CPUS", "1,2");
  const int threads = std::min(connections, 1 + static_cast<int>(std::count(cpus.begin(), cpus.end(), ',')));
  const std::string command =
      "taskset -c " + cpus + " wrk --latency -t" + std::to_string(threads) + " -c" + std::to_string(connections) +
      " -d" + std::to_string(seconds) +
      "s -H 'Connection: close' -H 'Origin: dorvalink://localhost' http://127.0.0.1:" + std::to_string(port) +
      "/live 2>&1";
  FILE* out = ::popen(command.c_str(), "r");
  if (!out) return std::nullopt;
  std::string text;
  char buf[4096];
  while (const size_t n = std::fread(buf, 1, sizeof buf, out)) text.append(buf, n);
  if (::pclose(out) != 0) return std::nullopt;
  Load load;
  std::smatch m;
  if (!std::regex_search(text, m, std::regex(R"(Requests/sec:\s+([0-9.]+))"))) return std::nullopt;
  load.requests_per_s = std::stod(m[1]);
  for (auto [pct, field] : {std::pair{"50", &Load::p50_ms}, {"90", &Load::p90_ms}, {"99", &Load::p99_ms}})
    if (std::regex_search(text, m, std::regex(std::string(R"(\n\s+)") + pct + R"(%\s+([0-9.]+)(us|ms|s)\b)")))
      load.*field = as_ms(m[1], m[2]);
  for (const char* e : {"Socket errors:[^\n]*", "Non-2xx or 3xx responses:[^\n]*"})
    if (std::regex_search(text, m, std::regex(e))) load.errors += " [" + m.str() + "]";
  return load;
}

// nginx with one worker, serving `file` at /live, pinned like the monitor; stopped when destroyed.
// With `usual`, the settings a static site is served with.
class Nginx {
 public:
  Nginx(const fs::path& dir, const fs::path& file, bool usual) : port_(dv::bench::free_loopback_port()) {
    fs::create_directories(dir / "www");
    fs::copy_file(file, dir / "www/live", fs::copy_options::overwrite_existing);
    const std::string settings =
        usual ? "  sendfile on; tcp_nopush on; open_file_cache max=1000 inactive=20s; open_file_cache_valid 30s;\n"
              : "";
    std::ofstream(dir / "nginx.conf") << "daemon off;\nmaster_process off;\nworker_processes 1;\n"
                                      << "pid " << (dir / "nginx.pid").string() << ";\n"
                                      << "error_log " << (dir / "error.log").string() << ";\n"
                                      << "events { worker_connections 4096; }\n"
                                      << "http { access_log off; default_type application/json;\n"
                                      << settings << "  server { listen 127.0.0.1:" << port_
                                      << (usual ? " deferred" : "") << "; root " << (dir / "www").string() << "; } }\n";
    std::vector<std::string> args{
        "taskset",    "-c", env_or("DV_BENCH_SERVER_CPUS", "0"), "nginx", "-e", (dir / "error.log").string(), "-p",
        dir.string(), "-c", (dir / "nginx.conf").string()};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (posix_spawnp(&pid_, "taskset", nullptr, nullptr, argv.data(), environ) != 0) pid_ = -1;
    for (int i = 0; i < 200 && pid_ > 0; ++i) {
      boost::asio::io_context io;
      boost::asio::ip::tcp::socket s(io);
      boost::system::error_code ec;
      s.connect({boost::asio::ip::make_address_v4("127.0.0.1"), port_}, ec);
      if (!ec) return;
      std::this_thread::sleep_for(milliseconds(20));
    }
    throw std::runtime_error("nginx did not start: " + (dir / "error.log").string());
  }
  ~Nginx() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  Nginx(const Nginx&) = delete;
  Nginx& operator=(const Nginx&) = delete;
  std::uint16_t port() const { return port_; }

 private:
  std::uint16_t port_;
  pid_t pid_ = -1;
};

void print(const char* who, const Load& l) {
  std::printf("  %-13s %9.0f requests/s   latency ms p50 %.3f  p90 %.3f  p99 %.3f%s\n", who, l.requests_per_s, l.p50_ms,
              l.p90_ms, l.p99_ms, l.errors.c_str());
}

// Each figure's median over the rounds.
Load median(const std::vector<Load>& rounds) {
  Load out;
  for (auto field : {&Load::requests_per_s, &Load::p50_ms, &Load::p90_ms, &Load::p99_ms}) {
    std::vector<double> v;
    for (const Load& l : rounds) v.push_back(l.*field);
    std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2), v.end());
    out.*field = v[v.size() / 2];
  }
  for (const Load& l : rounds) out.errors += l.errors;
  return out;
}

struct Side {
  const char* name;
  std::uint16_t port;
  std::vector<Load> rounds;
};

}  // namespace

int main(int argc, char** argv) {
  const int seconds = argc > 1 ? std::atoi(argv[1]) : 5;
  const int rounds = std::max(1, argc > 2 ? std::atoi(argv[2]) : 3);
  if (!on_path("wrk") || !on_path("taskset")) {
    std::printf("wrk and taskset are needed: scripts/setup.sh --bench\n");
    return 1;
  }
  dv::bench::BenchMonitor monitor("live", env_or("DV_BENCH_SERVER_CPUS", "0"));
  const fs::path live = monitor.dir() / "live.json";
  std::optional<Nginx> bare, usual;
  if (on_path("nginx")) {
    bare.emplace(monitor.dir() / "nginx-bare", live, false);
    usual.emplace(monitor.dir() / "nginx-usual", live, true);
  } else {
    std::printf("nginx is not installed (scripts/setup.sh --bench): the monitor alone\n");
  }
  std::printf(
      "/live (%ju-byte body), each request on a new connection, %d rounds of %d s per side; servers on cores %s,"
      " wrk on %s\n",
      static_cast<std::uintmax_t>(fs::file_size(live)), rounds, seconds, env_or("DV_BENCH_SERVER_CPUS", "0").c_str(),
      env_or("DV_BENCH_CLIENT_CPUS", "1,2").c_str());
  for (const int connections : {50, 200}) {
    std::vector<Side> sides{{"monitor", monitor.port(), {}}};
    if (bare) sides.push_back({"nginx bare", bare->port(), {}});
    if (usual) sides.push_back({"nginx usual", usual->port(), {}});
    for (int round = 0; round < rounds; ++round) {
      for (std::size_t i = 0; i < sides.size(); ++i) {
        Side& side = sides[round % 2 ? sides.size() - 1 - i : i];
        const auto load = run_wrk(side.port, connections, seconds);
        if (!load) {
          std::printf("  wrk failed against %s\n", side.name);
          return 1;
        }
        side.rounds.push_back(*load);
      }
    }
    std::printf("%d connections (medians of %d rounds):\n", connections, rounds);
    for (const Side& side : sides) print(side.name, median(side.rounds));
    const Load ours = median(sides[0].rounds);
    for (std::size_t i = 1; i < sides.size(); ++i) {
      const Load peer = median(sides[i].rounds);
      std::printf("  monitor/%s: requests/s %.2fx  p50 %.2fx  p99 %.2fx%s\n", sides[i].name,
                  ours.requests_per_s / peer.requests_per_s, ours.p50_ms / peer.p50_ms, ours.p99_ms / peer.p99_ms,
                  i + 1 == sides.size() ? " (targets: requests/s >= 1.0x, p99 <= 1.0x)" : "");
    }
  }
  return 0;
}
