// Signed manifests: the key, the signature file and the manifest bytes are each checked strictly,
// and a manifest reaches the page only when all of them pass.
#include "downloads/signed_manifest.hpp"
#include "commands/command_failure.hpp"
#include "core/base64.hpp"
#include "support/download_host.hpp"
#include "support/failure_text.hpp"

#include <gtest/gtest.h>

namespace dv::downloads {
namespace {

using test::DownloadHost;
using test::ManifestSigner;

// Checks manifests first with verify_manifest_signature on given strings, then with
// fetch_signed_manifest against the local host. A fetch gets the manifest, then the signature
// under the same key with .sig added, and hands back the text only after the signature and the
// UTF-8 check pass. Each obstacle has its own text, which is how the tests tell where a fetch
// stopped. The host's signer makes signatures that match the key in its settings.
std::string verify_failure(std::string_view manifest, std::string_view sig_file, std::string_view key) {
  return test::failure_text([&] { verify_manifest_signature(manifest, sig_file, key); });
}

TEST(ManifestSignature, EachCheckHasItsOwnText) {
  const ManifestSigner signer;
  const std::string key = signer.public_key_base64();
  const std::string manifest = "{\"version\":\"1.2.0\"}";
  const std::string sig = signer.sign(manifest);
  const std::string sig_b64 = base64_encode(sig);
  // A 64-byte signature is 88 base64 characters, of which the last two are padding, so 86 remain.
  const std::string unpadded = sig_b64.substr(0, sig_b64.find('='));
  // Blanks are trimmed from both the signature and the key, Unicode ones such as U+3000 included
  // for the signature, but the manifest is taken as it is: one added line break makes it fail. A
  // key or signature that decodes to the wrong length gives the general verification text, not the
  // one for bad base64.
  const struct {
    const char* what;
    std::string manifest, sig_file, key, failure;
  } rows[] = {
      {"valid", manifest, sig_b64, key, ""},
      {"line break and blanks around the base64", manifest, "  " + sig_b64 + "\r\n", key, ""},
      {"unicode blanks around the base64", manifest, "\u3000" + sig_b64 + "\u00A0", key, ""},
      {"key with a final line break", manifest, sig_b64, key + "\n", ""},
      {"no key in this build", manifest, sig_b64, " \n", "Manifest verification key is not configured in this build"},
      {"key not base64", manifest, sig_b64, "not base64!", "Manifest verification key is invalid"},
      {"key of 31 bytes", manifest, sig_b64, base64_encode(std::string(31, 'k')),
       "Manifest signature verification failed"},
      {"signature not UTF-8", manifest, "\xff" + sig_b64, key, "Manifest signature is not UTF-8"},
      {"signature without padding", manifest, unpadded, key, "Manifest signature is invalid base64"},
      {"signature with stray bits", manifest, unpadded.substr(0, unpadded.size() - 1) + "B=", key,
       "Manifest signature is invalid base64"},
      {"63-byte signature", manifest, base64_encode(sig.substr(0, 63)), key, "Manifest signature verification failed"},
      {"65-byte signature", manifest, base64_encode(sig + "x"), key, "Manifest signature verification failed"},
      {"one manifest byte changed", "{\"version\":\"1.2.1\"}", sig_b64, key, "Manifest signature verification failed"},
      {"a final line break added", manifest + "\n", sig_b64, key, "Manifest signature verification failed"},
      {"another signer's key", manifest, sig_b64, ManifestSigner().public_key_base64(),
       "Manifest signature verification failed"},
  };
  // The label is printed with a failing row, as several rows expect the same text.
  for (const auto& row : rows) EXPECT_EQ(verify_failure(row.manifest, row.sig_file, row.key), row.failure) << row.what;
}

class SignedManifest : public ::testing::Test {
 protected:
  DownloadHost host;
  DownloadSettings settings = host.settings();

  // Reads settings at each call, so a test can change them between two fetches. Without an
  // argument it asks for the firmware manifest.
  std::string failure(std::string_view key = kFirmwareManifestKey) {
    return test::failure_text([&] { fetch_signed_manifest(settings, key); });
  }
};

TEST_F(SignedManifest, AVerifiedManifestComesBackByteForByte) {
  // The byte order mark and the final line break are part of what was signed, so they have to come
  // back as well.
  const std::string manifest = "\xEF\xBB\xBF{\"version\": \"fw-20250301\", \"files\": []}\n";
  host.put_signed("Dorvalink/fw/latest.json", manifest);
  EXPECT_EQ(fetch_signed_manifest(settings, kFirmwareManifestKey), manifest);
}

TEST_F(SignedManifest, MissingOversizedOrTamperedPartsKeepTheManifestFromThePage) {
  const std::string manifest = "{\"version\":\"2.0.0\"}";
  host.put("Dorvalink/app/latest.json", manifest);
  EXPECT_EQ(failure(kAppManifestKey), "HTTP 404");  // no signature published

  // The signature's 88 characters and 937 blanks make 1025 bytes. The blanks would be trimmed
  // before decoding, so it is the size limit that refuses this file, one byte past 1024.
  host.put("Dorvalink/app/latest.json.sig", base64_encode(host.signer.sign(manifest)) + std::string(1025 - 88, ' '));
  EXPECT_EQ(failure(kAppManifestKey), "download is larger than the allowed limit");

  host.put_signed("Dorvalink/app/latest.json", manifest);
  // put() replaces the manifest alone and leaves the signature of the old text in place.
  host.put("Dorvalink/app/latest.json", "{\"version\":\"9.0.0\"}");  // replaced after signing
  EXPECT_EQ(failure(kAppManifestKey), "Manifest signature verification failed");

  // One byte over 2 MiB.
  host.put("Dorvalink/app/latest.json", std::string(2 * 1024 * 1024 + 1, ' '));
  EXPECT_EQ(failure(kAppManifestKey), "download is larger than the allowed limit");
  // The three requests are those of the missing, the oversized and the mismatching signature. The
  // manifest is fetched first, so its own failure ends the fetch before the signature is asked
  // for.
  EXPECT_EQ(host.requests("Dorvalink/app/latest.json.sig"), 3);  // the oversized one never got that far

  settings.manifest_key = "";
  // Publishes a matching pair again, since the oversized manifest would otherwise fail first and
  // hide the key's text.
  host.put_signed("Dorvalink/app/latest.json", manifest);
  EXPECT_EQ(failure(kAppManifestKey), "Manifest verification key is not configured in this build");
}

TEST_F(SignedManifest, ASignedManifestThatIsNotUtf8FailsWithTheDecodersText) {
  // Signed as it stands, so the signature is valid and only the decoder can object. Six ASCII
  // bytes come first, then \xC3, which needs a continuation byte that \x28 is not.
  host.put_signed("Dorvalink/fw/latest.json", "{\"v\":\"\xC3\x28\"}");
  EXPECT_EQ(failure(), "invalid utf-8 sequence of 1 bytes from index 6");
  // Here the text ends after two bytes of a three-byte character, which the decoder reports as
  // incomplete instead of invalid.
  host.put_signed("Dorvalink/fw/latest.json", "{\"v\":\"\xE2\x82");
  EXPECT_EQ(failure(), "incomplete utf-8 byte sequence from index 6");
}

}  // namespace
}  // namespace dv::downloads
