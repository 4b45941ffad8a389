#pragma once
// Each test gets its own application folder (through APPDATA) and an empty card store.
#include "commands/command_failure.hpp"
#include "core/files.hpp"
#include "floating/floating_config.hpp"
#include "floating/floating_detail_store.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

namespace dv::test {

// The text a command body rejected with; empty when it did not reject.
inline std::string rejection(const std::function<void()>& body) {
  try {
    body();
  } catch (const CommandFailure& f) {
    return f.value().get<std::string>();
  }
  return "";
}

class FloatingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("APPDATA", (home.path / "roaming").c_str(), 1);
    floating::floating_detail_store().exchange(std::nullopt);
  }
  void TearDown() override { floating::floating_detail_store().exchange(std::nullopt); }

  std::filesystem::path file() const { return home.path / "roaming" / "com.dorvalink.studio" / "floating.json"; }
  void write(const std::string& text) {
    std::filesystem::create_directories(file().parent_path());
    write_file_atomic(file(), text);
  }
  std::string text() const { return std::filesystem::exists(file()) ? read_file(file()) : ""; }
  floating::FloatingConfig stored() const { return floating::load_floating_config(file()); }

  TempDir home;
};

}  // namespace dv::test
