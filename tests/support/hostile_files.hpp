#pragma once
// Things another program can put where a reader expects a small file: a link to an endless device,
// a FIFO no one writes, a folder, and a 1 GiB file (sparse, so it costs no disk). A reader must
// answer each at once, as it answers an unreadable file, without reading it into memory.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

namespace dv::test {

enum class Hostile { link_to_dev_zero, fifo, folder, sparse_gib };

inline constexpr Hostile kHostileFiles[] = {Hostile::link_to_dev_zero, Hostile::fifo, Hostile::folder,
                                            Hostile::sparse_gib};

inline const char* hostile_name(Hostile h) {
  switch (h) {
    case Hostile::link_to_dev_zero:
      return "link to /dev/zero";
    case Hostile::fifo:
      return "FIFO";
    case Hostile::folder:
      return "folder";
    case Hostile::sparse_gib:
      return "1 GiB sparse file";
  }
  return "?";
}

// Puts `h` at `file` (its folder made), replacing what was there.
inline void plant_hostile(Hostile h, const std::filesystem::path& file) {
  std::filesystem::create_directories(file.parent_path());
  std::filesystem::remove_all(file);
  bool ok = true;
  switch (h) {
    case Hostile::link_to_dev_zero:
      std::filesystem::create_symlink("/dev/zero", file);
      break;
    case Hostile::fifo:
      ok = ::mkfifo(file.c_str(), 0644) == 0;
      break;
    case Hostile::folder:
      std::filesystem::create_directory(file);
      break;
    case Hostile::sparse_gib:
      std::ofstream(file, std::ios::binary).put('{');
      ok = ::truncate(file.c_str(), 1l << 30) == 0;
      break;
  }
  if (!ok) throw std::runtime_error("cannot plant " + std::string(hostile_name(h)) + " at " + file.string());
}

// The process's peak resident memory so far (VmHWM), in KiB.
inline long peak_memory_kib() {
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);)
    if (line.starts_with("VmHWM:")) return std::stol(line.substr(6));
  throw std::runtime_error("no VmHWM in /proc/self/status");
}

// Most a reader may add to the peak while answering one of these: far below what reading any of
// them would take.
inline constexpr long kHostilePeakGrowthKib = 128 * 1024;

}  // namespace dv::test
