// Colour grading by lookup tables: two tables looked up and mixed.

// Where a colour is looked up in a 32-entry colour cube: (r, 1 - g, 1 - b)
// scaled onto the texel centres.
vec3 CubePosition(vec3 rgb) {
  rgb = rgb * 0.96875 + 0.015625;
  return vec3(rgb.r, 1.0 - rgb.g, 1.0 - rgb.b);
}

// The colour looked up in two 32-entry colour cubes, mixed by cubeMix.
vec3 CubeGraded(sampler3D first, sampler3D second, vec3 rgb, float cubeMix) {
  vec3 at = CubePosition(rgb);
  vec3 a = texture(first, at).rgb, b = texture(second, at).rgb;
  return a + (b - a) * cubeMix;
}

// CubeGraded with a mix of 0, which gives the first cube's colour exactly:
// the second lookup is left out.
vec3 FirstCubeGraded(sampler3D first, vec3 rgb) { return texture(first, CubePosition(rgb)).rgb; }

// Each channel through its curve (a 256-texel row: red, green and blue
// curves in the texel's channels) of two curve textures, mixed by curveMix.
vec3 CurveGraded(sampler2D first, sampler2D second, vec3 rgb, float curveMix) {
  rgb = rgb * 0.99609375 + 0.001953125;
  vec3 a = vec3(texture(first, vec2(rgb.r, 0.0)).r, texture(first, vec2(rgb.g, 0.0)).g,
                texture(first, vec2(rgb.b, 0.0)).b);
  vec3 b = vec3(texture(second, vec2(rgb.r, 0.0)).r, texture(second, vec2(rgb.g, 0.0)).g,
                texture(second, vec2(rgb.b, 0.0)).b);
  return a + (b - a) * curveMix;
}
