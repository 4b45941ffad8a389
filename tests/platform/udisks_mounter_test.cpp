// The drive mounter against a fake UDisks2 on a private bus.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>

#include "platform/drive_mounter.hpp"
#include "support/fake_udisks.hpp"
#include "support/private_bus.hpp"

namespace dv::platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::FakeUdisks;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The tail expected on a recorded call, after the method name and the block's path. Both tails
// carry the no-interaction option, so a call that could raise a password prompt would fail the
// comparison.
constexpr const char* kNoPrompt = " auth.no_user_interaction=true";
// The extra ro option tells the first look at a drive from the later mount for writing, which has
// the shorter tail.
constexpr const char* kReadOnly = " auth.no_user_interaction=true options=ro";

// Passed to the mounter as its test of a mounted root: the drives for which it returns true are
// kept and reported, the others are unmounted again.
bool has_marker(const fs::path& root) { return fs::exists(root / "INFO_UF2.TXT"); }

// Gives the mounts the fake service currently shows, one per line. Blank lines are skipped, and a
// table that cannot be opened gives an empty list too.
std::vector<std::string> table_lines(const fs::path& table) {
  std::vector<std::string> lines;
  std::ifstream in(table);
  for (std::string l; std::getline(in, l);)
    if (!l.empty()) lines.push_back(l);
  return lines;
}

// Sets up a bus, a fake disk service on it and the mounter under test. The member order matters:
// the service needs the bus address and the table path, and the mounter is created last, once the
// service is there. Destruction runs the other way round.
class UdisksMounter : public ::testing::Test {
 protected:
  test::PrivateBus bus;
  test::TempDir dir;
  fs::path table = dir.path / "mountinfo";
  FakeUdisks udisks{bus.address(), table};
  std::shared_ptr<DriveMounter> mounter = system_drive_mounter(5s);

  struct Plugged {
    std::string drive, block;
  };
  // A plugged-in bootloader (or, without the marker, some other stick) on a drive of its own.
  Plugged plug(const std::string& name, bool bootloader = true, FakeUdisks::DriveSpec drive = {},
               FakeUdisks::BlockSpec block = {}) {
    drive.name = name;
    block.name = name;
    block.mount_point = dir.path / "media" / name;
    // The marker file is the only difference between the two sorts of stick, as CURRENT.UF2 is put
    // on both.
    if (bootloader) block.files["INFO_UF2.TXT"] = "UF2 Bootloader 0.6.0\r\n";
    block.files["CURRENT.UF2"] = "";
    // The drive is added first because the block refers to it by the path returned here.
    const auto drive_path = udisks.add_drive(drive);
    return {drive_path, udisks.add_block(drive_path, block)};
  }
};

TEST_F(UdisksMounter, LooksAtTheBootloaderReadOnlyThenMountsItForWritingWithoutAPromptOnlyOnce) {
  const auto block = plug("sdb").block;
  EXPECT_THAT(mounter->mount_new_fat_drives(has_marker), ElementsAre(dir.path / "media" / "sdb"));
  // Writing needs a second mount: the drive is looked at read-only, unmounted once the marker is
  // found, then mounted without the ro option.
  EXPECT_THAT(udisks.calls(),
              ElementsAre("Mount " + block + kReadOnly, "Unmount " + block + kNoPrompt, "Mount " + block + kNoPrompt));
  EXPECT_EQ(table_lines(table).size(), 1u);
  EXPECT_TRUE(has_marker(dir.path / "media" / "sdb"));

  // The drive is still plugged in and was dealt with in the first pass, so this one reports
  // nothing and the call count stays at three.
  EXPECT_THAT(mounter->mount_new_fat_drives(has_marker), IsEmpty());
  EXPECT_EQ(udisks.calls().size(), 3u);
}

TEST_F(UdisksMounter, ADriveThatIsNoBootloaderIsUnmountedAgainAndLeftAloneUntilItIsPluggedAgain) {
  const auto sdc = plug("sdc", false);
  const auto& block = sdc.block;
  EXPECT_THAT(mounter->mount_new_fat_drives(has_marker), IsEmpty());
  // Without the marker the sequence stops after the unmount, so such a drive is never mounted for
  // writing.
  EXPECT_THAT(udisks.calls(), ElementsAre("Mount " + block + kReadOnly, "Unmount " + block + kNoPrompt));
  EXPECT_THAT(table_lines(table), IsEmpty());
  EXPECT_FALSE(fs::exists(dir.path / "media" / "sdc"));

  EXPECT_THAT(mounter->mount_new_fat_drives(has_marker), IsEmpty());
  EXPECT_EQ(udisks.calls().size(), 2u);

  // Pulled and plugged again between two passes: a new insertion (the service's detection times
  // tell), offered again.
  udisks.remove(block);
  udisks.remove(sdc.drive);
  // Everything but the detection time equals the first insertion, so that value alone has to mark
  // it as new. The default would look like the same stick.
  plug("sdc", false, {.detected = 2});
  EXPECT_THAT(mounter->mount_new_fat_drives(has_marker), IsEmpty());
  // Two calls from the first insertion and two from the second, again a read-only mount and an
  // unmount.
  EXPECT_EQ(udisks.calls().size(), 4u);
}

// Each case breaks one condition and keeps the defaults for the rest. All of them carry the
// marker, so it is the drive's or block's properties that must rule them out, before even a
// read-only look.
TEST_F(UdisksMounter, OnlyUnmountedFatFileSystemsOfRemovableUsbDrivesAreMounted) {
  struct Case {
    const char* name;
    FakeUdisks::DriveSpec drive;
    FakeUdisks::BlockSpec block;
  };
  const std::vector<Case> left_alone = {
      {"fixed", {.removable = false}, {}},    {"sata", {.bus = "sata"}, {}},         {"ext4", {}, {.id_type = "ext4"}},
      {"ignored", {}, {.hint_ignore = true}}, {"system", {}, {.hint_system = true}}, {"mounted", {}, {.mounted = true}},
  };
  int device = 16;
  for (const auto& c : left_alone) {
    auto block = c.block;
    // The step is added before use, so the six cases get 8:32, 8:48 and so on up to 8:112, all
    // distinct from one another and from the 8:240 used below.
    block.device = "8:" + std::to_string(device += 16);
    plug(c.name, true, c.drive, block);
  }
  const auto msdos = plug("msdos", true, {}, {.id_type = "msdos", .device = "8:240"}).block;
  EXPECT_THAT(mounter->mount_new_fat_drives(has_marker), ElementsAre(dir.path / "media" / "msdos"));
  // Only the msdos block shows up in the calls, which proves that the six others were not touched
  // at all.
  EXPECT_THAT(udisks.calls(),
              ElementsAre("Mount " + msdos + kReadOnly, "Unmount " + msdos + kNoPrompt, "Mount " + msdos + kNoPrompt));
}

TEST_F(UdisksMounter, ARefusedMountIsNotRetriedForTheSameInsertion) {
  udisks.refuse_mounts("org.freedesktop.UDisks2.Error.NotAuthorizedCanObtain");
  const auto block = plug("sdd").block;
  EXPECT_THAT(mounter->mount_new_fat_drives(has_marker), IsEmpty());
  EXPECT_THAT(mounter->mount_new_fat_drives(has_marker), IsEmpty());
  // Two passes make a single call: a refusal counts as having dealt with the insertion. No unmount
  // follows, since nothing was mounted.
  EXPECT_THAT(udisks.calls(), ElementsAre("Mount " + block + kReadOnly));
  EXPECT_THAT(table_lines(table), IsEmpty());
}

// A drive that is busy when it is unmounted is tried once more: after one refusal it is unmounted
// (and, a bootloader, mounted for writing); after two it stays as it was, read-only.
TEST_F(UdisksMounter, AFailedUnmountIsTriedOnceMore) {
  struct Case {
    const char* name;
    bool bootloader;
    int refusals;
    // kept is the number of roots the pass reports; mounted_after is 1 when the mount point still
    // exists at the end.
    std::size_t kept, mounted_after;
  } cases[] = {
      {"sde", false, 1, 0, 0},
      {"sdf", true, 1, 1, 1},
      {"sdg", false, 2, 0, 1},
  };
  int device = 16;
  for (const auto& c : cases) {
    udisks.refuse_unmounts(c.refusals);
    // The fake's call list grows over all cases, so each case compares only what was added after
    // this point.
    const auto before = udisks.calls().size();
    const auto block = plug(c.name, c.bootloader, {}, {.device = "8:" + std::to_string(device += 16)}).block;
    EXPECT_EQ(mounter->mount_new_fat_drives(has_marker).size(), c.kept) << c.name;
    const auto calls = udisks.calls();
    const std::vector<std::string> made(calls.begin() + static_cast<std::ptrdiff_t>(before), calls.end());
    // All cases share these three calls. For sde the second unmount works and nothing follows; for
    // sdf it works and the mount for writing is added; for sdg both unmounts are refused, so the
    // list ends here and the folder remains.
    std::vector<std::string> expected = {"Mount " + block + kReadOnly, "Unmount " + block + kNoPrompt,
                                         "Unmount " + block + kNoPrompt};
    if (c.kept) expected.push_back("Mount " + block + kNoPrompt);
    EXPECT_EQ(made, expected) << c.name;
    EXPECT_EQ(fs::exists(dir.path / "media" / c.name), c.mounted_after == 1) << c.name;
    // Takes away a drive that is still mounted, so the next case starts without it.
    if (c.mounted_after) udisks.remove(block);
  }
}

TEST(UdisksMounterWithoutService, MountsNothingWhenTheBusHasNoDiskServiceOrThereIsNoBus) {
  {
    // The bus runs, but no fake service is started on it.
    test::PrivateBus bus;
    EXPECT_THAT(system_drive_mounter(5s)->mount_new_fat_drives(has_marker), IsEmpty());
  }
  test::TempDir dir;
  ::setenv("DBUS_SYSTEM_BUS_ADDRESS", ("unix:path=" + (dir.path / "none").string()).c_str(), 1);
  // Here the address names a socket that does not exist, so the connection itself fails; that too
  // must end in an empty list and not in an exception.
  EXPECT_THAT(system_drive_mounter(5s)->mount_new_fat_drives(has_marker), IsEmpty());
  ::unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
}

}  // namespace
}  // namespace dv::platform
