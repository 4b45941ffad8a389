#pragma once
// The opt-in jump to an exact chat: the app started with a loopback remote-debugging port that
// "navigation.json" records, once or through the desktop link "DeepSeek Dorvalink Monitor".
#include "core/expected.hpp"
#include "deepseek_observer/deepseek_install.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dv::deepseek_observer {

inline constexpr std::string_view kDeepSeekLinkName = "DeepSeek Dorvalink Monitor";

// The two arguments that open the debugging endpoint on the port.
std::vector<std::string> debugging_arguments(std::uint16_t port);

// What the user reads after "：" when the link step fails: its first 240 characters that are not
// control characters, trimmed, or a hint when nothing printable is left.
std::string shortcut_failure_detail(std::string_view reason);

// Makes the desktop link for the executable and port (refusing an unrelated link of that name);
// the link's path, or the message.
Expected<std::filesystem::path> create_deepseek_link(const std::string& target, std::uint16_t port);

// Deletes the recorded link when it is still the desktop's link and starts the executable with the
// port; anything else is left alone. The message, if any.
Expected<void> remove_deepseek_link(const std::string& target, std::uint16_t port, const std::string& recorded_path);

Expected<DeepSeekObserverStatus> deepseek_launch_monitored_body(const DeepSeekHost& host = {});
Expected<DeepSeekObserverStatus> deepseek_create_shortcut_body(const DeepSeekHost& host = {});
Expected<DeepSeekObserverStatus> deepseek_remove_shortcut_body(const DeepSeekHost& host = {});

}  // namespace dv::deepseek_observer
