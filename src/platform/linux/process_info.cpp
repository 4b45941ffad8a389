/*
 * Works out when a process started by adding its start ticks to the boot time, both read from
 * /proc anew on each call. A pid that is not positive, a process that is gone or a zombie, and a
 * field that cannot be read all give nullopt.
 */
#include "platform/process_info.hpp"

#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

namespace dv::platform {
namespace {

std::optional<long long> boot_time_seconds() {
  std::ifstream in("/proc/stat");
  for (std::string line; std::getline(in, line);)
    if (line.rfind("btime ", 0) == 0) return std::stoll(line.substr(6));
  return std::nullopt;
}

}  // namespace

std::optional<std::chrono::system_clock::time_point> process_start_time(int pid) {
  if (pid <= 0) return std::nullopt;
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat;
  if (!std::getline(in, stat)) return std::nullopt;
  // The name in parentheses may hold spaces and ')': the fields start after the last ')'.
  const auto close = stat.rfind(')');
  if (close == std::string::npos) return std::nullopt;
  std::istringstream fields(stat.substr(close + 1));
  std::string state;
  fields >> state;
  if (state == "Z" || state == "X") return std::nullopt;
  std::string skip;
  // The state was field 3, so these 18 reads leave the start time, field 22, next.
  for (int field = 4; field < 22; ++field) fields >> skip;  // fields 4..21
  unsigned long long ticks = 0;
  // A line that ended early has already failed the stream, which shows here.
  if (!(fields >> ticks)) return std::nullopt;
  const auto boot = boot_time_seconds();
  const long hz = ::sysconf(_SC_CLK_TCK);
  if (!boot || hz <= 0) return std::nullopt;
  using namespace std::chrono;
  // Dividing as doubles keeps the fraction: 12345 ticks at 100 per second are 123.45 s.
  return system_clock::time_point(seconds(*boot)) +
         duration_cast<system_clock::duration>(duration<double>(static_cast<double>(ticks) / static_cast<double>(hz)));
}

}  // namespace dv::platform
