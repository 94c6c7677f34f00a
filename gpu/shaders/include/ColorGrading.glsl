// Colour grading by lookup tables: two tables looked up and mixed.

// The colour looked up in two 32-entry colour cubes, read at (r, 1 - g,
// 1 - b) scaled onto their texel centres, mixed by cubeMix.
vec3 CubeGraded(sampler3D first, sampler3D second, vec3 rgb, float cubeMix) {
  rgb = rgb * 0.96875 + 0.015625;
  vec3 at = vec3(rgb.r, 1.0 - rgb.g, 1.0 - rgb.b);
  vec3 a = texture(first, at).rgb, b = texture(second, at).rgb;
  return a + (b - a) * cubeMix;
}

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
