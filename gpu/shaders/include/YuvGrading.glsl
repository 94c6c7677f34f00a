// Video planes to graded RGB.
//! use ColorGrading
//! use ChromaSiting

// Studio-range YUV to RGB with the coefficient vector k.
vec3 StudioToRgb(float Y, float U, float V, vec4 k) {
  float y = (Y - 0.0625) * 1.16438;
  float u = U - 0.50196, v = V - 0.50196;
  return vec3(y + v * k.x, y - v * k.y - u * k.z, y + u * k.w);
}

// The colour graded by two cubes, mixed by cubeMix. Colours beyond the range
// are clipped first: a cube bound with a repeating sampler would otherwise
// wrap them round.
vec3 Graded(sampler3D first, sampler3D second, vec3 rgb, float cubeMix) {
  return CubeGraded(first, second, clamp(rgb, 0.0, 1.0), cubeMix);
}

// Graded with a cube mix of 0: the first cube's colour, clipped alike.
vec3 GradedByFirstCube(sampler3D first, vec3 rgb) { return FirstCubeGraded(first, clamp(rgb, 0.0, 1.0)); }
