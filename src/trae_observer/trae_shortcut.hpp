#pragma once
// The desktop link "TRAE Dorvalink Monitor" that starts this program in its launcher mode (Trae
// started under observation from the saved settings), and the observer's removal. A link is only
// replaced or deleted while it still starts what the settings say the program made.
#include "core/expected.hpp"
#include "trae_observer/observer_config.hpp"
#include "trae_observer/trae_launch.hpp"

#include <filesystem>
#include <optional>
#include <string>

namespace dv::trae_observer {

inline constexpr std::string_view kTraeLinkName = "TRAE Dorvalink Monitor";
inline constexpr std::string_view kLauncherArgument = "--launch-trae-observer";

// The link on the user's desktop; none when there is no desktop folder.
std::optional<std::filesystem::path> trae_link_path();

// Makes the link (replacing an earlier one that started `expected` or `target`); its path, or the
// failure text.
Expected<std::filesystem::path> create_trae_link(const std::string& target, const std::string& expected,
                                                 const std::string& icon);

// Deletes the recorded link when it is still the desktop's link and starts `expected`; anything
// else is left alone. The failure text, if any.
Expected<void> remove_trae_link(const std::string& expected, const std::string& recorded_path);

// Deletes the record's link (when both link fields are set) and clears both fields.
Expected<void> remove_trae_shortcut(ObserverConfig& config);

Expected<TraeObserverStatus> trae_create_shortcut_body(const TraeHost& host = {});
Expected<TraeObserverStatus> trae_remove_shortcut_body(const TraeHost& host = {});
Expected<TraeObserverStatus> trae_uninstall_body(const TraeHost& host = {});

}  // namespace dv::trae_observer
