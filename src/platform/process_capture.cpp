/*
 * Runs a program through run_process and reduces its output to trimmed text; a failed start or a
 * time-out discards even partial output.
 */
#include "platform/process_capture.hpp"

#include "core/utf8.hpp"
#include "platform/child_process.hpp"

namespace dv::platform {
namespace {

// Inner whitespace and line breaks stay: "  a b \n" becomes "a b\n", while blank input gives no
// line feed.
std::string trimmed_line(const std::string& text) {
  const auto first = text.find_first_not_of(" \t\r\n\f\v");
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(" \t\r\n\f\v") - first + 1) + "\n";
}

}  // namespace

std::string run_capture_stdout(const std::filesystem::path& program, const std::vector<std::string>& args,
                               std::chrono::milliseconds limit) {
  const auto run = run_process(program, args, {.timeout = limit, .err = ChildOutput::discard});
  if (!run || run->timed_out) return "";
  return trimmed_line(repair_utf8(run->out));
}

}  // namespace dv::platform
