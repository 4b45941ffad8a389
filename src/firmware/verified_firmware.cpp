#include "firmware/verified_firmware.hpp"

#include <mutex>
#include <set>

#include "core/json.hpp"
#include "downloads/sha256_text.hpp"
#include "firmware/firmware_assets.hpp"

namespace dv::firmware {
namespace {

std::mutex digests_mutex;
std::set<Sha256Digest> digests;

// A manifest is a small, flat document; anything nested deeper is not one.
bool shallow_json(std::string_view text, int max_depth) {
  int depth = 0;
  bool in_string = false, escaped = false;
  for (const char c : text) {
    if (in_string) {
      if (escaped)
        escaped = false;
      else if (c == '\\')
        escaped = true;
      else if (c == '"')
        in_string = false;
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > max_depth) return false;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return true;
}

}  // namespace

void remember_verified_firmware(std::string_view manifest_text) {
  if (!shallow_json(manifest_text, 16)) return;
  const Json manifest = Json::parse(manifest_text, nullptr, false);
  if (!manifest.is_object()) return;
  const auto files = manifest.find("files");
  if (files == manifest.end() || !files->is_array()) return;
  std::lock_guard lock(digests_mutex);
  for (const auto& file : *files) {
    if (!file.is_object()) continue;
    const auto name = file.find("name"), sha = file.find("sha256");
    if (name == file.end() || sha == file.end() || !name->is_string() || !sha->is_string()) continue;
    if (!firmware_allowlisted(name->get_ref<const std::string&>())) continue;
    if (auto digest = downloads::parse_sha256_text(sha->get_ref<const std::string&>())) digests.insert(*digest);
  }
}

bool firmware_image_verified(const Sha256Digest& digest) {
  std::lock_guard lock(digests_mutex);
  return digests.count(digest) > 0;
}

void forget_verified_firmware() {
  std::lock_guard lock(digests_mutex);
  digests.clear();
}

}  // namespace dv::firmware
