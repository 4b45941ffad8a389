// The UF2 writer: images checked block by block, the bootloader drive found among FAT mounts, and
// every refusal made before a byte is written marked as such.
#include "commands/command_failure.hpp"
#include "core/hex.hpp"
#include "core/sha256.hpp"
#include "firmware/uf2_drive.hpp"
#include "firmware/uf2_image.hpp"
#include "firmware/verified_firmware.hpp"
#include "platform/fat_drives.hpp"
#include "support/expected.hpp"
#include "support/failure_text.hpp"
#include "support/mount_table.hpp"
#include "support/temp_dir.hpp"
#include "support/uf2_blocks.hpp"

#include <sys/mount.h>
#include <sys/resource.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fstream>

namespace dv::firmware {
namespace {

namespace fs = std::filesystem;
using test::uf2_block;
using test::uf2_image;
using test::Uf2Block;
using ::testing::StartsWith;

std::string digest_of(std::string_view data) { return hex_lower(sha256(data)); }

TEST(Uf2Image, EveryBlockIsCheckedAndTheFirstFaultIsNamed) {
  // Builds n blocks numbered 0 to n-1, each with count n, and lets `change` alter the block at
  // index `at` before it is serialised. For example, with(3, 2, number = 3) gives the numbers 0,
  // 1, 3 with a count of 3, and the last one is out of range.
  auto with = [](std::size_t n, std::size_t at, auto change) {
    std::string image;
    for (std::size_t i = 0; i < n; ++i) {
      Uf2Block b;
      b.number = static_cast<std::uint32_t>(i);
      b.count = static_cast<std::uint32_t>(n);
      if (i == at) change(b);
      image += uf2_block(b);
    }
    return image;
  };
  // An empty fault means that the image is accepted. The rows pin both sides of a limit: a payload
  // of 476 passes and 477 does not. Block numbers need only be below the count, so 2, 1, 2 in an
  // image of three blocks is fine. Header and magic faults name the block, counted from 0; size
  // and family faults do not.
  const struct {
    const char* what;
    std::string image;
    std::string fault;
  } rows[] = {
      {"empty", "", "Invalid UF2 data: size must be a non-zero multiple of 512 bytes"},
      {"513 bytes", uf2_image(1) + "x", "Invalid UF2 data: size must be a non-zero multiple of 512 bytes"},
      {"one sound block", uf2_image(1), ""},
      {"payload 476", with(2, 1, [](Uf2Block& b) { b.payload = 476; }), ""},
      {"payload 477", with(2, 1, [](Uf2Block& b) { b.payload = 477; }), "Invalid UF2 block header at block 1"},
      {"blockNo equal to numBlocks", with(3, 2, [](Uf2Block& b) { b.number = 3; }),
       "Invalid UF2 block header at block 2"},
      {"numBlocks not the size", with(2, 0, [](Uf2Block& b) { b.count = 3; }), "Invalid UF2 block header at block 0"},
      {"blocks out of order and repeated", with(3, 0, [](Uf2Block& b) { b.number = 2; }), ""},
      {"bad start magic", with(3, 2, [](Uf2Block& b) { b.magic1 = 0; }), "Invalid UF2 block magic at block 2"},
      {"bad end magic", with(3, 1, [](Uf2Block& b) { b.magic_end = 1; }), "Invalid UF2 block magic at block 1"},
      {"family missing in block 3", with(3, 2, [](Uf2Block& b) { b.family = 0; }),
       "Invalid UF2 data: family ID is missing"},
      {"mixed families", with(3, 1, [](Uf2Block& b) { b.family = 0xE48BFF56; }),
       "Invalid UF2 data: mixed device family IDs"},
  };
  for (const auto& row : rows)
    EXPECT_EQ(test::error_of(check_uf2_image(row.image)).value_or(""), row.fault) << row.what;
}

TEST(FatDrives, MountinfoIsParsedUnescapedFilteredAndSorted) {
  const std::string table =
      "22 1 0:21 / /proc rw,nosuid - proc proc rw\n"
      "91 29 8:33 / /media/u/NICE\\040NANO rw,relatime shared:50 master:3 - vfat /dev/sdc1 rw,fmask=0022\n"
      "92 29 8:17 / /media/u/A\\134B rw - msdos /dev/sdb1 rw\n"
      "93 29 8:49 / /media/u/STICK rw - exfat /dev/sdd1 rw\n"
      "garbage line\n"
      "94 29 8:65 / /media/u/short -\n";
  // Four of the six lines survive: the garbage line and the one that ends at its dash are dropped
  // without failing the rest.
  const auto entries = platform::parse_mountinfo(table);
  ASSERT_EQ(entries.size(), 4u);
  EXPECT_EQ(entries[1].mount_point, "/media/u/NICE NANO");
  EXPECT_EQ(entries[1].device, "8:33");
  EXPECT_EQ(entries[1].fs_type, "vfat");
  EXPECT_EQ(entries[2].mount_point, "/media/u/A\\B");

  test::TempDir dir;
  std::ofstream(dir.path / "mountinfo") << table;
  const auto fat = platform::fat_drives(dir.path / "mountinfo");
  // Of the four entries vfat and msdos count as FAT, while proc and exfat do not. The result is
  // sorted by mount point, the reverse of the order in the table.
  ASSERT_EQ(fat.size(), 2u);
  EXPECT_EQ(fat[0].mount_point, "/media/u/A\\B");
  EXPECT_EQ(fat[1].mount_point, "/media/u/NICE NANO");
  // A table that cannot be read gives no drives, not an exception.
  EXPECT_TRUE(platform::fat_drives(dir.path / "missing").empty());
}

// Folders that a written mount table presents as mounted drives.
class Drives : public ::testing::Test {
 protected:
  test::TempDir dir;
  // Only a path at first: constructing the fixture writes no table, so a test starts without one.
  fs::path table = dir.path / "mountinfo";

  // Makes a folder and appends a line for it to the table. A null marker leaves the folder without
  // a marker file; two calls with the same device number present one device mounted twice.
  fs::path drive(const std::string& name, const std::string& device, const char* marker = "INFO_UF2.TXT",
                 const std::string& fs_type = "vfat") {
    const fs::path root = dir.path / name;
    fs::create_directories(root);
    if (marker) std::ofstream(root / marker) << "UF2 Bootloader\n";
    test::edit_mount_table(
        table, [&](std::vector<std::string>& lines) { lines.push_back(test::mount_line(root, device, fs_type)); });
    return root;
  }

  // Gives the text of the failure, or an empty string when the write went through.
  std::string write_failure(const fs::path& drive, const std::string& data, const std::string& sha256) {
    return test::failure_text([&] { write_uf2_firmware(table, drive.string(), data, sha256); });
  }

  // An image the firmware manifest of this run lists.
  std::string verified_image(char fill = 'v') {
    // Three blocks of 512 bytes, 1536 in all. Its digest has to be remembered before the write,
    // which refuses images that no manifest listed.
    const std::string image = uf2_image(3, fill);
    remember_verified_firmware(R"({"files": [{"name": "merlo_kbd-nrfmicro_13-zmk.uf2", "sha256": ")" +
                               digest_of(image) + "\"}]}");
    return image;
  }
};

TEST_F(Drives, BootloaderDrivesAreFatMountsWithTheirMarkerFileEachOnce) {
  // There is no table yet, which counts as no drive.
  EXPECT_EQ(first_uf2_drive(table), std::nullopt);
  const auto b = drive("B drive", "8:17");
  const auto a = drive("A", "8:33", "CURRENT.UF2");
  drive("ext4 with marker", "8:49", "INFO_UF2.TXT", "ext4");
  drive("no marker", "8:65", nullptr);
  drive("same device elsewhere", "8:17");  // one device bound twice counts once
  // The link gets a device number of its own, 8:81, so comparing numbers would not drop it. It
  // still must not be listed beside b, the folder it leads to.
  fs::create_symlink(b, dir.path / "link");
  test::edit_mount_table(
      table, [&](std::vector<std::string>& l) { l.push_back(test::mount_line(dir.path / "link", "8:81")); });
  // b was added first, but the list is sorted by path, and the first drive is the head of that
  // sorted list.
  EXPECT_EQ(find_uf2_drives(table), (std::vector<fs::path>{a, b}));
  EXPECT_EQ(first_uf2_drive(table), a);
}

// Mounts what it is given to mount, and says what `keep` made of each.
class ListedMounter final : public platform::DriveMounter {
 public:
  // Must be set before the mounter is used, since calling an empty std::function throws. It runs
  // at the time of mounting, so the drives do not exist before that.
  std::function<std::vector<fs::path>()> plug;
  std::vector<std::string> seen;
  std::vector<fs::path> mount_new_fat_drives(const Keep& keep) override {
    std::vector<fs::path> kept;
    for (const auto& point : plug()) {
      // `keep` is asked once per drive and after the drive's folder exists, because its answer
      // depends on the files found there.
      const bool keeps = keep(point);
      seen.push_back(point.filename().string() + (keeps ? " kept" : " declined"));
      if (keeps) kept.push_back(point);
    }
    return kept;
  }
};

TEST_F(Drives, OfTheDrivesMountedForTheUserOnlyThoseWithAMarkerFileAreKept) {
  ListedMounter mounter;
  mounter.plug = [&] {
    return std::vector<fs::path>{drive("STICK", "8:17", nullptr), drive("NICENANO", "8:33"),
                                 drive("RP2", "8:49", "CURRENT.UF2")};
  };
  // The predicate comes from mount_uf2_drives itself; the mounter only records its answers. Either
  // marker file is enough to keep a drive.
  mount_uf2_drives(mounter);
  EXPECT_THAT(mounter.seen, ::testing::ElementsAre("STICK declined", "NICENANO kept", "RP2 kept"));
}

TEST_F(Drives, TheImageIsWrittenWholeToTheOneDriveAndADriveGivenThroughALinkIsAccepted) {
  const auto root = drive("KEYBOARD", "8:17");
  fs::create_directory_symlink(root, dir.path / "via-link");
  const std::string image = verified_image();
  // The path given differs from the one in the table, so the two have to be compared with links
  // resolved.
  EXPECT_EQ(write_failure(dir.path / "via-link", image, digest_of(image)), "");
  std::ifstream in(root / "firmware.uf2", std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), image);
}

// The cases build on each other: the table holds one drive, then two, then none, then one with
// another marker. Moving a case changes which refusal it meets.
TEST_F(Drives, RefusalsBeforeWritingCarryTheirMarkAndWriteNothing) {
  const auto root = drive("KEYBOARD", "8:17");
  const std::string image = verified_image();
  const std::string sha = digest_of(image);
  const std::string unlisted = uf2_image(2, 'u');
  const std::string r(kUf2Refused);
  // This text is neither an image nor the digest's source, and the digest is what gets reported.
  EXPECT_EQ(write_failure(root, "not uf2 at all", sha), r + "SHA-256 mismatch");  // the digest comes first
  // 63 digits instead of 64 fail on the form of the digest, before any comparison.
  EXPECT_EQ(write_failure(root, image, sha.substr(1)), r + "A valid SHA-256 is required");
  // The digest matches its own data here, so the missing manifest entry is what remains to refuse.
  EXPECT_EQ(write_failure(root, unlisted, digest_of(unlisted)),
            r + "the image is not listed by a verified firmware manifest");
  EXPECT_EQ(write_failure(dir.path / "nowhere", image, sha),
            r + "Invalid UF2 drive path: No such file or directory (os error 2)");
  // This folder exists but is not the drive found in the table, unlike the path above, which
  // cannot be resolved at all.
  EXPECT_EQ(write_failure(dir.path, image, sha), r + "Selected path is not the detected UF2 bootloader drive");
  const auto second = drive("SECOND", "8:33");
  // The path is still the right one; a second bootloader drive alone is enough to refuse.
  EXPECT_EQ(write_failure(root, image, sha),
            r + "Expected exactly one UF2 bootloader drive, found 2; disconnect other UF2 devices");
  // The folders and their marker files stay on disk: without a line in the table they are no
  // drives.
  test::edit_mount_table(table, [](std::vector<std::string>& l) { l.clear(); });
  EXPECT_EQ(write_failure(root, image, sha),
            r + "Expected exactly one UF2 bootloader drive, found 0; disconnect other UF2 devices");
  // CURRENT.UF2 is enough for a drive to be found, but writing also asks for INFO_UF2.TXT.
  const auto current_only = drive("CURRENT ONLY", "8:49", "CURRENT.UF2");
  EXPECT_EQ(write_failure(current_only, image, sha), r + "UF2 drive is missing INFO_UF2.TXT");
  for (const auto& d : {root, second, current_only}) EXPECT_FALSE(fs::exists(d / "firmware.uf2")) << d;
}

TEST_F(Drives, AFailedWriteReportsTheSystemsTextWithoutTheMark) {
  const auto root = drive("KEYBOARD", "8:17");
  const std::string image = verified_image();
  // A link planted under the image's name is not followed.
  fs::create_symlink(dir.path / "victim", root / "firmware.uf2");
  // Error 40 is ELOOP, from opening the file itself. By then the checks are over, so the text
  // carries no mark.
  EXPECT_EQ(write_failure(root, image, digest_of(image)), "Too many levels of symbolic links (os error 40)");
  // The link dangles, so following it would have created this file.
  EXPECT_FALSE(fs::exists(dir.path / "victim"));
  // Left in place, the link would make the next write fail in the same way, before it reached the
  // size limit.
  fs::remove(root / "firmware.uf2");

  // A drive that fills up: the write itself fails.
  std::signal(SIGXFSZ, SIG_IGN);
  // The limit of 1024 bytes has room for two of the image's three blocks. With SIGXFSZ ignored,
  // going past it makes the write fail with EFBIG (27) instead of ending the process.
  rlimit old{}, small{1024, 1024};
  getrlimit(RLIMIT_FSIZE, &old);
  // The hard limit stays as it was: a process without privileges could not raise it again
  // afterwards.
  small.rlim_max = old.rlim_max;
  setrlimit(RLIMIT_FSIZE, &small);
  const std::string failure = write_failure(root, image, digest_of(image));
  // Restored before the comparison, because the limit holds for every file the process writes, the
  // test's own output included.
  setrlimit(RLIMIT_FSIZE, &old);
  EXPECT_EQ(failure, "File too large (os error 27)");
}

// The real mount table: a vfat image loop-mounted (only where the test may mount, as root).
TEST(RealFatDrive, ALoopMountedVfatImageIsFoundAndWritten) {
  test::TempDir dir;
  const auto image_file = dir.path / "disk.img", mount_point = dir.path / "UF2 BOOT";
  fs::create_directories(mount_point);
  // The paths are quoted because the mount point contains a space, which also makes the kernel
  // write it escaped in the real mount table.
  const std::string make = "truncate -s 2M '" + image_file.string() + "' && mkfs.vfat -n UF2BOOT '" +
                           image_file.string() + "' >/dev/null 2>&1 && mount -o loop '" + image_file.string() + "' '" +
                           mount_point.string() + "' 2>/dev/null";
  // The user is checked first, so the command does not run without root. Its steps are joined by
  // &&, so any one that fails skips the test.
  if (geteuid() != 0 || std::system(make.c_str()) != 0) GTEST_SKIP() << "cannot loop-mount a vfat image here";
  // Declared after dir and therefore destroyed before it: the drive is unmounted before the folder
  // under it goes, also when an ASSERT returns early. MNT_DETACH lets this work while the mount is
  // still busy.
  struct Unmount {
    fs::path p;
    ~Unmount() { ::umount2(p.c_str(), MNT_DETACH); }
  } unmount{mount_point};
  std::ofstream(mount_point / "INFO_UF2.TXT") << "UF2 Bootloader\n";
  // An ASSERT, so that nothing is written when another drive comes first or none is found.
  ASSERT_EQ(first_uf2_drive("/proc/self/mountinfo"), mount_point);
  const std::string image = uf2_image(4, 'r');
  remember_verified_firmware(R"({"files": [{"name": "settings_reset-nrfmicro_13-zmk.uf2", "sha256": ")" +
                             digest_of(image) + "\"}]}");
  // Called without write_failure: an exception here fails the test with its own text.
  write_uf2_firmware("/proc/self/mountinfo", mount_point.string(), image, digest_of(image));
  // Four blocks of 512 bytes make 2048.
  EXPECT_EQ(fs::file_size(mount_point / "firmware.uf2"), image.size());
}

}  // namespace
}  // namespace dv::firmware
