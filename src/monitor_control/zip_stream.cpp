/*
 * Writes a ZIP through one libarchive handle, whose status codes `check` turns into exceptions.
 * Each entry is a header, its data and a finish, in that order, so entries cannot overlap. Call
 * close() last: the destructor frees the handle, which also closes an open archive, but a failure
 * there goes unseen.
 */
#include "monitor_control/zip_stream.hpp"

#include <archive.h>
#include <archive_entry.h>

#include <ctime>
#include <stdexcept>

namespace dv::monitor_control {

ZipStream::ZipStream(int fd) : archive_(archive_write_new(), &archive_write_free) {
  if (!archive_) throw std::runtime_error("out of memory");
  // The handle's owner is already constructed, so a throw from here on still frees it.
  check(archive_write_set_format_zip(archive_.get()));
  check(archive_write_open_fd(archive_.get(), fd));
}

ZipStream::~ZipStream() = default;

void ZipStream::check(int status) {
  // libarchive's codes fall with severity, so warnings pass and anything below them throws.
  if (status >= ARCHIVE_WARN) return;
  const char* text = archive_error_string(archive_.get());
  throw std::runtime_error(text ? text : "the archive cannot be written");
}

// A null `whole` means the length is not known yet, as for add_pieces.
void ZipStream::begin(const std::string& name, const std::string_view* whole) {
  std::unique_ptr<archive_entry, void (*)(archive_entry*)> entry(archive_entry_new(), &archive_entry_free);
  if (!entry) throw std::runtime_error("out of memory");
  archive_entry_set_pathname_utf8(entry.get(), name.c_str());
  archive_entry_set_filetype(entry.get(), AE_IFREG);
  archive_entry_set_perm(entry.get(), 0644);
  archive_entry_set_mtime(entry.get(), std::time(nullptr), 0);
  // Without a size the entry's length goes after its data.
  if (whole) archive_entry_set_size(entry.get(), static_cast<la_int64_t>(whole->size()));
  check(archive_write_header(archive_.get(), entry.get()));
}

void ZipStream::write(std::string_view bytes) {
  while (!bytes.empty()) {
    const la_ssize_t n = archive_write_data(archive_.get(), bytes.data(), bytes.size());
    // Zero counts as failure too, as the loop would otherwise never advance. The call always
    // throws, so the cast below sees a positive count.
    if (n <= 0) check(ARCHIVE_FATAL);
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

void ZipStream::add(const std::string& name, std::string_view bytes) {
  begin(name, &bytes);
  write(bytes);
  check(archive_write_finish_entry(archive_.get()));
}

void ZipStream::add_pieces(const std::string& name, const std::function<bool(std::string&)>& next) {
  begin(name, nullptr);
  // The same string is handed over each time, still holding the last piece: `next` must replace
  // its content, since appending would write old bytes again. An empty piece with true adds
  // nothing and goes on.
  for (std::string piece; next(piece);) write(piece);
  check(archive_write_finish_entry(archive_.get()));
}

void ZipStream::close() { check(archive_write_close(archive_.get())); }

}  // namespace dv::monitor_control
