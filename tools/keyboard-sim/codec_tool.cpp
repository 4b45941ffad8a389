#include "codec_tool.hpp"

#include "wire.hpp"

#include <google/protobuf/descriptor.h>
#include <google/protobuf/dynamic_message.h>
#include <google/protobuf/util/json_util.h>

#include <iomanip>
#include <memory>
#include <sstream>
#include <string>

#include "studio.pb.h"

namespace sim {
namespace {

using google::protobuf::DescriptorPool;
using google::protobuf::Message;
using google::protobuf::MessageFactory;

std::unique_ptr<Message> make(const std::string& type) {
  const auto* desc = DescriptorPool::generated_pool()->FindMessageTypeByName(type);
  if (!desc) return nullptr;
  return std::unique_ptr<Message>(MessageFactory::generated_factory()->GetPrototype(desc)->New());
}

bool from_hex(const std::string& text, std::string& out) {
  if (text.size() % 2) return false;
  for (std::size_t i = 0; i < text.size(); i += 2) {
    char* end = nullptr;
    const std::string pair = text.substr(i, 2);
    const long v = std::strtol(pair.c_str(), &end, 16);
    if (*end) return false;
    out.push_back(static_cast<char>(v));
  }
  return true;
}

std::string to_hex(const std::string& bytes) {
  std::ostringstream s;
  for (unsigned char b : bytes) s << std::hex << std::setw(2) << std::setfill('0') << static_cast<int>(b);
  return s.str();
}

}  // namespace

int run_codec_tool(std::istream& in, std::ostream& out) {
  // Make sure the generated descriptors are linked in and registered.
  studio::Response::descriptor();
  for (std::string line; std::getline(in, line);) {
    std::istringstream words(line);
    std::string op, type, rest;
    words >> op >> type;
    std::getline(words >> std::ws, rest);
    auto message = make(type);
    if (!message) {
      out << "error unknown type " << type << std::endl;
      continue;
    }
    // "decode"/"encode" use libprotobuf's own rules; "wire-decode"/"wire-encode" the keyboard's.
    const bool keyboard_rules = op.rfind("wire-", 0) == 0;
    if (keyboard_rules) op = op.substr(5);
    if (op == "decode") {
      std::string bytes, json;
      if (rest == "-") rest.clear();
      if (!from_hex(rest, bytes) ||
          !(keyboard_rules ? decode_wire(bytes, *message) : message->ParseFromString(bytes))) {
        out << "error cannot decode" << std::endl;
        continue;
      }
      google::protobuf::util::JsonPrintOptions options;
      (void)google::protobuf::util::MessageToJsonString(*message, &json, options);
      out << json << std::endl;
    } else if (op == "encode") {
      const auto status = google::protobuf::util::JsonStringToMessage(rest, message.get());
      if (!status.ok()) {
        out << "error " << status.ToString() << std::endl;
        continue;
      }
      const std::string bytes = keyboard_rules ? encode_wire(*message) : message->SerializeAsString();
      out << (bytes.empty() ? "-" : to_hex(bytes)) << std::endl;
    } else {
      out << "error unknown operation " << op << std::endl;
    }
  }
  return 0;
}

}  // namespace sim
