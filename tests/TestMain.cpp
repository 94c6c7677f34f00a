// Test main of every suite: the core start-up sequence runs first, as in the
// program, and the leak report stays off (tests check it directly). Each run
// of a suite has a temporary folder of its own (TMPDIR), removed at its end:
// tests name their files there freely, and suites running at once, or run by
// different users one after another, never meet in a name.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <exception>
#include <filesystem>
#include <string>
#include <system_error>

#include "core/CoreInit.h"
#include "core/base/SysObj.h"
#include "tests/kits/files/UnwritableFolder.h"

namespace {

class TPrivateTempFolder {
public:
  TPrivateTempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tamrel-tests-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) return;
    fPath = pattern;
    // Others may pass through, as /tmp lets them: a test that runs a step as
    // another user reaches its own folder, which guards itself.
    std::error_code ignored;
    std::filesystem::permissions(fPath, std::filesystem::perms::group_exec | std::filesystem::perms::others_exec,
                                 std::filesystem::perm_options::add, ignored);
    ::setenv("TMPDIR", fPath.c_str(), 1);
  }
  ~TPrivateTempFolder() {
    if (fPath.empty()) return;
    try {
      tamrel::RemoveTestTree(fPath);
    } catch (const std::exception&) {
      // What a test left behind stays in the system's temporary folder.
    }
  }
  TPrivateTempFolder(const TPrivateTempFolder&) = delete;
  TPrivateTempFolder& operator=(const TPrivateTempFolder&) = delete;

private:
  std::filesystem::path fPath;
};

}  // namespace

int main(int argc, char** argv) {
  const TPrivateTempFolder temp;
  tamrel::LeakReportDisabled = true;
  tamrel::InitializeCore();
  ::testing::InitGoogleTest(&argc, argv);
  const int result = RUN_ALL_TESTS();
  tamrel::FinalizeCore();
  return result;
}
