# Run by cpack (CPACK_PROJECT_CONFIG_FILE): the package's Depends from dpkg-shlibdeps over every
# executable a user runs from it, DV_SHLIBDEPS_BINARIES (the monitor among them, which the program
# installs into the user's folder), in DV_SHLIBDEPS_WORK, the emoji font the pages draw in and libcurl. dpkg-shlibdeps wants a debian/control.
if(CPACK_GENERATOR STREQUAL "DEB")
  file(REMOVE_RECURSE ${DV_SHLIBDEPS_WORK})
  file(WRITE ${DV_SHLIBDEPS_WORK}/debian/control "")
  execute_process(COMMAND dpkg-shlibdeps -O ${DV_SHLIBDEPS_BINARIES}
    WORKING_DIRECTORY ${DV_SHLIBDEPS_WORK}
    OUTPUT_VARIABLE dv_shlibdeps OUTPUT_STRIP_TRAILING_WHITESPACE
    ERROR_VARIABLE dv_shlibdeps_error
    RESULT_VARIABLE dv_shlibdeps_failed)
  if(dv_shlibdeps_failed OR NOT dv_shlibdeps MATCHES "shlibs:Depends=")
    message(FATAL_ERROR "dpkg-shlibdeps failed: ${dv_shlibdeps_error}")
  endif()
  string(REGEX REPLACE "^.*shlibs:Depends=" "" CPACK_DEBIAN_PACKAGE_DEPENDS "${dv_shlibdeps}")
  # libcurl is loaded when first used (src/platform/curl_library.hpp), which dpkg-shlibdeps cannot see;
  # 7.85 is the first with CURLOPT_PROTOCOLS_STR.
  string(APPEND CPACK_DEBIAN_PACKAGE_DEPENDS ", fonts-noto-color-emoji, libcurl4 (>= 7.85.0)")
endif()
