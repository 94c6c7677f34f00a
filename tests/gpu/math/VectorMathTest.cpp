#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "gpu/math/VectorMath.h"

namespace tamrel {
namespace {

void ExpectNear(const TMat4& a, const TMat4& b, float tolerance = 1e-5f) {
  for (int k = 0; k < 16; ++k) EXPECT_NEAR(a[k], b[k], tolerance) << "element " << k;
}

TEST(VectorMath, NormalizeLengthsAndProducts) {
  EXPECT_EQ(TVec3(0, 0, 0).Normalize(), TVec3(0, 0, 0));
  TVec2 n = TVec2(3, 4).Normalize();
  EXPECT_FLOAT_EQ(n.x, 0.6f);
  EXPECT_FLOAT_EQ(n.y, 0.8f);
  EXPECT_EQ(TVec4(0, 0, 0, 0).Normalize(), TVec4(0.0f));
  EXPECT_FLOAT_EQ(TVec3(1, 2, 2).Length(), 3.0f);
  EXPECT_FLOAT_EQ(TVec4(1, 2, 3, 4).LengthSquared(), 30.0f);
  EXPECT_FLOAT_EQ(TVec3(1, 2, 3).Dot(TVec3(4, 5, 6)), 32.0f);
  EXPECT_EQ(TVec3(1, 0, 0).Cross(TVec3(0, 1, 0)), TVec3(0, 0, 1));
  EXPECT_EQ(TVec4(1, 0, 0, 7).Cross(TVec4(0, 1, 0, 9)), TVec4(0, 0, 1, 1));
  EXPECT_EQ(TVec2(2, 3).Cross(TVec2(5, 7)), TVec2(3 * 5 - 2 * 7, 2 * 7 - 3 * 5));
}

TEST(VectorMath, ConstructorsComponentsAndOperators) {
  EXPECT_EQ(TVec4(TVec2(1, 2), 3, 4), TVec4::Make(TVec3(1, 2, 3), 4));
  EXPECT_EQ(TVec3(TVec2(1, 2), 3), TVec3::Make(1, 2, 3));
  TVec4 v(1, 2, 3, 4);
  v[3] = 9;
  EXPECT_EQ(v.w, 9.0f);
  EXPECT_EQ(v.XYZ(), TVec3(1, 2, 3));
  EXPECT_EQ(v.XY(), TVec2(1, 2));
  EXPECT_EQ(TVec3::UnitY(), TVec3(0, 1, 0));
  EXPECT_EQ(-TVec2(1, -2), TVec2(-1, 2));
  EXPECT_EQ(TVec3(1, 2, 3) * TVec3(2, 3, 4), TVec3(2, 6, 12));
  EXPECT_EQ(TVec3(2, 6, 12) / TVec3(2, 3, 4), TVec3(1, 2, 3));
  EXPECT_EQ(TVec2(1, 2) + 1.0f, TVec2(2, 3));
  EXPECT_EQ(TVec2(1, 2) / 2.0f, TVec2(0.5f, 1));
  EXPECT_FALSE(TVec3(1, 2, 3) == TVec3(1, 2, 4));
}

TEST(VectorMath, TextForms) {
  EXPECT_EQ(TVec2(1, 2).ToStr(), "1,2");
  EXPECT_EQ(TVec4(0.5f, -1, 3, 1e10f).ToStr(), "0.5,-1,3,1e+10");
  testing::internal::CaptureStdout();
  TVec3(1, 2, 3).Show();
  TMat4::Translation(1, 2, 3).Show();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "1,2,3\n[1,0,0,1]\n[0,1,0,2]\n[0,0,1,3]\n[0,0,0,1]\n");
}

TEST(VectorMath, RotationsAndTransforms) {
  TVec3 r = TMat4::RotationZ(std::numbers::pi_v<float> / 2) * TVec3(1, 0, 0);
  EXPECT_NEAR(r.x, 0, 1e-6f);
  EXPECT_NEAR(r.y, 1, 1e-6f);
  ExpectNear(TMat4::Rotation(0.7f, 0, 0, 1), TMat4::RotationZ(0.7f));
  ExpectNear(TMat4::Rotation(0.7f, 1, 0, 0), TMat4::RotationX(0.7f));
  ExpectNear(TMat4::Rotation(0.7f, 0, 1, 0), TMat4::RotationY(0.7f));
  EXPECT_EQ(TMat4::Translation(1, 2, 3) * TVec3(0, 0, 0), TVec3(1, 2, 3));
  EXPECT_EQ((TMat4::Translation(1, 2, 3) * TMat4::Scale(2, 2, 2)) * TVec3(1, 1, 1), TVec3(3, 4, 5));
  EXPECT_EQ(TMat4::Translation(TVec2(1, 2), 3), TMat4::Translation(1, 2, 3));
  EXPECT_EQ(TMat4::Translation(1, 2, 3, 5)[15], 5.0f);
  // The row-vector product uses the transpose: a translation lands in row 3.
  EXPECT_EQ(TVec3(0, 0, 0) * TMat4::Translation(1, 2, 3).Transpose(), TVec3(1, 2, 3));
  TVec4 p = TMat4::Translation(1, 2, 3) * TVec4(1, 1, 1, 1);
  EXPECT_EQ(p, TVec4(2, 3, 4, 1));
  EXPECT_EQ(TVec4(1, 1, 1, 1) * TMat4::Translation(1, 2, 3).Transpose(), TVec4(2, 3, 4, 1));
  TMat4 part = (TMat4::Translation(4, 5, 6) * TMat4::RotationX(0.3f)).RotationPart();
  ExpectNear(part, TMat4::RotationX(0.3f));
}

TEST(VectorMath, InverseAndQuotient) {
  TMat4 a = TMat4::Translation(1, -2, 3) * TMat4::RotationY(0.4f) * TMat4::Scale(2, 3, 0.5f);
  ExpectNear(a * a.Inverse(), TMat4::Identity());
  ExpectNear(a / a, TMat4::Identity());
  TMat4 untouched(7.0f);
  EXPECT_FALSE(TMat4(1.0f).Inverse(untouched));
  EXPECT_EQ(untouched, TMat4(7.0f));
  EXPECT_EQ(a / TMat4(0.0f), a);
}

TEST(VectorMath, ProjectionsAndLookAt) {
  TMat4 p;
  ASSERT_TRUE(TMat4::Perspective(90, 1, 1, 100, p));
  EXPECT_NEAR(p[0], 1, 1e-6f);
  EXPECT_NEAR(p[5], 1, 1e-6f);
  EXPECT_EQ(p[11], -1.0f);
  EXPECT_EQ(p[15], 0.0f);
  EXPECT_FLOAT_EQ(p[10], -100.0f / 99);
  TMat4 gl;
  ASSERT_TRUE(TMat4::PerspectiveGL(90, 1, 1, 100, gl));
  EXPECT_FLOAT_EQ(gl[10], -101.0f / 99);
  EXPECT_FLOAT_EQ(gl[14], -200.0f / 99);
  TMat4 untouched(3.0f);
  EXPECT_FALSE(TMat4::Perspective(90, 1, 5, 5, untouched));
  EXPECT_FALSE(TMat4::Perspective(0, 1, 1, 5, untouched));
  EXPECT_FALSE(TMat4::Perspective(90, 0, 1, 5, untouched));
  EXPECT_EQ(untouched, TMat4(3.0f));
  // Near maps to depth 0 and far to 1 in the zero-one form; -1 and 1 in the other.
  TMat4 o = TMat4::OrthoZeroOne(0, 64, 64, 0, 1, 10);
  EXPECT_FLOAT_EQ((o * TVec3(0, 0, -1)).z, 0.0f);
  EXPECT_FLOAT_EQ((o * TVec3(0, 0, -10)).z, 1.0f);
  TMat4 g = TMat4::Ortho(0, 64, 64, 0, 1, 10);
  EXPECT_FLOAT_EQ((g * TVec3(0, 0, -1)).z, -1.0f);
  EXPECT_FLOAT_EQ((g * TVec3(64, 0, -10)).x, 1.0f);
  ExpectNear(TMat4::LookAt({0, 0, 5}, {0, 0, 0}, {0, 1, 0}), TMat4::Translation(0, 0, -5));
}

TEST(VectorMath, ElementAccessAndScalarOperators) {
  TMat4 m = TMat4::Identity();
  m.At(3, 1) = 8;
  EXPECT_EQ(m[13], 8.0f);
  EXPECT_EQ(m.Transpose().At(1, 3), 8.0f);
  EXPECT_EQ((2.0f * TMat4(3.0f))[4], 6.0f);
  EXPECT_EQ((1.0f - TMat4(3.0f))[4], -2.0f);
  EXPECT_EQ((6.0f / TMat4(3.0f))[9], 2.0f);
  EXPECT_EQ((TMat4(6.0f) / 3.0f)[9], 2.0f);
  EXPECT_EQ((TMat4(1.0f) + TMat4(2.0f)), TMat4(3.0f));
  EXPECT_TRUE(TMat4(1.0f) != TMat4(2.0f));
  EXPECT_EQ(kIdentityMat4, TMat4::Identity());
}

}  // namespace
}  // namespace tamrel
