#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <string_view>

namespace dv {

using Sha256Digest = std::array<std::uint8_t, 32>;

Sha256Digest sha256(std::string_view bytes);

// SHA-256 over bytes that arrive piece by piece (a streamed download).
class Sha256Stream {
 public:
  Sha256Stream();
  ~Sha256Stream();
  Sha256Stream(const Sha256Stream&) = delete;
  Sha256Stream& operator=(const Sha256Stream&) = delete;

  void update(std::string_view bytes);
  Sha256Digest finish();  // once; the stream is spent afterwards

 private:
  struct Context;
  std::unique_ptr<Context> ctx_;
};

}  // namespace dv
