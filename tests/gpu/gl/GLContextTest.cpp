#include <GL/gl.h>
#include <GL/glext.h>

#include <thread>

#include "tests/kits/gl/GLHarness.h"

namespace tamrel {
namespace {

using GLContextTest = GLTest;

TEST_F(GLContextTest, TheContextIsCurrentCoreFourFiveWithRowZeroAtTheTop) {
  EXPECT_EQ(CurrentGLContext(), fContext.get());
  GLint major = 0, minor = 0, origin = 0, depth = 0, profile = 0;
  glGetIntegerv(GL_MAJOR_VERSION, &major);
  glGetIntegerv(GL_MINOR_VERSION, &minor);
  glGetIntegerv(GL_CONTEXT_PROFILE_MASK, &profile);
  glGetIntegerv(GL_CLIP_ORIGIN, &origin);
  glGetIntegerv(GL_CLIP_DEPTH_MODE, &depth);
  EXPECT_GE(major * 10 + minor, 45);
  EXPECT_TRUE(profile & GL_CONTEXT_CORE_PROFILE_BIT);
  EXPECT_EQ(origin, GL_UPPER_LEFT);
  EXPECT_EQ(depth, GL_ZERO_TO_ONE);
}

TEST_F(GLContextTest, TheCurrentContextIsPerThreadAndReleasedWithItsOwner) {
  TGLContext* seen = fContext.get();
  std::thread other([&] { seen = CurrentGLContext(); });
  other.join();
  EXPECT_EQ(seen, nullptr);
  fContext->Release();
  EXPECT_EQ(CurrentGLContext(), nullptr);
  ASSERT_TRUE(fContext->MakeCurrent());
  fContext.reset();
  EXPECT_EQ(CurrentGLContext(), nullptr);
}

// GL lets a context be current on one thread at a time: another thread's
// bind is refused while the drawing thread has it, not taken from it, and
// succeeds once it is released.
TEST_F(GLContextTest, AContextCurrentOnOneThreadIsRefusedOnAnother) {
  bool boundWhileHeld = true, boundWhenFree = false;
  std::thread other([&] { boundWhileHeld = fContext->MakeCurrent(); });
  other.join();
  EXPECT_FALSE(boundWhileHeld);
  // Still this thread's: GL calls here keep working.
  EXPECT_EQ(CurrentGLContext(), fContext.get());
  GLint major = 0;
  glGetIntegerv(GL_MAJOR_VERSION, &major);
  EXPECT_GE(major, 4);

  fContext->Release();
  std::thread taker([&] {
    boundWhenFree = fContext->MakeCurrent();
    fContext->Release();
  });
  taker.join();
  EXPECT_TRUE(boundWhenFree);
  EXPECT_TRUE(fContext->MakeCurrent());
}

TEST_F(GLContextTest, GLFailWritesOneLineAndRaisesFatal) {
  testing::internal::CaptureStdout();
  try {
    GLFail(true, "no gpu device found.", "EGL error 0x3001");
    ADD_FAILURE() << "no exception";
  } catch (const EGLFatal& e) {
    EXPECT_STREQ(e.what(), "fatal");
  }
  GLFail(false, "never shown");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "no gpu device found. -> EGL error 0x3001\n");
}

TEST_F(GLContextTest, GLCheckErrorWritesTheCodeAndStepWithoutRaising) {
  testing::internal::CaptureStdout();
  EXPECT_FALSE(GLCheckError("clean"));
  glEnable(0xFFFF);  // GL_INVALID_ENUM
  EXPECT_TRUE(GLCheckError("Copy.EndEncoding"));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "GLError= 1280, Copy.EndEncoding\n");
}

}  // namespace
}  // namespace tamrel
