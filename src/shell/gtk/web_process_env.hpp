#pragma once
// The environment the web processes start with: they inherit the program's, so it is set first
// thing, before any thread runs. bench_startup's bare window sets the same.
#include <glib.h>

#include <string>
#include <utility>
#include <vector>

namespace dv::shell::gtk {

// The pages' scripts are interface code that the baseline JIT runs fast enough. The optimising
// tiers (DFG, FTL) kept about 10 MB of compiled code and compiler state in the web process, and
// the editor's work (opening a keymap, edits, layer switches) took as long without them. The
// baseline JIT compiles on the page's own thread (a compiler thread of its own kept about 1.5 MB),
// and only code that ran ten times as long as by default (about 330 calls or 5,000 loop turns): the
// first screen's run-once code stays interpreted, about 2 MB less compiled code, while the data
// relay's code and React's render loop are compiled within their first moments (bench_page_relay's
// figures stayed the same). Blocks of 128 KiB and more come from and go back to the system: glibc
// otherwise raises that limit after the first such block is freed, and the freed blocks of the
// first screen's painting and text shaping stayed in the heap (about 3.5 MB at idle; the variable is
// read when a process starts, so it holds for the web and network processes, not this one). A value
// the user set stays. Returns the names it set, which are for the web processes alone: the programs
// this one starts go without them.
inline std::vector<std::string> set_web_process_environment() {
  static constexpr std::pair<const char*, const char*> kSettings[] = {
      {"JSC_useDFGJIT", "false"},          {"JSC_useFTLJIT", "false"},
      {"JSC_useConcurrentJIT", "false"},   {"JSC_thresholdForJITAfterWarmUp", "5000"},
      {"JSC_thresholdForJITSoon", "1000"}, {"MALLOC_MMAP_THRESHOLD_", "131072"},
  };
  std::vector<std::string> set;
  for (const auto& [name, value] : kSettings) {
    if (g_getenv(name)) continue;
    g_setenv(name, value, TRUE);
    set.emplace_back(name);
  }
  return set;
}

}  // namespace dv::shell::gtk
