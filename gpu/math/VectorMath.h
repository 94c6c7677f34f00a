// Vector and matrix values of singles for 3-D geometry. Matrices are
// column-major (element k is column k / 4, row k % 4), vectors are column
// vectors multiplied on the right, right-handed, angles in radians (the
// perspective field of view in degrees). Zero-length vectors normalise to zero.
#pragma once

#include <array>
#include <string>

namespace tamrel {

// The components are read by index through (&x)[i], and nothing checks that i is 0 or 1. A default
// vector is (0, 0).
struct TVec2 {
  float x = 0, y = 0;

  constexpr TVec2() noexcept = default;
  constexpr TVec2(float ax, float ay) noexcept : x(ax), y(ay) {}
  // Explicit, so a float never converts to a vector silently. The scalar operators use it to
  // broadcast s into every component.
  constexpr explicit TVec2(float s) noexcept : x(s), y(s) {}
  static constexpr TVec2 Make(float ax, float ay) noexcept { return {ax, ay}; }

  float& operator[](int i) noexcept { return (&x)[i]; }
  float operator[](int i) const noexcept { return (&x)[i]; }
  float LengthSquared() const noexcept;
  float Length() const noexcept;
  TVec2 Normalize() const noexcept;
  float Dot(const TVec2& b) const noexcept;
  TVec2 Cross(const TVec2& b) const noexcept;
  std::string ToStr() const;
  void Show() const;
};

// Indexes the same way as TVec2, with i from 0 to 2.
struct TVec3 {
  float x = 0, y = 0, z = 0;

  constexpr TVec3() noexcept = default;
  constexpr TVec3(float ax, float ay, float az) noexcept : x(ax), y(ay), z(az) {}
  constexpr TVec3(const TVec2& v, float az) noexcept : x(v.x), y(v.y), z(az) {}
  constexpr explicit TVec3(float s) noexcept : x(s), y(s), z(s) {}
  static constexpr TVec3 Make(float ax, float ay, float az) noexcept { return {ax, ay, az}; }
  static constexpr TVec3 Make(const TVec2& v, float az) noexcept { return {v, az}; }
  static constexpr TVec3 UnitY() noexcept { return {0, 1, 0}; }

  float& operator[](int i) noexcept { return (&x)[i]; }
  float operator[](int i) const noexcept { return (&x)[i]; }
  constexpr TVec2 XY() const noexcept { return {x, y}; }
  float LengthSquared() const noexcept;
  float Length() const noexcept;
  TVec3 Normalize() const noexcept;
  float Dot(const TVec3& b) const noexcept;
  TVec3 Cross(const TVec3& b) const noexcept;
  std::string ToStr() const;
  void Show() const;
};

// w defaults to 0, so when a vector must pick up translation from a TMat4, pass w = 1 explicitly.
struct TVec4 {
  float x = 0, y = 0, z = 0, w = 0;

  constexpr TVec4() noexcept = default;
  constexpr TVec4(float ax, float ay, float az, float aw) noexcept : x(ax), y(ay), z(az), w(aw) {}
  constexpr TVec4(const TVec3& v, float aw) noexcept : x(v.x), y(v.y), z(v.z), w(aw) {}
  constexpr TVec4(const TVec2& v, float az, float aw) noexcept : x(v.x), y(v.y), z(az), w(aw) {}
  constexpr explicit TVec4(float s) noexcept : x(s), y(s), z(s), w(s) {}
  static constexpr TVec4 Make(float ax, float ay, float az, float aw) noexcept { return {ax, ay, az, aw}; }
  static constexpr TVec4 Make(const TVec3& v, float aw) noexcept { return {v, aw}; }
  static constexpr TVec4 Make(const TVec2& v, float az, float aw) noexcept { return {v, az, aw}; }

  float& operator[](int i) noexcept { return (&x)[i]; }
  float operator[](int i) const noexcept { return (&x)[i]; }
  constexpr TVec2 XY() const noexcept { return {x, y}; }
  // Drops w without dividing by it.
  constexpr TVec3 XYZ() const noexcept { return {x, y, z}; }
  float LengthSquared() const noexcept;
  float Length() const noexcept;
  TVec4 Normalize() const noexcept;
  float Dot(const TVec4& b) const noexcept;
  // The cross product of the x, y, z parts, w = 1.
  TVec4 Cross(const TVec4& b) const noexcept;
  std::string ToStr() const;
  void Show() const;
};

// Declares the operators that TAMREL_VEC_BODY in VectorMath.cpp defines. The two lists must stay
// in step, or a declared operator has no definition and linking fails.
#define TAMREL_VEC_OPERATORS(V)                 \
  V operator-(const V& a) noexcept;             \
  V operator+(const V& a, const V& b) noexcept; \
  V operator-(const V& a, const V& b) noexcept; \
  V operator*(const V& a, const V& b) noexcept; \
  V operator/(const V& a, const V& b) noexcept; \
  V operator+(const V& a, float s) noexcept;    \
  V operator-(const V& a, float s) noexcept;    \
  V operator*(const V& a, float s) noexcept;    \
  V operator/(const V& a, float s) noexcept;    \
  bool operator==(const V& a, const V& b) noexcept;
TAMREL_VEC_OPERATORS(TVec2)
TAMREL_VEC_OPERATORS(TVec3)
TAMREL_VEC_OPERATORS(TVec4)
#undef TAMREL_VEC_OPERATORS

struct TMat4 {
  // Column-major: slot k is column k / 4, row k % 4. Value-initialised to zeros, so a default
  // TMat4 is the zero matrix; use Identity() or kIdentityMat4 for the identity.
  std::array<float, 16> m{};

  constexpr TMat4() noexcept = default;
  // Sets every slot to s. The scalar operators build their second operand this way.
  constexpr explicit TMat4(float s) noexcept { m.fill(s); }

  // Flat slot from 0 to 15; slot 12 is column 3, row 0, the x translation.
  float& operator[](int k) noexcept { return m[static_cast<std::size_t>(k)]; }
  float operator[](int k) const noexcept { return m[static_cast<std::size_t>(k)]; }
  // The column comes first: At(3, 0) is slot 12, not slot 3.
  float& At(int column, int row) noexcept { return m[static_cast<std::size_t>(column * 4 + row)]; }
  float At(int column, int row) const noexcept { return m[static_cast<std::size_t>(column * 4 + row)]; }
  // Returns sixteen contiguous floats in column-major order.
  const float* Data() const noexcept { return m.data(); }

  static TMat4 Identity() noexcept;
  static TMat4 Translation(float x, float y, float z) noexcept;
  static TMat4 Translation(const TVec2& v, float z) noexcept;
  // Also sets slot 15 to w.
  static TMat4 Translation(float x, float y, float z, float w) noexcept;
  static TMat4 Scale(float x, float y, float z) noexcept;
  static TMat4 RotationX(float angle) noexcept;
  static TMat4 RotationY(float angle) noexcept;
  static TMat4 RotationZ(float angle) noexcept;
  // The axis is used as given (callers pass a unit vector).
  static TMat4 Rotation(float angle, float x, float y, float z) noexcept;
  static TMat4 Ortho(float left, float right, float bottom, float top, float zNear, float zFar) noexcept;
  static TMat4 OrthoZeroOne(float left, float right, float bottom, float top, float zNear, float zFar) noexcept;
  // Depth 0 .. 1; false (result untouched) for far = near, a zero angle or aspect.
  static bool Perspective(float fovDegrees, float aspect, float zNear, float zFar, TMat4& result) noexcept;
  // Depth -1 .. 1.
  static bool PerspectiveGL(float fovDegrees, float aspect, float zNear, float zFar, TMat4& result) noexcept;
  // Builds a view matrix that moves eye to the origin looking down -z towards centre, with up's
  // part across the view as +y. up must not be parallel to eye - centre.
  static TMat4 LookAt(const TVec3& eye, const TVec3& centre, const TVec3& up) noexcept;

  // Keeps the upper 3x3, scale included, and clears the translation and the bottom row.
  TMat4 RotationPart() const noexcept;
  // False (result untouched) for a singular matrix.
  bool Inverse(TMat4& result) const noexcept;
  // The inverse, or the matrix itself when it is singular.
  TMat4 Inverse() const noexcept;
  TMat4 Transpose() const noexcept;
  // Prints to standard output, one matrix row per line.
  void Show() const;
};

TMat4 operator+(const TMat4& a, const TMat4& b) noexcept;
TMat4 operator-(const TMat4& a, const TMat4& b) noexcept;
// The scalar forms act on all 16 slots, so M + 1 is not M plus the identity.
TMat4 operator+(const TMat4& a, float s) noexcept;
TMat4 operator+(float s, const TMat4& a) noexcept;
TMat4 operator-(const TMat4& a, float s) noexcept;
TMat4 operator-(float s, const TMat4& a) noexcept;
TMat4 operator*(const TMat4& a, float s) noexcept;
TMat4 operator*(float s, const TMat4& a) noexcept;
TMat4 operator/(const TMat4& a, float s) noexcept;
TMat4 operator/(float s, const TMat4& a) noexcept;
// B applies first.
TMat4 operator*(const TMat4& a, const TMat4& b) noexcept;
// a x Inverse(b); a unchanged when b is singular.
TMat4 operator/(const TMat4& a, const TMat4& b) noexcept;
// A point (w = 1).
TVec3 operator*(const TMat4& m, const TVec3& v) noexcept;
// Treats v as a row vector on the left, so the result equals Transpose(m) * v with v as a point.
TVec3 operator*(const TVec3& v, const TMat4& m) noexcept;
// Applies the full product without dividing by w.
TVec4 operator*(const TMat4& m, const TVec4& v) noexcept;
TVec4 operator*(const TVec4& v, const TMat4& m) noexcept;
// Compares all 16 floats exactly.
bool operator==(const TMat4& a, const TMat4& b) noexcept;

// Holds the identity matrix, set during dynamic initialisation.
extern const TMat4 kIdentityMat4;

}  // namespace tamrel
