#pragma once
// The environment the web processes start with: they inherit the program's, so it is set first
// thing, before any thread runs. bench_startup's bare window sets the same.
#include <glib.h>

namespace dv::shell::gtk {

// The pages' scripts are interface code that the baseline JIT runs fast enough. The optimising
// tiers (DFG, FTL) kept about 10 MB of compiled code and compiler state in the web process, and
// the editor's work (opening a keymap, edits, layer switches) took as long without them. A value the
// user set stays.
inline void set_web_process_environment() {
  g_setenv("JSC_useDFGJIT", "false", FALSE);
  g_setenv("JSC_useFTLJIT", "false", FALSE);
}

}  // namespace dv::shell::gtk
