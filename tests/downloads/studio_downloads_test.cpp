// The real desktop program, built with test settings, pointed at the local HTTPS download host and
// a fake bootloader drive through its DV_TEST_* environment: the page flashes an image from the
// signed manifest and downloads an installer through the real shell and commands.
#include "core/hex.hpp"
#include "core/sha256.hpp"
#include "downloads/download_settings.hpp"
#include "e2e/studio_process.hpp"
#include "support/download_host.hpp"
#include "support/fake_uf2_drive.hpp"
#include "support/uf2_blocks.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>

namespace dv::downloads {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Two signed manifests and the files they name are published on a local host before the program
// starts, because the page works through its script without waiting for the test. The probe file
// then reports the steps asset, refused, written and installer. The fake drive's events, the
// downloads folder and the reveal log are checked beside it, so a step the page merely claims to
// have finished doesn't pass.
bool step(const Json& j, const char* name) { return j.value("step", "") == name; }

// Whether this build reads DV_TEST_* settings at all (only test builds do).
bool test_build() {
  ::setenv("DV_TEST_DOWNLOAD_CA", "/probe", 1);
  // The setting is read back while the variable is set. Removing it afterwards matters because
  // Profile::environment copies this process's variables, and the program would otherwise get
  // "/probe" as well as the real CA path.
  const bool on = build_download_settings().ca_file == "/probe";
  ::unsetenv("DV_TEST_DOWNLOAD_CA");
  return on;
}

TEST(StudioDownloads, ThePageFlashesAVerifiedImageAndSavesAnInstaller) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X display (ctest runs under xvfb-run)";
  if (!test_build()) GTEST_SKIP() << "needs a build configured with -DDV_TEST_SETTINGS=ON";
  test::DownloadHost host(build_download_settings().host);
  const std::string image = test::uf2_image(4, 'k');
  // One digest serves twice: the manifest promises it, and the drive must later report it for the
  // bytes it received.
  const std::string image_sha = hex_lower(sha256(image));
  host.put("Dorvalink/fw/merlo_kbd-nrfmicro_13-zmk.uf2", image);
  host.put_signed("Dorvalink/fw/latest.json",
                  Json{{"version", "fw-20250301"},
                       {"files", {{{"name", "merlo_kbd-nrfmicro_13-zmk.uf2"}, {"url", "u"}, {"sha256", image_sha}}}}}
                      .dump());
  const std::string installer(200'000, 'i');
  host.put("Dorvalink/app/linux/v1.2/Dorvalink Studio.exe", installer);
  // The manifest's name carries the version folder: "v1.2/Dorvalink Studio.exe" under
  // "Dorvalink/app/linux/" is the path the installer was put at.
  host.put_signed(
      "Dorvalink/app/latest.json",
      Json{{"version", "1.2.0"},
           {"platforms",
            {{"linux",
              {{"files",
                {{{"name", "v1.2/Dorvalink Studio.exe"}, {"url", "u"}, {"sha256", hex_lower(sha256(installer))}}}}}}}}}
          .dump());

  test::Profile p;
  // The drive and the program must be given this same path, since the mount table is how the
  // program learns of the drive.
  const auto table = p.dir.path / "mountinfo";
  test::FakeUf2Drive keyboard({table, p.dir.path / "NICENANO", "8:17", "", 1000ms, {}});
  auto env = p.environment();
  env.push_back("DV_TEST_SCRIPT=" + (fs::path(DV_SOURCE_DIR) / "tests/downloads/downloads_flow.js").string());
  env.push_back("DV_TEST_DOWNLOAD_CA=" + host.ca_file());
  env.push_back("DV_TEST_DOWNLOAD_CONNECT_TO=" + host.connect_to());
  // The manifests are signed with this host's own key, so the program needs its public half to
  // accept them.
  env.push_back("DV_TEST_MANIFEST_KEY=" + host.signer.public_key_base64());
  env.push_back("DV_TEST_MOUNT_TABLE=" + table.string());
  env.push_back("DV_TEST_REVEAL_LOG=" + (p.dir.path / "revealed.txt").string());
  const auto stderr_file = p.dir.path / "stderr.txt";
  test::Child studio({test::studio_binary().string()}, env, stderr_file);
  ASSERT_GT(studio.pid(), 0);
  const auto seen = [&](const char* name) {
    // Each call searches the file from its start, so a step reported before the call is still
    // found. A "failed" step also ends the wait, which is why callers check the step's name as
    // well as the result.
    return p.wait_for([&](const Json& j) { return step(j, name) || step(j, "failed"); }, 90s);
  };
  const auto failed = [&] { return "probe: " + Json(p.probe_lines()).dump() + "\nstderr: " + stderr_file.string(); };

  const auto asset = seen("asset");
  ASSERT_TRUE(asset && step(*asset, "asset")) << failed();
  EXPECT_EQ((*asset)["length"], image.size());
  const auto refused = seen("refused");
  ASSERT_TRUE(refused && step(*refused, "refused")) << failed();
  EXPECT_THAT((*refused)["text"].get<std::string>(), ::testing::StartsWith("UF2 write refused: SHA-256 mismatch"));
  const auto written = seen("written");
  ASSERT_TRUE(written && step(*written, "written")) << failed();
  EXPECT_TRUE(keyboard.wait_for([&](const std::string& e) { return e == "flashed " + image_sha + " ok"; }));

  const auto saved = seen("installer");
  ASSERT_TRUE(saved && step(*saved, "installer")) << failed();
  const fs::path downloads = p.dir.path / "Downloads";
  // Just the last part of the manifest's name is kept: the "v1.2/" folder doesn't appear under
  // Downloads.
  EXPECT_EQ((*saved)["saved"], (downloads / "Dorvalink Studio.exe").string());
  EXPECT_EQ(fs::file_size(downloads / "Dorvalink Studio.exe"), installer.size());
  EXPECT_EQ((*saved)["last"]["filename"], "Dorvalink Studio.exe");
  EXPECT_GE((*saved)["events"].get<int>(), 1);
  std::ifstream revealed(p.dir.path / "revealed.txt");
  std::string line;
  std::getline(revealed, line);
  // The folder is what gets revealed, not the installer in it. A missing log leaves the line empty
  // and fails here.
  EXPECT_EQ(line, downloads.string());
}

}  // namespace
}  // namespace dv::downloads
