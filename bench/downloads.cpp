// Downloads and flashing, each against its limit in the same run:
//   the installer download (streamed, hashed, saved, one progress payload per chunk) from the local
//   HTTPS download host, against curl writing the same file from the same host (MB/s, median of 3);
//   validating and writing an 8 MiB UF2 image to a drive folder, against writing and flushing the
//   same bytes with no checks (ms, median of 5).
//   bench_downloads [installer MiB, default 256]
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <vector>

#include "core/hex.hpp"
#include "core/sha256.hpp"
#include "downloads/installer_download.hpp"
#include "e2e/studio_process.hpp"
#include "firmware/uf2_drive.hpp"
#include "firmware/verified_firmware.hpp"
#include "support/download_host.hpp"
#include "support/mount_table.hpp"
#include "support/uf2_blocks.hpp"

using namespace dv;
using Clock = std::chrono::steady_clock;

namespace {

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// The vector is taken by value, so the sort leaves the caller's run order alone for printing.
// Needs at least one value; with 3 runs it picks index 1, with 5 index 2. An even count would give
// the upper of the two middle values.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const std::size_t mib = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 256;
  test::DownloadHost host;
  std::string body(mib * 1024 * 1024, '\0');
  // Fills the body with varied bytes instead of zeros, the same in each benchmark run: byte 0 is
  // 0, and byte 1 is the low byte of 2654435761 >> 13 = 324027, which is 187.
  for (std::size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>((i * 2654435761u) >> 13);
  host.put("Dorvalink/app/linux/bench.exe", body);
  const std::string sha = hex_lower(sha256(body));
  auto settings = host.settings();
  settings.reveal_folder = nullptr;
  test::TempDir out;

  std::vector<double> ours, peer;
  std::size_t events = 0;
  for (int run = 0; run < 3; ++run) {
    auto start = Clock::now();
    // The file is removed only after its time is taken, so the removal is not measured and the
    // next run starts without an old copy.
    downloads::download_installer(settings, {"linux", "bench.exe", sha}, out.path, [&](const Json&) { ++events; });
    // Rates use decimal megabytes while the argument counts MiB: the default 256 MiB is 268.4 MB,
    // so a run of 2 s gives 134 MB/s.
    ours.push_back(static_cast<double>(body.size()) / 1e6 / seconds_since(start));
    std::filesystem::remove(out.path / "bench.exe");

    start = Clock::now();
    // The time includes starting the curl process. --connect-to leads dl.test to the local host
    // while the URL keeps its name, and --cacert makes curl accept that host's certificate.
    test::run_tool({"/usr/bin/curl", "-sS", "--cacert", host.ca_file(), "--connect-to", host.connect_to(), "-o",
                    (out.path / "curl.exe").string(), "https://dl.test/Dorvalink/app/linux/bench.exe"});
    peer.push_back(static_cast<double>(body.size()) / 1e6 / seconds_since(start));
    if (std::filesystem::file_size(out.path / "curl.exe") != body.size()) std::fprintf(stderr, "curl fell short\n");
    std::filesystem::remove(out.path / "curl.exe");
  }
  // events adds up over all three runs, hence the division by 3.
  std::printf("installer download, %zu MiB: %.0f MB/s (runs %.0f %.0f %.0f), %zu progress events a run\n", mib,
              median(ours), ours[0], ours[1], ours[2], events / 3);
  std::printf("curl to a file (the limit):  %.0f MB/s (runs %.0f %.0f %.0f); ratio %.2f\n", median(peer), peer[0],
              peer[1], peer[2], median(ours) / median(peer));

  // 8 MiB of UF2: 16,384 blocks.
  const std::string image = test::uf2_image(8 * 1024 * 1024 / 512, 'f');
  // Lists the image's SHA-256 under a firmware file name before the first write; the same hash is
  // passed to write_uf2_firmware below.
  firmware::remember_verified_firmware(R"({"files": [{"name": "merlo_kbd-nrfmicro_13-zmk.uf2", "sha256": ")" +
                                       hex_lower(sha256(image)) + "\"}]}");
  const auto drive = out.path / "NICENANO";
  std::filesystem::create_directories(drive);
  // The temporary stream closes at the end of the statement, so the text is on disk before the
  // drive is used.
  std::ofstream(drive / "INFO_UF2.TXT") << "UF2 Bootloader\n";
  const auto table = out.path / "mountinfo";
  // The drive is a plain folder; this line in a mount table of our own presents it as a mounted
  // device.
  test::edit_mount_table(table, [&](std::vector<std::string>& l) { l.push_back(test::mount_line(drive, "8:17")); });
  std::vector<double> write_ms, plain_ms;
  for (int run = 0; run < 5; ++run) {
    auto start = Clock::now();
    // The hash argument is computed inside the timed span, so it counts towards the result.
    firmware::write_uf2_firmware(table, drive.string(), image, hex_lower(sha256(image)));
    write_ms.push_back(seconds_since(start) * 1000);
    std::filesystem::remove(drive / "firmware.uf2");

    // The time runs through fsync and close, so it covers flushing the data and not just copying
    // it into the page cache.
    start = Clock::now();
    const int fd = ::open((drive / "plain.uf2").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    for (std::string_view rest = image; !rest.empty();)
      rest.remove_prefix(static_cast<std::size_t>(::write(fd, rest.data(), rest.size())));
    ::fsync(fd);
    ::close(fd);
    plain_ms.push_back(seconds_since(start) * 1000);
    std::filesystem::remove(drive / "plain.uf2");
  }
  std::printf("validate and write 8 MiB UF2: %.1f ms median (of 5)\n", median(write_ms));
  std::printf("write and fsync the same bytes (the limit): %.1f ms median (of 5)\n", median(plain_ms));
}
