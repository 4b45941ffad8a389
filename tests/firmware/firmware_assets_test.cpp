// The firmware images: names, limits and the digest check, in the order the page sees their failures.
#include "firmware/firmware_assets.hpp"
#include "commands/command_failure.hpp"
#include "core/hex.hpp"
#include "core/sha256.hpp"
#include "firmware/verified_firmware.hpp"
#include "support/download_host.hpp"
#include "support/failure_text.hpp"
#include "support/uf2_blocks.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace dv::firmware {
namespace {

using test::DownloadHost;
using ::testing::StartsWith;

using test::failure_text;

class Assets : public ::testing::Test {
 protected:
  // Declared before settings, whose initialiser calls it: members are initialised in the order of
  // their declaration.
  DownloadHost host;
  downloads::DownloadSettings settings = host.settings();
};

TEST_F(Assets, FirmwareIsOnlyTheTwoAllowListedImagesWithTheirDigest) {
  const std::string image = test::uf2_image(2);
  const std::string sha = hex_lower(sha256(image));
  host.put("Dorvalink/fw/merlo_kbd-nrfmicro_13-zmk.uf2", image);
  EXPECT_EQ(read_firmware_asset(settings, "merlo_kbd-nrfmicro_13-zmk.uf2", sha), image);
  // A capital M is enough to be refused: names are compared with their case.
  EXPECT_EQ(failure_text([&] { read_firmware_asset(settings, "Merlo_kbd-nrfmicro_13-zmk.uf2", sha); }),
            "Firmware asset is not allowlisted");
  // The message is the one for a bad key, not for an unlisted name, so the form of the key is
  // judged before the allowlist.
  EXPECT_EQ(failure_text([&] { read_firmware_asset(settings, "../fw/merlo_kbd-nrfmicro_13-zmk.uf2", sha); }),
            "Invalid OSS object key");
  // Sixty-four times 'a' is a well-formed digest, so it gets past the check of its form and fails
  // on the comparison with the image.
  EXPECT_EQ(failure_text([&] { read_firmware_asset(settings, "merlo_kbd-nrfmicro_13-zmk.uf2", std::string(64, 'a')); }),
            "SHA-256 mismatch");
  // The digest's form is looked at only after a successful download.
  EXPECT_EQ(failure_text([&] { read_firmware_asset(settings, "settings_reset-nrfmicro_13-zmk.uf2", "bad"); }),
            "HTTP 404");
  EXPECT_EQ(failure_text([&] { read_firmware_asset(settings, "merlo_kbd-nrfmicro_13-zmk.uf2", "bad"); }),
            "A valid SHA-256 is required");
  // Port 1 of the loopback address stands in for the download host, so the connection fails before
  // there is an HTTP status. Only the prefix is compared, as the rest is the transport's own text.
  auto unreachable = settings;
  unreachable.connect_to = "dl.test:443:127.0.0.1:1";
  EXPECT_THAT(failure_text([&] { read_firmware_asset(unreachable, "merlo_kbd-nrfmicro_13-zmk.uf2", "bad"); }),
              StartsWith("download failed: "));
}

TEST_F(Assets, AnImageOfEightMebibytesPassesAndOneByteMoreDoesNot) {
  // The limit is inclusive: 8 * 1024 * 1024 = 8388608 bytes pass. The bytes are no UF2 blocks, so
  // reading an asset does not check the image's structure.
  std::string image(8 * 1024 * 1024, '\x11');
  host.put("Dorvalink/fw/settings_reset-nrfmicro_13-zmk.uf2", image);
  EXPECT_EQ(read_firmware_asset(settings, "settings_reset-nrfmicro_13-zmk.uf2", hex_lower(sha256(image))).size(),
            image.size());
  // Now 8388609 bytes. The digest below is computed from the longer image, which leaves the size
  // as the only reason to refuse it.
  image += '\x11';
  host.put("Dorvalink/fw/settings_reset-nrfmicro_13-zmk.uf2", image);
  EXPECT_EQ(failure_text(
                [&] { read_firmware_asset(settings, "settings_reset-nrfmicro_13-zmk.uf2", hex_lower(sha256(image))); }),
            "download is larger than the allowed limit");
}

TEST(VerifiedFirmware, OnlyAllowListedEntriesOfAManifestAreRemembered) {
  // Three images with different digests: a is listed under an allowed name, b under a foreign one,
  // and c not at all. The manifest also holds a numeric digest and a bare 3, which must be passed
  // over without losing a.
  const std::string a = test::uf2_image(1, 'a'), b = test::uf2_image(1, 'b'), c = test::uf2_image(1, 'c');
  remember_verified_firmware(R"({"version": "fw-1", "files": [)"
                             R"({"name": "merlo_kbd-nrfmicro_13-zmk.uf2", "sha256": ")" +
                             hex_lower(sha256(a)) +
                             R"("},)"
                             R"({"name": "other.uf2", "sha256": ")" +
                             hex_lower(sha256(b)) +
                             R"("},)"
                             R"({"name": "settings_reset-nrfmicro_13-zmk.uf2", "sha256": 7}, 3]})");
  // Neither text that is no JSON nor a thousand nested arrays may throw or drop what an earlier
  // manifest added: a is still verified afterwards.
  remember_verified_firmware("not json at all");
  remember_verified_firmware(std::string(1000, '[') + std::string(1000, ']'));
  EXPECT_TRUE(firmware_image_verified(sha256(a)));
  EXPECT_FALSE(firmware_image_verified(sha256(b)));
  EXPECT_FALSE(firmware_image_verified(sha256(c)));
  // The digests are kept outside any object of the test, so they would otherwise still count in
  // later tests of the same process.
  forget_verified_firmware();
  EXPECT_FALSE(firmware_image_verified(sha256(a)));
}

}  // namespace
}  // namespace dv::firmware
