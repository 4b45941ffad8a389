/*
 * Pairs a libarchive reader with a disk writer: each entry's header is vetted and its path
 * rewritten to an absolute one under the target folder, then its data blocks are copied across
 * while entries and bytes count against the limits. The name and link checks work on text alone,
 * before the entry is handed to the writer, whose secure options add a second check on disk. A
 * refusal returns at once with a message, and the two smart pointers free the reader and writer.
 */
#include "cli_setup/safe_extract.hpp"

#include <archive.h>
#include <archive_entry.h>

#include <memory>
#include <vector>

#include "core/os_error.hpp"
#include "core/utf8.hpp"

namespace dv::cli_setup {
namespace fs = std::filesystem;
namespace {

// Empty parts and "." are dropped, so "./a//b/" gives "a" and "b". The parts are views into path,
// which must outlive them.
std::vector<std::string_view> components(std::string_view path) {
  std::vector<std::string_view> out;
  while (!path.empty()) {
    const auto slash = path.find('/');
    const auto part = path.substr(0, slash);
    if (!part.empty() && part != ".") out.push_back(part);
    path.remove_prefix(slash == std::string_view::npos ? path.size() : slash + 1);
  }
  return out;
}

// The entry's name as a path below the folder ("" for the folder itself); none for an absolute
// name or one with "..".
std::optional<fs::path> relative_name(std::string_view name) {
  if (name.empty() || name.front() == '/') return std::nullopt;
  fs::path out;
  for (const auto part : components(name)) {
    // Refused even where it would stay inside, as in "a/../b".
    if (part == "..") return std::nullopt;
    out /= part;
  }
  return out;
}

// Names in an archive can be arbitrary bytes, so they are repaired before entering a message; a
// null name becomes empty text.
std::string unsafe(std::string_view what, const char* name) {
  return std::string(what) + repair_utf8(name ? name : "");
}

using ReadArchive = std::unique_ptr<archive, decltype(&archive_read_free)>;
using WriteArchive = std::unique_ptr<archive, decltype(&archive_write_free)>;

std::string archive_text(archive* a) {
  const char* text = archive_error_string(a);
  return text ? repair_utf8(text) : "unknown archive error";
}

}  // namespace

bool link_stays_inside(const fs::path& entry, std::string_view target) {
  if (target.empty() || target.front() == '/') return false;
  const auto steps = components(target);
  std::size_t up = 0;
  while (up < steps.size() && steps[up] == "..") ++up;
  // A ".." after a name is refused because that name may itself be a link, and then counting steps
  // would not tell where the path leads.
  for (std::size_t i = up; i < steps.size(); ++i)
    if (steps[i] == "..") return false;
  // The entry must not be empty, or the subtraction would wrap. For "bin/tool" the depth is 1:
  // "../lib/x" goes up once and passes, "../../x" goes up twice and is refused.
  const auto depth = static_cast<std::size_t>(std::distance(entry.begin(), entry.end())) - 1;
  return up <= depth;
}

Expected<void> extract_archive(const fs::path& archive_file, const fs::path& into, const ExtractLimits& limits) {
  // Absolute paths are handed to the writer below: the folder is made free of links first, so
  // the writer's refusal to extract through a link holds for every component.
  std::error_code ec;
  const fs::path root = fs::canonical(into, ec);
  if (ec) return unexpected(os_error_text(ec));

  ReadArchive in(archive_read_new(), &archive_read_free);
  WriteArchive out(archive_write_disk_new(), &archive_write_free);
  if (!in || !out) return unexpected(std::string("out of memory"));
  archive_read_support_format_tar(in.get());
  archive_read_support_filter_xz(in.get());
  archive_read_support_filter_gzip(in.get());
  // No owner, no permissions beyond the user's (set-id bits are dropped), never through a link.
  archive_write_disk_set_options(
      out.get(), ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_SECURE_NODOTDOT | ARCHIVE_EXTRACT_SECURE_SYMLINKS);
  if (archive_read_open_filename(in.get(), archive_file.c_str(), 1 << 16) != ARCHIVE_OK)
    return unexpected(archive_text(in.get()));

  std::uint64_t entries = 0, bytes = 0;
  archive_entry* entry = nullptr;
  int r;
  while ((r = archive_read_next_header(in.get(), &entry)) == ARCHIVE_OK) {
    const char* name = archive_entry_pathname(entry);
    const auto rel = relative_name(name ? name : "");
    if (!rel) return unexpected(unsafe("安装包里有不安全的路径：", name));
    if (rel->empty()) continue;  // the archive's own "./"
    if (++entries > limits.entries) return unexpected(std::string("安装包里的文件太多"));

    const auto type = archive_entry_filetype(entry);
    // Tested before the type, which does not mark a hard link. Its target is named from the
    // archive's root, not from the entry's folder, so it gets the same check and the same root
    // prefix as an entry name.
    if (const char* link = archive_entry_hardlink(entry)) {
      const auto target = relative_name(link);
      if (!target || target->empty()) return unexpected(unsafe("安装包里有不安全的链接：", name));
      archive_entry_set_hardlink(entry, (root / *target).c_str());
    } else if (type == AE_IFLNK) {
      // The target is checked but not rewritten, since a symbolic link is resolved from its own
      // folder.
      const char* target = archive_entry_symlink(entry);
      if (!target || !link_stays_inside(*rel, target)) return unexpected(unsafe("安装包里有指向外面的链接：", name));
    } else if (type != AE_IFREG && type != AE_IFDIR) {
      return unexpected(unsafe("安装包里有不支持的文件类型：", name));
    }
    archive_entry_set_pathname(entry, (root / *rel).c_str());
    // libarchive's codes fall as severity rises, so this comparison lets warnings pass and stops
    // at real failures.
    if (archive_write_header(out.get(), entry) < ARCHIVE_WARN) return unexpected(archive_text(out.get()));

    const void* block = nullptr;
    std::size_t size = 0;
    la_int64_t offset = 0;
    int d;
    while ((d = archive_read_data_block(in.get(), &block, &size, &offset)) == ARCHIVE_OK) {
      // Counts the data as it is unpacked, not the size a header claims, and is checked before the
      // block is written.
      bytes += size;
      if (bytes > limits.total_bytes) return unexpected(std::string("安装包解开后超过大小限制"));
      if (archive_write_data_block(out.get(), block, size, offset) < ARCHIVE_WARN)
        return unexpected(archive_text(out.get()));
    }
    // The loop also ends on a read error or warning; only the end of the entry's data is accepted.
    if (d != ARCHIVE_EOF) return unexpected(archive_text(in.get()));
    if (archive_write_finish_entry(out.get()) < ARCHIVE_WARN) return unexpected(archive_text(out.get()));
  }
  if (r != ARCHIVE_EOF) return unexpected(archive_text(in.get()));
  // Closing applies work put off until the end, such as folder times; leaving it to the deleter
  // would lose its error.
  if (archive_write_close(out.get()) < ARCHIVE_WARN) return unexpected(archive_text(out.get()));
  return {};
}

}  // namespace dv::cli_setup
