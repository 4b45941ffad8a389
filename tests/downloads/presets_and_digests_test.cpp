// Layer presets and digests given as text, in the order the page sees their failures.
#include "commands/command_failure.hpp"
#include "core/hex.hpp"
#include "core/sha256.hpp"
#include "downloads/layer_presets.hpp"
#include "downloads/sha256_text.hpp"
#include "support/download_host.hpp"
#include "support/failure_text.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace dv::downloads {
namespace {

using test::DownloadHost;
using test::failure_text;

// Checks the digest comparison on text and then the two preset readers against the local host. A
// digest is trimmed and checked for its form before it is compared, so a malformed one and a wrong
// one fail with different texts. The presets go through the same fetch as other downloads, with a
// check of the name before it and of the UTF-8 after it.
TEST(Sha256Text, SixtyFourHexDigitsOfEitherCaseWithBlanksAround) {
  const std::string data = "firmware";
  const std::string hex = hex_lower(sha256(data));
  std::string upper = hex;
  // The cast matters because toupper is undefined for negative values other than EOF.
  for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // Dropping a digit and adding "g" keeps the length at 64, so only the digit check can refuse
  // that row. The last row is well formed and gets as far as the comparison.
  const struct {
    std::string digest, failure;
  } rows[] = {
      {hex, ""},
      {upper + "\n", ""},
      {" \t" + hex + "\r\n", ""},
      {hex.substr(1), "A valid SHA-256 is required"},
      {hex + "0", "A valid SHA-256 is required"},
      {hex.substr(1) + "g", "A valid SHA-256 is required"},
      {std::string(64, '0'), "SHA-256 mismatch"},
  };
  for (const auto& row : rows)
    EXPECT_EQ(failure_text([&] { verify_sha256(data, row.digest); }), row.failure) << row.digest;
}

class Presets : public ::testing::Test {
 protected:
  DownloadHost host;
  DownloadSettings settings = host.settings();
};

TEST_F(Presets, PresetsAreJsonFilesUnderThePresetFolder) {
  host.put("Dorvalink/layers/index.json", "{\"presets\": []}");
  host.put("Dorvalink/layers/sub/codex.json", "{\"id\": \"harness-codex\"}");
  host.put("Dorvalink/layers/.json", "{}");
  EXPECT_EQ(read_layer_preset_index(settings), "{\"presets\": []}");
  EXPECT_EQ(read_layer_preset(settings, "sub/codex.json"), "{\"id\": \"harness-codex\"}");
  EXPECT_EQ(read_layer_preset(settings, ".json"), "{}");
  // The ending is matched with its letter case, unlike that of installers, and needs its dot.
  // "../index.json" has the right ending and still fails as a key.
  const struct {
    std::string file, failure;
  } rows[] = {
      {"codex.JSON", "Preset file must be JSON"},
      {"json", "Preset file must be JSON"},
      {"../index.json", "Invalid OSS object key"},
      {"/index.json", "Invalid OSS object key"},
      {std::string(188, 'p') + ".json", "Invalid OSS object key"},  // 193 bytes
  };
  for (const auto& row : rows)
    EXPECT_EQ(failure_text([&] { read_layer_preset(settings, row.file); }), row.failure) << row.file;
  // One byte shorter than the refused name, so it passes the check and reaches the host, which has
  // no such file. The limit counts the name alone, without the folder in front.
  EXPECT_EQ(failure_text([&] { read_layer_preset(settings, std::string(187, 'p') + ".json"); }),
            "HTTP 404");  // 192 bytes
  // Ten ASCII bytes precede the \xFF, so the decoder's text names index 10.
  host.put("Dorvalink/layers/index.json", "{\"name\": \"\xFF\"}");
  EXPECT_EQ(failure_text([&] { read_layer_preset_index(settings); }),
            "invalid utf-8 sequence of 1 bytes from index 10");
}

}  // namespace
}  // namespace dv::downloads
