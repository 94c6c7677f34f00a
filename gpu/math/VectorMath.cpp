/*
 * Implements the vector and matrix operations declared in the header. The three vector types share
 * one set of generic helpers that walk components by index, and a macro stamps these out for each
 * type, so a change to a helper changes all three. Matrix builders start from a zero or identity
 * TMat4 and fill flat column-major slots. Products, inverse and transpose read through At(column,
 * row) or the same flat indices, and the element-wise operators share one mapping helper. The only
 * state is the identity constant.
 */
#include "gpu/math/VectorMath.h"

#include <cmath>
#include <cstdio>
#include <functional>
#include <numbers>

namespace tamrel {

// Initialised at run time because Identity is not constexpr. A static initialiser in another
// translation unit that reads it may run first and see zeros.
const TMat4 kIdentityMat4 = TMat4::Identity();

namespace {

// %g picks fixed or exponent form with six significant digits, so 0.5 prints as 0.5 and 1234567 as
// 1.23457e+06. The float is widened to double because varargs promote it anyway.
std::string Number(float v) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%g", static_cast<double>(v));
  return buffer;
}

template <class V, int N>
std::string JoinComponents(const V& v) {
  std::string text;
  for (int i = 0; i < N; ++i) {
    if (i) text += ',';
    text += Number(v[i]);
  }
  if (text.size() > 255) text.resize(255);
  return text;
}

template <class V, int N, class F>
V Map2(const V& a, const V& b, F f) noexcept {
  V r;
  for (int i = 0; i < N; ++i) r[i] = f(a[i], b[i]);
  return r;
}

template <class V, int N>
float DotOf(const V& a, const V& b) noexcept {
  float sum = 0;
  for (int i = 0; i < N; ++i) sum += a[i] * b[i];
  return sum;
}

template <class V, int N>
V NormalOf(const V& a) noexcept {
  float length = std::sqrt(DotOf<V, N>(a, a));
  // Only an exact zero length returns the zero vector instead of dividing; (3,4) has length 5 and
  // normalises to (0.6,0.8).
  if (length == 0) return V{};
  return Map2<V, N>(a, a, [length](float x, float) { return x / length; });
}

TVec3 Cross3(const TVec3& a, const TVec3& b) noexcept {
  // Right-handed: Cross3((1,0,0), (0,1,0)) = (0, 0, 1*1 - 0*0) = (0,0,1).
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

}  // namespace

// Defines every vector member and free operator once per type. N must be the component count,
// since the helpers index 0 to N-1. Scalar operators broadcast s through the explicit V(s)
// constructor, so (2,4,6) / 2 = (1,2,3). Equality compares exact floats component by component: 0
// equals -0, and a NaN component makes two vectors unequal, even a vector and itself.
#define TAMREL_VEC_BODY(V, N)                                                                         \
  float V::LengthSquared() const noexcept { return DotOf<V, N>(*this, *this); }                       \
  float V::Length() const noexcept { return std::sqrt(LengthSquared()); }                             \
  V V::Normalize() const noexcept { return NormalOf<V, N>(*this); }                                   \
  float V::Dot(const V& b) const noexcept { return DotOf<V, N>(*this, b); }                           \
  std::string V::ToStr() const { return JoinComponents<V, N>(*this); }                                \
  void V::Show() const { std::printf("%s\n", ToStr().c_str()); }                                      \
  V operator-(const V& a) noexcept {                                                                  \
    return Map2<V, N>(a, a, [](float x, float) { return -x; });                                       \
  }                                                                                                   \
  V operator+(const V& a, const V& b) noexcept { return Map2<V, N>(a, b, std::plus<float>()); }       \
  V operator-(const V& a, const V& b) noexcept { return Map2<V, N>(a, b, std::minus<float>()); }      \
  V operator*(const V& a, const V& b) noexcept { return Map2<V, N>(a, b, std::multiplies<float>()); } \
  V operator/(const V& a, const V& b) noexcept { return Map2<V, N>(a, b, std::divides<float>()); }    \
  V operator+(const V& a, float s) noexcept { return a + V(s); }                                      \
  V operator-(const V& a, float s) noexcept { return a - V(s); }                                      \
  V operator*(const V& a, float s) noexcept { return a * V(s); }                                      \
  V operator/(const V& a, float s) noexcept { return a / V(s); }                                      \
  bool operator==(const V& a, const V& b) noexcept {                                                  \
    for (int i = 0; i < N; ++i)                                                                       \
      if (a[i] != b[i]) return false;                                                                 \
    return true;                                                                                      \
  }
// The header declares the same operators through its own macro list, so a type added here must be
// added there too.
TAMREL_VEC_BODY(TVec2, 2)
TAMREL_VEC_BODY(TVec3, 3)
TAMREL_VEC_BODY(TVec4, 4)
#undef TAMREL_VEC_BODY

TVec2 TVec2::Cross(const TVec2& b) const noexcept { return {y * b.x - x * b.y, x * b.y - y * b.x}; }
// TVec4::Cross reuses this through Cross3 on its xyz part.
TVec3 TVec3::Cross(const TVec3& b) const noexcept { return Cross3(*this, b); }
// The inputs' w components are never read.
TVec4 TVec4::Cross(const TVec4& b) const noexcept { return {Cross3(XYZ(), b.XYZ()), 1.0f}; }

// --- TMat4 ---

TMat4 TMat4::Identity() noexcept {
  // Starts from the zero matrix. Slots 0, 5, 10 and 15 are the diagonal, where column*4 + row has
  // column = row.
  TMat4 r;
  r[0] = r[5] = r[10] = r[15] = 1;
  return r;
}

TMat4 TMat4::Translation(float x, float y, float z) noexcept {
  // The translation lives in column 3, slots 12 to 14, so Translation(10,0,0) takes the point
  // (1,2,3) to (11,2,3).
  TMat4 r = Identity();
  r[12] = x;
  r[13] = y;
  r[14] = z;
  return r;
}

TMat4 TMat4::Translation(const TVec2& v, float z) noexcept { return Translation(v.x, v.y, z); }

TMat4 TMat4::Translation(float x, float y, float z, float w) noexcept {
  TMat4 r = Translation(x, y, z);
  // Overwrites the bottom-right slot, so points with w = 1 come out with w as given; w = 1 matches
  // the three-argument form.
  r[15] = w;
  return r;
}

TMat4 TMat4::Scale(float x, float y, float z) noexcept {
  // Only the diagonal is set. A zero factor gives a singular matrix that Inverse rejects.
  TMat4 r = Identity();
  r[0] = x;
  r[5] = y;
  r[10] = z;
  return r;
}

namespace {

// The rotation that turns axis i towards axis j by angle; the axes are the
// columns' indices (0 x, 1 y, 2 z).
TMat4 PlaneRotation(int i, int j, float angle) noexcept {
  TMat4 r = TMat4::Identity();
  float c = std::cos(angle), s = std::sin(angle);
  // For RotationZ(pi/2), i = 0 and j = 1 set slot 0 = 0, slot 1 = 1, slot 4 = -1 and slot 5 = 0.
  // Column 0, the image of x, is then (0,1,0), so x turns to y.
  r[i * 4 + i] = c;
  r[i * 4 + j] = s;
  r[j * 4 + i] = -s;
  r[j * 4 + j] = c;
  return r;
}

}  // namespace

// The cyclic pairs (1,2), (2,0) and (0,1) turn y to z, z to x and x to y for a positive angle.
TMat4 TMat4::RotationX(float angle) noexcept { return PlaneRotation(1, 2, angle); }
TMat4 TMat4::RotationY(float angle) noexcept { return PlaneRotation(2, 0, angle); }
TMat4 TMat4::RotationZ(float angle) noexcept { return PlaneRotation(0, 1, angle); }

// Rodrigues' formula written into column-major slots. The matrix starts at zero, so the
// translation column and bottom row stay 0 apart from slot 15. A non-unit axis gives a matrix that
// is not a pure rotation. Example: pi/2 about (0,0,1) gives c = 0, s = 1, t = 1, so slot 1 = 1,
// slot 4 = -1 and slot 10 = 1, the same matrix as RotationZ.
TMat4 TMat4::Rotation(float angle, float x, float y, float z) noexcept {
  float c = std::cos(angle), s = std::sin(angle), t = 1 - c;
  TMat4 r;
  r[0] = x * x * t + c;
  r[1] = x * y * t + z * s;
  r[2] = x * z * t - y * s;
  r[4] = x * y * t - z * s;
  r[5] = y * y * t + c;
  r[6] = y * z * t + x * s;
  r[8] = x * z * t + y * s;
  r[9] = y * z * t - x * s;
  r[10] = z * z * t + c;
  r[15] = 1;
  return r;
}

// Maps x from left..right, y from bottom..top and z from -zNear..-zFar onto -1..1. Example: left
// 0, right 800 give slot 0 = 0.0025 and slot 12 = -1, so x = 0 maps to -1 and x = 800 to 1. Equal
// bounds in any pair give infinite or NaN slots, since nothing checks them.
TMat4 TMat4::Ortho(float left, float right, float bottom, float top, float zNear, float zFar) noexcept {
  TMat4 r;
  r[0] = 2 / (right - left);
  r[5] = 2 / (top - bottom);
  r[10] = -2 / (zFar - zNear);
  r[12] = -(right + left) / (right - left);
  r[13] = -(top + bottom) / (top - bottom);
  r[14] = -(zFar + zNear) / (zFar - zNear);
  r[15] = 1;
  return r;
}

TMat4 TMat4::OrthoZeroOne(float left, float right, float bottom, float top, float zNear, float zFar) noexcept {
  TMat4 r = Ortho(left, right, bottom, top, zNear, zFar);
  // Only the z row changes, mapping -zNear to 0 and -zFar to 1. Example: near 1, far 3 give slots
  // 10 and 14 both -0.5, so z = -1 gives 0 and z = -3 gives 1.
  r[10] = -1 / (zFar - zNear);
  r[14] = -zNear / (zFar - zNear);
  return r;
}

namespace {

// Holds the part both perspective forms share: the degree-to-radian conversion, the x and y
// scales, and the -1 that copies -z into w. The checks run before result is written, so on false
// the caller's matrix is untouched. Example: fov 90 gives half = pi/4 and f = 1, and aspect 2 then
// gives slot 0 = 0.5; fov 0 makes s zero and fails.
bool PerspectiveBase(float fov, float aspect, float zNear, float zFar, TMat4& result) noexcept {
  float half = fov * std::numbers::pi_v<float> / 180 / 2;
  float s = std::sin(half);
  if (zFar == zNear || s == 0 || aspect == 0) return false;
  float f = std::cos(half) / s;
  result = TMat4::Identity();
  result[0] = f / aspect;
  result[5] = f;
  result[11] = -1;
  // Slot 15 from Identity must be cleared, or w would gain 1 on top of -z.
  result[15] = 0;
  return true;
}

}  // namespace

bool TMat4::Perspective(float fov, float aspect, float zNear, float zFar, TMat4& result) noexcept {
  if (!PerspectiveBase(fov, aspect, zNear, zFar, result)) return false;
  // Example: near 1, far 3 give slots 10 and 14 both -1.5. Then z = -1 yields clip (z, w) = (0,
  // 1), depth 0, and z = -3 yields (3, 3), depth 1.
  result[10] = -zFar / (zFar - zNear);
  result[14] = -(zNear * zFar) / (zFar - zNear);
  return true;
}

bool TMat4::PerspectiveGL(float fov, float aspect, float zNear, float zFar, TMat4& result) noexcept {
  if (!PerspectiveBase(fov, aspect, zNear, zFar, result)) return false;
  // Example: near 1, far 3 give slot 10 = -2 and slot 14 = -3. Then z = -1 yields (-1, 1), depth
  // -1, and z = -3 yields (3, 3), depth 1.
  result[10] = -(zFar + zNear) / (zFar - zNear);
  result[14] = -(2 * zNear * zFar) / (zFar - zNear);
  return true;
}

TMat4 TMat4::LookAt(const TVec3& eye, const TVec3& centre, const TVec3& up) noexcept {
  // f points from centre back to eye, so the camera looks down its own -z. If up is parallel to f,
  // or eye equals centre, a cross product or f is zero and normalises to zero, which leaves rows
  // of the matrix zero.
  TVec3 f = (eye - centre).Normalize();
  TVec3 s = up.Cross(f).Normalize();
  TVec3 u = f.Cross(s).Normalize();
  TMat4 r;
  // The basis vectors go in as rows, since slot i*4 + k holds component i of basis k. The upper
  // 3x3 is then the transposed, hence inverse, rotation, and slots 12 to 14 move eye to the
  // origin.
  for (int i = 0; i < 3; ++i) {
    r[i * 4 + 0] = s[i];
    r[i * 4 + 1] = u[i];
    r[i * 4 + 2] = f[i];
  }
  r[12] = -s.Dot(eye);
  r[13] = -u.Dot(eye);
  r[14] = -f.Dot(eye);
  r[15] = 1;
  return r;
}

TMat4 TMat4::RotationPart() const noexcept {
  TMat4 r = *this;
  // Clears the translation (slots 12 to 14) and the bottom row (slots 3, 7, 11), then sets slot
  // 15. The upper 3x3 stays as it is, scale included.
  r[3] = r[7] = r[11] = r[12] = r[13] = r[14] = 0;
  r[15] = 1;
  return r;
}

bool TMat4::Inverse(TMat4& result) const noexcept {
  const auto& a = m;
  TMat4 inv;
  // inv first holds the adjugate, the transposed cofactors written out term by term. It is divided
  // by the determinant only after det has been checked.
  inv[0] = a[5] * a[10] * a[15] - a[5] * a[11] * a[14] - a[9] * a[6] * a[15] + a[9] * a[7] * a[14] +
           a[13] * a[6] * a[11] - a[13] * a[7] * a[10];
  inv[4] = -a[4] * a[10] * a[15] + a[4] * a[11] * a[14] + a[8] * a[6] * a[15] - a[8] * a[7] * a[14] -
           a[12] * a[6] * a[11] + a[12] * a[7] * a[10];
  inv[8] = a[4] * a[9] * a[15] - a[4] * a[11] * a[13] - a[8] * a[5] * a[15] + a[8] * a[7] * a[13] +
           a[12] * a[5] * a[11] - a[12] * a[7] * a[9];
  inv[12] = -a[4] * a[9] * a[14] + a[4] * a[10] * a[13] + a[8] * a[5] * a[14] - a[8] * a[6] * a[13] -
            a[12] * a[5] * a[10] + a[12] * a[6] * a[9];
  inv[1] = -a[1] * a[10] * a[15] + a[1] * a[11] * a[14] + a[9] * a[2] * a[15] - a[9] * a[3] * a[14] -
           a[13] * a[2] * a[11] + a[13] * a[3] * a[10];
  inv[5] = a[0] * a[10] * a[15] - a[0] * a[11] * a[14] - a[8] * a[2] * a[15] + a[8] * a[3] * a[14] +
           a[12] * a[2] * a[11] - a[12] * a[3] * a[10];
  inv[9] = -a[0] * a[9] * a[15] + a[0] * a[11] * a[13] + a[8] * a[1] * a[15] - a[8] * a[3] * a[13] -
           a[12] * a[1] * a[11] + a[12] * a[3] * a[9];
  inv[13] = a[0] * a[9] * a[14] - a[0] * a[10] * a[13] - a[8] * a[1] * a[14] + a[8] * a[2] * a[13] +
            a[12] * a[1] * a[10] - a[12] * a[2] * a[9];
  inv[2] = a[1] * a[6] * a[15] - a[1] * a[7] * a[14] - a[5] * a[2] * a[15] + a[5] * a[3] * a[14] + a[13] * a[2] * a[7] -
           a[13] * a[3] * a[6];
  inv[6] = -a[0] * a[6] * a[15] + a[0] * a[7] * a[14] + a[4] * a[2] * a[15] - a[4] * a[3] * a[14] -
           a[12] * a[2] * a[7] + a[12] * a[3] * a[6];
  inv[10] = a[0] * a[5] * a[15] - a[0] * a[7] * a[13] - a[4] * a[1] * a[15] + a[4] * a[3] * a[13] +
            a[12] * a[1] * a[7] - a[12] * a[3] * a[5];
  inv[14] = -a[0] * a[5] * a[14] + a[0] * a[6] * a[13] + a[4] * a[1] * a[14] - a[4] * a[2] * a[13] -
            a[12] * a[1] * a[6] + a[12] * a[2] * a[5];
  inv[3] = -a[1] * a[6] * a[11] + a[1] * a[7] * a[10] + a[5] * a[2] * a[11] - a[5] * a[3] * a[10] - a[9] * a[2] * a[7] +
           a[9] * a[3] * a[6];
  inv[7] = a[0] * a[6] * a[11] - a[0] * a[7] * a[10] - a[4] * a[2] * a[11] + a[4] * a[3] * a[10] + a[8] * a[2] * a[7] -
           a[8] * a[3] * a[6];
  inv[11] = -a[0] * a[5] * a[11] + a[0] * a[7] * a[9] + a[4] * a[1] * a[11] - a[4] * a[3] * a[9] - a[8] * a[1] * a[7] +
            a[8] * a[3] * a[5];
  inv[15] = a[0] * a[5] * a[10] - a[0] * a[6] * a[9] - a[4] * a[1] * a[10] + a[4] * a[2] * a[9] + a[8] * a[1] * a[6] -
            a[8] * a[2] * a[5];
  // Expanded along the first column's cofactors.
  float det = a[0] * inv[0] + a[1] * inv[4] + a[2] * inv[8] + a[3] * inv[12];
  // Only an exact zero is rejected. A nearly singular matrix still divides and can give huge or
  // infinite entries.
  if (det == 0) return false;
  for (float& v : inv.m) v /= det;
  result = inv;
  return true;
}

TMat4 TMat4::Inverse() const noexcept {
  // r starts as a copy, so when Inverse(r) fails and leaves r untouched, the matrix itself is
  // returned.
  TMat4 r = *this;
  Inverse(r);
  return r;
}

TMat4 TMat4::Transpose() const noexcept {
  TMat4 r;
  for (int c = 0; c < 4; ++c)
    for (int row = 0; row < 4; ++row) r.At(row, c) = At(c, row);
  return r;
}

void TMat4::Show() const {
  // Prints one matrix row per line, reading across the columns, so the output reads as the matrix
  // is written on paper even though storage is column-major.
  for (int row = 0; row < 4; ++row)
    std::printf("[%s,%s,%s,%s]\n", Number(At(0, row)).c_str(), Number(At(1, row)).c_str(), Number(At(2, row)).c_str(),
                Number(At(3, row)).c_str());
}

namespace {

template <class F>
TMat4 MapMat(const TMat4& a, const TMat4& b, F f) noexcept {
  // Works element by element over all 16 slots. The scalar operators pass a filled TMat4(s) as the
  // other operand.
  TMat4 r;
  for (int k = 0; k < 16; ++k) r[k] = f(a[k], b[k]);
  return r;
}

}  // namespace

TMat4 operator+(const TMat4& a, const TMat4& b) noexcept { return MapMat(a, b, std::plus<float>()); }
TMat4 operator-(const TMat4& a, const TMat4& b) noexcept { return MapMat(a, b, std::minus<float>()); }
// M + 1 adds 1 to all 16 entries, so it is not M plus the identity; likewise 2 - M subtracts each
// entry from 2.
TMat4 operator+(const TMat4& a, float s) noexcept { return a + TMat4(s); }
TMat4 operator+(float s, const TMat4& a) noexcept { return TMat4(s) + a; }
TMat4 operator-(const TMat4& a, float s) noexcept { return a - TMat4(s); }
TMat4 operator-(float s, const TMat4& a) noexcept { return TMat4(s) - a; }
TMat4 operator*(const TMat4& a, float s) noexcept { return MapMat(a, TMat4(s), std::multiplies<float>()); }
TMat4 operator*(float s, const TMat4& a) noexcept { return MapMat(TMat4(s), a, std::multiplies<float>()); }
TMat4 operator/(const TMat4& a, float s) noexcept { return MapMat(a, TMat4(s), std::divides<float>()); }
TMat4 operator/(float s, const TMat4& a) noexcept { return MapMat(TMat4(s), a, std::divides<float>()); }

// Computes r(row, c) = sum over k of a(row, k) * b(k, c). With column vectors (a * b) * v = a * (b
// * v), so b acts first.
TMat4 operator*(const TMat4& a, const TMat4& b) noexcept {
  TMat4 r;
  for (int c = 0; c < 4; ++c)
    for (int row = 0; row < 4; ++row) {
      float sum = 0;
      for (int k = 0; k < 4; ++k) sum += a.At(k, row) * b.At(c, k);
      r.At(c, row) = sum;
    }
  return r;
}

TMat4 operator/(const TMat4& a, const TMat4& b) noexcept {
  TMat4 inverse;
  // A singular b returns a unchanged, and the caller gets no signal.
  return b.Inverse(inverse) ? a * inverse : a;
}

TVec3 operator*(const TMat4& m, const TVec3& v) noexcept {
  // Treats v as a point: the translation slots 12 to 14 are added. The w row is not computed, so
  // there is no perspective divide.
  return {m[0] * v.x + m[4] * v.y + m[8] * v.z + m[12], m[1] * v.x + m[5] * v.y + m[9] * v.z + m[13],
          m[2] * v.x + m[6] * v.y + m[10] * v.z + m[14]};
}

TVec3 operator*(const TVec3& v, const TMat4& m) noexcept {
  // Treats v as a row vector on the left: each component is (x, y, z, 1) dotted with one column.
  // Slots 3, 7 and 11 then act as the translation, so the result equals Transpose(m) * v.
  return {v.x * m[0] + v.y * m[1] + v.z * m[2] + m[3], v.x * m[4] + v.y * m[5] + v.z * m[6] + m[7],
          v.x * m[8] + v.y * m[9] + v.z * m[10] + m[11]};
}

TVec4 operator*(const TMat4& m, const TVec4& v) noexcept {
  // Full 4x4 product including w. r starts at zero, so each component is a plain sum.
  TVec4 r;
  for (int row = 0; row < 4; ++row)
    for (int k = 0; k < 4; ++k) r[row] += m.At(k, row) * v[k];
  return r;
}

TVec4 operator*(const TVec4& v, const TMat4& m) noexcept {
  // Component c is v dotted with column c.
  TVec4 r;
  for (int c = 0; c < 4; ++c)
    for (int k = 0; k < 4; ++k) r[c] += v[k] * m.At(c, k);
  return r;
}

// std::array equality compares all 16 floats exactly: 0 equals -0, and a NaN entry makes two
// matrices unequal.
bool operator==(const TMat4& a, const TMat4& b) noexcept { return a.m == b.m; }

}  // namespace tamrel
