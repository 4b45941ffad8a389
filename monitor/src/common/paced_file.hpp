#pragma once
// A kept file that changes often and is read seldom (the token histories): its atomic, flushed
// rewrites are spaced by an interval, so that an agent at work costs a flush every few seconds
// instead of one a second. A text not written at once is kept and goes out at the first write() or
// flush() after the interval: the histories are offered their text at every pass, so their last
// state reaches the disk within an interval of its change, also when nothing changes after it. A
// new day's text is written at once, and what is kept is written when the file is closed.
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include "core/clock.hpp"

namespace dv::monitor {

class PacedFile {
 public:
  static constexpr std::chrono::seconds kSpacing{5};

  PacedFile(std::filesystem::path file, Clock& clock, std::chrono::seconds spacing = kSpacing);
  ~PacedFile();  // writes what is kept (a failure then goes unsaid: nothing is left to tell)
  PacedFile(const PacedFile&) = delete;
  PacedFile& operator=(const PacedFile&) = delete;

  // Takes the file's new text: written now unless the last write is younger than the spacing (or
  // `at_once`), otherwise kept. A text the file already holds from here is not written again.
  // Returns whether the file was written. Throws what write_file_atomic throws; the text is then
  // kept for the next call.
  bool write(std::string text, bool at_once = false);
  // Writes the text kept, if any; returns whether it did.
  bool flush();
  bool pending() const { return pending_.has_value(); }
  // The file was replaced or removed by someone else: the next text is written even if it is the
  // one written last.
  void forget() { written_.reset(); }

 private:
  std::filesystem::path file_;
  Clock& clock_;
  std::chrono::seconds spacing_;
  std::optional<std::string> written_;  // the text last written from here
  std::optional<std::string> pending_;  // the text not written yet
  std::optional<SteadyTime> written_at_;
};

}  // namespace dv::monitor
