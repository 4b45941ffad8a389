// Start-up of the desktop program against its peer, a bare WebKitGTK window (bench_bare_window: one
// view with the program's web settings showing a one-line page), started one after the other in
// each run: the time from the start to the first drawn frame that shows the page's header (in the
// program, the copy of the first screen drawn at build time) and to the first that shows the app's
// own header, and the memory (PSS, and the anonymous part that no other process shares) of the
// process with its web processes after 10 s idle. Both report the frame through
// bench/scripts/first_paint.js. A third start shows the program's own pages in the bare window
// (the built files, with the program's content security policy): it splits what the program costs
// beyond the bare window into what its pages cost and what the rest of the program adds, and what the
// pages' web process holds beyond the bare window's by kind of mapping. Last, what the pages'
// JavaScript heap holds at idle, which WebKitGTK does not tell: the same built pages in headless
// Chromium (web/bench/idle_heap.mjs). Needs an X display and a session bus, as on a desktop (without
// one, GLib starts a bus for the program first), and Node.js:
//   xvfb-run -a dbus-run-session bench_startup [runs, default 5]
#include <sys/wait.h>
#include <unistd.h>

#include "main/app_config.hpp"
#include "process_memory.hpp"
#include "spawn_program.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using dv::bench::median;
using Clock = std::chrono::steady_clock;

namespace {

struct Start {
  double paint_ms = 0;
  double app_paint_ms = 0;  // the app's own header
  long pss_kib = 0;
  long anon_kib = 0;
  std::map<std::string, long> pss_by_name;
  std::map<std::string, long> anon_by_name;    // the part the process wrote itself
  std::map<std::string, long> web_by_mapping;  // the web processes' PSS by what their mappings hold
};

bool reported(const fs::path& probe, const std::string& step) {
  std::ifstream in(probe);
  const std::string want = "\"step\":\"" + step + "\"";
  for (std::string line; std::getline(in, line);)
    if (line.find(want) != std::string::npos) return true;
  return false;
}

// What one start runs: the program, or the bare window with its own page or with `pages_env`.
struct Side {
  fs::path binary;
  bool bare = false;
  std::vector<std::string> pages_env;  // the program's pages without the program draw only the first screen
};

// Starts a side, waits for its first drawn header and the app's own, then 10 s idle; nullopt when it
// never drew them.
std::optional<Start> start_once(const Side& side) {
  char tmpl[] = "/tmp/dv-bench-XXXXXX";
  const fs::path dir = mkdtemp(tmpl);
  const auto probe = dir / "probe.jsonl";
  std::vector<std::string> env{"DV_TEST_PROBE=" + probe.string(),
                               "DV_TEST_SCRIPT=" + (fs::path(DV_SOURCE_DIR) / "bench/scripts/first_paint.js").string()};
  if (side.bare) env.push_back("DV_BARE_DATA=" + (dir / "home" / "webview").string());
  env.insert(env.end(), side.pages_env.begin(), side.pages_env.end());
  const auto& binary = side.binary;
  const auto t0 = Clock::now();
  const pid_t pid = dv::bench::spawn_program(binary, dir, env);
  if (pid < 0) {
    fs::remove_all(dir);
    return std::nullopt;
  }
  std::optional<Start> out;
  Start seen;
  const auto since_start = [&] { return std::chrono::duration<double, std::milli>(Clock::now() - t0).count(); };
  while (Clock::now() - t0 < std::chrono::seconds(120)) {
    if (!seen.paint_ms && reported(probe, "painted")) seen.paint_ms = since_start();
    if (seen.paint_ms && (!side.pages_env.empty() || reported(probe, "app-painted"))) {
      seen.app_paint_ms = since_start();
      out = seen;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  if (out) {
    std::this_thread::sleep_for(std::chrono::seconds(10));
    out->pss_by_name = dv::bench::pss_kib_by_name(pid);
    out->anon_by_name = dv::bench::pss_kib_by_name(pid, "Pss_Anon:");
    out->web_by_mapping = dv::bench::pss_kib_by_mapping(pid, "WebKitWebProces");
    for (const auto& [name, kib] : out->pss_by_name) out->pss_kib += kib;
    for (const auto& [name, kib] : out->anon_by_name) out->anon_kib += kib;
  }
  dv::bench::stop_program(pid, dir);
  return out;
}

std::string spread(std::vector<double> v, const char* format) {
  std::sort(v.begin(), v.end());
  char text[96];
  std::snprintf(text, sizeof text, format, v[v.size() / 2], v.front(), v.back());
  return text;
}

std::string breakdown(const Start& s) {
  std::string out;
  for (const auto& [name, kib] : s.pss_by_name) {
    const auto anon = s.anon_by_name.find(name);
    char part[96];
    std::snprintf(part, sizeof part, "%s%s %.1f (anon %.1f)", out.empty() ? "" : ", ", name.c_str(), kib / 1024.0,
                  anon == s.anon_by_name.end() ? 0.0 : anon->second / 1024.0);
    out += part;
  }
  return out;
}

// What the pages' web processes hold beyond the bare window's, by kind of mapping, in MB.
std::map<std::string, double> web_over(const Start& pages, const Start& bare) {
  std::map<std::string, double> out;
  for (const auto& [kind, kib] : pages.web_by_mapping) out[kind] += kib / 1024.0;
  for (const auto& [kind, kib] : bare.web_by_mapping) out[kind] -= kib / 1024.0;
  return out;
}

// Runs web/bench/idle_heap.mjs on the built pages with the program's policy; it prints its own line.
// Chromium's profile and whatever else it leaves goes below the run's own folder.
void print_idle_heap(const fs::path& pages, const std::string& csp) {
  char tmpl[] = "/tmp/dv-bench-XXXXXX";
  const fs::path dir = mkdtemp(tmpl);
  std::fflush(stdout);
  const auto script = fs::path(DV_SOURCE_DIR) / "web" / "bench" / "idle_heap.mjs";
  const pid_t pid = dv::bench::spawn_program("/usr/bin/env", dir, {"TMPDIR=" + dir.string()},
                                             {"node", script.string(), pages.string(), csp});
  int status = 0;
  if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
    std::fprintf(stderr, "bench_startup: %s gave no figure (needs node and web/node_modules)\n", script.c_str());
  std::error_code ec;
  fs::remove_all(dir, ec);
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  if (!std::getenv("DISPLAY")) {
    std::fprintf(stderr, "bench_startup: needs DISPLAY (run under xvfb-run)\n");
    return 2;
  }
  if (!std::getenv("DBUS_SESSION_BUS_ADDRESS"))
    std::fprintf(stderr, "bench_startup: no session bus; the program's figures include starting one\n");
  const auto peer = fs::path(DV_BINARY_DIR) / "bench" / "bench_bare_window";
  const Side program{fs::path(DV_BINARY_DIR) / "src" / "dorvalink-studio"};
  const Side bare_side{peer, true};
  const auto csp = dv::csp_header(dv::content_security_policy(dv::built_in_settings().home_page_origin));
  const auto dist = fs::path(DV_BINARY_DIR) / "web" / "dist";
  const Side pages_side{peer, true, {"DV_BARE_PAGES=" + dist.string(), "DV_BARE_CSP=" + csp}};
  std::vector<double> paint_bare, paint_ours, paint_ratio, pss_bare, pss_ours, pss_over;
  std::vector<double> paint_pages, pages_ratio, ours_over_pages, pss_pages, pages_over;
  std::vector<double> app_paint_ours, app_paint_ratio, anon_bare, anon_ours, anon_over;
  std::map<std::string, std::vector<double>> web_over_by_kind;
  for (int r = 0; r < runs; ++r) {
    const auto bare = start_once(bare_side);
    const auto pages = start_once(pages_side);
    const auto ours = start_once(program);
    if (!bare || !pages || !ours) {
      std::fprintf(stderr, "run %d: %s drew no header within 120 s\n", r + 1,
                   !bare    ? "the bare window"
                   : !pages ? "the bare window with the pages"
                            : "the program");
      return 1;
    }
    paint_pages.push_back(pages->paint_ms);
    pages_ratio.push_back(pages->paint_ms / bare->paint_ms);
    ours_over_pages.push_back(ours->paint_ms / pages->paint_ms);
    pss_pages.push_back(pages->pss_kib / 1024.0);
    pages_over.push_back((pages->pss_kib - bare->pss_kib) / 1024.0);
    paint_bare.push_back(bare->paint_ms);
    paint_ours.push_back(ours->paint_ms);
    paint_ratio.push_back(ours->paint_ms / bare->paint_ms);
    pss_bare.push_back(bare->pss_kib / 1024.0);
    pss_ours.push_back(ours->pss_kib / 1024.0);
    pss_over.push_back((ours->pss_kib - bare->pss_kib) / 1024.0);
    app_paint_ours.push_back(ours->app_paint_ms);
    app_paint_ratio.push_back(ours->app_paint_ms / bare->app_paint_ms);
    anon_bare.push_back(bare->anon_kib / 1024.0);
    anon_ours.push_back(ours->anon_kib / 1024.0);
    anon_over.push_back((ours->anon_kib - bare->anon_kib) / 1024.0);
    std::printf(
        "run %d: first header %.0f ms against %.0f ms (%.2fx), the app's own %.0f ms (%.2fx); PSS %.1f MB against %.1f "
        "MB (+%.1f), anonymous %.1f MB against %.1f MB (+%.1f)\n",
        r + 1, ours->paint_ms, bare->paint_ms, paint_ratio.back(), ours->app_paint_ms, app_paint_ratio.back(),
        pss_ours.back(), pss_bare.back(), pss_over.back(), anon_ours.back(), anon_bare.back(), anon_over.back());
    std::printf("  program: %s\n  bare:    %s\n", breakdown(*ours).c_str(), breakdown(*bare).c_str());
    std::printf("  bare window with the pages: first header %.0f ms (%.2fx bare; program %.2fx it); PSS %.1f MB: %s\n",
                pages->paint_ms, pages_ratio.back(), ours_over_pages.back(), pss_pages.back(),
                breakdown(*pages).c_str());
    std::string kinds;
    for (const auto& [kind, mb] : web_over(*pages, *bare)) {
      web_over_by_kind[kind].push_back(mb);
      char part[64];
      std::snprintf(part, sizeof part, "%s%s %+.1f", kinds.empty() ? "" : ", ", kind.c_str(), mb);
      kinds += part;
    }
    std::printf("  its web process over the bare window's: %s MB\n", kinds.c_str());
  }
  std::printf("start to first drawn header, %d runs, median (min-max):\n", runs);
  std::printf("  program %s, bare window %s, ratio %s (target <= 1.15)\n",
              spread(paint_ours, "%.0f (%.0f-%.0f) ms").c_str(), spread(paint_bare, "%.0f (%.0f-%.0f) ms").c_str(),
              spread(paint_ratio, "%.2f (%.2f-%.2f)").c_str());
  std::printf("  the program's own header %s, ratio %s the bare window's header (target <= 1.25)\n",
              spread(app_paint_ours, "%.0f (%.0f-%.0f) ms").c_str(),
              spread(app_paint_ratio, "%.2f (%.2f-%.2f)").c_str());
  std::printf("  the pages in the bare window %s: %s the bare window's, program %s theirs\n",
              spread(paint_pages, "%.0f (%.0f-%.0f) ms").c_str(), spread(pages_ratio, "%.2f (%.2f-%.2f)x").c_str(),
              spread(ours_over_pages, "%.2f (%.2f-%.2f)x").c_str());
  std::printf("PSS with the web processes after 10 s idle, median (min-max):\n");
  std::printf("  program %s, bare window %s, program - bare %s\n", spread(pss_ours, "%.1f (%.1f-%.1f) MB").c_str(),
              spread(pss_bare, "%.1f (%.1f-%.1f) MB").c_str(), spread(pss_over, "%+.1f (%+.1f..%+.1f) MB").c_str());
  std::printf("  anonymous memory (shared with no other process): program %s, bare window %s, program - bare %s\n",
              spread(anon_ours, "%.1f (%.1f-%.1f) MB").c_str(), spread(anon_bare, "%.1f (%.1f-%.1f) MB").c_str(),
              spread(anon_over, "%+.1f (%+.1f..%+.1f) MB").c_str());
  std::printf("  the pages in the bare window %s, pages - bare %s (target <= +30 MB)\n",
              spread(pss_pages, "%.1f (%.1f-%.1f) MB").c_str(), spread(pages_over, "%+.1f (%+.1f..%+.1f) MB").c_str());
  std::printf("  what the pages' web process holds beyond the bare window's, by mapping:\n");
  for (const auto& [kind, mb] : web_over_by_kind)
    std::printf("    %-12s %s\n", kind.c_str(), spread(mb, "%+.1f (%+.1f..%+.1f) MB").c_str());
  print_idle_heap(dist, csp);
  return 0;
}
