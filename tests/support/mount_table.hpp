#pragma once
// Mount tables in the kernel's mountinfo format, written for tests so that plain folders stand in
// for mounted drives (the program reads such a file in place of /proc/self/mountinfo).
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace dv::test {

// One mountinfo line; the mount point's blanks and backslashes escaped as the kernel does.
inline std::string mount_line(const std::filesystem::path& mount_point, const std::string& device,
                              const std::string& fs_type = "vfat", int id = 100) {
  std::string escaped;
  for (const char c : mount_point.string()) {
    if (c == ' ')
      escaped += "\\040";
    else if (c == '\t')
      escaped += "\\011";
    else if (c == '\n')
      escaped += "\\012";
    else if (c == '\\')
      escaped += "\\134";
    else
      escaped += c;
  }
  std::ostringstream out;
  out << id << " 1 " << device << " / " << escaped << " rw,nosuid,nodev,relatime shared:" << id << " - " << fs_type
      << " /dev/fake" << id << " rw,fmask=0022,dmask=0022,codepage=437,iocharset=utf8";
  return out.str();
}

// Rewrites the table in one rename, under a lock on "<table>.lock", so that helpers sharing one
// table (two fake drives) never lose each other's lines. `edit` receives and changes the lines.
template <class Edit>
void edit_mount_table(const std::filesystem::path& table, Edit&& edit) {
  const int lock = ::open((table.string() + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (lock >= 0) ::flock(lock, LOCK_EX);
  std::vector<std::string> lines;
  {
    std::ifstream in(table);
    for (std::string l; std::getline(in, l);)
      if (!l.empty()) lines.push_back(l);
  }
  edit(lines);
  const auto tmp = table.string() + ".tmp";
  {
    std::ofstream out(tmp, std::ios::trunc);
    for (const auto& l : lines) out << l << "\n";
  }
  std::filesystem::rename(tmp, table);
  if (lock >= 0) ::close(lock);
}

}  // namespace dv::test
