/*
 * Downloads a manifest and its signature, checks the signature over the raw bytes, and only then
 * treats those bytes as text. A failed check throws, so a caller that receives text holds a
 * manifest the configured key has signed.
 */
#include "downloads/signed_manifest.hpp"

#include "commands/command_failure.hpp"
#include "core/base64.hpp"
#include "core/ed25519.hpp"
#include "core/utf8.hpp"
#include "downloads/download_host.hpp"

namespace dv::downloads {
namespace {

constexpr std::uint64_t kManifestLimit = 2 * kMiB;
// An Ed25519 signature is 64 bytes, or 88 base64 characters, so this leaves ample room for white
// space around it.
constexpr std::uint64_t kSignatureLimit = 1024;

[[noreturn]] void fail(std::string_view text) { throw CommandFailure(std::string(text)); }

}  // namespace

void verify_manifest_signature(std::string_view manifest, std::string_view signature_file, std::string_view key_text) {
  // The key is built in as text and decoded on every check, so nothing about it is cached.
  const auto key_trimmed = trim_unicode_space(key_text);
  // An empty key gets its own message, apart from one that does not decode.
  if (key_trimmed.empty()) fail("Manifest verification key is not configured in this build");
  const auto key = base64_decode_strict(key_trimmed);
  if (!key) fail("Manifest verification key is invalid");
  if (!check_utf8(signature_file)) fail("Manifest signature is not UTF-8");
  const auto signature = base64_decode_strict(trim_unicode_space(signature_file));
  if (!signature) fail("Manifest signature is invalid base64");
  if (!ed25519_verify(*key, manifest, *signature)) fail("Manifest signature verification failed");
}

std::string strict_utf8_text(std::string bytes) {
  if (auto checked = check_utf8(bytes); !checked) throw CommandFailure(std::move(checked).error());
  return bytes;
}

std::string fetch_signed_manifest(const DownloadSettings& settings, std::string_view manifest_key) {
  std::string manifest = fetch_object(settings, manifest_key, kManifestLimit);
  const std::string signature = fetch_object(settings, std::string(manifest_key) + ".sig", kSignatureLimit);
  // The signature covers the bytes as downloaded, so this check must come before anything that
  // could alter them.
  verify_manifest_signature(manifest, signature, settings.manifest_key);
  return strict_utf8_text(std::move(manifest));
}

}  // namespace dv::downloads
