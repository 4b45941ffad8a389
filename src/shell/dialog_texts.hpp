#pragma once
// The buttons of the shell's own message boxes (the pages' alerts, confirmations and prompts), in the
// language of the page that opened them:
// Chinese when the page's root element says so ("zh", "zh-CN", …), English otherwise. The pages
// set that attribute whenever their language changes.
#include <string_view>

namespace dv::shell {

struct DialogTexts {
  std::string_view ok;
  std::string_view cancel;
};

const DialogTexts& dialog_texts(std::string_view page_lang);

}  // namespace dv::shell
