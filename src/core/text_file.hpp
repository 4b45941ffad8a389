#pragma once
// Reading small text files the way their writers (editors, scripts, other programs) expect: a
// leading UTF-8 byte-order mark is dropped, blanks around a value do not count, letter case of
// keywords does not count.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/bounded_read.hpp"

namespace dv {

// The whole file without a leading BOM, read as read_bounded_file reads it (a link at the path is
// followed by default: such files are often linked from elsewhere); nullopt when it is missing,
// cannot be read, is no regular file or is larger than `max_bytes`.
std::optional<std::string> read_text_file(const std::filesystem::path& file, std::uintmax_t max_bytes,
                                          Links links = Links::follow);

std::string_view strip_bom(std::string_view text);
// Drops ASCII white space and U+FEFF at both ends.
std::string_view trim(std::string_view text);
std::string ascii_lower(std::string_view text);
// trim + lower, the form in which mode and harness texts are compared.
std::string normalized_word(std::string_view text);

bool iequals(std::string_view a, std::string_view b);
bool istarts_with(std::string_view text, std::string_view prefix);

}  // namespace dv
