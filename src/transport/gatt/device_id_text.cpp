/*
 * Writes an id's bytes as decimal numbers in a one-key JSON object and reads that exact shape
 * back, answering any other with a message.
 */
#include "transport/gatt/device_id_text.hpp"

#include "core/json_input.hpp"

namespace dv::transport::gatt {

// The id "/a" becomes {"Unix":[47,97]}, and an empty id {"Unix":[]}, which parses back to an empty
// id.
std::string ble_device_id_text(const std::string& device_id) {
  std::string out = "{\"Unix\":[";
  for (std::size_t i = 0; i < device_id.size(); ++i) {
    if (i) out += ',';
    // char may be signed: without the cast, byte 0xC3 could be written as -61 instead of 195, and
    // the parser would refuse it.
    out += std::to_string(static_cast<unsigned char>(device_id[i]));
  }
  return out + "]}";
}

Expected<std::string, IdTextError> parse_ble_device_id_text(const std::string& text) {
  // Real ids are object paths of a few dozen bytes; a page cannot make us parse megabytes.
  if (text.size() > 4096) return unexpected(IdTextError{"the id text is longer than 4096 characters"});
  std::string error;
  const InputJson value = parse_input_json(text, &error);
  if (value.is_discarded()) return unexpected(IdTextError{error});
  auto refuse = [](std::string message) { return unexpected(IdTextError{std::move(message)}); };
  if (!value.is_object() || value.size() != 1) return refuse("expected an object with one key, \"Unix\"");
  if (value.contains("Windows")) return refuse("cannot deserialize Windows OS string on Unix");
  const auto it = value.find("Unix");
  // begin() is valid here because the object was checked to hold exactly one key.
  if (it == value.end()) return refuse("unknown variant `" + value.begin().key() + "`, expected `Unix` or `Windows`");
  if (!it->is_array()) return refuse("expected a sequence of bytes");
  std::string id;
  for (const auto& b : *it) {
    // The type is tested before the value is read, so -1, 1.5 and "65" are refused without a
    // conversion, and 256 by its range.
    if (!b.is_number_unsigned() || b.get<std::uint64_t>() > 255) return refuse("expected a byte (0 to 255)");
    id.push_back(static_cast<char>(b.get<unsigned>()));
  }
  return id;
}

}  // namespace dv::transport::gatt
