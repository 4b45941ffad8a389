#pragma once
// Sets the process time zone for a test's life (Berlin by default: a DST zone east of UTC).
#include <cstdlib>
#include <ctime>
#include <string>

namespace dv::test {

class ScopedTz {
 public:
  explicit ScopedTz(const char* tz = "Europe/Berlin") {
    if (const char* old = std::getenv("TZ")) old_ = old, had_ = true;
    ::setenv("TZ", tz, 1);
    ::tzset();
  }
  ~ScopedTz() {
    if (had_)
      ::setenv("TZ", old_.c_str(), 1);
    else
      ::unsetenv("TZ");
    ::tzset();
  }
  ScopedTz(const ScopedTz&) = delete;
  ScopedTz& operator=(const ScopedTz&) = delete;

 private:
  std::string old_;
  bool had_ = false;
};

}  // namespace dv::test
