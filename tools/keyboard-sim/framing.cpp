#include "framing.hpp"

namespace sim {

Bytes encode_frame(const std::string& payload) {
  Bytes out;
  out.reserve(payload.size() + 8);
  out.push_back(kSof);
  for (unsigned char byte : payload) {
    if (byte == kSof || byte == kEsc || byte == kEof) out.push_back(kEsc);
    out.push_back(byte);
  }
  out.push_back(kEof);
  return out;
}

void FrameDecoder::append(std::uint8_t byte) {
  if (payload_.size() < kMaxFrameLen)
    payload_.push_back(static_cast<char>(byte));
  else
    void_ = true;
}

std::vector<std::string> FrameDecoder::push(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < size; ++i) {
    const std::uint8_t byte = data[i];
    switch (state_) {
      case State::idle:
        if (byte == kSof) {
          payload_.clear();
          void_ = false;
          state_ = State::data;
        }
        break;
      case State::data:
        if (byte == kSof) {
          payload_.clear();
          void_ = false;
        } else if (byte == kEsc) {
          state_ = State::escaped;
        } else if (byte == kEof) {
          if (!void_) out.push_back(payload_);
          payload_.clear();
          void_ = false;
          state_ = State::idle;
        } else {
          append(byte);
        }
        break;
      case State::escaped:
        append(byte);
        state_ = State::data;
        break;
    }
  }
  return out;
}

}  // namespace sim
