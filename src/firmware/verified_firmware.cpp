/*
 * Keeps a process-wide set of image digests behind one mutex. Manifest entries that pass each
 * check below add to it, and lookups compare by digest alone. The set grows from manifest to
 * manifest until it is cleared.
 */
#include "firmware/verified_firmware.hpp"

#include <mutex>
#include <set>

#include "core/json_input.hpp"
#include "downloads/sha256_text.hpp"
#include "firmware/firmware_assets.hpp"

namespace dv::firmware {
namespace {

std::mutex digests_mutex;
std::set<Sha256Digest> digests;

}  // namespace

void remember_verified_firmware(std::string_view manifest_text) {
  // A manifest is a small, flat document; anything nested deeper than 16 levels is not one.
  const Json manifest = parse_bounded_json(manifest_text, DuplicateKeys::last_wins, 16);
  if (!manifest.is_object()) return;
  const auto files = manifest.find("files");
  if (files == manifest.end() || !files->is_array()) return;
  // Taken after parsing, so lookups do not wait for a manifest to be read.
  std::lock_guard lock(digests_mutex);
  for (const auto& file : *files) {
    if (!file.is_object()) continue;
    const auto name = file.find("name"), sha = file.find("sha256");
    if (name == file.end() || sha == file.end() || !name->is_string() || !sha->is_string()) continue;
    if (!firmware_allowlisted(name->get_ref<const std::string&>())) continue;
    // An entry whose digest text does not parse is skipped without affecting the others; the set
    // absorbs repeats.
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
