#pragma once
// Helpers of the state tests: a fixed time zone, fixture files, ISO times.
#include <zstd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "core/local_time.hpp"
#include "support/scoped_tz.hpp"
#include "temp_home.hpp"
#include "transcripts/record_fields.hpp"

namespace dv::monitor::test {

using dv::test::ScopedTz;
using testing::TempDir;

inline void write_text(const std::filesystem::path& file, std::string_view text) {
  std::filesystem::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary | std::ios::trunc).write(text.data(), static_cast<std::streamsize>(text.size()));
}

inline void append_text(const std::filesystem::path& file, std::string_view text) {
  std::ofstream(file, std::ios::binary | std::ios::app).write(text.data(), static_cast<std::streamsize>(text.size()));
}

inline std::string read_text(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline std::filesystem::path fixture(std::string_view rel) {
  return std::filesystem::path(DV_SOURCE_DIR) / "tests/fixtures/monitor" / rel;
}

// The content summary the interpreters see for a JSON value; its texts live until the next call.
inline ContentSummary content_of(std::string_view json) {
  static simdjson::ondemand::parser parser;
  // Inside a list, so that a scalar is a value as it is inside a record.
  static simdjson::padded_string padded;
  padded = simdjson::padded_string("[" + std::string(json) + "]");
  simdjson::ondemand::document doc = parser.iterate(padded);
  FieldReader r;
  simdjson::ondemand::value v = doc.at(0);
  return read_content(r, v);
}

// Unix ms of an ISO text (test data is written in ISO for readability).
// `bytes` as one zstd frame, as a compressed transcript holds them.
inline std::string zstd_of(const std::string& bytes) {
  std::string out(ZSTD_compressBound(bytes.size()), '\0');
  out.resize(ZSTD_compress(out.data(), out.size(), bytes.data(), bytes.size(), 3));
  return out;
}

inline TimeMs at(std::string_view iso) { return *parse_iso8601(iso); }
inline WallTime tp(std::string_view iso) { return from_ms(at(iso)); }

}  // namespace dv::monitor::test
