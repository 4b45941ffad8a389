// Byte framing of the keyboard link, keyboard side: SOF payload EOF with ESC before reserved bytes.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace sim {

using Bytes = std::vector<std::uint8_t>;

inline constexpr std::uint8_t kSof = 0xAB;
inline constexpr std::uint8_t kEsc = 0xAC;
inline constexpr std::uint8_t kEof = 0xAD;
// The largest payload either side accepts (the pages' decoder uses the same limit).
inline constexpr std::size_t kMaxFrameLen = 65536;

Bytes encode_frame(const std::string& payload);

// Cuts a byte stream into payloads; resynchronises on SOF after garbage or over-long frames.
class FrameDecoder {
 public:
  std::vector<std::string> push(const std::uint8_t* data, std::size_t size);

 private:
  enum class State { idle, data, escaped } state_ = State::idle;
  std::string payload_;
  bool void_ = false;
  void append(std::uint8_t byte);
};

}  // namespace sim
