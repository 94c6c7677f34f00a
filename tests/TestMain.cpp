// Test main of every suite: the core start-up sequence runs first, as in the
// program, and the leak report stays off (tests check it directly).
#include <gtest/gtest.h>

#include "core/CoreInit.h"
#include "core/base/SysObj.h"

int main(int argc, char** argv) {
  tamrel::LeakReportDisabled = true;
  tamrel::InitializeCore();
  ::testing::InitGoogleTest(&argc, argv);
  const int result = RUN_ALL_TESTS();
  tamrel::FinalizeCore();
  return result;
}
