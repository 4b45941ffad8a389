/*
 * Picks the button captions from the language tag, ignoring case; both sets are static, so the
 * returned reference stays valid.
 */
#include "shell/dialog_texts.hpp"

#include <cctype>

namespace dv::shell {

const DialogTexts& dialog_texts(std::string_view page_lang) {
  static constexpr DialogTexts chinese{"确定", "取消"};
  static constexpr DialogTexts english{"OK", "Cancel"};
  // "zh_TW" matches but "zha" does not: a third character must be a separator.
  const bool zh = page_lang.size() >= 2 && std::tolower(static_cast<unsigned char>(page_lang[0])) == 'z' &&
                  std::tolower(static_cast<unsigned char>(page_lang[1])) == 'h' &&
                  (page_lang.size() == 2 || page_lang[2] == '-' || page_lang[2] == '_');
  return zh ? chinese : english;
}

}  // namespace dv::shell
