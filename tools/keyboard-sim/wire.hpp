#pragma once
// The keyboard's own wire rules, which differ from libprotobuf's defaults:
//  - a packed repeated scalar is always written, also when empty (its key, then length 0);
//  - a message field that occurs twice keeps only its last occurrence (no merging);
//  - a key of 0 or an end-group key ends the message being read instead of failing it;
//  - a known field that arrives with another wire type is skipped, not read as its own type.
// Unknown fields are skipped and not kept. Input that ends inside a field, or a wire type of 6 or
// 7, fails the whole decode. The simulator speaks these rules so that the pages meet the bytes a
// keyboard sends; its codec mode keeps libprotobuf's defaults as an independent reader.
#include <google/protobuf/message.h>

#include <string>
#include <string_view>

namespace sim {

std::string encode_wire(const google::protobuf::Message& message);

// False when the bytes cannot be read; `message` is then unspecified.
bool decode_wire(std::string_view bytes, google::protobuf::Message& message);

}  // namespace sim
