/*
 * Tests the global assertion hook AssertErrorProc: the default handler installed at start-up, the
 * single line it prints, the module handler that prints a titled block and then chains to the
 * earlier hook, AssertFailed passing its arguments on, and AddressToHex formatting. The fixture
 * puts the default handler back after each test.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/base/SysObj.h"

namespace tamrel {
namespace {

using ::testing::internal::CaptureStdout;
using ::testing::internal::GetCapturedStdout;

// Puts the start-up hook back after each test.
class AssertHandlers : public ::testing::Test {
protected:
  // The hook is global, so without this reset a later test would still call a replaced handler.
  void TearDown() override { AssertErrorProc = &AssertionHandler; }

  // Calls whichever hook is installed with fixed arguments and returns everything it printed to
  // stdout.
  static std::string Run(const void* address) {
    CaptureStdout();
    AssertErrorProc.load()("size < 0", "kxLists.cpp", 42, address);
    return GetCapturedStdout();
  }
};

TEST_F(AssertHandlers, StartUpInstallsTheDefaultHandler) {
  EXPECT_EQ(AssertErrorProc.load(), &AssertionHandler);
}

TEST_F(AssertHandlers, DefaultHandlerWritesOneAssertionLine) {
  // Address 0xABCD is padded to eight upper-case hex digits.
  EXPECT_EQ(Run(reinterpret_cast<void*>(0xABCD)), "Assertion: size < 0 at kxLists.cpp line:42 addr 0000ABCD\n");
}

TEST_F(AssertHandlers, ModuleHandlerShowsTitledMessageThenCallsThePreviousHook) {
  // The titled block separates its parts with carriage returns, and the default handler's line
  // follows it.
  const std::string expected =
      "Tamrel Assert Error:  size < 0\rModule: kxLists.cpp : 42\r$0000ABCD\n"
      "Assertion: size < 0 at kxLists.cpp line:42 addr 0000ABCD\n";
  InstallModuleAssertHandler();
  EXPECT_EQ(AssertErrorProc.load(), &ModuleAssertHandler);
  EXPECT_EQ(Run(reinterpret_cast<void*>(0xABCD)), expected);
  // Installed again, it still chains to the default handler, not to itself.
  InstallModuleAssertHandler();
  EXPECT_EQ(Run(reinterpret_cast<void*>(0xABCD)), expected);
}

struct TRecordedAssertion {
  std::string Message, FileName;
  int32_t Line = 0;
  const void* Address = nullptr;
};
// The hook lambda captures nothing, so it records its arguments through this global.
TRecordedAssertion gRecorded;

TEST_F(AssertHandlers, AssertFailedHandsEverythingToTheHook) {
  AssertErrorProc = [](const std::string& message, const std::string& fileName, int32_t line, const void* address) {
    gRecorded = {message, fileName, line, address};
  };
  AssertFailed("broken", "unit.cpp", 7);
  EXPECT_EQ(gRecorded.Message, "broken");
  EXPECT_EQ(gRecorded.FileName, "unit.cpp");
  EXPECT_EQ(gRecorded.Line, 7);
  // Only a non-null address is checked, because its exact value depends on where the call sits.
  EXPECT_NE(gRecorded.Address, nullptr);
}

TEST(AddressToHex, UpperCaseAtLeastEightDigits) {
  EXPECT_EQ(AddressToHex(nullptr), "00000000");
  EXPECT_EQ(AddressToHex(reinterpret_cast<void*>(0xabcU)), "00000ABC");
  // Addresses longer than eight digits keep every digit.
  EXPECT_EQ(AddressToHex(reinterpret_cast<void*>(0x7F123456789AULL)), "7F123456789A");
}

}  // namespace
}  // namespace tamrel
