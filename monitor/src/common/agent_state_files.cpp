/*
 * Reads agent files under a size cap; both readers report to note(), whose set of paths keeps a
 * file over the cap from being logged on every read.
 */
#include "common/agent_state_files.hpp"

#include "core/text_file.hpp"

namespace dv::monitor {

void AgentStateFiles::note(const std::filesystem::path& file, bool over_cap, std::string_view what) const {
  if (!over_cap) {
    over_cap_.erase(file.string());
    return;
  }
  // The path is inserted even when no log is set, so a log set later hears nothing of it until the
  // file has left the set.
  if (over_cap_.insert(file.string()).second && log_)
    log_("agent file over " + std::to_string(kMostAgentStateBytes >> 20) + " MiB, " + std::string(what) + ": " +
         file.string());
}

std::optional<std::string> AgentStateFiles::read(const std::filesystem::path& file) const {
  std::error_code ec;
  const auto size = std::filesystem::file_size(file, ec);
  note(file, !ec && size > kMostAgentStateBytes, "read as unreadable");
  return read_text_file(file, kMostAgentStateBytes);
}

std::optional<std::string> AgentStateFiles::read_newest_lines(const std::filesystem::path& file) const {
  auto tail = read_bounded_tail(file, kMostAgentStateBytes, Links::follow);
  if (!tail) return std::nullopt;
  note(file, tail->cut, "only its newest entries read");
  if (!tail->cut) return std::string(strip_bom(tail->bytes));
  // The first line was cut at its start: the entries begin after it.
  const auto lf = tail->bytes.find('\n');
  // A cut tail without any line feed holds no whole entry and gives an empty text, not nullopt.
  return lf == std::string::npos ? std::string() : tail->bytes.substr(lf + 1);
}

}  // namespace dv::monitor
