#pragma once
// Answers requests for dorvalink://localhost/<path> from the embedded pages. Every response carries
// the content security policy; anything that is not exactly an embedded file is a 404.
#include "core/embedded.hpp"
#include "shell/prepared_assets.hpp"

#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace dv::shell {

inline constexpr std::string_view kAppOrigin = "dorvalink://localhost";
inline constexpr std::string_view kAppScheme = "dorvalink";

struct AssetResponse {
  int status = 200;
  std::string reason;
  std::string mime;
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;
};

// True for a URL of our own pages (the app origin followed by a path).
bool is_app_url(std::string_view url);

// The embedded path a URL names ("" → "index.html"), or nullopt when it names none safely: another
// origin, a bad escape, "." or ".." segments, empty segments, backslashes or NUL.
std::optional<std::string> asset_path_of(std::string_view url);

class AssetServer {
 public:
  AssetServer(std::span<const embed::Asset> assets, std::string csp);
  AssetResponse serve(std::string_view url) const;

  // Decompresses every file ahead, on a thread of its own (see PreparedAssets), until
  // release_prepared(); what is served stays the same.
  void prepare_ahead();
  void release_prepared();

 private:
  AssetResponse respond(int status, std::string reason, std::string mime, std::string body) const;
  std::span<const embed::Asset> assets_;
  std::string csp_;
  std::unique_ptr<PreparedAssets> prepared_;
};

}  // namespace dv::shell
