/*
 * Turns an app URL into the name of an embedded file and answers with its content. In serve,
 * asset_path_of checks the origin, decodes the path and refuses malformed ones, then the name is
 * looked up among the assets. The content comes from the prepared copy if there is one, otherwise
 * it is decompressed on the spot. Success and failure both leave through respond, so they carry
 * the same headers.
 */
#include "shell/asset_server.hpp"

#include <optional>

#include "core/hex.hpp"

namespace dv::shell {
namespace {

std::optional<std::string> percent_decode(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '%') {
      out += s[i];
      continue;
    }
    // Two characters must follow the sign: in "a%4" i is 1 and i + 2 equals the size 3, so the
    // cut-off escape is refused.
    if (i + 2 >= s.size()) return std::nullopt;
    const int hi = hex_digit_value(s[i + 1]), lo = hex_digit_value(s[i + 2]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out += static_cast<char>(hi * 16 + lo);
    i += 2;
  }
  return out;
}

}  // namespace

bool is_app_url(std::string_view url) {
  // The slash test keeps out a longer host that merely begins with the origin; the size test
  // before it makes that index valid.
  return url.size() > kAppOrigin.size() && url.substr(0, kAppOrigin.size()) == kAppOrigin &&
         url[kAppOrigin.size()] == '/';
}

std::optional<std::string> asset_path_of(std::string_view url) {
  if (!is_app_url(url)) return std::nullopt;
  auto rest = url.substr(kAppOrigin.size() + 1);
  // Cut before decoding, so that an escaped "%3F" stays part of the name instead of starting a
  // query.
  rest = rest.substr(0, rest.find_first_of("?#"));
  auto decoded = percent_decode(rest);
  if (!decoded) return std::nullopt;
  std::string path = std::move(*decoded);
  if (path.empty()) return std::string("index.html");
  if (path.find('\\') != std::string::npos || path.find('\0') != std::string::npos) return std::nullopt;
  // Segments are checked after decoding, so "%2e%2e" is caught as "..". A trailing slash leaves an
  // empty last segment and is refused too.
  std::size_t start = 0;
  while (true) {
    const auto end = path.find('/', start);
    const auto segment =
        std::string_view(path).substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (segment.empty() || segment == "." || segment == "..") return std::nullopt;
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return path;
}

AssetServer::AssetServer(std::span<const embed::Asset> assets, std::string csp)
    : assets_(assets), csp_(std::move(csp)) {}

void AssetServer::prepare_ahead() {
  // The object stays after release_prepared, so a later call does not prepare again.
  if (!prepared_) prepared_ = std::make_unique<PreparedAssets>(assets_);
}

void AssetServer::release_prepared() {
  if (prepared_) prepared_->release();
}

AssetResponse AssetServer::respond(int status, std::string reason, std::string mime, std::string body) const {
  AssetResponse r{status, std::move(reason), std::move(mime), std::move(body), {}};
  r.headers.emplace_back("Content-Type", r.mime);
  r.headers.emplace_back("Content-Security-Policy", csp_);
  r.headers.emplace_back("X-Content-Type-Options", "nosniff");
  return r;
}

AssetResponse AssetServer::serve(std::string_view url) const {
  const auto path = asset_path_of(url);
  const embed::Asset* asset = path ? embed::find(assets_, *path) : nullptr;
  if (!asset) return respond(404, "Not Found", "text/plain", "not found");
  auto bytes = prepared_ ? prepared_->bytes(*asset) : std::nullopt;
  if (!bytes) bytes = embed::decompress(*asset);
  if (!bytes) return respond(500, "Internal Server Error", "text/plain", "damaged asset");
  return respond(200, "OK", std::string(asset->mime), std::move(*bytes));
}

}  // namespace dv::shell
