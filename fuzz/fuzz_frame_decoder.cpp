// The keyboard side's frame decoder on any byte stream, cut at any point: it never crashes,
// never hands on a payload past the frame limit, and once two EOF bytes have closed whatever the
// garbage left open (the first may be taken as escaped data), the next frame arrives whole.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "framing.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  sim::FrameDecoder decoder;
  const std::size_t cut = size == 0 ? 0 : data[0] % (size + 1);
  for (const auto& part : {std::pair{data, cut}, std::pair{data + cut, size - cut}})
    for (const auto& payload : decoder.push(part.first, part.second))
      if (payload.size() > sim::kMaxFrameLen) std::abort();

  const std::string marker = "\xab\xac\xad after garbage";
  auto frame = sim::encode_frame(marker);
  frame.insert(frame.begin(), 2, sim::kEof);
  const auto tail = decoder.push(frame.data(), frame.size());
  if (tail.empty() || tail.back() != marker) std::abort();
  return 0;
}
