#pragma once
// Helpers for every part that starts a system tool or PowerShell, or hands PowerShell a script.
// They keep no state and cannot fail.
#include <string>
#include <string_view>

namespace dv {

// The Windows system folder: $SystemRoot followed by "\System32" (one backslash added, whatever
// the value ends in), or "C:\Windows\System32" when SystemRoot is unset or not valid UTF-8.
std::string system32_dir();

// Windows PowerShell under the system folder when that path exists (any kind of entry), else the
// bare "powershell.exe". Looks at the file system on every call.
std::string powershell_path();

// The value that follows PowerShell's -EncodedCommand: Base64 of the script's UTF-16LE code units,
// no byte-order mark. Invalid UTF-8 in the script becomes U+FFFD.
std::string encode_powershell_command(std::string_view script);

}  // namespace dv
