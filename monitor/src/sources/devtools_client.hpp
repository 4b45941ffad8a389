#pragma once
// Evaluating a script in a page of a desktop app started with remote debugging on the loopback
// address: the target list over HTTP, then one "Runtime.evaluate" over the page's WebSocket.
// Nothing goes through a proxy, and every answer is capped in size.
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "core/json_input.hpp"

namespace dv::monitor {

enum class DevToolsApp { trae, deepseek };

struct DevToolsLimits {
  std::chrono::milliseconds list_timeout{900};    // the target list: request, then reading
  std::chrono::milliseconds socket_budget{2000};  // connecting, sending and receiving together
  std::size_t max_list_bytes = 256 * 1024;
  std::size_t max_answer_bytes = 65'536;
};

struct DevToolsAnswer {
  std::string error;               // the target list could not be fetched: why
  std::optional<InputJson> value;  // the script's value; none for any other failure
};

// The WebSocket address of the app's page in a target list: the first "page" whose "url" holds
// "solo-lite.html" and whose "title" is "Agent" (Trae), or whose "url" is "dsh-app://app/"
// (DeepSeek), when its debugger address is on 127.0.0.1 at `port`.
std::optional<std::string> page_socket_url(const InputJson& targets, int port, DevToolsApp app);

// The compact request text for one evaluation.
std::string evaluate_request(std::string_view script);

// The value in an evaluation's answer: none for another id, an exception in the page, or a text
// that is not such an answer.
std::optional<InputJson> evaluation_value(std::string_view answer);

// A port outside 1024..65535 gives none at once.
DevToolsAnswer evaluate_in_page(int port, std::string_view script, DevToolsApp app, const DevToolsLimits& limits = {});

// A text as a JavaScript string literal (a JSON string), safe to write into a script.
std::string script_literal(std::string_view text);

}  // namespace dv::monitor
