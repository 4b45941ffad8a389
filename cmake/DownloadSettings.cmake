# Build settings of the downloads: the download host and the public key that signs the manifests.
# Both are fixed when the program is built (never read at run time), checked here, and handed to
# the native program and to the page build alike.
set(DV_DOWNLOAD_HOST "download.dorvalink.com" CACHE STRING
  "Download host of manifests, presets, firmware and installers (a lower-case DNS name: no scheme, port or path)")
set(DV_MANIFEST_PUBLIC_KEY "" CACHE STRING
  "Ed25519 public key that verifies the signed manifests: 44 characters of standard base64 (empty: manifests are refused)")
# The Node.js distribution site the agent CLI setup takes a private Node.js from ("/dist/..." below it).
set(DV_NODE_DIST_BASE "https://nodejs.org" CACHE STRING
  "HTTPS address of the Node.js distribution site, without a final slash")
option(DV_TEST_SETTINGS "Test builds: let the environment point downloads at a test host and CA, a test manifest key and a test mount table" OFF)

set(dv_label "[a-z0-9]([a-z0-9-]*[a-z0-9])?")
if(NOT DV_DOWNLOAD_HOST MATCHES "^${dv_label}(\\.${dv_label})*$" OR DV_DOWNLOAD_HOST MATCHES "^[0-9.]+$")
  message(FATAL_ERROR "DV_DOWNLOAD_HOST must be a lower-case DNS name without scheme, port or path, not \"${DV_DOWNLOAD_HOST}\"")
endif()
# 32 bytes in canonical base64: 42 free characters, one whose low two bits are zero, and one "=".
if(NOT DV_MANIFEST_PUBLIC_KEY STREQUAL "" AND NOT DV_MANIFEST_PUBLIC_KEY MATCHES "^[A-Za-z0-9+/]+[AEIMQUYcgkosw048]=$")
  message(FATAL_ERROR "DV_MANIFEST_PUBLIC_KEY must be a 32-byte Ed25519 public key in standard base64 (44 characters)")
endif()
if(NOT DV_MANIFEST_PUBLIC_KEY STREQUAL "")
  string(LENGTH "${DV_MANIFEST_PUBLIC_KEY}" dv_key_length)
  if(NOT dv_key_length EQUAL 44)
    message(FATAL_ERROR "DV_MANIFEST_PUBLIC_KEY must be a 32-byte Ed25519 public key in standard base64 (44 characters)")
  endif()
endif()
if(DV_MANIFEST_PUBLIC_KEY STREQUAL "")
  message(STATUS "DV_MANIFEST_PUBLIC_KEY is empty: this build refuses every signed manifest")
endif()
if(NOT DV_NODE_DIST_BASE MATCHES "^https://${dv_label}(\\.${dv_label})*(:[0-9]+)?(/[A-Za-z0-9._~-]+)*$")
  message(FATAL_ERROR "DV_NODE_DIST_BASE must be an https address without a final slash, not \"${DV_NODE_DIST_BASE}\"")
endif()
if(DV_TEST_SETTINGS)
  set(dv_test_settings_on 1)
  message(STATUS "DV_TEST_SETTINGS is on: downloads and drives follow DV_TEST_* environment variables (never ship this build)")
else()
  set(dv_test_settings_on 0)
endif()
