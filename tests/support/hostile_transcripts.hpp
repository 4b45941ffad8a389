#pragma once
// Compressed transcripts that decode to far more than they hold: a real first line, then 4 GiB of
// short lines (about 390 KB compressed), or 8 GiB of zeros without a line break (about 260 KB).
// Made with libzstd's streaming encoder when a test needs them, never kept in the tree.
#include <zstd.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <string_view>

namespace dv::test {

enum class HostileTranscript { short_lines_4gib, zeros_8gib };

inline constexpr HostileTranscript kHostileTranscripts[] = {HostileTranscript::short_lines_4gib,
                                                            HostileTranscript::zeros_8gib};

inline const char* hostile_transcript_name(HostileTranscript h) {
  return h == HostileTranscript::short_lines_4gib ? "4 GiB of short lines" : "8 GiB of zeros";
}

// `first_line` (with its line break), then the hostile body, as one zstd frame in `file`.
inline void write_hostile_transcript(HostileTranscript h, const std::filesystem::path& file,
                                     std::string_view first_line) {
  std::string chunk;
  if (h == HostileTranscript::zeros_8gib) {
    chunk.assign(1u << 20, '\0');
  } else {
    constexpr std::string_view kLine = "{\"a\":1}\n";
    while (chunk.size() + kLine.size() <= (1u << 20)) chunk += kLine;
  }
  const std::size_t chunks = h == HostileTranscript::zeros_8gib ? 8192 : (4ull << 30) / chunk.size();
  ZSTD_CCtx* cctx = ZSTD_createCCtx();
  ZSTD_CCtx_setParameter(cctx, ZSTD_c_compressionLevel, 1);
  std::filesystem::create_directories(file.parent_path());
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  std::string buf(ZSTD_CStreamOutSize(), '\0');
  const auto feed = [&](std::string_view bytes, ZSTD_EndDirective mode) {
    ZSTD_inBuffer in{bytes.data(), bytes.size(), 0};
    for (;;) {
      ZSTD_outBuffer o{buf.data(), buf.size(), 0};
      const std::size_t left = ZSTD_compressStream2(cctx, &o, &in, mode);
      if (ZSTD_isError(left)) throw std::runtime_error(ZSTD_getErrorName(left));
      out.write(buf.data(), static_cast<std::streamsize>(o.pos));
      if (mode == ZSTD_e_end ? left == 0 : in.pos == in.size) return;
    }
  };
  feed(first_line, ZSTD_e_continue);
  for (std::size_t i = 0; i < chunks; ++i) feed(chunk, i + 1 == chunks ? ZSTD_e_end : ZSTD_e_continue);
  ZSTD_freeCCtx(cctx);
  if (!out) throw std::runtime_error("cannot write " + file.string());
}

}  // namespace dv::test
