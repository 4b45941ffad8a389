#pragma once
// The health of the sources that report through records ("claude", "trae"): failing or not, with
// the failure's text, and at most one log line a minute per failing source and one warning every
// five minutes.
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "common/monitor_log.hpp"
#include "core/clock.hpp"
#include "sources/harness_snapshot.hpp"

namespace dv::monitor {

class SourceHealthBook {
 public:
  SourceHealthBook(Clock& clock, const MonitorLog& log) : clock_(clock), log_(log) {}

  // A source without a record gets an ok one silently; a failing one recovers with a log line.
  void set_ok(std::string_view id);
  // Records the failure and logs it, unless the source failed already less than 60 s ago.
  void set_error(std::string_view id, std::string_view message);
  // Logs a warning unless this source warned less than 300 s ago; the record is not touched.
  void warn(std::string_view id, std::string_view message);
  // Ok with an empty error while a source has no record.
  SourceHealth health(std::string_view id) const;
  bool has_record(std::string_view id) const { return records_.find(id) != records_.end(); }

 private:
  struct Record {
    bool ok = true;
    std::string error;
    SteadyTime at{};
  };
  Clock& clock_;
  const MonitorLog& log_;
  std::map<std::string, Record, std::less<>> records_;
  std::map<std::string, SteadyTime, std::less<>> warned_;
};

}  // namespace dv::monitor
