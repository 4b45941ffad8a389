// A page message read from any bytes, as the UI thread reads it: never a crash, and a message that is
// accepted reads back the same once written again the way the pages write one.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <variant>

#include "core/base64.hpp"
#include "shell/ipc.hpp"

using namespace dv;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto request = shell::parse_ipc_request(text);
  if (!request) {
    if (request.error().empty()) std::abort();
    return 0;
  }
  Json again{{"cmd", request->name}};
  if (const auto* bytes = std::get_if<shell::Bytes>(&request->body))
    again["bytes"] = base64_encode(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
  else
    again["args"] = std::get<Json>(request->body);
  const auto reread = shell::parse_ipc_request(shell::dump_json(again));
  if (!reread || reread->name != request->name || reread->body != request->body) std::abort();
  return 0;
}
