#include "common/paced_file.hpp"

#include "core/files.hpp"

namespace dv::monitor {

PacedFile::PacedFile(std::filesystem::path file, Clock& clock, std::chrono::seconds spacing)
    : file_(std::move(file)), clock_(clock), spacing_(spacing) {}

PacedFile::~PacedFile() {
  try {
    flush();
  } catch (const std::exception&) {
    // The program is ending: the file keeps its last whole text.
  }
}

bool PacedFile::write(std::string text, bool at_once) {
  if (written_ && *written_ == text) {
    pending_.reset();  // back to what the file holds
    return false;
  }
  pending_ = std::move(text);
  if (!at_once && written_at_ && clock_.steady() - *written_at_ < spacing_) return false;
  return flush();
}

bool PacedFile::flush() {
  if (!pending_) return false;
  write_file_atomic(file_, *pending_);
  written_ = std::move(pending_);
  pending_.reset();
  written_at_ = clock_.steady();
  return true;
}

}  // namespace dv::monitor
