// Desktop links as freedesktop.org desktop entries: "[Desktop Entry]" with Type=Application, and
// Exec quoted by the Desktop Entry rules so that any path comes back as the same argument.
#include "platform/desktop_link.hpp"

#include "core/bounded_read.hpp"
#include "core/files.hpp"
#include "core/os_error.hpp"
#include "core/utf8.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <stdexcept>
#include <system_error>

namespace dv::platform {
namespace {

namespace fs = std::filesystem;

// Bounds what is read of an existing entry: 64 * 1024 = 65536 bytes. A file that cannot be read
// within it counts as foreign.
constexpr std::uintmax_t kMostEntryBytes = 64 * 1024;

// Throws rather than repairs. A newline in a name or path would otherwise end its line in the
// entry and let the rest be read as another key.
void check_text(std::string_view text) {
  if (!is_valid_utf8(text)) throw std::invalid_argument("text is not valid UTF-8");
  for (unsigned char c : text)
    if (c < 0x20 || c == 0x7f) throw std::invalid_argument("text holds a control character");
}

// A value of type string: backslashes escaped, a leading blank kept as "\s".
std::string string_value(std::string_view text) {
  check_text(text);
  std::string out;
  for (char c : text) {
    if (c == '\\')
      out += "\\\\";
    else
      out += c;
  }
  // Readers drop blanks after the "=", so only the first one needs the escape: two blanks and "a"
  // become "\s", one blank and "a".
  if (!out.empty() && out.front() == ' ') out.replace(0, 1, "\\s");
  return out;
}

// Undoes the string-value escapes: \s \n \t \r \\; any other backslash stays as it is.
std::string unescape_string_value(std::string_view value) {
  std::string out;
  for (std::size_t i = 0; i < value.size(); ++i) {
    // A backslash that ends the value has nothing to escape and is copied like any other
    // character.
    if (value[i] != '\\' || i + 1 == value.size()) {
      out += value[i];
      continue;
    }
    switch (value[++i]) {
      case 's':
        out += ' ';
        break;
      case 'n':
        out += '\n';
        break;
      case 't':
        out += '\t';
        break;
      case 'r':
        out += '\r';
        break;
      case '\\':
        out += '\\';
        break;
      default:
        // Both characters are kept, so "\$" passes through for parse_desktop_exec to undo as a
        // quoting escape.
        out += '\\';
        out += value[i];
        break;
    }
  }
  return out;
}

// The "Exec" value of the first group, when that group is "[Desktop Entry]" of type Application.
std::optional<std::string> application_exec(const std::string& text) {
  // The first Exec and the first Type count; later duplicates are ignored. The result is still
  // escaped, and parse_desktop_exec undoes that.
  std::optional<std::string> exec, type;
  bool in_entry = false, seen_group = false;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    // The last line may lack a newline: end is then the text's size, start becomes one more, and
    // the loop ends.
    if (end == std::string::npos) end = text.size();
    std::string_view line(text.data() + start, end - start);
    start = end + 1;
    // Accepts files with CRLF line ends, whose values would otherwise carry a trailing carriage
    // return.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty() || line.front() == '#') continue;
    if (line.front() == '[') {
      // Keys of later groups belong to something else, such as an additional action with an Exec
      // of its own, so the search ends here.
      if (seen_group) break;
      seen_group = true;
      in_entry = line == "[Desktop Entry]";
      if (!in_entry) return std::nullopt;
      continue;
    }
    if (!in_entry) return std::nullopt;  // a key before any group
    const auto eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    std::string_view key = line.substr(0, eq), value = line.substr(eq + 1);
    while (!key.empty() && key.back() == ' ') key.remove_suffix(1);
    while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
    if (key == "Exec" && !exec) exec = std::string(value);
    if (key == "Type" && !type) type = std::string(value);
  }
  // A missing Type compares unequal to "Application" too, so it is turned down like a wrong one.
  if (!exec || type != "Application") return std::nullopt;
  return exec;
}

}  // namespace

// The name is appended as text, not set through replace_extension, so "App 1.2" gives "App
// 1.2.desktop" and keeps its ".2".
fs::path desktop_link_path(const fs::path& folder, std::string_view name) {
  return folder / (std::string(name) + ".desktop");
}

// Escapes in two layers, undone in reverse by parse_desktop_exec: quoting first, then the
// string-value escapes and field codes. For a$b the first pass gives "a\$b" and the second
// "a\\$b", both with their quotes. A single backslash ends up as four, and 50% as "50%%".
std::string desktop_exec_argument(std::string_view text) {
  check_text(text);
  // Always quoted: one rule for every argument, whatever characters it holds.
  std::string arg = "\"";
  for (char c : text) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') arg += '\\';
    arg += c;
  }
  arg += '"';
  // This pass has to run over the quoted form, since the backslashes added by the quoting need
  // doubling as well.
  std::string out;
  for (char c : arg) {
    if (c == '\\')
      out += "\\\\";
    else if (c == '%')
      out += "%%";
    else
      out += c;
  }
  return out;
}

// Splits an Exec value into arguments, the program first. Gives none for a value without
// arguments, an unclosed quote, or text stuck to a closing quote, as in "a"b. An empty pair of
// quotes counts as an empty argument.
std::optional<std::vector<std::string>> parse_desktop_exec(std::string_view value) {
  const std::string text = unescape_string_value(value);
  std::vector<std::string> args;
  std::size_t i = 0;
  while (true) {
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    if (i == text.size()) break;
    std::string arg;
    if (text[i] == '"') {
      bool closed = false;
      for (++i; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '"') {
          closed = true;
          ++i;
          break;
        }
        // Inside quotes a backslash escapes only these four characters: it is skipped and the next
        // one is taken as it stands. Before anything else it is an ordinary character.
        if (c == '\\' && i + 1 < text.size() && std::string_view("\"`$\\").find(text[i + 1]) != std::string_view::npos)
          ++i;
        arg += text[i];
      }
      // i is already past the closing quote here, so it has to be at a blank or at the end.
      if (!closed || (i < text.size() && text[i] != ' ' && text[i] != '\t')) return std::nullopt;
    } else {
      while (i < text.size() && text[i] != ' ' && text[i] != '\t') arg += text[i++];
    }
    std::string literal;  // "%%" is a literal percent sign; other field codes stay as written
    for (std::size_t k = 0; k < arg.size(); ++k) {
      literal += arg[k];
      // Skips the second sign of a pair, so "100%%" gives "100%" while "%f" stays "%f".
      if (arg[k] == '%' && k + 1 < arg.size() && arg[k + 1] == '%') ++k;
    }
    args.push_back(std::move(literal));
  }
  if (args.empty()) return std::nullopt;
  return args;
}

// Sorts what is at the path into absent, link or foreign. Anything that is not a readable
// application entry with a parsable Exec is foreign, which keeps the callers below from
// overwriting or deleting it.
ExistingLink read_desktop_link(const fs::path& file) {
  std::error_code ec;
  // Does not follow symbolic links, so a link is foreign even when it points to a matching entry,
  // and a dangling one is not mistaken for a free name.
  const auto status = fs::symlink_status(file, ec);
  if (ec || status.type() == fs::file_type::not_found) {
    // A missing file may come with or without an error code; both mean absent. With any other
    // error it is unknown what is there, so the path counts as foreign.
    if (ec && ec != std::errc::no_such_file_or_directory) return {LinkPresence::foreign, {}};
    return {LinkPresence::absent, {}};
  }
  if (status.type() != fs::file_type::regular) return {LinkPresence::foreign, {}};
  const auto text = read_bounded_file(file, kMostEntryBytes);
  if (!text) return {LinkPresence::foreign, {}};
  const auto exec = application_exec(*text);
  if (!exec) return {LinkPresence::foreign, {}};
  auto args = parse_desktop_exec(*exec);
  if (!args) return {LinkPresence::foreign, {}};
  // parse_desktop_exec never returns an empty list, so front() and begin() + 1 are valid.
  LinkCommand command{fs::path(args->front()), std::vector<std::string>(args->begin() + 1, args->end())};
  return {LinkPresence::link, std::move(command)};
}

// Replaces whatever is at the path without looking. The whole entry is built before the file is
// written, so text refused by check_text throws with the old file still in place.
void write_desktop_link(const fs::path& file, const DesktopLink& link) {
  std::string exec = desktop_exec_argument(link.command.target.string());
  for (const auto& arg : link.command.arguments) exec += " " + desktop_exec_argument(arg);
  std::string entry = "[Desktop Entry]\nType=Application\nVersion=1.0\nName=" + string_value(link.name) + "\n";
  if (!link.description.empty()) entry += "Comment=" + string_value(link.description) + "\n";
  // exec already carries its string-value escapes; passing it through string_value would double
  // the backslashes again.
  entry += "Exec=" + exec + "\n";
  if (!link.working_folder.empty()) entry += "Path=" + string_value(link.working_folder.string()) + "\n";
  if (!link.icon.empty()) entry += "Icon=" + string_value(link.icon) + "\n";
  entry += "Terminal=false\n";
  // Desktops start only entries that may be executed.
  write_file_atomic(file, entry,
                    fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read |
                        fs::perms::others_exec);
}

// Writes when the name is free or holds one of the commands in `ours`, which lets a caller list
// several commands it accepts to replace. Target and arguments both take part in that comparison,
// while name, icon and description do not.
Expected<void> write_own_desktop_link(const fs::path& file, const DesktopLink& link,
                                      const std::vector<LinkCommand>& ours) {
  const auto existing = read_desktop_link(file);
  if (existing.presence == LinkPresence::foreign ||
      (existing.presence == LinkPresence::link && std::find(ours.begin(), ours.end(), existing.command) == ours.end()))
    return unexpected("An unrelated shortcut already uses this name");
  // system_error is caught first because it is itself a std::exception; the second handler turns
  // the likes of check_text's message into the returned error.
  try {
    fs::create_directories(file.parent_path());
    write_desktop_link(file, link);
  } catch (const std::system_error& e) {
    return unexpected(os_error_text(e.code()));
  } catch (const std::exception& e) {
    return unexpected(std::string(e.what()));
  }
  return {};
}

// Leaving the file alone is a success as well: an absent, foreign or differing entry gives no
// error, so the call can be repeated.
Expected<void> delete_own_desktop_link(const fs::path& file, const LinkCommand& ours) {
  const auto existing = read_desktop_link(file);
  if (existing.presence != LinkPresence::link || existing.command != ours) return {};
  std::error_code ec;
  fs::remove(file, ec);
  if (ec) return unexpected(os_error_text(ec));
  return {};
}

}  // namespace dv::platform
