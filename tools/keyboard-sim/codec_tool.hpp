// A line-oriented codec over libprotobuf, for checking the pages' wire encoding against it:
//   decode <full.type.Name> <hex>   → the message as JSON (or "error ...")
//   encode <full.type.Name> <json>  → the message's bytes as hex
#pragma once
#include <istream>
#include <ostream>

namespace sim {
int run_codec_tool(std::istream& in, std::ostream& out);
}
