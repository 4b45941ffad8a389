// The monitor's HTTP service reading one request head from any bytes: the parse either fails or
// gives a head whose answer is one of the service's three, and an allowed origin is the only
// thing of the request that its head repeats.
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/parser.hpp>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string_view>

#include "service/http_answer.hpp"

using namespace dv::monitor;
namespace http = boost::beast::http;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const HttpServiceConfig config{
      MonitorPaths{std::filesystem::temp_directory_path() / "dv-fuzz-monitor-missing"}, 9753, "dorvalink", false};
  static Answers answers{config, 9753};
  http::request_parser<http::empty_body> parser;
  parser.header_limit(kMaxRequestHead);
  parser.eager(false);
  boost::beast::error_code ec;
  parser.put(boost::asio::buffer(data, size), ec);
  if (ec || !parser.is_header_done()) return 0;
  const auto answer = answers.answer(parser.get());
  const std::string_view head(answer->data(), answer->find("\r\n\r\n"));
  if (head.starts_with("HTTP/1.1 200 ")) {
    // Only the program's own origins are ever allowed, and the head has no line of the request's making.
    constexpr std::string_view field = "\r\nAccess-Control-Allow-Origin: ";
    if (const auto at = head.find(field); at != std::string_view::npos) {
      const auto from = at + field.size();
      const auto value = head.substr(from, head.find("\r\n", from) - from);
      if (!origin_allowed(value, config.scheme, false)) std::abort();
    }
  } else if (!head.starts_with("HTTP/1.1 403 ") && !head.starts_with("HTTP/1.1 405 ")) {
    std::abort();
  }
  return 0;
}
