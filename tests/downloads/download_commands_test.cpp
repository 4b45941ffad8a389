// The eight download commands through the real dispatcher, with the arguments the pages send: a
// firmware update from the signed manifest to the bootloader drive, presets, and the installer.
#include "core/hex.hpp"
#include "core/sha256.hpp"
#include "downloads/download_settings.hpp"
#include "firmware/uf2_drive.hpp"
#include "main/command_table.hpp"
#include "support/command_harness.hpp"
#include "support/download_host.hpp"
#include "support/fake_udisks.hpp"
#include "support/fake_uf2_drive.hpp"
#include "support/private_bus.hpp"
#include "support/uf2_blocks.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>

namespace dv::downloads {
namespace {

namespace fs = std::filesystem;
using test::RecordedCall;

// Runs commands by name with JSON arguments and checks the answers a page would get. The fixture
// points the shared download settings at a local host, a temporary mount table and a recorded
// folder opener, and call() passes a request to the dispatcher and waits for its outcome. Order
// matters in the flash test: the manifest has to be fetched before an image may be written, and
// the drive is looked up anew for each stage.
constexpr const char* kMain = "merlo_kbd-nrfmicro_13-zmk.uf2";
constexpr const char* kReset = "settings_reset-nrfmicro_13-zmk.uf2";

class Commands : public ::testing::Test {
 protected:
  // Members are built from top to bottom, so dir must stay above table, whose path is made from
  // it.
  test::CommandHarness h;
  test::DownloadHost host;
  test::TempDir dir;
  fs::path table = dir.path / "mountinfo";
  std::vector<fs::path> revealed;

  // The settings are installed for the commands to pick up, so this has to run before the first
  // call(). The folder opener captures this and only records paths, which keeps a file manager
  // from opening during the tests.
  Commands() {
    auto settings = host.settings();
    settings.mount_table = table;
    settings.reveal_folder = [this](const fs::path& p) { revealed.push_back(p); };
    use_download_settings(settings);
    // Creates the mount table as an empty file, so a lookup starts out with no drive at all.
    std::ofstream(table) << "";
  }

  // Waits for the outcome even when the command finishes on another thread, so tests can read ok,
  // value and thread straight away. A false return from the dispatcher is reported as a test
  // failure of its own.
  test::Outcome call(const std::string& name, Json args = Json::object()) {
    RecordedCall c(name, std::move(args));
    EXPECT_TRUE(invoke_dispatch(std::move(c.call), h.ctx));
    return c.wait();
  }

  static Json bytes_of(const std::string& data) {
    Json list = Json::array();
    // Plain char may be signed, and then a byte such as 0xFF would enter the array as -1 instead
    // of 255.
    for (const char c : data) list.push_back(static_cast<unsigned char>(c));
    return list;
  }
};

TEST_F(Commands, ATwoStageFlashRunsFromTheSignedManifestToTheBootloaderDrive) {
  // Two different images give two different digests, so the drive's "flashed" events below tell
  // which stage was written.
  const std::string main = test::uf2_image(3, 'm'), reset = test::uf2_image(2, 'r');
  const std::string main_sha = hex_lower(sha256(main)), reset_sha = hex_lower(sha256(reset));
  // The urls are mere fillers: both images are published under Dorvalink/fw/ by their names, and
  // the downloads below succeed from there.
  const std::string manifest = Json{{"version", "fw-20250301"},
                                    {"files",
                                     {{{"name", kReset}, {"url", "x"}, {"sha256", reset_sha}},
                                      {{"name", kMain}, {"url", "y"}, {"sha256", main_sha}}}},
                                    {"capabilities", {{"settings_reset_auto_bootloader", true}}}}
                                   .dump();
  host.put_signed("Dorvalink/fw/latest.json", manifest);
  host.put(std::string("Dorvalink/fw/") + kMain, main);
  host.put(std::string("Dorvalink/fw/") + kReset, reset);
  // The drive is told the digest of the reset image, which is the one after which it comes back.
  // Its folder enters the same mount table that the lookup reads.
  test::FakeUf2Drive keyboard({table, dir.path / "NICENANO", "8:17", reset_sha, std::chrono::milliseconds(200), {}});
  const auto write = [&](const Json& drive, const Json& data, const std::string& sha) {
    return call("write_uf2_to_drive", {{"drive", drive}, {"data", data}, {"sha256", sha}});
  };

  // Until the manifest has been verified here, no image is accepted for writing.
  auto refused = write(keyboard.folder().string(), bytes_of(main), main_sha);
  EXPECT_FALSE(refused.ok);
  EXPECT_THAT(refused.value.get<std::string>(), ::testing::StartsWith(std::string(firmware::kUf2Refused)));

  // Besides returning the text, this call is what makes the two digests acceptable for writing;
  // the refused write above used the same arguments apart from that.
  EXPECT_EQ(call("fetch_firmware_manifest").value, Json(manifest));
  const auto reset_bytes = call("download_firmware_asset", {{"name", kReset}, {"sha256", reset_sha}});
  const auto main_bytes = call("download_firmware_asset", {{"name", kMain}, {"sha256", main_sha}});
  // Stops the test here on a failure, since the later writes would otherwise send an error text as
  // image data.
  ASSERT_TRUE(reset_bytes.ok && main_bytes.ok) << reset_bytes.value << main_bytes.value;
  EXPECT_EQ(reset_bytes.value, bytes_of(reset));

  const auto drive = call("find_uf2_drive");
  EXPECT_EQ(drive.value, Json(keyboard.folder().string()));
  EXPECT_EQ(drive.thread, std::this_thread::get_id());  // answered inside the dispatcher
  const auto first = write(drive.value, reset_bytes.value, reset_sha);
  EXPECT_TRUE(first.ok) << first.value;
  // Writing to a drive can take long, so it is answered from another thread, unlike the lookup.
  EXPECT_NE(first.thread, std::this_thread::get_id());
  EXPECT_TRUE(keyboard.wait_for([&](const std::string& e) { return e == "flashed " + reset_sha + " ok"; }));
  // The settings-reset image brings the drive back for the second stage.
  ASSERT_TRUE(keyboard.wait_for([](const std::string& e) { return e.rfind("inserted ", 0) == 0; }, 2));
  // The path is looked up again instead of reused, because the drive went away and came back
  // between the stages.
  const auto second = write(call("find_uf2_drive").value, main_bytes.value, main_sha);
  EXPECT_TRUE(second.ok) << second.value;
  EXPECT_TRUE(keyboard.wait_for([&](const std::string& e) { return e == "flashed " + main_sha + " ok"; }));
  EXPECT_TRUE(keyboard.wait_for([](const std::string& e) { return e == "ejected"; }, 4));
  // After the main image the drive stays away, and a lookup that finds none answers with null.
  EXPECT_EQ(call("find_uf2_drive").value, Json(nullptr));
}

TEST_F(Commands, ABootloaderTheDesktopLeftUnmountedIsMountedThroughTheDiskServiceAndFound) {
  // The disk service is a fake on a bus of the test's own, so the machine's real drives are not
  // involved. It writes its mounts to the same table the lookup reads.
  test::PrivateBus bus;
  test::FakeUdisks udisks(bus.address(), table);
  // Starts from the settings the fixture installed and adds only the mounter, so the mount table
  // stays the temporary one.
  auto settings = download_settings();
  settings.drive_mounter = platform::system_drive_mounter(std::chrono::seconds(5));
  use_download_settings(settings);
  const auto mount_point = dir.path / "media" / "NICENANO";
  const auto drive = udisks.add_drive({});
  // The block starts out unmounted; its files are what the read-only look finds, among them the
  // INFO_UF2.TXT that marks a bootloader.
  const auto block = udisks.add_block(
      drive, {.mount_point = mount_point, .files = {{"INFO_UF2.TXT", "UF2 Bootloader\r\n"}, {"CURRENT.UF2", ""}}});

  // The lookup answers from the mount table at once and has the drive mounted for the next one:
  // read-only to look, then for writing once it is known to be the bootloader.
  const auto mount = "Mount " + block + " auth.no_user_interaction=true";
  EXPECT_EQ(call("find_uf2_drive").value, Json(nullptr));
  // The first lookup did not wait for the mounting, so the test has to before it asks again.
  ASSERT_TRUE(udisks.wait_for_call(mount));
  EXPECT_EQ(call("find_uf2_drive").value, Json(mount_point.string()));
  // The whole list is compared in order: a drive is first mounted with options=ro, unmounted, and
  // only then mounted without that option.
  EXPECT_EQ(udisks.calls(), (std::vector<std::string>{mount + " options=ro",
                                                      "Unmount " + block + " auth.no_user_interaction=true", mount}));
  udisks.remove(block);
  EXPECT_EQ(call("find_uf2_drive").value, Json(nullptr));
}

TEST_F(Commands, ManifestsAndPresetsComeBackAsTextAndFailuresAsTheirTexts) {
  host.put_signed("Dorvalink/app/latest.json", "{\"version\":\"1.2.0\"}");
  EXPECT_EQ(call("fetch_app_manifest").value, Json("{\"version\":\"1.2.0\"}"));
  // Published without a signature file, so the manifest itself is found and the 404 comes from the
  // signature.
  host.put("Dorvalink/fw/latest.json", "{}");
  const auto unsigned_manifest = call("fetch_firmware_manifest");
  EXPECT_FALSE(unsigned_manifest.ok);
  EXPECT_EQ(unsigned_manifest.value, Json("HTTP 404"));

  host.put("Dorvalink/layers/index.json", "{\"presets\":[\"codex.json\"]}");
  host.put("Dorvalink/layers/codex.json", "{\"id\":\"harness-codex\"}");
  EXPECT_EQ(call("fetch_layer_preset_index").value, Json("{\"presets\":[\"codex.json\"]}"));
  EXPECT_EQ(call("fetch_layer_preset", {{"file", "codex.json"}}).value, Json("{\"id\":\"harness-codex\"}"));
  // A failed command carries its text as a JSON string in value, so failures compare the same way
  // as results.
  EXPECT_EQ(call("fetch_layer_preset", {{"file", "codex.txt"}}).value, Json("Preset file must be JSON"));
  EXPECT_EQ(call("download_firmware_asset", {{"name", "other.uf2"}, {"sha256", ""}}).value,
            Json("Firmware asset is not allowlisted"));
}

TEST_F(Commands, TheInstallerStreamsIntoDownloadsWithProgressEventsToThePages) {
  const auto home = dir.path / "home";
  fs::create_directories(home / ".config");
  // The folder is deliberately not called Downloads: the file can only land in Fetched if this
  // setting is read. XDG_CONFIG_HOME is unset below so that .config under the new HOME is the one
  // used.
  std::ofstream(home / ".config" / "user-dirs.dirs") << "XDG_DOWNLOAD_DIR=\"$HOME/Fetched\"\n";
  ::setenv("HOME", home.c_str(), 1);
  ::unsetenv("XDG_CONFIG_HOME");
  const std::string body(100'000, 'x');
  host.put("Dorvalink/app/linux/Dorvalink Setup.exe", body);
  const auto saved =
      call("client_download_installer",
           {{"platform", "linux"}, {"filename", "Dorvalink Setup.exe"}, {"sha256", hex_lower(sha256(body))}});
  ASSERT_TRUE(saved.ok) << saved.value;
  // The test never creates Fetched, so the download has to make the folder itself.
  EXPECT_EQ(saved.value, Json((home / "Fetched" / "Dorvalink Setup.exe").string()));
  EXPECT_EQ(revealed, std::vector<fs::path>{home / "Fetched"});
  const auto events = h.app.emitted();
  ASSERT_FALSE(events.empty());
  for (const auto& [name, payload] : events) EXPECT_EQ(name, "client_download_progress");
  // The host announces the length here, so the last event can state a percentage, and it has to
  // reach 100.
  EXPECT_EQ(events.back().second["percent"], 100);

  const auto bad = call("client_download_installer", {{"platform", "linux"}, {"filename", "x.sh"}, {"sha256", "0"}});
  EXPECT_EQ(bad.value, Json("A valid SHA-256 is required"));
}

}  // namespace
}  // namespace dv::downloads
