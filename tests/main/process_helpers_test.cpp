// Helpers for starting system tools and PowerShell.
#include "main/process_helpers.hpp"
#include "platform/system_tools.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

namespace dv {
namespace {

// Each UTF-16 unit is written low byte first and the bytes are then base64 encoded. "abc" becomes
// 61 00 62 00 63 00, six bytes, so eight characters without padding; "Get-Date" gives 16 bytes and
// needs "==".
TEST(ProcessHelpers, EncodesScriptsAsBase64OfUtf16LittleEndian) {
  struct Case {
    const char* script;
    const char* encoded;
  };
  const Case cases[] = {
      {"", ""},
      {"abc", "YQBiAGMA"},
      {"Get-Date", "RwBlAHQALQBEAGEAdABlAA=="},
      {"\xE4\xB8\xAD\xE6\x96\x87", "LU6HZQ=="},             // 中文: U+4E2D U+6587
      {"\xE8\xAE\xBE\xE5\xA4\x87 ok", "vosHWSAAbwBrAA=="},  // 设备 ok
      {"\xF0\x9F\x98\x80", "PdgA3g=="},                     // U+1F600: a surrogate pair
      {"a\xFF"
       "b",
       "YQD9/2IA"},  // an invalid byte becomes U+FFFD
  };
  for (const auto& c : cases) EXPECT_EQ(encode_powershell_command(c.script), c.encoded) << c.script;
}

// The variable's text is joined with "\System32" as it stands: a trailing backslash ends up
// doubled, and an empty value counts as set. Only an unset variable or one that is not valid UTF-8
// falls back to C:\Windows.
TEST(ProcessHelpers, SystemFolderFollowsSystemRoot) {
  struct Case {
    const char* root;  // null: unset
    const char* dir;
  };
  const Case cases[] = {
      {"D:\\WINNT", "D:\\WINNT\\System32"},         {nullptr, "C:\\Windows\\System32"},
      {"C:\\Windows\\", "C:\\Windows\\\\System32"}, {"", "\\System32"},
      {"C:\\\xFF", "C:\\Windows\\System32"},  // not valid UTF-8
  };
  for (const auto& c : cases) {
    if (c.root)
      ::setenv("SystemRoot", c.root, 1);
    else
      ::unsetenv("SystemRoot");
    EXPECT_EQ(system32_dir(), c.dir) << (c.root ? c.root : "(unset)");
  }
}

// The same call gives the bare name first and the full path once the file exists, so the lookup
// must not be remembered between calls.
TEST(ProcessHelpers, PowerShellIsTheSystemCopyWhenItExists) {
  test::TempDir dir;
  const std::string root = dir.path.string() + "/root";
  ::setenv("SystemRoot", root.c_str(), 1);
  EXPECT_EQ(powershell_path(), "powershell.exe");
  // The path is joined with backslashes, which are ordinary file-name characters here.
  const std::string full = root + "\\System32\\WindowsPowerShell\\v1.0\\powershell.exe";
  // The temporary stream closes at the end of the statement, so the file is on disk before the
  // next lookup. No folders are needed, as the backslashes are part of one file name.
  std::ofstream(full).put('x');
  EXPECT_EQ(powershell_path(), full);
}

TEST(SystemTools, AreFoundOnlyInTheSystemFolders) {
  auto sh = platform::find_system_tool("sh");
  ASSERT_TRUE(sh.has_value());
  EXPECT_TRUE(sh->parent_path() == "/usr/bin" || sh->parent_path() == "/bin") << *sh;

  // A program planted on the search path is not a system tool.
  test::TempDir dir;
  const auto planted = dir.path / "dv-planted-tool";
  std::ofstream(planted) << "#!/bin/sh\n";
  // The file is made executable so that only its folder can rule it out.
  std::filesystem::permissions(planted, std::filesystem::perms::owner_all);
  // The planted folder goes in front, where an ordinary search of PATH would look first.
  const std::string path = dir.path.string() + ":" + (std::getenv("PATH") ? std::getenv("PATH") : "");
  ::setenv("PATH", path.c_str(), 1);
  EXPECT_EQ(platform::find_system_tool("dv-planted-tool"), std::nullopt);

  // A tool is asked for by bare name: empty names, dot names and names with a slash yield nothing,
  // even where the path leads to a real program.
  for (const char* bad : {"", ".", "..", "../bin/sh", "/bin/sh", "bin/sh"})
    EXPECT_EQ(platform::find_system_tool(bad), std::nullopt) << bad;

  try {
    platform::require_system_tool("dv-planted-tool");
    ADD_FAILURE() << "a missing tool must throw";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("dv-planted-tool"), std::string::npos);
  }
  EXPECT_EQ(platform::require_system_tool("sh"), *sh);
}

}  // namespace
}  // namespace dv
