#pragma once
// Where downloads go and what they trust. A product build takes the download host and the manifest
// key from its build settings and nothing from outside; a test build (DV_TEST_SETTINGS) also reads
// DV_TEST_* environment variables once, so the program under test talks to a local HTTPS host:
//   DV_TEST_DOWNLOAD_CA          PEM file trusted in place of the system's certificates
//   DV_TEST_DOWNLOAD_CONNECT_TO  "HOST:443:127.0.0.1:PORT": where connections to the host go
//   DV_TEST_MANIFEST_KEY         base64 public key in place of the built-in one
//   DV_TEST_MOUNT_TABLE          a mountinfo-format file read in place of /proc/self/mountinfo;
//                                with it, nothing is mounted through the system's disk service
//   DV_TEST_REVEAL_LOG           folders to reveal are appended to this file, nothing is opened
// Native tests replace the settings in code.
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "platform/drive_mounter.hpp"

namespace dv::downloads {

struct DownloadSettings {
  std::string host;          // the download host, a DNS name
  std::string manifest_key;  // the manifest verification key as base64 text
  std::string ca_file;       // test only: trust this CA alone
  std::string connect_to;    // test only: curl connect-to entry
  std::filesystem::path mount_table = "/proc/self/mountinfo";
  // Mounts the bootloader drive when the desktop did not; none: drives are only looked for.
  std::shared_ptr<platform::DriveMounter> drive_mounter;
  // Time limits: the one-shot fetcher, then the installer stream.
  std::chrono::milliseconds fetch_connect_timeout{10'000};
  std::chrono::milliseconds fetch_total_timeout{30'000};
  std::chrono::milliseconds installer_connect_timeout{15'000};
  std::chrono::milliseconds installer_total_timeout{600'000};
  // Shows a folder in the file manager; best effort.
  std::function<void(const std::filesystem::path&)> reveal_folder;
};

// The settings in force (a copy, safe from any thread).
DownloadSettings download_settings();

// Replaces the settings for the rest of the process (tests).
void use_download_settings(DownloadSettings settings);

// The settings of this build, before any replacement.
DownloadSettings build_download_settings();

}  // namespace dv::downloads
